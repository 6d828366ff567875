/*
 * Runs the whole measurement path end to end against a simulated car and compares the result with
 * the scene that was configured. Each case opens a simulated device on the engine's device
 * manager, registers the engine as its callback, takes a use of the transfer analyser and then
 * starts playback. Blocks are stepped by hand until the analyser publishes, and latency,
 * magnitude, coherence and impulse polarity are checked only after everything has been torn down.
 */
#include <gtest/gtest.h>

#include "tests/SimulatedDeviceSupport.h"

#include "engine/AudioEngine.h"
#include "engine/SimulatedAudioDevice.h"
#include "engine/SimulatedAudioDeviceType.h"

#include <chrono>
#include <thread>

// The engine plays pink noise into a simulated car with one speaker and measures it with the shared analyser;
// the truth is the scene: round trip plus the speaker's delay, its gain and its polarity.
TEST (AudioEngineTransferE2E, e2e_SharedAnalyserMeasuresTheSimulatedSpeaker)
{
    struct Case
    {
        double delayMs, gainDb;
        int polarity;
    };
    for (auto c : {Case{2.0, -6.0, 1}, Case{7.5, 0.0, -1}})
    {
        SimScene scene;
        scene.noiseDb = -80.0;
        scene.input2 = SimScene::Input2::silence;
        SimScene::Speaker speaker;
        speaker.output = 0;
        speaker.delayMs = c.delayMs;
        speaker.gainDb = c.gainDb;
        speaker.polarity = c.polarity;
        scene.speakers = {speaker};

        AudioEngine engine;
        tzo::test::SimulatedSetup how;
        how.inputs = how.outputs = 2;
        how.manualStepping = true;
        juce::String error;
        auto* device = tzo::test::openSimulated (engine.deviceManager, &scene, how, &error);
        ASSERT_NE (device, nullptr) << error;
        const int roundTrip = device->getRoundTripSamples();
        engine.deviceManager.addAudioCallback (&engine);

        engine.acquireTransferAnalyser();
        ASSERT_TRUE (engine.startSource (1));
        auto& analyser = *engine.transferAnalyser;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        // Reaching the deadline does not fail here: the loop just ends and the check of r.valid
        // reports it. The sleep gives other threads time between groups of four blocks.
        while (!analyser.newResults.load() && std::chrono::steady_clock::now() < deadline)
        {
            device->processBlocks (4);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        // The results are kept in a local value so they outlive the teardown. A failed ASSERT
        // returns from the test at once, so those on the results come after the callback is
        // removed.
        const auto r = analyser.getResults();
        engine.releaseTransferAnalyser();
        engine.stopPlayback();
        engine.deviceManager.removeAudioCallback (&engine);
        engine.shutdownAudio();

        ASSERT_TRUE (r.valid);
        // At 48 samples per millisecond the delays are 96 samples for 2.0 ms and 360 for 7.5 ms.
        // Both are whole numbers, so the tolerance below can be a single sample.
        const double expectedSamples = roundTrip + c.delayMs * 48.0;
        EXPECT_NEAR (r.latencyMs, expectedSamples / 48.0, 1.0 / 48.0) << c.delayMs;
        for (size_t k = 200; k < 7000; k += 300)
        {
            EXPECT_NEAR (r.magnitudeDb[k], c.gainDb, 0.5) << c.delayMs << " bin " << k;
            EXPECT_GT (r.coherence[k], 0.95f) << c.delayMs << " bin " << k;
        }
        ASSERT_LT ((size_t) r.peakIndex, r.ir.size());
        EXPECT_NEAR (r.ir[(size_t) r.peakIndex], (float) c.polarity, 1e-5f) << c.delayMs;
    }
}
