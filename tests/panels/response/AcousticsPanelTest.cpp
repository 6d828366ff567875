#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/AudioEngine.h"
#include "guide/AutoFlow.h"
#include "panels/response/AcousticsPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/response/RoomFamily.h"
#include "tests/panels/response/SteppedAcousticsScreen.h"

#include <cmath>

namespace
{
TransferFunctionAnalyser::Results decayResult (double rt60Ms, int peak = 960)
{
    TransferFunctionAnalyser::Results r;
    juce::Random random (3);
    const int n = peak + (int) (48000 * 1.2);
    r.ir.assign ((size_t) n, 0.0f);
    for (int k = 0; k + peak < n; ++k)
        r.ir[(size_t) (k + peak)] =
            (float) ((random.nextDouble() * 2.0 - 1.0) * std::pow (10.0, -3.0 * k / (rt60Ms * 48.0)));
    // At the screen's settings the analyser delivers the response whole (its reference is periodic).
    r.ir[(size_t) peak] = 1.0f;
    r.peakIndex = peak;
    r.sampleRate = 48000.0;
    r.valid = true;
    return r;
}
/** A room whose decay starts only some 10 dB above a white noise: the screen gives no figures of it. */
TransferFunctionAnalyser::Results decayInNoise (double rt60Ms)
{
    auto r = decayResult (rt60Ms);
    juce::Random random (5);
    for (auto& v : r.ir)
        v += (float) ((random.nextDouble() * 2.0 - 1.0) * 0.3);
    return r;
}

/** A room whose decay starts some rangeDb above a white noise. */
TransferFunctionAnalyser::Results decayAbove (double rt60Ms, double rangeDb)
{
    auto r = decayResult (rt60Ms);
    juce::Random random (7);
    const double amplitude = std::pow (10.0, -rangeDb / 20.0);
    for (auto& v : r.ir)
        v += (float) ((random.nextDouble() * 2.0 - 1.0) * amplitude);
    return r;
}

/** The figure labels that show a value instead of "--". */
juce::StringArray shownFigures (AcousticsPanel& panel)
{
    juce::StringArray shown;
    for (auto* label : {&panel.edtLabel, &panel.t20Label, &panel.t30Label, &panel.c50Label, &panel.c80Label,
                        &panel.d50Label, &panel.tsLabel, &panel.stiLabel})
        if (!label->getText().endsWith ("--"))
            shown.add (label->getText());
    return shown;
}

/** The noise of a response as the analyser gives it: the mean square of its last tenth against its peak, in
    dB. */
double responseNoiseDb (const TransferFunctionAnalyser::Results& r)
{
    const auto n = r.ir.size(), tenth = n / 10;
    double sum = 0.0;
    for (size_t k = n - tenth; k < n; ++k)
        sum += (double) r.ir[k] * r.ir[k];
    const double peak = r.ir[(size_t) r.peakIndex];
    return 10.0 * std::log10 (sum / (double) tenth / (peak * peak) + 1e-30);
}

/** Hands a result to the screen, and waits until the band analysis it may start has shown its bands. */
void handOver (AcousticsPanel& panel, const TransferFunctionAnalyser::Results& r)
{
    ASSERT_TRUE (tzo::test::handOverResult (panel, r));
}

int bandsWithFigures (const AcousticsPanel& panel)
{
    int count = 0;
    for (const auto& band : panel.bandStrip->shownBands())
        count += band.t20Valid || band.t30Valid ? 1 : 0;
    return count;
}
} // namespace

