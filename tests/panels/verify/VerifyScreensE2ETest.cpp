#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/SimScene.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "guide/AutoFlow.h"
#include "panels/verify/DistortionPanel.h"
#include "panels/verify/ImpedancePanel.h"
#include "panels/verify/THDPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/verify/ImpedanceNear.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr int generousMs = 120000;

SimScene speakerScene (double h2, double h3, double hpHz = 0.0)
{
    SimScene scene;
    scene.noiseDb = -70.0;
    scene.speakers = {{0, 1.0, 0.0, 1, hpHz, 0.0, h2, h3, 0.0}};
    scene.input2 = SimScene::Input2::silence;
    return scene;
}

/** Leaves only the given device channels enabled. */
void enableOnly (tzo::test::SimRig& rig, int inputs, int outputs)
{
    auto setup = rig.engine.deviceManager.getAudioDeviceSetup();
    setup.inputChannels.clear();
    setup.inputChannels.setRange (0, inputs, true);
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, outputs, true);
    rig.engine.deviceManager.setAudioDeviceSetup (setup, true);
}

/** Harmonics of y = x + h2 x^2 + h3 x^3 for a sine of amplitude a, in percent of the fundamental
    a + 3/4 h3 a^3 (which the cubic term feeds). */
struct HarmonicTruth
{
    double h2Pct, h3Pct;
    double thdPct() const { return std::hypot (h2Pct, h3Pct); }
};

HarmonicTruth harmonicTruth (double h2, double h3, double a)
{
    const double fundamental = a + 0.75 * h3 * a * a * a;
    return {100.0 * h2 * a * a / 2.0 / fundamental, 100.0 * h3 * a * a * a / 4.0 / fundamental};
}

double db (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

bool runTone (THDPanel& panel, int mode)
{
    panel.getModeBox().setSelectedId (mode + 1, juce::sendNotificationSync);
    panel.getStartButton().triggerClick();
    // The first half second after a mode change may still hold the other signal: wait for two analyses.
    const auto ok =
        tzo::test::pumpMessagesUntil ([&] { return !panel.getBars().getBars().empty(); }, generousMs);
    panel.getBars().setResults ({}, 0.0f, "", "");
    const auto again =
        tzo::test::pumpMessagesUntil ([&] { return !panel.getBars().getBars().empty(); }, generousMs);
    panel.deactivate();
    return ok && again;
}

/** The AUTO mode's verdict on the screen's result, as the job record carries it. */
AutoFlow::Verdict unitCheckOf (const DistortionPanel& panel)
{
    AutoFlow::Context ctx;
    ctx.session.distortion = panel.sessionRecord();
    return AutoFlow::evaluate (AutoFlow::steps()[(size_t) AutoFlow::indexOf ("unitcheck")], ctx);
}

bool runSweep (DistortionPanel& panel)
{
    panel.startSweep();
    return panel.isRunning() && tzo::test::pumpMessagesUntil ([&] { return !panel.isRunning(); }, generousMs);
}
} // namespace

TEST (VerifyScreensE2E, e2e_ThdOfASquareTermMatchesTheScene)
{
    const double h2 = 0.1;
    tzo::test::SimRig rig (48000.0, speakerScene (h2, 0.0));
    ASSERT_NE (rig.device, nullptr) << rig.error;
    THDPanel panel (rig.engine);
    ASSERT_TRUE (runTone (panel, ToneDistortionMeter::thd));

    const auto truth = harmonicTruth (h2, 0.0, ToneDistortionMeter::amplitudeForLevelId (2)); // 1.25 %
    const auto& bars = panel.getBars().getBars();
    ASSERT_EQ (bars.size(), 9u);
    EXPECT_NEAR (bars[0].pct, truth.h2Pct, 0.02);
    EXPECT_NEAR (panel.getBars().getTotalPct(), truth.thdPct(), 0.03);
    EXPECT_TRUE (panel.getResultText().startsWith ("THD = 1.2")) << panel.getResultText();
}

