/*
 * Checks the crossover screen on two levels. The static computeResponse is compared with known
 * filter values at single bins, while the panel itself is driven through its child controls, which
 * are found by component id. Button clicks travel through the message queue, so a flush must come
 * before their effect is read; slider and combo changes are sent synchronously and count at once.
 * GoogleTest builds a new engine and panel for each fixture test, so no settings carry over. The
 * last two tests cover the wiring in MainComponent and save a picture of a designed channel.
 */
#include <gtest/gtest.h>

#include "tests/TestSupport.h"

#include "app/MainComponent.h"
#include "app/SpectrumDisplay.h"
#include "engine/AudioEngine.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/XoverPanel.h"
#include "tests/panels/setup/SetupPanelTestSupport.h"

#include <cmath>

using tzo::test::findById;

namespace
{
// Sets the high-pass alone and leaves the low-pass and the bands at their defaults, which count as
// off. The type is 0 for Linkwitz-Riley, 1 for Butterworth and 2 for Bessel, one less than the
// item id in the panel's type boxes.
XoverPanel::ChannelFilters highPass (float hz, int slope, int type)
{
    XoverPanel::ChannelFilters s;
    s.hpfHz = hz;
    s.hpfSlope = slope;
    s.hpfType = type;
    return s;
}

// Reports a wrong id by name through EXPECT_NE, because GoogleTest's ASSERT_ macros cannot be used
// in a function that returns a value.
juce::TextButton& button (XoverPanel& p, const juce::String& id)
{
    auto* b = findById<juce::TextButton> (p, id);
    EXPECT_NE (b, nullptr) << id;
    return *b;
}

// Takes a plain component rather than the panel so that a single PEQ row can be searched too:
// "freq", "gain" and "q" occur once per row, so a search from the panel could not tell the rows
// apart.
juce::Slider& slider (juce::Component& p, const juce::String& id)
{
    auto* s = findById<juce::Slider> (p, id);
    EXPECT_NE (s, nullptr) << id;
    return *s;
}

juce::ComboBox& combo (XoverPanel& p, const juce::String& id)
{
    auto* c = findById<juce::ComboBox> (p, id);
    EXPECT_NE (c, nullptr) << id;
    return *c;
}

// A missing label gives a marker text instead of a null access, so the comparison in the test
// fails and shows what was wrong.
juce::String labelText (XoverPanel& p, const juce::String& id)
{
    auto* l = findById<juce::Label> (p, id);
    return l != nullptr ? l->getText() : juce::String ("<missing>");
}

// Lists the rows in child order, which the tests take as band order. The list is also empty if the
// container is not found. Adding or removing a band changes the rows, so fetch them again
// afterwards.
std::vector<juce::Component*> peqRows (XoverPanel& p)
{
    std::vector<juce::Component*> rows;
    if (auto* container = findById<juce::Component> (p, "peqContainer"))
        for (auto* c : container->getChildren())
            rows.push_back (c);
    return rows;
}

struct XoverFixture : public ::testing::Test
{
    // The panel is built on the engine, so the engine is declared first and destroyed last.
    AudioEngine engine;
    XoverPanel panel{engine};

    void SetUp() override { panel.setBounds (0, 0, 1100, 700); }

    // Hands back the band and reports through ok whether the panel has a crossover for this
    // channel; when ok is false the band's values mean nothing to the tests.
    ChannelTarget::Band bandOf (const juce::String& id, bool& ok)
    {
        ChannelTarget::Band b{};
        ok = panel.getChannelFilters (id, b);
        return b;
    }
};
} // namespace