TEST (DecayChart, SpanAndGridFollowTheCurve)
{
    DecayChart chart;
    struct Case
    {
        size_t samples;
        float span, step;
    };
    for (auto c : {Case{480, 50.0f, 50.0f}, Case{24000, 500.0f, 50.0f}, Case{24048, 501.0f, 100.0f},
                   Case{100000, 2083.33f, 500.0f}})
    {
        chart.setData (std::vector<float> (c.samples, -10.0f), 48000.0);
        EXPECT_NEAR (chart.spanMs, c.span, 0.01f);
        EXPECT_EQ (DecayChart::timeStepFor (chart.spanMs), c.step);
    }
    chart.setData ({}, 0.0);
    EXPECT_NEAR (chart.spanMs, 2083.33f, 0.01f) << "an empty curve keeps the span";
    EXPECT_EQ (chart.sampleRate, 48000.0);
    chart.setMarker (3, {true});
    chart.setMarker (1, {true, 0, 0, 500, -60, 0xffffd60a, "T20"});
    EXPECT_TRUE (chart.markers[1].visible);

    chart.setSize (600, 300);
    EXPECT_EQ (chart.getPlotArea(), juce::Rectangle<float> (52, 8, 540, 264));
    EXPECT_FLOAT_EQ (chart.dbToY (-80.0f), 272.0f);
    EXPECT_FLOAT_EQ (chart.dbToY (5.0f), 8.0f);
}

TEST (BandRTStrip, ColoursScaleAndLabels)
{
    EXPECT_EQ (BandRTStrip::barColour (0.3f), juce::Colour (0xff30d158));
    EXPECT_EQ (BandRTStrip::barColour (0.35f), juce::Colour (0xffff9f0a));
    EXPECT_EQ (BandRTStrip::barColour (0.6f), juce::Colour (0xffff453a));
    EXPECT_FLOAT_EQ (
        BandRTStrip::scaleTop ({{125.0f, 50.0f, 0.0f, true, false}, {250.0f, 900.0f, 0, false, false}}),
        0.1f);
    EXPECT_FLOAT_EQ (BandRTStrip::scaleTop ({{125.0f, 450.0f, 0.0f, true, false}}), 0.45f);
    EXPECT_EQ (BandRTStrip::centreLabel (63.0f), "63");
    EXPECT_EQ (BandRTStrip::centreLabel (8000.0f), "8k");
}