TEST (VerifyScreensE2E, e2e_SmpteImdOfPureSquareAndCubicTerms)
{
    // SMPTE pair: f2 = 60 Hz at 0.8 A, f1 = 1 kHz at 0.2 A. A square term h2 puts h2 a1 a2 at f1 +- f2; a
    // cubic term h3 puts 3/4 h3 a1 a2^2 at f1 +- 2 f2 and adds h3 (3/4 a1^3 + 3/2 a1 a2^2) to the carrier.
    const double A = ToneDistortionMeter::amplitudeForLevelId (2), a1 = 0.2 * A, a2 = 0.8 * A;
    struct Case
    {
        double h2, h3;
        double expectedPct;
    };
    const Case cases[] = {
        {0.1, 0.0, 100.0 * std::sqrt (2.0) * 0.1 * a1 * a2 / a1},
        {0.0, 1.0,
         100.0 * std::sqrt (2.0) * 0.75 * a1 * a2 * a2 / (a1 + 0.75 * a1 * a1 * a1 + 1.5 * a1 * a2 * a2)},
    };
    for (const auto& c : cases)
    {
        tzo::test::SimRig rig (48000.0, speakerScene (c.h2, c.h3));
        ASSERT_NE (rig.device, nullptr) << rig.error;
        THDPanel panel (rig.engine);
        ASSERT_TRUE (runTone (panel, ToneDistortionMeter::imd));
        EXPECT_EQ (panel.getBars().getBars().size(), 4u);
        EXPECT_NEAR (panel.getBars().getTotalPct(), c.expectedPct, 0.1) << "h2 " << c.h2 << " h3 " << c.h3;
        EXPECT_TRUE (panel.getResultText().startsWith ("IMD(SMPTE) = ")) << panel.getResultText();
    }
}

TEST (VerifyScreensE2E, e2e_ThdOfSilenceSaysThereIsNoSignal)
{
    SimScene scene = speakerScene (0.0, 0.0);
    scene.speakers.clear();
    scene.noiseDb = -200.0;
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    THDPanel panel (rig.engine);
    panel.getStartButton().triggerClick();
    ASSERT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return panel.getResultText().isNotEmpty(); }, generousMs));
    panel.deactivate();
    EXPECT_TRUE (panel.getResultText().contains ("no signal")) << panel.getResultText();
    EXPECT_FALSE (panel.getResultText().contains ("-240")) << panel.getResultText();
}

TEST (VerifyScreensE2E, e2e_ImpedanceOfTheSimulatedDriver)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (
        SimScene::fromJson (R"({"noiseDb": -70, "impedance": {"output": 0, "rRefOhm": 100, "reOhm": 6,
                                        "fsHz": 50, "qms": 5, "qes": 0.5, "leMh": 0}})",
                            scene, error))
        << error;
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    ImpedancePanel panel (rig.engine);
    panel.getRRefSlider().setValue (scene.impedance.rRefOhm, juce::sendNotificationSync);
    panel.startMeasurement();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !panel.isRunning(); }, generousMs));
    ASSERT_EQ (panel.getStatusText(), "Done") << panel.getResultText();

    const auto& freqs = panel.getDisplay().getFreqs();
    const auto& z = panel.getDisplay().getMagnitudes();
    ASSERT_FALSE (freqs.empty());
    const auto peak = (size_t) (std::max_element (z.begin(), z.end()) - z.begin());
    const double expectedAtFs = scene.impedance.magnitudeAt (scene.impedance.fsHz); // Re + Res = 66
    EXPECT_NEAR (freqs[peak], scene.impedance.fsHz, 1.0);
    EXPECT_NEAR (z[peak], expectedAtFs, 0.02 * expectedAtFs);
    // Z_min is the smallest of some 110000 single bins, each divided without averaging: near the sweep's
    // 20 kHz edge the scene's noise moves single bins by a few percent.
    const auto lowest = (size_t) (std::min_element (z.begin(), z.end()) - z.begin());
    EXPECT_NEAR (z[lowest], scene.impedance.magnitudeAt (freqs[lowest]), 0.1 * 6.0) << freqs[lowest] << " Hz";
    // Single bins carry the scene's noise (a few percent at -70 dB): compare the bins within 1 % of each
    // frequency, measured and modelled alike.
    for (double f : {30.0, 100.0, 1000.0, 10000.0})
    {
        const auto near = tzo::test::impedanceNear (
            freqs, z, f, [&] (float hz) { return scene.impedance.magnitudeAt (hz); });
        ASSERT_GT (near.bins, 0) << f;
        EXPECT_NEAR (near.measured, near.modelled, 0.02 * near.modelled)
            << f << " Hz, " << near.bins << " bins";
    }
    const auto text = panel.getResultText();
    EXPECT_TRUE (text.startsWith ("Fs = ") && text.contains (" Hz  |  Z_min = ") && text.endsWith (" Ohm"))
        << text;
    EXPECT_NEAR (text.fromFirstOccurrenceOf ("Fs = ", false, false).getFloatValue(), scene.impedance.fsHz,
                 1.0);
}

