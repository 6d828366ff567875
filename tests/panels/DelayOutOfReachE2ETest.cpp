#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/SimulatedAudioDevice.h"
#include "panels/levels/SoundMeterPanel.h"
#include "panels/response/RTAPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/DelayOutOfReach.h"

#include <cmath>
#include <thread>

// The live transfer-function screens find delays up to 2047 samples (42.6 ms at 48 kHz). A speaker heard
// later than that (here behind a one-second round trip, or 60 ms behind a short one) must be reported as out
// of reach, not as a latency and a transfer function made of unrelated noise.
namespace
{
using tzo::test::delayReachMs;

constexpr int blockSize = 512;

struct Scene
{
    int latencySamples;
    double speakerDelayMs;
};

SimScene oneSpeaker (const Scene& c)
{
    SimScene scene;
    scene.noiseDb = -90.0;
    scene.latencySamples = c.latencySamples;
    scene.input2 = SimScene::Input2::silence;
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.delayMs = c.speakerDelayMs;
    speaker.gainDb = -3.0;
    scene.speakers = {speaker};
    return scene;
}

/** The arrival the delay finder should report: the round trip plus the speaker's own delay. */
double arrivalMs (const Scene& c, double rate)
{
    return (c.latencySamples + blockSize) * 1000.0 / rate + c.speakerDelayMs;
}

const Scene cases[] = {{256, 3.0}, {48000, 0.0}, {256, 60.0}};
} // namespace

TEST (DelayOutOfReachE2E, e2e_SoundMeterSaysTheDelayIsOutOfReachInsteadOfANumber)
{
    const double rate = 48000.0;
    const auto notFound = tzo::test::soundMeterNoDelayText();
    for (const auto& c : cases)
    {
        const double arrival = arrivalMs (c, rate);
        const bool inReach = arrival < delayReachMs (rate);
        const auto where = juce::String (arrival, 1) + " ms";
        tzo::test::SimRig rig (rate, oneSpeaker (c), blockSize);
        ASSERT_NE (rig.device, nullptr) << rig.error;
        rig.device->setManualStepping (true);
        {
            SoundMeterPanel meter (rig.engine);
            meter.generatorToggle.setToggleState (true, juce::sendNotificationSync);
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
            while (!meter.core.analyser->newResults.load() &&
                   juce::Time::getMillisecondCounterHiRes() < deadline)
            {
                rig.device->processBlocks (6);
                meter.timerCallback();
                std::this_thread::yield();
            }
            ASSERT_TRUE (meter.core.analyser->newResults.load()) << where;
            meter.timerCallback();

            if (inReach)
            {
                EXPECT_TRUE (meter.core.delayFound) << where;
                EXPECT_NEAR (meter.core.latencyMs, arrival, 0.1) << where;
                EXPECT_EQ (meter.delayButton.getButtonText(), juce::String (meter.core.latencyMs, 2) + "ms");
                EXPECT_FALSE (meter.messageLabel.getText().contains (notFound)) << where;
                EXPECT_FALSE (meter.core.magnitudeDb.empty()) << where;
            }
            else
            {
                SCOPED_TRACE (where);
                tzo::test::expectSoundMeterSaysOutOfReach (meter, rate);
                // No reference can be taken from a latency that was not found.
                meter.toggleDelayReference();
                EXPECT_LT (meter.referenceDelayMs, 0.0f) << where;
            }
        }
        rig.engine.deviceManager.removeAudioCallback (&rig.engine);
        rig.engine.shutdownAudio();
    }
}

TEST (DelayOutOfReachE2E, e2e_RtaTransferFunctionSaysTheDelayIsOutOfReachInsteadOfACurve)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (const auto& c : cases)
        {
            const double arrival = arrivalMs (c, rate);
            const bool inReach = arrival < delayReachMs (rate);
            const auto where = juce::String (arrival, 1) + " ms at " + juce::String (rate);
            tzo::test::SimRig rig (rate, oneSpeaker (c), blockSize);
            ASSERT_NE (rig.device, nullptr) << rig.error;
            RTAPanel panel (rig.engine);
            panel.setSize (836, 528);
            panel.modeBox.setSelectedId (2, juce::sendNotificationSync);
            panel.togglePlay();
            ASSERT_TRUE (tzo::test::pumpMessagesUntil (
                [&] {
                    return panel.transferResults.valid &&
                           rig.engine.transferAnalyser->getFramesAveraged() >= 30;
                },
                120000))
                << where;
            panel.deactivate();

            const auto& shown = panel.display->traces[0];
            if (inReach)
            {
                EXPECT_TRUE (panel.transferResults.delayFound) << where;
                EXPECT_NEAR (panel.transferResults.latencyMs, arrival, 0.1) << where;
                EXPECT_FALSE (panel.transferMessage.isVisible()) << where;
                ASSERT_GT (shown.dB.size(), 1000u) << where;
                const double binHz = rate / 2.0 / (double) (shown.dB.size() - 1);
                EXPECT_NEAR (shown.dB[(size_t) std::lround (1000.0 / binHz)], -3.0, 1.0) << where;
            }
            else
            {
                SCOPED_TRACE (where);
                tzo::test::expectRtaSaysOutOfReach (panel, rate);
            }
        }
}
