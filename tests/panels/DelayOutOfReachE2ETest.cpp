/*
 * Runs the sound meter, the RTA and the time-alignment screen against a simulated device whose
 * delays are known, and checks that they report a delay beyond their reach instead of measuring
 * it. Each test works out the true arrival from the scene, decides from it whether the sound is in
 * reach, and then expects either a number close to the truth or the out-of-reach message. The
 * first two tests share the one-speaker scenes in cases; the last calibrates the loopback before
 * it measures channels and passes the results on to AutoFlow.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/SimulatedAudioDevice.h"
#include "guide/AutoFlow.h"
#include "panels/levels/SoundMeterPanel.h"
#include "panels/response/RTAPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/guide/AutoFlowTestSupport.h"
#include "tests/panels/DelayOutOfReach.h"

#include <cmath>
#include <thread>

// The live transfer-function screens find delays up to 2047 samples (42.6 ms at 48 kHz). A speaker heard
// later than that (here behind a one-second round trip, or 60 ms behind a short one) must be reported as out
// of reach, not as a latency and a transfer function made of unrelated noise.
namespace
{
using tzo::test::delayReachMs;

// Also part of the expected delay: arrivalMs adds one block to the device latency.
constexpr int blockSize = 512;

// A latency in samples and a speaker delay in milliseconds: the first part of the arrival shrinks
// in milliseconds as the sample rate rises, the second does not.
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
    // The RTA test expects this level at 1 kHz.
    speaker.gainDb = -3.0;
    scene.speakers = {speaker};
    return scene;
}

/** The arrival the delay finder should report: the round trip plus the speaker's own delay. */
double arrivalMs (const Scene& c, double rate)
{
    // At 48 kHz the three cases give (256 + 512) / 48 + 3 = 19.0 ms, 48512 / 48 = 1010.7 ms and 16
    // + 60 = 76.0 ms.
    return (c.latencySamples + blockSize) * 1000.0 / rate + c.speakerDelayMs;
}

