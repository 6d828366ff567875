#include <gtest/gtest.h>

#include "engine/BandLevels.h"
#include "panels/levels/PinkNoisePanel.h"
#include "panels/response/RTAPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"

#include <cmath>
#include <complex>

namespace
{
/** The speaker the scene puts on output 1: the first one of TZO_SIM_SCENE that feeds it, or the given one. */
SimScene sceneWithSpeakerOnFirstOutput (SimScene::Speaker fallback)
{
    SimScene scene;
    juce::String error;
    if (juce::SystemStats::getEnvironmentVariable (SimScene::environmentVariable, {}).isNotEmpty() &&
        SimScene::fromEnvironment (scene, error))
    {
        for (auto& s : scene.speakers)
            if (s.output == 0)
            {
                scene.speakers = {s};
                scene.input2 = SimScene::Input2::silence;
                return scene;
            }
    }
    scene = SimScene();
    scene.noiseDb = -85.0;
    scene.input2 = SimScene::Input2::silence;
    scene.speakers = {fallback};
    return scene;
}

/** Magnitude (dB) of the scene speaker's second-order Butterworth band at f, from the analog prototypes. */
double speakerBandDb (const SimScene::Speaker& s, double f)
{
    double power = 1.0;
    if (s.hpHz > 0.0)
        power /= 1.0 + std::pow (s.hpHz / f, 4.0);
    if (s.lpHz > 0.0)
        power /= 1.0 + std::pow (f / s.lpHz, 4.0);
    return 10.0 * std::log10 (power);
}

/** The frequencies below and above fCentre where a curve (a function of f) first falls 3 dB below its
    level at fCentre, scanning a fine logarithmic grid. */
template <typename Curve> std::pair<double, double> minus3dBCorners (Curve curve, double fCentre)
{
    const double reference = curve (fCentre);
    double low = 0.0, high = 0.0;
    for (double f = fCentre; f > 20.0 && low == 0.0; f /= 1.002)
        if (curve (f) <= reference - 3.0)
            low = f;
    for (double f = fCentre; f < 20000.0 && high == 0.0; f *= 1.002)
        if (curve (f) <= reference - 3.0)
            high = f;
    return {low, high};
}
} // namespace

// The Pink Noise screen plays its noise through the simulated car and its live trace of the microphone falls
// 3 dB per octave, as pink noise does, over 100 Hz ... 10 kHz in third-octave bands.
TEST (PinkNoiseScreenE2E, e2e_LiveTraceOfTheSimulatedMicrophoneIsPink)
{
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.gainDb = -6.0;
    auto scene = sceneWithSpeakerOnFirstOutput (speaker);
    const auto& truth = scene.speakers[0];
    if (truth.hpHz > 50.0 || (truth.lpHz > 0.0 && truth.lpHz < 20000.0))
    {
        GTEST_SKIP() << "the scene's speaker on output 1 is band-limited; the check needs a full-range one";
    }

    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);

    PinkNoisePanel panel (rig.engine);
    panel.setSize (836, 528);
    panel.averageBox.setSelectedId (1, juce::dontSendNotification);
    panel.toggleRunning();
    ASSERT_TRUE (panel.isRunning());

    // Power average of many readings, as the eye averages the moving live trace.
    std::vector<double> power;
    int readings = 0;
    for (int k = 0; k < 240; ++k)
    {
        rig.device->processBlocks (8);
        const int before = panel.frameCount;
        panel.timerCallback();
        if (panel.frameCount == before)
            continue;
        power.resize (panel.lastSpectrum.size(), 0.0);
        for (size_t i = 0; i < power.size(); ++i)
            power[i] += std::pow (10.0, panel.lastSpectrum[i] / 10.0);
        ++readings;
    }
    panel.deactivate();
    ASSERT_GT (readings, 200);
    tzo::test::saveSnapshot (panel, "pinknoise_simulated_car");

    std::vector<float> meanDb (power.size());
    for (size_t i = 0; i < power.size(); ++i)
        meanDb[i] = (float) (10.0 * std::log10 (power[i] / readings));
    const double binHz = 48000.0 / 2.0 / (double) (meanDb.size() - 1);
    const float at1k = bandLevelDb (meanDb, binHz, 1000.0f, 1.0f / 3.0f);
    for (float f : isoThirdOctaveFrequencies())
    {
        if (f < 100.0f || f > 10000.0f)
            continue;
        const float relative = bandLevelDb (meanDb, binHz, f, 1.0f / 3.0f) - at1k;
        EXPECT_NEAR (relative, -3.0 * std::log2 (f / 1000.0), 1.0) << f << " Hz";
    }
}