TEST (VerifyScreensE2E, e2e_ImpedanceWithoutAUsableReferenceSaysSo)
{
    struct Case
    {
        const char* name;
        int inputs;
        const char* status;
    };
    const Case cases[] = {
        {"nothing across R_ref", 2, "silence"},
        {"mono interface", 1, "Needs 2 input channels: CH1 = speaker, CH2 = across R_ref"},
    };
    for (const auto& c : cases)
    {
        auto scene = speakerScene (0.0, 0.0);
        tzo::test::SimRig rig (48000.0, scene);
        ASSERT_NE (rig.device, nullptr) << rig.error;
        enableOnly (rig, c.inputs, 2);
        ImpedancePanel panel (rig.engine);
        panel.startMeasurement();
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !panel.isRunning(); }, generousMs)) << c.name;
        EXPECT_NE (panel.getStatusText(), "Done") << c.name;
        EXPECT_TRUE (panel.getStatusText().contains (c.status)) << c.name << ": " << panel.getStatusText();
        EXPECT_TRUE (panel.getResultText().contains ("cannot compute impedance")) << c.name;
        EXPECT_TRUE (panel.getDisplay().getFreqs().empty()) << c.name;
    }
}

TEST (VerifyScreensE2E, e2e_DistortionSweepReadsTheSpeakersHarmonics)
{
    const double h2 = 0.25, h3 = 0.125;
    tzo::test::SimRig rig (48000.0, speakerScene (h2, h3));
    ASSERT_NE (rig.device, nullptr) << rig.error;
    DistortionPanel panel (rig.engine);
    panel.getLevelBox().setSelectedId (3, juce::sendNotificationSync); // -6 dBFS
    ASSERT_TRUE (runSweep (panel));
    const auto& r = panel.result;
    ASSERT_TRUE (r.valid) << panel.getStatusText();

    const auto truth = harmonicTruth (h2, h3, DistortionSweepMeasurement::amplitudeForId (3));
    // Below about 50 Hz the 60 ms analysis windows cannot keep the low-frequency part of the linear response
    // (and the fade-in of the sweep's first octave) out of the harmonics' windows.
    int compared = 0;
    float worstAbove = 0.0f;
    for (size_t i = 0; i < r.freqs.size(); ++i)
    {
        if (r.freqs[i] < 52.0f)
            continue;
        worstAbove = std::max (worstAbove, r.thdPct[i]);
        EXPECT_NEAR (db (r.h2Pct[i]), db (truth.h2Pct), 0.5) << r.freqs[i] << " Hz";
        EXPECT_NEAR (db (r.h3Pct[i]), db (truth.h3Pct), 0.5) << r.freqs[i] << " Hz";
        EXPECT_NEAR (r.thdPct[i], truth.thdPct(), 0.05 * truth.thdPct()) << r.freqs[i] << " Hz";
        ++compared;
    }
    EXPECT_GT (compared, 70);
    EXPECT_NEAR (worstAbove, truth.thdPct(), 0.05 * truth.thdPct());
    EXPECT_GE (r.worstThdPct, worstAbove);
    EXPECT_TRUE (panel.getHeadlineText().startsWith (juce::String::fromUTF8 ("최대 THD (사용 대역) ")))
        << panel.getHeadlineText();
    EXPECT_TRUE (panel.getTableText().contains ("6.1")) << panel.getTableText(); // the octave columns
}