TEST (AcousticsPanel, StartStopLevelAndFiguresKeptIntoANewRun)
{
    AudioEngine engine;
    AcousticsPanel panel (engine);
    panel.setSize (836, 528);

    panel.levelSlider.setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (panel.levelLabel.getText(), "5%");
    panel.levelSlider.setValue (40.0, juce::sendNotificationSync);

    panel.startButton.triggerClick();
    tzo::test::pumpMessagesUntil ([&panel] { return panel.isRunning(); }, 5000);
    EXPECT_TRUE (panel.isRunning());
    EXPECT_EQ (panel.startButton.getButtonText(), "Stop");
    EXPECT_TRUE (panel.analyser->enabled.load());

    // Fifteen updates: broadband figures every time, STI and bands at the fifteenth.
    const auto r = decayResult (500.0);
    for (int i = 0; i < 15; ++i)
        handOver (panel, r);
    const auto& result = panel.getResult();
    EXPECT_TRUE (result.present);
    EXPECT_NEAR (result.t20Ms, 500.0f, 25.0f);
    EXPECT_EQ (result.bandCentres.size(), 8u);
    EXPECT_GT (result.sti, 0.0f);
    EXPECT_TRUE (panel.t20Label.getText().startsWith ("T20: 0.")) << panel.t20Label.getText();
    EXPECT_TRUE (panel.stiLabel.getText().startsWith ("STI (approx.): ")) << panel.stiLabel.getText();
    // D50 is given in whole percent, not with every digit of the float.
    EXPECT_EQ (panel.d50Label.getText(), "D50: " + juce::String (juce::roundToInt (result.d50Pct)) + " %");
    EXPECT_TRUE (panel.decayChart->markers[1].visible);
    tzo::test::saveSnapshot (panel, "acoustics-836x528");
    panel.setSize (1656, 908);
    tzo::test::saveSnapshot (panel, "acoustics-1656x908");

    // Leaving keeps the figures, and so does a new run until its own figures arrive.
    panel.deactivate();
    EXPECT_FALSE (panel.isRunning());
    const auto first = panel.getResult();
    const auto t20Text = panel.t20Label.getText(), stiText = panel.stiLabel.getText();
    EXPECT_TRUE (first.present);
    panel.start();
    EXPECT_TRUE (panel.isRunning());
    EXPECT_TRUE (panel.getResult().present);
    EXPECT_EQ (panel.getResult().t20Ms, first.t20Ms);
    EXPECT_EQ (panel.getResult().sti, first.sti);
    EXPECT_EQ (panel.getResult().bandT20Ms, first.bandT20Ms);
    EXPECT_EQ (panel.t20Label.getText(), t20Text);
    EXPECT_EQ (panel.stiLabel.getText(), stiText);
    EXPECT_EQ (panel.bandStrip->bands.size(), 8u);
    EXPECT_TRUE (panel.decayChart->markers[1].visible);

    // New figures overwrite the record field by field; the band lists and the STI wait for the next slow
    // analysis.
    handOver (panel, decayResult (250.0));
    EXPECT_TRUE (panel.getResult().present);
    EXPECT_NEAR (panel.getResult().t20Ms, 250.0f, 12.5f);
    EXPECT_NE (panel.getResult().c50Db, first.c50Db);
    EXPECT_EQ (panel.getResult().sti, first.sti);
    EXPECT_EQ (panel.getResult().bandCentres, first.bandCentres);
    EXPECT_EQ (panel.getResult().bandT20Ms, first.bandT20Ms);
    EXPECT_NE (panel.t20Label.getText(), t20Text);
    panel.startButton.triggerClick();
    tzo::test::pumpMessagesUntil ([&panel] { return !panel.isRunning(); }, 5000);
    EXPECT_FALSE (panel.isRunning());

    // A response with fewer than 16 samples after its peak changes nothing.
    const auto before = panel.getResult();
    auto tooShort = decayResult (500.0);
    tooShort.peakIndex = (int) tooShort.ir.size() - 10;
    handOver (panel, tooShort);
    EXPECT_TRUE (panel.getResult().present);
    EXPECT_EQ (panel.getResult().t20Ms, before.t20Ms);
    EXPECT_EQ (panel.getResult().c80Db, before.c80Db);
}

// The frame starts long enough for a 1.2 s room at the running device's rate (order 17 at 96 kHz), and a
// size the user picks stays picked.
TEST (AcousticsPanel, FrameFollowsTheDeviceRateUntilTheUserPicksOne)
{
    SimScene scene;
    scene.speakers.resize (1);
    tzo::test::SimRig rig (96000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);
    {
        AcousticsPanel panel (rig.engine);
        EXPECT_EQ (panel.fftSizeBox.getSelectedId(), 5);
        panel.start();
        EXPECT_EQ (panel.fftSizeBox.getSelectedId(), 6);
        EXPECT_EQ (panel.analyserSettings.fftOrder, 17);
        panel.deactivate();

        panel.fftSizeBox.setSelectedId (4, juce::sendNotificationSync);
        panel.start();
        EXPECT_EQ (panel.fftSizeBox.getSelectedId(), 4);
        EXPECT_EQ (panel.analyserSettings.fftOrder, 15);
        panel.deactivate();
    }
    rig.engine.deviceManager.removeAudioCallback (&rig.engine);
    rig.engine.shutdownAudio();
}

TEST (AcousticsPanel, NothingIsPresentBeforeTheFirstUpdate)
{
    AudioEngine engine;
    AcousticsPanel panel (engine);
    auto tooShort = decayResult (500.0);
    tooShort.peakIndex = (int) tooShort.ir.size() - 10;
    panel.start();
    handOver (panel, tooShort);
    panel.deactivate();
    EXPECT_FALSE (panel.getResult().present);
    EXPECT_EQ (panel.t20Label.getText(), "T20: --");
}