TEST (XoverResponse, CornerValuesAtBin512)
{
    struct Case
    {
        const char* what;
        XoverPanel::ChannelFilters settings;
        float expectedDb;
    };
    // Slope and type are left alone here, so this row also relies on the defaults being 24 dB/oct
    // and Linkwitz-Riley.
    XoverPanel::ChannelFilters lowPassLr24;
    lowPassLr24.lpfHz = 1500.0f;

    // The 8193 bins are those of a 16384-point transform (16384 / 2 + 1), so at 48 kHz they lie
    // 48000 / 16384 = 2.93 Hz apart and bin 512 is exactly 1500 Hz, the corner. Butterworth has a
    // gain of 1/sqrt(2) there, or -3.01 dB, at either slope. The Linkwitz-Riley figures are
    // multiples of that: twice for 24 dB/oct, four times for 48. Bessel gives 1/sqrt(3), or -4.77
    // dB.
    const Case cases[] = {
        {"no filters", {}, 0.0f},
        {"Butterworth 12", highPass (1500.0f, 12, 1), -3.01f},
        {"Linkwitz-Riley 24", highPass (1500.0f, 24, 0), -6.02f},
        {"Bessel 12", highPass (1500.0f, 12, 2), -4.77f},
        {"Butterworth 48", highPass (1500.0f, 48, 1), -3.01f},
        {"Linkwitz-Riley 48", highPass (1500.0f, 48, 0), -12.04f},
        {"low-pass Linkwitz-Riley 24", lowPassLr24, -6.02f},
    };

    for (const auto& c : cases)
    {
        auto dB = XoverPanel::computeResponse (c.settings, 48000.0);
        // Fatal on purpose: the checks below index into the vector.
        ASSERT_EQ (dB.size(), 8193u) << c.what;
        EXPECT_NEAR (dB[512], c.expectedDb, 0.01f) << c.what;
        // Bin 0 is 0 Hz, where a high-pass lets nothing through and the level would be minus
        // infinity in dB. The response holds exactly 0 there, which keeps the curve finite.
        EXPECT_EQ (dB[0], 0.0f) << c.what;
    }
}

TEST (XoverResponse, NoFiltersIsFlatAndSlopesFollowTheOrder)
{
    for (float v : XoverPanel::computeResponse ({}, 48000.0))
        ASSERT_EQ (v, 0.0f);

    // One octave below an LR24 high-pass corner the two sections give about -24.6 dB; 48 dB/oct about -48.
    auto lr24 = XoverPanel::computeResponse (highPass (3000.0f, 24, 0), 48000.0);
    // At half the corner frequency one second-order section has a gain of 0.25 / sqrt(1 + 0.0625)
    // = 0.2425, or -12.3 dB, and two of them give -24.61 dB.
    EXPECT_NEAR (lr24[512], -24.61f, 0.05f);
    auto lr48 = XoverPanel::computeResponse (highPass (3000.0f, 48, 0), 48000.0);
    // Four such sections come to about -49 dB; the loose bound just proves that the steeper slope
    // took effect.
    EXPECT_LT (lr48[512], -45.0f);
}

TEST (XoverResponse, PeqBands)
{
    XoverPanel::ChannelFilters one;
    // The values are centre frequency, gain in dB and Q.
    one.bands.push_back ({1500.0f, 6.0f, 1.0f});
    auto dB = XoverPanel::computeResponse (one, 48000.0);
    EXPECT_NEAR (dB[512], 6.0f, 0.01f);
    // Bin 1024 is 3000 Hz, one octave above the centre, where a 6 dB peak with a Q of 1 has fallen
    // to 1.88 dB. This pins the width of the bell, which the centre value alone would not.
    EXPECT_NEAR (dB[1024], 1.88f, 0.02f);

    XoverPanel::ChannelFilters cancel;
    cancel.bands.push_back ({1500.0f, 6.0f, 1.0f});
    cancel.bands.push_back ({1500.0f, -6.0f, 1.0f});
    // Equal and opposite bands are mirror images and add up to zero dB at every bin, apart from
    // float rounding.
    for (float v : XoverPanel::computeResponse (cancel, 48000.0))
        ASSERT_NEAR (v, 0.0f, 1e-4f);
}

TEST (XoverResponse, UnusableSampleRateFallsBackTo48k)
{
    auto s = highPass (1500.0f, 24, 0);
    // Compares whole vectors exactly, since both calls have to run the same calculation. A rate of
    // 0 could not place the bins in frequency.
    EXPECT_EQ (XoverPanel::computeResponse (s, 0.0), XoverPanel::computeResponse (s, 48000.0));
}

TEST_F (XoverFixture, StartsOnFrontLeftTweeterWithDefaults)
{
    EXPECT_EQ (panel.getCurrentChannel(), "fl_tw");
    EXPECT_TRUE (button (panel, "fl_tw").getToggleState());
    EXPECT_FALSE (button (panel, "fr_tw").getToggleState());
    for (auto id : {"fl_tw", "sub_c", "ce_wf"})
        EXPECT_TRUE (button (panel, id).isVisible()) << id;
    // Zero is the slider's off position, which the label shows as OFF instead of 0 Hz.
    EXPECT_EQ (slider (panel, "hpfFreqSlider").getValue(), 0.0);
    EXPECT_EQ (labelText (panel, "hpfLabel"), "HPF: OFF");
    EXPECT_EQ (labelText (panel, "lpfLabel"), "LPF: OFF");
    EXPECT_EQ (combo (panel, "hpfSlopeBox").getText(), "24 dB/oct");
    EXPECT_EQ (combo (panel, "lpfTypeBox").getText(), "Linkwitz-Riley");
    EXPECT_TRUE (peqRows (panel).empty());
    EXPECT_FALSE (panel.isPreviewOn());
    EXPECT_EQ (panel.countConfiguredChannels(), 0);
}