TEST (VerifyScreensE2E, e2e_CleanSpeakerReadsItsNoiseFloorAndPasses)
{
    tzo::test::SimRig rig (48000.0, speakerScene (0.0, 0.0));
    ASSERT_NE (rig.device, nullptr) << rig.error;
    DistortionPanel panel (rig.engine);
    ASSERT_TRUE (runSweep (panel));
    const auto& r = panel.result;
    ASSERT_TRUE (r.valid) << panel.getStatusText();
    EXPECT_GT (r.firstStrongHz, 0.0f);
    EXPECT_GT (r.noiseFloorPct, 0.0f);
    EXPECT_LT (r.noiseFloorPct, 0.1f);
    // The worst values sit at the lowest points (24 - 30 Hz), where the analysis itself leaves about 0.1 %.
    EXPECT_LT (r.worstThdPct, 0.3f);
    EXPECT_LT (r.worstRubPct, 0.3f);
    // Above, THD is four harmonics' worth of noise: about three times the floor typically, with random peaks.
    std::vector<float> above;
    for (size_t i = 0; i < r.freqs.size(); ++i)
        if (r.freqs[i] >= 52.0f)
        {
            above.push_back (r.thdPct[i]);
            EXPECT_LT (r.thdPct[i], std::max (0.03f, 8.0f * r.noiseFloorPct)) << r.freqs[i] << " Hz";
        }
    ASSERT_FALSE (above.empty());
    std::nth_element (above.begin(), above.begin() + (long) above.size() / 2, above.end());
    EXPECT_LT (above[above.size() / 2], std::max (0.01f, 5.0f * r.noiseFloorPct)) << "median THD above 52 Hz";
    EXPECT_FALSE (panel.getStatusText().contains (juce::String::fromUTF8 ("※")));
    EXPECT_TRUE (panel.getHeadlineText().startsWith (juce::String::fromUTF8 ("최대 THD (사용 대역) 0.")))
        << panel.getHeadlineText();
    const auto record = panel.sessionRecord();
    EXPECT_TRUE (record.present);
    EXPECT_EQ (record.channelName, "Out: All");
    EXPECT_EQ (record.freqs, r.freqs);
    EXPECT_EQ (unitCheckOf (panel).state, AutoFlow::Verdict::Pass) << unitCheckOf (panel).headline;
    EXPECT_EQ (panel.getTableText().upToFirstOccurrenceOf ("\n", false, false),
               "Hz           31      63     125     250     500      1k      2k      4k");
}

TEST (VerifyScreensE2E, e2e_TweeterWithoutStrongPointIsNotShownAsPerfect)
{
    tzo::test::SimRig rig (48000.0, speakerScene (0.0, 0.0, 10000.0));
    ASSERT_NE (rig.device, nullptr) << rig.error;
    DistortionPanel panel (rig.engine);
    ASSERT_TRUE (runSweep (panel));
    ASSERT_TRUE (panel.result.valid) << panel.getStatusText();
    EXPECT_EQ (panel.result.firstStrongHz, 0.0f);
    EXPECT_FALSE (panel.getHeadlineText().contains ("0.00%")) << panel.getHeadlineText();
    EXPECT_TRUE (panel.getHeadlineText().contains (juce::String::fromUTF8 ("대표값 없음")))
        << panel.getHeadlineText();
    EXPECT_NE (unitCheckOf (panel).state, AutoFlow::Verdict::Pass) << unitCheckOf (panel).headline;
}

TEST (VerifyScreensE2E, e2e_StopAndStartBeforeTheAnalysisDropsTheOldRecording)
{
    tzo::test::SimRig rig (48000.0, speakerScene (0.0, 0.0));
    ASSERT_NE (rig.device, nullptr) << rig.error;
    DistortionPanel panel (rig.engine);
    panel.getLengthBox().setSelectedId (1, juce::sendNotificationSync);
    panel.startSweep();

    // Let the device finish the recording of the clean speaker without running the message loop, so nothing
    // is handed over yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (generousMs);
    while (!panel.getMeasurement().isComplete() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE (panel.getMeasurement().isComplete());

    // The speaker now distorts; Stop hands the clean recording over and a new measurement starts before
    // that analysis has run.
    rig.device->setScene (speakerScene (0.25, 0.0));
    panel.deactivate();
    panel.startSweep();
    ASSERT_TRUE (panel.isRunning());

    // Had the stale analysis run, it would have shown the clean speaker and ended the new measurement.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !panel.isRunning(); }, generousMs));
    ASSERT_TRUE (panel.result.valid) << panel.getStatusText();
    const auto truth = harmonicTruth (0.25, 0.0, DistortionSweepMeasurement::amplitudeForId (2));
    EXPECT_GT (panel.result.worstThdPct, 0.5 * truth.thdPct()); // the clean speaker read about 0.1 %
    EXPECT_EQ (panel.getStartButton().getButtonText(), "Start Sweep");
}

TEST (VerifyScreensE2E, e2e_AnOutputThatIsNotEnabledIsRefusedWithAMessage)
{
    tzo::test::SimRig rig (48000.0, speakerScene (0.0, 0.0));
    ASSERT_NE (rig.device, nullptr) << rig.error;
    enableOnly (rig, 2, 2);
    DistortionPanel panel (rig.engine);
    panel.outputBox.setSelectedId (4, juce::sendNotificationSync); // "Out: 3"
    panel.getStartButton().triggerClick();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel.getStatusText().startsWith ("Out: 3"); },
                                               generousMs))
        << panel.getStatusText();
    EXPECT_FALSE (panel.isRunning());
    EXPECT_FALSE (panel.getStartButton().getToggleState());
    EXPECT_EQ (panel.getStartButton().getButtonText(), "Start Sweep");
}