TEST (AcousticsPanel, ADecayTheWindowCannotHoldGetsNoDecayTimesButTheSettingThatHoldsIt)
{
    // An 800 ms room through the 200 ms window: it would need a window of some 620 ms.
    AudioEngine engine;
    AcousticsPanel panel (engine);
    panel.irLengthBox.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (panel.analyserSettings.irPostMs, 200.0f);
    auto cut = decayResult (800.0);
    cut.ir.resize ((size_t) cut.peakIndex + 9600);
    panel.start();
    handOver (panel, cut);
    panel.deactivate();
    EXPECT_TRUE (panel.getResult().present);
    EXPECT_EQ (panel.getResult().t20Ms, 0.0f);
    EXPECT_EQ (panel.getResult().t30Ms, 0.0f);
    EXPECT_EQ (panel.t20Label.getText(), "T20: --");
    EXPECT_EQ (panel.t30Label.getText(), "T30: --");
    EXPECT_TRUE (panel.hintLabel.getText().contains ("decay outlasts the 200 ms response window"))
        << panel.hintLabel.getText();
    EXPECT_TRUE (panel.hintLabel.getText().contains ("IR length 1000ms holds it"))
        << panel.hintLabel.getText();

    // The whole room in the default window: figures, and the hint of a running measurement.
    panel.irLengthBox.setSelectedId (4, juce::sendNotificationSync);
    panel.start();
    handOver (panel, decayResult (800.0));
    panel.deactivate();
    EXPECT_NEAR (panel.getResult().t20Ms, 800.0f, 40.0f);
    EXPECT_FALSE (panel.hintLabel.getText().contains ("outlasts")) << panel.hintLabel.getText();
}

// A clean room whose decay starts 30 dB above a white noise: its first 10 dB stand clear of the noise and
// give the EDT; what the other figures read, past them, does not, and the hint says by how much.
TEST (AcousticsPanel, ADecayThirtyDbAboveTheNoiseGivesItsEdtAndSaysWhyNotTheRest)
{
    AudioEngine engine;
    AcousticsPanel panel (engine);
    panel.start();
    auto noisy = decayResult (400.0);
    juce::Random random (8);
    for (auto& v : noisy.ir)
        v += (float) ((random.nextDouble() * 2.0 - 1.0) * std::pow (10.0, -30.0 / 20.0));
    for (int i = 0; i < 20; ++i)
        handOver (panel, noisy);
    EXPECT_EQ (shownFigures (panel), juce::StringArray (panel.edtLabel.getText()));
    EXPECT_NEAR (panel.edtLabel.getText().fromFirstOccurrenceOf (":", false, false).getFloatValue(), 0.4f,
                 0.02f)
        << panel.edtLabel.getText();
    EXPECT_TRUE (panel.hintLabel.getText().startsWith (
        "No T20, T30, C50, C80, D50, Ts: past its first 10 dB the decay stands only 1"))
        << panel.hintLabel.getText();
    EXPECT_TRUE (panel.hintLabel.getText().contains (" dB above the noise (25 dB needed)."))
        << panel.hintLabel.getText();
}

// A low unit whose loudest lobe is flat over 5 ms, holding most of the response's energy: the noise may put
// its largest sample anywhere on that top, and the decay's first 10 dB, read from there, move by far more
// than the EDT's 5 %. The screen gives no EDT and says why; the ratios' and the later decay times' own needs
// are theirs.
TEST (AcousticsPanel, AnEdtTheNoiseLeavesUncertainBeyondItsToleranceIsNotShownAndTheHintSaysBy)
{
    AudioEngine engine;
    AcousticsPanel panel (engine);
    panel.start();
    auto flat = decayResult (300.0);
    for (auto& v : flat.ir)
        v *= 0.1f;
    const int top = 240;
    for (int k = -top; k <= top; ++k)
        flat.ir[(size_t) (flat.peakIndex + k)] = 1.0f - 1.0e-4f * (float) std::abs (k) / top;
    juce::Random random (8);
    for (auto& v : flat.ir)
        v += (float) ((random.nextDouble() * 2.0 - 1.0) * std::pow (10.0, -65.0 / 20.0));
    flat.peakIndex = (int) (std::max_element (flat.ir.begin(), flat.ir.end()) - flat.ir.begin());
    for (int i = 0; i < 5; ++i)
        handOver (panel, flat);
    const auto hint = panel.hintLabel.getText();
    EXPECT_EQ (panel.edtLabel.getText(), "EDT: --") << hint;
    EXPECT_EQ (panel.getResult().edtMs, 0.0f);
    EXPECT_TRUE (hint.contains ("No EDT") && hint.contains (": the noise leaves ") && hint.contains ("(5 %"))
        << hint;
}