// Only the first case is in reach at the three rates used here. The closest call is 96 kHz, where
// the reach shrinks to 2047 / 96 = 21.3 ms and the arrivals are 11.0, 505.3 and 68.0 ms.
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
        // From here on the test itself drives the device through processBlocks, so audio advances
        // in step with the timer callbacks it makes by hand.
        rig.device->setManualStepping (true);
        {
            // The inner scope destroys the meter before the engine it refers to is shut down.
            SoundMeterPanel meter (rig.engine);
            meter.generatorToggle.setToggleState (true, juce::sendNotificationSync);
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
            // Each pass feeds 6 * 512 = 3072 samples, 64 ms of audio, then runs the meter's timer
            // and yields so that other threads get a turn. The two-minute deadline is wall-clock
            // time and only keeps a missing result from hanging the test.
            while (!meter.core.analyser->newResults.load() &&
                   juce::Time::getMillisecondCounterHiRes() < deadline)
            {
                rig.device->processBlocks (6);
                meter.timerCallback();
                std::this_thread::yield();
            }
            ASSERT_TRUE (meter.core.analyser->newResults.load()) << where;
            // The loop ends as soon as a result is flagged, so the timer runs once more before the
            // screen is read.
            meter.timerCallback();

            if (inReach)
            {
                EXPECT_TRUE (meter.core.delayFound) << where;
                EXPECT_NEAR (meter.core.latencyMs, arrival, 0.1) << where;
                // The button has to show the measured value itself with two decimals, not the
                // expected arrival, which may differ by up to 0.1 ms.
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
                // A negative value means that no reference is set.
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
            // The synchronous notification makes the mode change take effect before play is
            // pressed.
            panel.modeBox.setSelectedId (2, juce::sendNotificationSync);
            panel.togglePlay();
            // Waits for a valid result and for 30 averaged frames, because the level check below
            // allows only 1 dB of error and a barely averaged curve may still be rough.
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
                // Has to stop the test on a short curve, since the lines below divide by the size
                // minus one and index into the data.
                ASSERT_GT (shown.dB.size(), 1000u) << where;
                // The points run from 0 Hz to half the sample rate with both ends included, hence
                // size - 1 steps. With 2049 points at 48 kHz a step would be 11.72 Hz, and 1 kHz
                // would fall on point 85.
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

// The time-alignment screen records its sweep and half a second after it. A sweep that comes back later
// than that is cut off at its top: the measured arrival and polarity of a high-passed unit are then wrong.
// Behind a 30,000-sample round trip (692 ms at 44.1 kHz, 636 ms at 48 kHz) every channel and the loopback
// itself must be reported as out of reach; at 96 kHz (318 ms) they are measured as usual.
namespace
{
// Compared with whole arrivals, round trip included, because the recording has to hold both the
// round trip and the speaker's own delay.
constexpr double sweepTailMs = 500.0;

SimScene farRoundTripCar()
{
    SimScene scene;
    scene.noiseDb = -70.0;
    scene.latencySamples = 30000;
    scene.input2 = SimScene::Input2::silence;
    // The order matters: the test pairs these speakers by index with its channel ids fl_tw, fr_tw
    // and fl_mw.
    scene.speakers = {
        {0, 0.35, -6.0, 1, 2500.0, 0.0}, // tweeter
        {1, 0.8, -6.0, -1, 2500.0, 0.0}, // tweeter wired in reverse
        {2, 2.2, -3.0, 1, 0.0, 0.0},     // full range
    };
    return scene;
}

// Measures one channel and waits until the panel is no longer busy; false means it was still busy
// after two minutes. Output 0 has id 2 in the box, output 1 id 3, and a negative output selects id
// 1, as the loopback measurement does.
bool measureOnSweepScreen (SweepPanel& panel, const juce::String& id, int output)
{
    panel.getOutputBox().setSelectedId (output < 0 ? 1 : output + 2, juce::sendNotificationSync);
    panel.startMeasurement (id);
    return tzo::test::pumpMessagesUntil ([&] { return !panel.isBusy(); }, 120000);
}
} // namespace

TEST (DelayOutOfReachE2E, e2e_TimeAlignmentSaysASweepBeyondItsRecordingIsOutOfReach)
{
    const auto scene = farRoundTripCar();
    const juce::StringArray ids{"fl_tw", "fr_tw", "fl_mw"};
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int lengthId : {1, 2}) // sweeps of 0.5 s and 1 s: the same 0.5 s recorded after each
        {
            const double roundTripMs = scene.roundTripSamples (blockSize) * 1000.0 / rate;
            // One sample is the tolerance for delays: 0.023 ms at 44.1 kHz and 0.010 ms at 96 kHz.
            const double samplePeriodMs = 1000.0 / rate;
            const auto where = juce::String (roundTripMs, 1) + " ms round trip at " + juce::String (rate) +
                               ", sweep id " + juce::String (lengthId);
            SCOPED_TRACE (where);
            tzo::test::SimRig rig (rate, scene, blockSize);
            ASSERT_NE (rig.device, nullptr) << rig.error;
            // A new rig and panel for each rate and length, so no calibration or stored
            // measurement carries over from the previous round.
            SweepPanel panel (rig.engine);
            panel.setSize (1230, 700);
            panel.getLengthBox().setSelectedId (lengthId, juce::sendNotificationSync);

            // The loopback is calibrated on a copy of the scene with loopback switched on. The
            // original scene goes back in before the channels are measured; otherwise they would
            // be measured through the loopback too.
            auto loop = scene;
            loop.loopback = true;
            rig.device->setScene (loop);
            ASSERT_TRUE (measureOnSweepScreen (panel, SweepPanel::loopbackId, -1));
            if (roundTripMs > sweepTailMs)
            {
                EXPECT_FALSE (panel.isLoopbackCalibrated());
                EXPECT_TRUE (panel.getStatusText().contains ("longer than this screen can measure"))
                    << panel.getStatusText();
                EXPECT_TRUE (panel.getStatusText().contains ("500 ms")) << panel.getStatusText();
                EXPECT_FALSE (panel.getStatusText().contains ("directly")) << panel.getStatusText();
            }
            else
            {
                EXPECT_TRUE (panel.isLoopbackCalibrated()) << panel.getStatusText();
                EXPECT_NEAR (panel.getLoopbackMs(), roundTripMs, samplePeriodMs);
            }
            rig.device->setScene (scene);

            // Kept for each channel, in the order of ids, because the AUTO check below needs it
            // after the measuring loop has ended.
            std::vector<bool> outOfReach;
            for (int i = 0; i < ids.size(); ++i)
            {
                const auto& speaker = scene.speakers[(size_t) i];
                // The truth is computed for the sweep length in use: 500 ms for id 1 and 1000 ms
                // for id 2.
                const auto truth = tzo::test::sweepTruthFor (speaker, rate, 500 * lengthId);
                // The truth holds only the speaker's part, so the round trip is added to get the
                // place in the recording. At 48 kHz that is already 30512 / 48 = 635.7 ms before
                // the speaker's own delay.
                const double arrivalMs = roundTripMs + truth.arrivalMs;
                outOfReach.push_back (arrivalMs > sweepTailMs);
                SCOPED_TRACE (ids[i] + " arriving after " + juce::String (arrivalMs, 1) + " ms");
                ASSERT_TRUE (measureOnSweepScreen (panel, ids[i], speaker.output));
                const auto rowText = panel.getRowWidgets (ids[i]).stateLabel->getText();
                const auto stored = panel.getMeasurements().find (ids[i]);
                // An out-of-reach channel must say so in its row and in the status line, and must
                // leave no entry among the measurements, where later steps would take it for a
                // real delay.
                if (outOfReach.back())
                {
                    EXPECT_TRUE (rowText.contains ("Out of reach") && rowText.contains ("500 ms")) << rowText;
                    EXPECT_TRUE (panel.getStatusText().contains ("500 ms")) << panel.getStatusText();
                    if (stored != panel.getMeasurements().end())
                        ADD_FAILURE()
                            << "stored " << stored->second.delayMs << " ms (truth " << truth.arrivalMs
                            << "), " << (stored->second.polarityPositive ? "normal" : "reversed")
                            << " (truth " << (truth.positive ? "normal" : "reversed") << "), confidence "
                            << stored->second.confidence;
                }
                else
                {
                    ASSERT_NE (stored, panel.getMeasurements().end()) << panel.getStatusText();
                    // The stored delay is compared without the round trip: the calibrated loopback
                    // has been taken off, so the 317.8 ms at 96 kHz must not appear in it.
                    EXPECT_NEAR (stored->second.delayMs, truth.arrivalMs, samplePeriodMs);
                    // Polarity is compared only when the measurement's confidence is above 0.25;
                    // below that either sign is accepted.
                    if (stored->second.confidence > 0.25f)
                    {
                        EXPECT_EQ (stored->second.polarityPositive, truth.positive);
                    }
                }
            }

            // AUTO judges what the screen hands out: a channel out of reach gives it nothing to judge.
            AutoFlow::Context ctx;
            ctx.session.channels = panel.getResults();
            for (int kind : {(int) AutoFlow::Polarity, (int) AutoFlow::TimeAlignment})
            {
                const auto verdict = AutoFlow::evaluate (tzo::test::stepWithCheck (kind), ctx);
                for (int i = 0; i < ids.size(); ++i)
                {
                    const auto name = AutoFlow::displayName (ids[i], SweepPanel::displayNameFor (ids[i]));
                    // A channel counts as named if its display name appears in the details or in
                    // the headline, so an out-of-reach channel has to be absent from both.
                    const bool named = verdict.details.joinIntoString ("\n").contains (name) ||
                                       verdict.headline.contains (name);
                    if (outOfReach[(size_t) i])
                    {
                        EXPECT_FALSE (named) << verdict.details.joinIntoString ("\n");
                    }
                }
                // The first channel can stand for all three: the round trip alone is above 500 ms
                // at 44.1 and 48 kHz, and at 96 kHz it leaves about 180 ms to spare, far more than
                // the speakers' delays of at most a few milliseconds.
                if (!outOfReach.front())
                {
                    EXPECT_NE (verdict.state, AutoFlow::Verdict::NotEvaluated);
                }
            }
            rig.engine.deviceManager.removeAudioCallback (&rig.engine);
            rig.engine.shutdownAudio();
        }
}
