/*
 * Drives a SoundMeterPanel through its own members and checks the state it leaves behind: button
 * and label texts, offsets, stored traces, rows and the three charts. No test here starts a sound
 * device; the fixture writes a finished measurement straight into the panel's core, and
 * storeTrace() copies from there into the trace list and the charts. Button clicks are posted to
 * the message queue, so a test calls settleAsync() before it looks at their effect. Label edits
 * sent with sendNotificationSync run their handlers at once and need no wait.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "panels/levels/SoundMeterPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"

#include <cmath>

namespace
{
struct MeterFixture : ::testing::Test
{
    // The panel is built on a reference to the engine, so the engine must be declared first:
    // members are destroyed in reverse order, and the panel has to go before it.
    AudioEngine engine;
    SoundMeterPanel panel{engine};

    MeterFixture()
    {
        panel.setSize (836, 528);
        // A measurement to store.
        panel.core.impulseResponse = {0.0f, 1.0f, 0.5f};
        // Magnitude and phase are flat and differ from each other (-3 and 10), and the impulse has
        // 3 samples against their 65, so a trace handed to the wrong chart shows up.
        panel.core.magnitudeDb = std::vector<float> (65, -3.0f);
        panel.core.phaseDeg = std::vector<float> (65, 10.0f);
        panel.core.latencyMs = 3.25f;
    }

    // Row 0 is the live trace; stored trace i sits in row i + 1. The result is null when the row
    // has no child of that ID.
    juce::Component* rowChild (int row, const char* id) { return panel.rows[row]->findChildWithID (id); }

    void settleAsync()
    {
        // The condition is never met, so the pump runs for its whole limit and queued clicks are
        // delivered meanwhile.
        tzo::test::pumpMessagesUntil ([] { return false; }, 30);
    }
};
} // namespace

TEST_F (MeterFixture, StartsMeasuringAndStopsWhenDeactivated)
{
    EXPECT_TRUE (panel.isRunning());
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_EQ (panel.startButton.getButtonText(), "Stop");
    // Running means the panel is measuring; live also needs sound to arrive, so the two differ
    // here.
    EXPECT_FALSE (panel.isLevelLive()) << "no device has delivered a block";
    panel.deactivate();
    EXPECT_FALSE (panel.isRunning());
    EXPECT_FALSE (panel.isTimerRunning());
    EXPECT_EQ (panel.startButton.getButtonText(), "Start");
    EXPECT_FALSE (panel.core.analyser->enabled.load());
    panel.startButton.triggerClick();
    settleAsync();
    EXPECT_TRUE (panel.isRunning());
}

TEST_F (MeterFixture, CalibrationOffsetsAndReferenceGain)
{
    struct Case
    {
        float offset;
        bool calibrated;
        float stored;
        const char* text;
    };
    // An uncalibrated offset counts as zero: 3.5 with false stores 0.00dB. A calibrated one sets
    // both the level and the magnitude offset, with its sign kept.
    for (auto c : {Case{3.5f, false, 0.0f, "0.00dB"}, Case{3.5f, true, 3.5f, "3.50dB"},
                   Case{-2.25f, true, -2.25f, "-2.25dB"}})
    {
        panel.setCalibration (c.offset, c.calibrated);
        EXPECT_EQ (panel.levelOffsetDb, c.stored);
        EXPECT_EQ (panel.magnitudeOffsetDb, c.stored);
        EXPECT_EQ (panel.magOffsetLabel.getText(), c.text);
    }

    // The gain is held to 40 dB either way, for clicks as for typing: these clicks end on 40.00dB,
    // and a typed -55 becomes -40.00dB, a linear factor of 10^(-40/20) = 0.01.
    for (int i = 0; i < 81; ++i)
        panel.refGainUp.triggerClick();
    settleAsync();
    EXPECT_EQ (panel.refGainLabel.getText(), "40.00dB");
    panel.refGainLabel.setText ("-55", juce::sendNotificationSync);
    EXPECT_EQ (panel.refGainLabel.getText(), "-40.00dB");
    EXPECT_NEAR (panel.core.refGainLinear.load(), 0.01f, 1e-6f);
    panel.magOffsetLabel.setText ("1.5dB", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (panel.magnitudeOffsetDb, 1.5f);
    // Text without a number reads as zero, unlike the non-finite entries of the next test, which
    // leave the value alone.
    panel.magOffsetLabel.setText ("abc", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (panel.magnitudeOffsetDb, 0.0f);
}

TEST_F (MeterFixture, TypedOffsetsThatAreNoFiniteNumberKeepTheLastValue)
{
    // Both starting values are non-zero, so an entry that wrongly reset to 0 would be noticed.
    panel.magOffsetLabel.setText ("2.5dB", juce::sendNotificationSync);
    panel.refGainLabel.setText ("-6", juce::sendNotificationSync);
    // 1e39 fits a double but exceeds the largest float, about 3.4e38. The exponent 4294967299 is
    // 2^32 + 3, which would wrap to 3 in 32 bits and pass for 1000.
    for (const char* typed : {"1e4294967299", "-1e4294967299dB", "1e39", "inf", "-inf dB", "nan", "NaN"})
    {
        panel.magOffsetLabel.setText (typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (panel.magnitudeOffsetDb, 2.5f) << typed;
        EXPECT_EQ (panel.magOffsetLabel.getText(), "2.50dB") << typed;
        panel.refGainLabel.setText (typed, juce::sendNotificationSync);
        EXPECT_EQ (panel.refGainLabel.getText(), "-6.00dB") << typed;
        EXPECT_NEAR (panel.core.refGainLinear.load(), std::pow (10.0f, -6.0f / 20.0f), 1e-6f) << typed;
    }
    // A huge negative exponent is a finite number that underflows to zero, so it is accepted and
    // replaces the -6.
    panel.refGainLabel.setText ("1e-4294967299", juce::sendNotificationSync);
    EXPECT_EQ (panel.refGainLabel.getText(), "0.00dB");
}

TEST_F (MeterFixture, StoredTracesGetUniqueNamesColoursAndRows)
{
    panel.charts[2]->setType (SMChartType::Magnitude);
    panel.storeTrace();
    panel.storeTrace();
    panel.storeTrace();
    ASSERT_EQ (panel.storedTraces.size(), 3u);
    const juce::uint32 colours[] = {0xfffbbf24, 0xff34d399, 0xfff87171};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (panel.storedTraces[(size_t) i].name, "Stored " + juce::String (i + 1));
        EXPECT_EQ (panel.storedTraces[(size_t) i].colour, colours[i]);
        // The rows start at 44, 84 and 124. The last 40-pixel slot ends at 164, within the content
        // height of 168 expected below.
        EXPECT_EQ (panel.rows[i + 1]->getY(), 44 + 40 * i);
    }
    EXPECT_EQ (panel.rowsContent.getHeight(), std::max (168, panel.rowsViewport.getHeight()));

    // Chart 0 (Impulse) holds the impulse, chart 1 (Phase) the phase, chart 2 (Magnitude) the magnitude.
    EXPECT_TRUE (panel.charts[0]->storedTraces.at ("Stored 1").isImpulse);
    EXPECT_EQ (panel.charts[0]->storedTraces.at ("Stored 1").data.size(), 3u);
    EXPECT_EQ (panel.charts[1]->storedTraces.at ("Stored 1").data[0], 10.0f);
    EXPECT_EQ (panel.charts[2]->storedTraces.at ("Stored 1").data[0], -3.0f);

    // Removing the first and storing again never reuses a name, so no chart entry is overwritten.
    panel.removeStoredTrace (0);
    // Two traces are left, so a name made from the count would be "Stored 3" again, which is
    // taken.
    panel.storeTrace();
    juce::StringArray names;
    for (auto& s : panel.storedTraces)
        names.add (s.name);
    EXPECT_EQ (names.joinIntoString (","), "Stored 2,Stored 3,Stored 4");
    for (auto& chart : panel.charts)
        EXPECT_EQ (chart->storedTraces.size(), 3u);

    // Renames: trimmed; empty or already used names are refused and the row shows the old name again.
    panel.renameStoredTrace (0, "  Left  ");
    EXPECT_EQ (panel.storedTraces[0].name, "Left");
    EXPECT_EQ (panel.charts[1]->storedTraces.count ("Left"), 1u);
    panel.renameStoredTrace (0, "Stored 3");
    EXPECT_EQ (panel.storedTraces[0].name, "Left");
    // Charts find traces by name. Had the refused rename gone through to them, this entry would
    // carry the colour of "Left".
    EXPECT_EQ (panel.charts[2]->storedTraces.at ("Stored 3").colour, panel.storedTraces[1].colour);
    panel.renameStoredTrace (1, "   ");
    EXPECT_EQ (panel.storedTraces[1].name, "Stored 3");
    EXPECT_EQ (dynamic_cast<juce::Label*> (rowChild (2, "name"))->getText(), "Stored 3");

    // Swatch clicks cycle through the ten colours; an unknown colour starts at the first.
    EXPECT_EQ (SoundMeterPanel::nextSwatch (0xffccff00), 0xfffbbf24u);
    EXPECT_EQ (SoundMeterPanel::nextSwatch (0xff4fc3f7), 0xfffbbf24u);
    EXPECT_EQ (SoundMeterPanel::nextSwatch (0xfffbbf24), 0xff34d399u);
    // The new colour must reach the chart entry under its renamed key as well as the list.
    panel.nextSwatchColour (0);
    EXPECT_EQ (panel.charts[0]->storedTraces.at ("Left").colour, panel.storedTraces[0].colour);

    // The live row's "M" hides the live trace in every chart; its swatch and "x" do nothing.
    auto* toggle = dynamic_cast<juce::Button*> (rowChild (0, "toggle"));
    ASSERT_NE (toggle, nullptr);
    toggle->triggerClick();
    settleAsync();
    for (auto& chart : panel.charts)
        EXPECT_FALSE (chart->showLiveTrace);
    dynamic_cast<juce::Button*> (rowChild (0, "remove"))->triggerClick();
    settleAsync();
    EXPECT_EQ (panel.storedTraces.size(), 3u);

    // Stale indices do nothing.
    panel.removeStoredTrace (7);
    // With three traces the valid indices are 0 to 2, so 7 and -1 fall outside on either side.
    panel.renameStoredTrace (-1, "x");
    EXPECT_EQ (panel.storedTraces.size(), 3u);
}

TEST_F (MeterFixture, StoreWithoutAMeasurementDoesNothing)
{
    // The phase from the fixture stays filled, so phase alone does not count as a measurement,
    // while magnitude alone does. The refused call must use up neither a name nor a colour: the
    // next trace is still "Stored 1" in the first colour.
    panel.core.impulseResponse.clear();
    panel.core.magnitudeDb.clear();
    panel.storeTrace();
    panel.core.magnitudeDb = {1.0f, 2.0f};
    panel.storeTrace();
    ASSERT_EQ (panel.storedTraces.size(), 1u);
    EXPECT_EQ (panel.storedTraces[0].name, "Stored 1");
    EXPECT_EQ (panel.storedTraces[0].colour, 0xfffbbf24u);
}

TEST (SoundMeterPanelDelay, DifferenceTextAndColour)
{
    struct Case
    {
        float d;
        const char* text;
        juce::uint32 colour;
    };
    // The colour depends on sign as well as size: 0.07 and 0 ms share one colour, while +0.20 and
    // -0.20 each have their own. Zero is written with a plus sign.
    for (auto c : {Case{0.07f, "+0.07ms", 0xff34d399}, Case{0.20f, "+0.20ms", 0xfffbbf24},
                   Case{-0.20f, "-0.20ms", 0xfff87171}, Case{0.0f, "+0.00ms", 0xff34d399}})
    {
        EXPECT_EQ (SoundMeterPanel::delayDifferenceText (c.d), c.text);
        EXPECT_EQ (SoundMeterPanel::delayDifferenceColour (c.d), juce::Colour (c.colour));
    }
}

TEST_F (MeterFixture, LayoutFitsTheSmallestAndALargeWindow)
{
    for (auto size : {juce::Point<int> (836, 528), juce::Point<int> (1656, 908)})
    {
        panel.setSize (size.x, size.y);
        for (auto* c : panel.getChildren())
            if (c->isVisible())
            {
                EXPECT_TRUE (panel.getLocalBounds().contains (c->getBounds()))
                    << c->getName() << " " << c->getBounds().toString() << " at " << size.x;
            }
        // Lying inside the panel is not enough, since a control squeezed to no width would pass
        // that check.
        EXPECT_GE (panel.storeButton.getWidth(), 58);
        EXPECT_GE (panel.delayDiffLabel.getWidth(), 50);
        // The panel is kept between sizes, so the second snapshot shows two stored traces and the
        // first shows one.
        panel.storeTrace();
        tzo::test::saveSnapshot (panel, "soundmeter-" + juce::String (size.x) + "x" + juce::String (size.y));
    }
}