TEST (AcousticsPanel, LayoutKeepsEveryFigureReadable)
{
    AudioEngine engine;
    AcousticsPanel panel (engine);
    panel.stiLabel.setText ("STI (approx.): 0.55 - Excellent", juce::dontSendNotification);
    panel.c50Label.setText ("C50: -12.3 dB", juce::dontSendNotification);
    for (auto size : {juce::Point<int> (836, 528), juce::Point<int> (1656, 908)})
    {
        panel.setSize (size.x, size.y);
        for (auto* label : {&panel.stiLabel, &panel.c50Label, &panel.edtLabel})
        {
            const auto font = label->getFont();
            const float needed = font.getStringWidthFloat (label->getText()) * 0.85f;
            EXPECT_GE ((float) label->getWidth(), needed) << label->getText() << " at " << size.x;
            EXPECT_TRUE (panel.getLocalBounds().contains (label->getBounds()));
        }
        EXPECT_GT (panel.decayChart->getHeight(), 150) << size.x;
        EXPECT_EQ (panel.bandStrip->getHeight(), 74);
    }
}

// A hint that names many figures and bands (a low unit's, from a car of the seeded family) runs past the
// three lines its row keeps at the smallest window: the row takes the lines it needs, as the label draws it
// (its lines balanced, which may take one more than the text wrapped word by word: the second hint was cut
// so), and gives them back to the chart once the hint is short again.
TEST (AcousticsPanel, ALongHintGetsTheLinesItNeedsAndGivesThemBack)
{
    const juce::String longHints[] = {
        "No EDT: past its first 10 dB the decay stands only 25 dB above the noise (25 dB needed). No C50, "
        "C80: the noise leaves them uncertain by 0.9 dB, 0.9 dB (0.5 dB, 0.5 dB allowed). No T20, T30, Ts: "
        "only -2.3, -12.3, 5.8 dB above the noise where they end (10 needed). Bands 500, 1k, 2k, 4k, 8k: "
        "none "
        "of the speakers' sound. Bands 125, 250: no T20, their decay stands less than 35 dB above the noise "
        "past its first 10 dB. Bands 63: no T20, the noise leaves it uncertain by more than 5 %.",
        "No EDT: the decay does not fall steadily over its range. No C50, C80, Ts: the noise leaves them "
        "uncertain by 0.7 dB, 0.7 dB, 11 % (0.5 dB, 0.5 dB, 5 % allowed). No T30: only 4.9 dB above the "
        "noise "
        "where it ends (10 needed). Bands 1k, 2k, 4k, 8k: none of the speakers' sound. Bands 500: no T20, "
        "their decay stands less than 35 dB above the noise past its first 10 dB. Bands 125, 250: no T20 "
        "yet, "
        "one band analysis alone leaves it uncertain by more than 3.5 %."};
    AudioEngine engine;
    AcousticsPanel panel (engine);
    for (const auto& longHint : longHints)
        for (auto size : {juce::Point<int> (836, 528), juce::Point<int> (1100, 700)})
        {
            panel.setSize (size.x, size.y);
            panel.setHint (longHint);
            EXPECT_EQ (tzo::test::roomfamily::whyNotWhole (panel.hintLabel), juce::String()) << size.x;
            EXPECT_GT (panel.decayChart->getHeight(), 100) << size.x;
            panel.setHint ("Measuring...");
            EXPECT_EQ (panel.hintLabel.getHeight(), AcousticsPanel::hintHeight) << size.x;
        }
}