// The RTA in Transfer Function mode measures a scene speaker's band-pass and its delay, with a coherence near
// 1 in the pass band, and gives the engine's analyser back when it stops.
TEST (RtaScreenE2E, e2e_TransferFunctionShowsTheSpeakersBandAndDelay)
{
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.delayMs = 1.7;
    speaker.gainDb = -3.0;
    speaker.hpHz = 150.0;
    speaker.lpHz = 5000.0;
    auto scene = sceneWithSpeakerOnFirstOutput (speaker);
    const auto& truth = scene.speakers[0];

    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    const double roundTripMs = rig.device->getRoundTripSamples() / 48.0;

    RTAPanel panel (rig.engine);
    panel.setSize (836, 528);
    const int usersBefore = rig.engine.transferUsers;
    panel.modeBox.setSelectedId (2, juce::sendNotificationSync);
    panel.smoothingBox.setSelectedId (2, juce::sendNotificationSync); // 1/6 octave
    panel.togglePlay();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&] { return panel.transferResults.valid && rig.engine.transferAnalyser->getFramesAveraged() >= 60; },
        120000));
    panel.deactivate();
    EXPECT_EQ (rig.engine.transferUsers, usersBefore);
    EXPECT_FALSE (rig.engine.playing.load());

    const auto& shown = panel.display->traces[0];
    ASSERT_EQ (shown.name, "H1 Magnitude");
    ASSERT_GT (shown.dB.size(), 1000u);
    const double binHz = 24000.0 / (double) (shown.dB.size() - 1);
    auto measured = [&] (double f)
    {
        const double position = f / binHz;
        const auto i = (size_t) position;
        const double t = position - (double) i;
        return (1.0 - t) * shown.dB[i] + t * shown.dB[i + 1];
    };
    const double centre = truth.hpHz > 0.0 && truth.lpHz > 0.0 ? std::sqrt (truth.hpHz * truth.lpHz) : 1000.0;
    const auto expected = minus3dBCorners ([&] (double f) { return speakerBandDb (truth, f); }, centre);
    const auto found = minus3dBCorners (measured, centre);
    if (truth.hpHz > 0.0)
    {
        EXPECT_NEAR (found.first, expected.first, 0.05 * expected.first);
    }
    if (truth.lpHz > 0.0)
    {
        EXPECT_NEAR (found.second, expected.second, 0.05 * expected.second);
    }
    EXPECT_NEAR (measured (centre), truth.gainDb + speakerBandDb (truth, centre), 1.0);

    EXPECT_NEAR (panel.transferResults.latencyMs, roundTripMs + truth.delayMs, 0.1);

    // Coherence near 1 across the pass band, as the strip shows it.
    const auto& coherence = panel.phaseStrip->coherence;
    ASSERT_EQ (coherence.size(), shown.dB.size());
    const double passLow = truth.hpHz > 0.0 ? 2.0 * truth.hpHz : 100.0;
    const double passHigh = truth.lpHz > 0.0 ? truth.lpHz / 2.0 : 10000.0;
    for (double f = passLow; f <= passHigh; f *= 1.25)
        EXPECT_GT (coherence[(size_t) (f / binHz)], 0.9f) << f << " Hz";
    tzo::test::saveSnapshot (panel, "rta_transfer_simulated_speaker");
}