TEST_F (XoverFixture, ActiveChannelsFilterTheButtonsAndMoveTheSelection)
{
    // fl_tw, the channel selected at the start, is not in this set, so the selection has to move
    // to one that is.
    panel.setActiveChannels ({"fr_tw", "sub_l"});
    EXPECT_EQ (panel.getCurrentChannel(), "fr_tw");
    EXPECT_TRUE (button (panel, "fr_tw").isVisible());
    EXPECT_TRUE (button (panel, "sub_l").isVisible());
    EXPECT_FALSE (button (panel, "fl_tw").isVisible());

    // List order, not set order: "sub_c" comes before "ce_wf" on this screen.
    panel.setActiveChannels ({"ce_wf", "sub_c"});
    EXPECT_EQ (panel.getCurrentChannel(), "sub_c");

    // An empty set lifts the filter: hidden buttons come back, and the selection stays where it
    // was.
    panel.setActiveChannels ({});
    EXPECT_EQ (panel.getCurrentChannel(), "sub_c");
    EXPECT_TRUE (button (panel, "fl_tw").isVisible());
}

TEST_F (XoverFixture, ChannelFiltersReportOnlyChannelsWithAHighOrLowPass)
{
    button (panel, "fl_mr").triggerClick();
    // triggerClick only posts the click, so the channel has not changed until the messages are
    // flushed. Without this the settings below would land on fl_tw.
    tzo::test::flushMessages();
    ASSERT_EQ (panel.getCurrentChannel(), "fl_mr");
    slider (panel, "lpfFreqSlider").setValue (2500.0, juce::sendNotificationSync);
    // The third slope is 48 dB/oct and the second type is Butterworth, stored as type 1; both are
    // checked below.
    combo (panel, "lpfSlopeBox").setSelectedId (3, juce::sendNotificationSync);
    combo (panel, "lpfTypeBox").setSelectedId (2, juce::sendNotificationSync);

    button (panel, "fl_mw").triggerClick();
    tzo::test::flushMessages();
    // Gives fl_mw a band but no high-pass or low-pass, the case that must not count as a
    // crossover.
    button (panel, "addBandButton").triggerClick();
    tzo::test::flushMessages();

    bool ok = false;
    auto b = bandOf ("fl_mr", ok);
    EXPECT_TRUE (ok);
    EXPECT_EQ (b.hpfHz, 0.0f);
    EXPECT_EQ (b.lpfHz, 2500.0f);
    EXPECT_EQ (b.lpfSlope, 48);
    EXPECT_EQ (b.lpfType, 1);
    EXPECT_EQ (labelText (panel, "lpfLabel"), "LPF: OFF"); // fl_mw is current now

    // The band handed back is ignored; what matters is the answer in ok.
    bandOf ("fl_mw", ok);
    EXPECT_FALSE (ok) << "PEQ bands alone are no crossover";
    bandOf ("no_such", ok);
    EXPECT_FALSE (ok);
    // Counts fl_mr alone, although fl_mw has settings as well.
    EXPECT_EQ (panel.countConfiguredChannels(), 1);
}

TEST_F (XoverFixture, SwitchingChannelsShowsEachChannelsOwnSettings)
{
    slider (panel, "hpfFreqSlider").setValue (80.0, juce::sendNotificationSync);
    EXPECT_EQ (labelText (panel, "hpfLabel"), "HPF: 80 Hz");

    button (panel, "fr_tw").triggerClick();
    tzo::test::flushMessages();
    // The controls have to be reloaded from the new channel. Values left over from fl_tw would
    // show 80 here.
    EXPECT_EQ (slider (panel, "hpfFreqSlider").getValue(), 0.0);
    EXPECT_EQ (labelText (panel, "hpfLabel"), "HPF: OFF");

    bool ok = false;
    // Loading zeros into the controls for fr_tw must not write them back to the channel just left.
    EXPECT_EQ (bandOf ("fl_tw", ok).hpfHz, 80.0f);
    bandOf ("fr_tw", ok);
    EXPECT_FALSE (ok);
}