TEST (AcousticsPanel, ShellKeepsTheLatestRecordThroughARunThatYieldsNothing)
{
    MainComponent mc;
    auto* room = mc.panelAs<AcousticsPanel> ("acoustics");
    ASSERT_NE (room, nullptr);

    AutoFlow::Context ctx;
    mc.fillAutoContext (ctx);
    EXPECT_FALSE (ctx.session.acoustics.present);

    handOver (*room, decayResult (500.0));
    mc.fillAutoContext (ctx);
    EXPECT_TRUE (ctx.session.acoustics.present);
    EXPECT_NEAR (ctx.session.acoustics.t20Ms, 500.0f, 25.0f);
    const auto measured = ctx.session.acoustics.t20Ms;

    // A new run that is left before it delivers anything: the job record still holds the last figures.
    mc.showPanel ("acoustics");
    room->startButton.triggerClick();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([room] { return room->isRunning(); }, 5000));
    mc.showPanel ("device");
    EXPECT_FALSE (room->isRunning());
    mc.fillAutoContext (ctx);
    EXPECT_TRUE (ctx.session.acoustics.present);
    EXPECT_EQ (ctx.session.acoustics.t20Ms, measured);
}

// A decay whose range scatters from one update to the next (here two updates 22 dB above the noise, then
// updates 40 dB above it; a low unit's decay is taken to start at its direct sound on some updates and past
// it on others, 15 dB apart): the mean of the ranges reaches the need long before it settles. Until it
// stands above the need by its uncertainty, the screen shows no figures yet, and says so.
TEST (AcousticsPanel, ARangeThatScattersShowsNoFiguresYetUntilItsMeanSettlesAboveTheNeed)
{
    AudioEngine engine;
    AcousticsPanel panel (engine);
    panel.start();
    handOver (panel, decayAbove (400.0, 24.0));
    handOver (panel, decayAbove (400.0, 24.0));
    handOver (panel, decayAbove (400.0, 42.0));
    EXPECT_EQ (shownFigures (panel), juce::StringArray());
    const auto hint = panel.hintLabel.getText();
    EXPECT_TRUE (hint.startsWith ("No figures yet: the decay starts ")) << hint;
    EXPECT_TRUE (hint.contains (" dB above the noise on the updates so far, give or take ")) << hint;
    EXPECT_TRUE (hint.endsWith (" dB (25 dB needed).")) << hint;
    const auto meanDb = hint.fromFirstOccurrenceOf ("starts ", false, false).getFloatValue();
    EXPECT_GE (meanDb, 25.0f) << hint;
    int updates = 3;
    while (shownFigures (panel).isEmpty() && ++updates < 40)
        handOver (panel, decayAbove (400.0, 42.0));
    EXPECT_LT (updates, 40) << panel.hintLabel.getText();
    EXPECT_GT (updates, 4) << "the mean of four ranges, 31 dB, is still uncertain by 16 dB";
}

// An update that gives no figures shows none: no STI beside "No figures", no band value from the last band
// analysis; the record keeps the last update that gave figures, and a run that never gave any records none.
TEST (AcousticsPanel, AnUpdateWithoutFiguresHidesTheStiAndTheBandsAndKeepsTheRecord)
{
    AudioEngine engine;
    AcousticsPanel panel (engine);
    panel.start();
    for (int i = 0; i < 30; ++i)
        handOver (panel, decayInNoise (400.0));
    EXPECT_TRUE (panel.hintLabel.getText().startsWith ("No figures")) << panel.hintLabel.getText();
    EXPECT_EQ (shownFigures (panel), juce::StringArray());
    EXPECT_EQ (bandsWithFigures (panel), 0);
    EXPECT_FALSE (panel.getResult().present) << "no update gave figures";

    // Long enough for an average of the clean room alone, ending on a band analysis.
    for (int i = 0; i < 45; ++i)
        handOver (panel, decayResult (400.0));
    EXPECT_EQ (shownFigures (panel).size(), 8);
    EXPECT_FALSE (panel.stiLabel.getText().contains ("N/A")) << panel.stiLabel.getText();
    EXPECT_GT (bandsWithFigures (panel), 4);
    EXPECT_EQ (panel.getResult().given, AcousticsResult::Given::all());

    // The noise again, until the screen shows no figure; then a band analysis among such updates.
    int updates = 0;
    while (!shownFigures (panel).isEmpty() && ++updates < 30)
        handOver (panel, decayInNoise (400.0));
    ASSERT_EQ (shownFigures (panel), juce::StringArray());
    const auto measured = panel.getResult();
    EXPECT_TRUE (measured.given.any());
    for (int update = 1; update <= 15; ++update)
    {
        handOver (panel, decayInNoise (400.0));
        EXPECT_EQ (shownFigures (panel), juce::StringArray()) << update;
        EXPECT_EQ (panel.stiLabel.getText(), "STI (approx.): --") << update;
        EXPECT_EQ (bandsWithFigures (panel), 0) << update;
        EXPECT_FALSE (panel.decayChart->markers[1].visible) << update;
        const auto& kept = panel.getResult();
        EXPECT_EQ (kept.given, measured.given) << update;
        EXPECT_EQ (kept.t20Ms, measured.t20Ms) << update;
        EXPECT_EQ (kept.c50Db, measured.c50Db) << update;
        EXPECT_EQ (kept.sti, measured.sti) << update;
        EXPECT_EQ (kept.bandT20Ms, measured.bandT20Ms) << update;
    }
    panel.deactivate();
    EXPECT_EQ (panel.getResult().t30Ms, measured.t30Ms)
        << "a run stopped on such an update keeps its figures";
}

// A change of what is played restarts the analyser's average, and no figure measured before it stays on the
// screen; the record keeps them until new ones arrive. Idle, a change takes the figures off at the next
// start.
TEST (AcousticsPanel, AChangeOfLevelOrFrameStartsTheMeasurementAfresh)
{
    AudioEngine engine;
    AcousticsPanel panel (engine);
    const auto measure = [&panel]
    {
        for (int i = 0; i < 15; ++i)
            handOver (panel, decayResult (500.0));
        ASSERT_EQ (shownFigures (panel).size(), 8);
        ASSERT_FALSE (panel.bandStrip->bands.empty());
    };
    const auto expectCleared = [&panel] (const char* change)
    {
        EXPECT_EQ (shownFigures (panel), juce::StringArray()) << change;
        for (const auto& marker : panel.decayChart->markers)
            EXPECT_FALSE (marker.visible) << change;
        EXPECT_TRUE (panel.decayChart->decayDb.empty()) << change;
        EXPECT_TRUE (panel.bandStrip->bands.empty()) << change;
        EXPECT_EQ (panel.bandStrip->waitingText(),
                   juce::String::fromUTF8 ("첫 분석이 끝나면 밴드별 잔향시간이 표시됩니다."))
            << change;
        EXPECT_TRUE (panel.getResult().given.t20) << change << ": the record keeps the last figures";
        EXPECT_FALSE (panel.analyser->newResults.load()) << change;
    };

    panel.start();
    measure();
    panel.levelSlider.setValue (5.0, juce::sendNotificationSync);
    expectCleared ("level");
    EXPECT_TRUE (panel.hintLabel.getText().startsWith ("Measuring afresh")) << panel.hintLabel.getText();
    measure();
    panel.fftSizeBox.setSelectedId (6, juce::sendNotificationSync);
    expectCleared ("frame");
    measure();
    panel.irLengthBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (shownFigures (panel).size(), 8) << "the response window changes nothing that is played";

    panel.deactivate();
    EXPECT_EQ (panel.bandStrip->waitingText(),
               juce::String::fromUTF8 ("측정을 시작하면 밴드별 잔향시간이 표시됩니다."));
    panel.levelSlider.setValue (60.0, juce::sendNotificationSync);
    EXPECT_EQ (shownFigures (panel).size(), 8) << "idle, the last figures stay";
    panel.start();
    expectCleared ("level while idle");
}