TEST_F (XoverFixture, ResetRestoresTheDefaultsOfTheCurrentChannel)
{
    slider (panel, "hpfFreqSlider").setValue (100.0, juce::sendNotificationSync);
    slider (panel, "lpfFreqSlider").setValue (3000.0, juce::sendNotificationSync);
    // Item 3 is not the default in any of the four boxes, so each one has to be changed back by
    // the reset.
    for (auto id : {"hpfSlopeBox", "lpfSlopeBox", "hpfTypeBox", "lpfTypeBox"})
        combo (panel, id).setSelectedId (3, juce::sendNotificationSync);
    button (panel, "addBandButton").triggerClick();
    button (panel, "addBandButton").triggerClick();
    tzo::test::flushMessages();
    ASSERT_EQ (peqRows (panel).size(), 2u);

    button (panel, "resetButton").triggerClick();
    tzo::test::flushMessages();

    EXPECT_TRUE (peqRows (panel).empty());
    EXPECT_EQ (combo (panel, "hpfSlopeBox").getText(), "24 dB/oct");
    EXPECT_EQ (combo (panel, "lpfSlopeBox").getText(), "24 dB/oct");
    EXPECT_EQ (combo (panel, "hpfTypeBox").getText(), "Linkwitz-Riley");
    EXPECT_EQ (combo (panel, "lpfTypeBox").getText(), "Linkwitz-Riley");
    EXPECT_EQ (labelText (panel, "hpfLabel"), "HPF: OFF");
    EXPECT_EQ (panel.countConfiguredChannels(), 0);

    // The curve is flat again.
    std::vector<float> last;
    // The listener is attached after the reset, so it sees just the response caused by the next
    // added band.
    panel.onResponseChanged = [&] (const auto&, const auto& dB) { last = dB; };
    button (panel, "addBandButton").triggerClick();
    tzo::test::flushMessages();
    ASSERT_EQ (last.size(), 8193u);
    // A new band does not bend the curve yet, so an exact 0 at 1500 Hz means that nothing of the
    // old filters is left in the calculation.
    EXPECT_EQ (last[512], 0.0f);
}

TEST_F (XoverFixture, RemovingABandRenumbersTheRowsAndKeepsTheOthers)
{
    for (int i = 0; i < 3; ++i)
        button (panel, "addBandButton").triggerClick();
    tzo::test::flushMessages();
    auto rows = peqRows (panel);
    ASSERT_EQ (rows.size(), 3u);
    // Marks the second and third rows with different values, so that each can be recognised after
    // it has moved up.
    slider (*rows[1], "freq").setValue (200.0, juce::sendNotificationSync);
    slider (*rows[2], "gain").setValue (-3.0, juce::sendNotificationSync);

    findById<juce::TextButton> (*rows[0], "remove")->triggerClick();
    tzo::test::flushMessages();

    // The old row pointers are of no use after a removal, as the panel builds its rows anew.
    rows = peqRows (panel);
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (findById<juce::Label> (*rows[0], "label")->getText(), "PEQ1");
    EXPECT_EQ (findById<juce::Label> (*rows[1], "label")->getText(), "PEQ2");
    // The band with 200 Hz was PEQ2 and is now PEQ1; the one with -3 dB moved from PEQ3 to PEQ2.
    EXPECT_EQ (slider (*rows[0], "freq").getValue(), 200.0);
    EXPECT_EQ (slider (*rows[1], "gain").getValue(), -3.0);

    // A second removal from the rebuilt rows works on the new numbering.
    findById<juce::TextButton> (*rows[1], "remove")->triggerClick();
    tzo::test::flushMessages();
    rows = peqRows (panel);
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (slider (*rows[0], "freq").getValue(), 200.0);
}

TEST_F (XoverFixture, ResponseGoesToTheChartAndTheListener)
{
    std::vector<float> freqs, dB;
    int calls = 0;
    panel.onResponseChanged = [&] (const auto& f, const auto& d)
    {
        freqs = f;
        dB = d;
        ++calls;
    };
    // The high-pass is still off during these two changes, yet they are reported too, which is why
    // three calls are expected below.
    combo (panel, "hpfTypeBox").setSelectedId (2, juce::sendNotificationSync);
    combo (panel, "hpfSlopeBox").setSelectedId (1, juce::sendNotificationSync);
    slider (panel, "hpfFreqSlider").setValue (1500.0, juce::sendNotificationSync);

    EXPECT_EQ (calls, 3);
    ASSERT_EQ (freqs.size(), 8193u);
    EXPECT_FLOAT_EQ (freqs[512], 1500.0f);
    // Shows that the type chosen in the box reached the calculation: the default Linkwitz-Riley
    // would give -6.02 dB at the corner.
    EXPECT_NEAR (dB[512], -3.01f, 0.01f);

    auto& chart = panel.getChart();
    // This test opens no audio device, and the panel works with 48 kHz.
    EXPECT_EQ (chart.sampleRate, 48000.0);
    EXPECT_EQ (chart.traces[0].name, "Filter Response");
    EXPECT_EQ (chart.traces[0].colour, 0xff0a84ffu);
    // The chart has to draw the same values that the listener received.
    EXPECT_EQ (chart.traces[0].dB, dB);
}