// The fifteenth update starts a band analysis that reads the bands and the STI off the message thread: the
// update returns before they show, and they show (on the screen and in the record) when it ends, unless what
// is played changed since.
TEST (AcousticsPanel, TheBandsAreReadOffTheMessageThreadAndDroppedWhereThePlayedSignalChangedSince)
{
    AudioEngine engine;
    AcousticsPanel panel (engine);
    panel.start();
    const auto bandsAfterFifteenUpdates = [&panel] (double rt60Ms)
    {
        const auto r = decayResult (rt60Ms);
        for (int i = 0; i < 14; ++i)
            handOver (panel, r);
        EXPECT_FALSE (panel.bandAnalysisPending());
        panel.processResults (r);
    };
    bandsAfterFifteenUpdates (500.0);
    EXPECT_TRUE (panel.bandAnalysisPending());
    EXPECT_TRUE (panel.bandStrip->bands.empty());
    EXPECT_EQ (panel.stiLabel.getText(), "STI (approx.): --");
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&panel] { return !panel.bandAnalysisPending(); }, 60000));
    EXPECT_GT (bandsWithFigures (panel), 4);
    EXPECT_TRUE (panel.stiLabel.getText().startsWith ("STI (approx.): 0.")) << panel.stiLabel.getText();
    EXPECT_EQ (panel.getResult().bandCentres.size(), 8u);
    EXPECT_GT (panel.getResult().sti, 0.0f);

    bandsAfterFifteenUpdates (500.0);
    ASSERT_TRUE (panel.bandAnalysisPending());
    panel.levelSlider.setValue (5.0, juce::sendNotificationSync);
    EXPECT_FALSE (panel.bandAnalysisPending());
    for (int i = 0; i < 14; ++i)
    {
        handOver (panel, decayResult (250.0));
        EXPECT_TRUE (panel.bandStrip->bands.empty()) << "no band of the old level shows, update " << i + 1;
    }
}

// On a simulated car, the level dropped by 36 dB (40 % to 5 %): the screen clears at once and the analyser
// starts over, so that its first response after the change already holds the new level's noise (an average
// that kept the louder old frames would show the old level's clean response for half a minute).
TEST (AcousticsPanel, e2eAfterALevelDropTheFirstResponseIsTheNewLevels)
{
    SimScene scene;
    scene.noiseDb = -70.0;
    scene.input2 = SimScene::Input2::silence;
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.delayMs = 2.0;
    speaker.rt60Ms = 300.0;
    scene.speakers = {speaker};
    tzo::test::SteppedAcousticsScreen stepped (48000.0, scene);
    ASSERT_TRUE (stepped.openError().isEmpty()) << stepped.openError();
    auto& panel = stepped.screen();
    // nextUpdate hands each result to the screen; the test reads the analyser's copy of the same one.
    const auto lastResponse = [&panel] { return panel.analyser->getResults(); };

    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE (stepped.nextUpdate());
    EXPECT_EQ (shownFigures (panel).size(), 8);
    const double before = responseNoiseDb (lastResponse());

    panel.levelSlider.setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (shownFigures (panel), juce::StringArray());
    ASSERT_TRUE (stepped.nextUpdate());
    EXPECT_GE (stepped.hopsToLastUpdate, panel.analyserSettings.minFrames)
        << "a new average of the analyser's least number of frames";
    const double first = responseNoiseDb (lastResponse());
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (stepped.nextUpdate());
    const double settled = responseNoiseDb (lastResponse());
    // The response's noise rises by some 23.5 dB (from -102 dB); an average that kept the old frames still
    // held it 12 dB lower after 31 updates, the first included.
    EXPECT_GT (settled - before, 18.0) << "the drop shows in the response's noise";
    EXPECT_NEAR (first, settled, 6.0) << "before " << before;
}