TEST_F (XoverFixture, PreviewStartsNoiseOnlyOnASilentEngineAndStopsOnlyWhatItStarted)
{
    // Silent engine: Preview starts pink noise and stops it again.
    button (panel, "previewButton").triggerClick();
    tzo::test::flushMessages();
    EXPECT_TRUE (panel.isPreviewOn());
    EXPECT_EQ (button (panel, "previewButton").getButtonText(), "Preview: ON");
    EXPECT_TRUE (engine.xoverEnabled.load());
    EXPECT_TRUE (engine.playing.load());
    EXPECT_EQ (engine.source.load(), 1);
    // Leaving the screen ends the preview just as a second click does, including the noise it
    // started.
    panel.deactivate();
    EXPECT_FALSE (engine.xoverEnabled.load());
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (button (panel, "previewButton").getButtonText(), "Preview");

    // Something else plays: Preview only switches the chain, and leaves the signal running.
    engine.startSource (1);
    button (panel, "previewButton").triggerClick();
    tzo::test::flushMessages();
    EXPECT_TRUE (engine.xoverEnabled.load());
    button (panel, "previewButton").triggerClick();
    tzo::test::flushMessages();
    EXPECT_FALSE (panel.isPreviewOn());
    EXPECT_FALSE (engine.xoverEnabled.load());
    EXPECT_TRUE (engine.playing.load());
    // The preview left the signal running, so the test stops what it started itself.
    engine.stopPlayback();
}

TEST (XoverWiring, ChannelSelectionReachesTheCrossoverScreen)
{
    MainComponent mc;
    auto* channels = mc.panelAs<ChannelsPanel> ("channels");
    auto* xover = mc.panelAs<XoverPanel> ("xover");
    ASSERT_NE (channels, nullptr);
    ASSERT_NE (xover, nullptr);
    // Stops the test here if MainComponent has not connected the callback that is called next.
    ASSERT_TRUE (channels->onChange != nullptr);

    channels->onChange ({"sub_l", "rr_wf"});
    // sub_l comes first in the call, but rr_wf comes first on the crossover screen.
    EXPECT_EQ (xover->getCurrentChannel(), "rr_wf");
    EXPECT_FALSE (findById<juce::TextButton> (*xover, "fl_tw")->isVisible());
    EXPECT_TRUE (findById<juce::TextButton> (*xover, "sub_l")->isVisible());
}

TEST (XoverSnapshot, DesignedChannel)
{
    AudioEngine engine;
    XoverPanel panel (engine);
    panel.setBounds (0, 0, 1100, 700);
    panel.setActiveChannels ({"fl_tw", "fl_mw", "fr_tw", "fr_mw", "sub_c"});
    button (panel, "fl_mw").triggerClick();
    tzo::test::flushMessages();
    slider (panel, "hpfFreqSlider").setValue (80.0, juce::sendNotificationSync);
    slider (panel, "lpfFreqSlider").setValue (3000.0, juce::sendNotificationSync);
    combo (panel, "lpfTypeBox").setSelectedId (2, juce::sendNotificationSync);
    button (panel, "addBandButton").triggerClick();
    button (panel, "addBandButton").triggerClick();
    tzo::test::flushMessages();
    auto rows = peqRows (panel);
    // The two rows are used for all four changes below: moving a slider does not rebuild them,
    // unlike adding or removing a band.
    ASSERT_EQ (rows.size(), 2u);
    slider (*rows[0], "freq").setValue (250.0, juce::sendNotificationSync);
    slider (*rows[0], "gain").setValue (-4.5, juce::sendNotificationSync);
    slider (*rows[0], "q").setValue (2.0, juce::sendNotificationSync);
    slider (*rows[1], "gain").setValue (3.0, juce::sendNotificationSync);

    // Checks that the picture was written, not what it shows.
    EXPECT_TRUE (tzo::test::saveSnapshot (panel, "setup-xover").existsAsFile());
}
