#include <gtest/gtest.h>

#include "engine/LogSweep.h"
#include "engine/SimScene.h"
#include "engine/SweepAnalyser.h"
#include "engine/SweepMeasurement.h"
#include "engine/TZODeviceManager.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweepSimRig.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

/** What input 1 hears of a sweep played at 0.7: `delay` samples later at `gain`, plus white noise; the
    recording is the sweep plus 0.5 s long, as a measurement records it. */
std::vector<float> syntheticRecording (const LogSweep& sweep, int delay, float gain, float noise,
                                       juce::int64 seed = 42)
{
    juce::Random random (seed);
    std::vector<float> rec (sweep.sweep.size() + (size_t) (rate * 0.5));
    for (size_t i = 0; i < rec.size(); ++i)
    {
        const auto src = (long) i - delay;
        const float x = src >= 0 && src < (long) sweep.sweep.size() ? sweep.sweep[(size_t) src] : 0.0f;
        rec[i] = gain * SweepMeasurement::sweepGain * x + noise * (random.nextFloat() * 2.0f - 1.0f);
    }
    return rec;
}

SweepOutcome analyse (SweepAnalyser& analyser, const juce::String& id, const std::vector<float>& rec,
                      const LogSweep& sweep, float latencyMs = 0.0f)
{
    return analyser.analyse (id, rec.data(), (int) rec.size(), sweep, latencyMs);
}
} // namespace

TEST (SweepAnalyser, FindsDelayPolarityAndResponseOfARecording)
{
    struct Case
    {
        int delay;
        float gain, noise, latencyMs;
        float expectedDelayMs;
    };
    const Case cases[] = {
        {480, -0.5f, 1.0e-3f, 0.0f, 10.0f}, // 10 ms, inverted
        {96, 1.0f, 0.0f, 0.0f, 2.0f},
        {1000, 0.1f, 1.0e-4f, 3.0f, 1000.0f / 48.0f - 3.0f}, // the latency is taken off
    };
    const auto sweep = makeLogSweep (rate, 1000, 20.0, 20000.0);
    SweepAnalyser analyser;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        const auto o = analyse (analyser, "fl_tw", syntheticRecording (sweep, c.delay, c.gain, c.noise),
                                sweep, c.latencyMs);
        ASSERT_EQ (o.kind, SweepOutcome::Kind::channel) << o.statusText;
        const auto& r = o.result;
        EXPECT_EQ (r.id, "fl_tw");
        EXPECT_NEAR (r.delayMs, c.expectedDelayMs, 1000.0f / 48000.0f);
        EXPECT_EQ (r.polarityPositive, c.gain > 0.0f);
        EXPECT_GT (o.confidence, 0.5f);
        EXPECT_TRUE (r.polarityCertain);
        EXPECT_GT (r.snrDb, 30.0f);
        EXPECT_EQ (r.sampleRate, rate);
        EXPECT_NEAR (o.peakInWindowMs, 5.0f, 0.05f);
        ASSERT_EQ (r.magDb.size(), r.phaseDeg.size());
        const int j1k = (int) (1000.0 / (rate * 0.5 / (double) (r.magDb.size() - 1)));
        EXPECT_EQ (r.magDb[(size_t) j1k], 0.0f);
        float largest = 0;
        for (auto x : r.ir)
            largest = std::max (largest, std::abs (x));
        EXPECT_FLOAT_EQ (largest, 1.0f);
        EXPECT_TRUE (r.levelKnown);
    }
}

TEST (SweepAnalyser, LevelsOfTwoChannelsKeepTheirRelation)
{
    // Each curve is referred to its own 1 kHz bin; the level taken off keeps what the microphone heard.
    const auto sweep = makeLogSweep (rate, 1000, 20.0, 20000.0);
    SweepAnalyser analyser;
    const auto loud = analyse (analyser, "fl_wf", syntheticRecording (sweep, 200, 1.0f, 0.0f), sweep);
    const auto quiet = analyse (analyser, "fl_tw", syntheticRecording (sweep, 300, -0.25f, 0.0f), sweep);
    ASSERT_EQ (loud.kind, SweepOutcome::Kind::channel);
    ASSERT_EQ (quiet.kind, SweepOutcome::Kind::channel);
    EXPECT_NEAR (loud.result.levelDb - quiet.result.levelDb, 20.0 * std::log10 (4.0), 0.05);
}

TEST (SweepAnalyser, UnusableRecordingsAreRejectedAndLoopbacksChecked)
{
    struct Case
    {
        const char* what;
        const char* id;
        int delay;
        float gain, noise;
        SweepOutcome::Kind kind;
        const char* statusStart;
    };
    const auto loop = SweepAnalyser::loopbackId;
    const Case cases[] = {
        {"silence", "fl_tw", 0, 0.0f, 0.0f, SweepOutcome::Kind::rejected, "No signal"},
        {"noise only", "fl_tw", 0, 0.0f, 0.01f, SweepOutcome::Kind::rejected, "Signal too weak"},
        {"silent loopback", loop, 0, 0.0f, 0.0f, SweepOutcome::Kind::rejected, "No signal"},
        {"early loopback", loop, -480, 1.0f, 0.0f, SweepOutcome::Kind::rejected,
         "Loopback latency -10.000ms is outside"},
        // The recording holds 500 ms after the sweep: a later loopback or channel cannot be measured.
        {"late loopback", loop, 28800, 1.0f, 0.0f, SweepOutcome::Kind::rejected,
         "Loopback latency 600.000ms is longer than this screen can measure"},
        {"good loopback", loop, 96, 1.0f, 0.0f, SweepOutcome::Kind::loopback, ""},
        {"channel just inside the recording", "fl_tw", 23900, 1.0f, 0.0f, SweepOutcome::Kind::channel, ""},
        {"channel beyond the recording", "fl_tw", 24100, 1.0f, 0.0f, SweepOutcome::Kind::rejected,
         "Delay out of reach: the sweep comes back 502.1 ms after it was played"},
        // A channel cannot come back before it was played: such a peak is the return of an earlier sweep that
        // came back later than its own recording reached.
        {"channel before it was played", "fl_tw", -480, 1.0f, 0.0f, SweepOutcome::Kind::rejected,
         "Delay out of reach: the sweep comes back later than the 500 ms"},
    };
    SweepAnalyser analyser;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto sweep = makeLogSweep (rate, c.delay > 20000 ? 1000 : 500, 20.0, 20000.0);
        const auto o = analyse (analyser, c.id, syntheticRecording (sweep, c.delay, c.gain, c.noise), sweep);
        EXPECT_EQ (o.kind, c.kind);
        EXPECT_EQ (o.id, c.id);
        EXPECT_TRUE (o.statusText.startsWith (c.statusStart)) << o.statusText;
        if (c.kind == SweepOutcome::Kind::rejected)
        {
            EXPECT_TRUE (o.statusText.contains ("not") || o.statusText.contains ("nothing"));
        }
        else if (c.kind == SweepOutcome::Kind::loopback)
        {
            EXPECT_NEAR (o.loopbackMs, 2.0f, 0.001f);
        }
        else
        {
            EXPECT_NEAR (o.result.delayMs, c.delay * 1000.0f / (float) rate, 0.001f);
        }
        if (c.delay > 24000 || (c.delay < 0 && juce::String (c.id) != loop))
        {
            EXPECT_TRUE (o.statusText.contains ("500 ms")) << o.statusText;
            EXPECT_FALSE (o.statusText.contains ("directly")) << o.statusText;
            EXPECT_EQ (o.rowText, "Out of reach (500 ms)");
        }
    }

    // A recording shorter than the sweep is not analysed at all.
    const auto sweep = makeLogSweep (rate, 500, 20.0, 20000.0);
    const std::vector<float> shortRecording (100, 0.5f);
    EXPECT_EQ (analyse (analyser, "fl_tw", shortRecording, sweep).kind, SweepOutcome::Kind::nothing);
}

TEST (SweepMeasurementE2E, e2e_CalibratesTheLoopbackAndMeasuresDelaysAndLevelsOnTheSimulatedDevice)
{
    SimScene scene;
    scene.latencySamples = 333;
    scene.noiseDb = -60.0;
    scene.speakers = {{0, 1.5, 0.0, 1}, {1, 4.25, -9.5, -1}};
    tzo::test::SimRig rig (rate, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;

    SweepMeasurement measurement (rig.engine.deviceManager);
    std::vector<SweepOutcome> outcomes;
    measurement.onFinished = [&] (const SweepOutcome& o) { outcomes.push_back (o); };
    auto measure = [&] (const juce::String& id, int output)
    {
        measurement.setOutputChannel (output);
        const auto before = outcomes.size();
        EXPECT_TRUE (measurement.start (id, 1000));
        EXPECT_FALSE (measurement.start ("other", 1000)); // one measurement at a time
        EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !measurement.isBusy(); }, 60000));
        return outcomes.size() == before + 1 ? outcomes.back() : SweepOutcome();
    };

    auto loop = scene;
    loop.loopback = true;
    rig.device->setScene (loop);
    const auto calibration = measure (SweepMeasurement::loopbackId, -1);
    ASSERT_EQ (calibration.kind, SweepOutcome::Kind::loopback) << calibration.statusText;
    const double samplePeriodMs = 1000.0 / rate;
    EXPECT_NEAR (measurement.getLoopbackMs(), rig.device->getRoundTripSamples() * samplePeriodMs,
                 samplePeriodMs);
    EXPECT_TRUE (measurement.isLoopbackCalibrated());
    rig.device->setScene (scene);

    const auto near = measure ("fl_tw", 0);
    const auto far = measure ("fr_tw", 1);
    ASSERT_EQ (near.kind, SweepOutcome::Kind::channel) << near.statusText;
    ASSERT_EQ (far.kind, SweepOutcome::Kind::channel) << far.statusText;
    EXPECT_NEAR (near.result.delayMs, 1.5, samplePeriodMs);
    EXPECT_NEAR (far.result.delayMs, 4.25, samplePeriodMs);
    EXPECT_TRUE (near.result.polarityPositive);
    EXPECT_FALSE (far.result.polarityPositive);
    ASSERT_TRUE (near.result.levelKnown && far.result.levelKnown);
    EXPECT_NEAR (near.result.levelDb - far.result.levelDb, 9.5, 0.3);
}

TEST (SweepMeasurement, AMeasurementWithoutInputIsGivenUpWithAReason)
{
    tzo::test::SimRig rig (rate, SimScene::defaultCar());
    ASSERT_NE (rig.device, nullptr) << rig.error;
    SweepMeasurement measurement (rig.engine.deviceManager);
    std::vector<SweepOutcome> outcomes;
    measurement.onFinished = [&] (const SweepOutcome& o) { outcomes.push_back (o); };

    // Drive the callback by hand with no input channel at all.
    rig.engine.deviceManager.closeAudioDevice();
    ASSERT_TRUE (measurement.start ("fr_wf", 500));
    std::vector<float> out (512);
    float* outs[] = {out.data()};
    for (int i = 0; i < 200; ++i)
        measurement.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 1, 512, {});
    EXPECT_TRUE (measurement.isMeasuring());
    const int allowedMs = 1000 + SweepMeasurement::measurementMarginMs + 5000;
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !measurement.isBusy(); }, allowedMs));
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_EQ (outcomes[0].kind, SweepOutcome::Kind::rejected);
    EXPECT_EQ (outcomes[0].rowText, "No input");
    EXPECT_TRUE (outcomes[0].statusText.contains ("no input channel"));
}

TEST (SweepMeasurement, ASlowDeviceThatKeepsDeliveringIsWaitedFor)
{
    tzo::test::SimRig rig (rate, SimScene::defaultCar());
    ASSERT_NE (rig.device, nullptr) << rig.error;
    SweepMeasurement measurement (rig.engine.deviceManager);
    std::vector<SweepOutcome> outcomes;
    measurement.onFinished = [&] (const SweepOutcome& o) { outcomes.push_back (o); };

    // A device at a fraction of real time (a loaded machine): blocks keep coming, just late.
    rig.engine.deviceManager.closeAudioDevice();
    ASSERT_TRUE (measurement.start ("fr_wf", 500));
    std::vector<float> in (512), out (512);
    const float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    const double started = juce::Time::getMillisecondCounterHiRes();
    while (measurement.isBusy() && juce::Time::getMillisecondCounterHiRes() - started < 60000.0)
    {
        measurement.audioDeviceIOCallbackWithContext (ins, 1, outs, 1, 512, {});
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.5f * out[i]; // the played sweep comes straight back
        tzo::test::pumpMessagesUntil ([] { return false; }, 100);
    }
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_GT (juce::Time::getMillisecondCounterHiRes() - started,
               500.0 + SweepMeasurement::measurementMarginMs);
    EXPECT_NE (outcomes[0].rowText, "Failed") << outcomes[0].statusText;
}

TEST (SweepMeasurementE2E, e2e_OutputsAreTheDevicesOwnNumbersWhenOnlySomeAreEnabled)
{
    // Outputs 1 and 3 enabled: the callback gets device output 3 as its second channel. "Out: 3" must play on
    // the speaker of output 3, and "Out: 2", which is not enabled, must measure nothing and say so.
    SimScene scene;
    scene.noiseDb = -80.0;
    scene.input2 = SimScene::Input2::silence;
    scene.speakers = {{0, 1.0, 0.0, 1}, {1, 2.0, 0.0, 1}, {2, 3.5, 0.0, 1}};
    tzo::test::SimulatedSetup how;
    how.rate = rate;
    how.speed = 0.0;
    how.outputMask.setBit (0).setBit (2);
    TZODeviceManager manager;
    juce::String error;
    auto* device = tzo::test::openSimulated (manager, &scene, how, &error);
    ASSERT_NE (device, nullptr) << error;
    ASSERT_EQ (device->getActiveOutputChannels(), how.outputMask);

    SweepMeasurement measurement (manager);
    std::vector<SweepOutcome> outcomes;
    measurement.onFinished = [&] (const SweepOutcome& o) { outcomes.push_back (o); };

    measurement.setOutputChannel (1);
    EXPECT_FALSE (measurement.start ("fl_mw", 1000));
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_EQ (outcomes[0].kind, SweepOutcome::Kind::rejected);
    EXPECT_EQ (outcomes[0].statusText, "Output 2 is not enabled on the device screen");
    EXPECT_FALSE (measurement.isBusy());

    measurement.setOutputChannel (2);
    ASSERT_TRUE (measurement.start ("fl_wf", 1000));
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !measurement.isBusy(); }, 60000));
    ASSERT_EQ (outcomes.size(), 2u);
    ASSERT_EQ (outcomes[1].kind, SweepOutcome::Kind::channel) << outcomes[1].statusText;
    // Without a loopback calibration the device's reported latency is taken off, which is its round trip.
    EXPECT_NEAR (outcomes[1].result.delayMs, 3.5, 0.05) << "measured another speaker than output 3's";
}

// A sweep made ahead on the analysis thread is the sweep a measurement plays, whatever was asked for before,
// and the analysis thread's preparation of a channel result reaches the receiver with the outcome.
TEST (SweepMeasurementE2E, e2e_ASweepMadeAheadIsTheOneMeasuredWith)
{
    struct Case
    {
        int preparedMs, measuredMs;
    };
    const Case cases[] = {{0, 500}, {500, 500}, {1000, 500}, {500, 1000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preparedMs) + " ms prepared, " + juce::String (c.measuredMs) +
                      " ms measured");
        SimScene scene;
        scene.noiseDb = -70.0;
        scene.speakers = {{0, 2.0, 0.0, 1}};
        tzo::test::SimRig rig (rate, scene);
        ASSERT_NE (rig.device, nullptr) << rig.error;

        SweepMeasurement measurement (rig.engine.deviceManager);
        measurement.setOutputChannel (0);
        std::vector<SweepOutcome> outcomes;
        measurement.onFinished = [&] (const SweepOutcome& o) { outcomes.push_back (o); };
        struct Marker : SweepOutcome::Prepared
        {
            bool madeOnMessageThread = true;
            size_t curvePoints = 0;
        };
        measurement.prepareOnAnalysisThread = [] (SweepOutcome& o)
        {
            auto marker = std::make_shared<Marker>();
            marker->madeOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            marker->curvePoints = o.dispMagDb.size();
            o.prepared = marker;
        };

        if (c.preparedMs > 0)
        {
            measurement.prepare (c.preparedMs);
            ASSERT_TRUE (
                tzo::test::pumpMessagesUntil ([&] { return measurement.isPrepared (c.preparedMs); }, 60000));
        }
        ASSERT_TRUE (measurement.start ("fl_tw", c.measuredMs));
        const auto expected = makeLogSweep (rate, c.measuredMs, 20.0, 20000.0);
        EXPECT_EQ (measurement.getSweep().sweep, expected.sweep);
        EXPECT_EQ (measurement.getSweep().inverse, expected.inverse);
        EXPECT_EQ (measurement.getTargetLength(), (int) ((c.measuredMs / 1000.0 + 0.5) * rate));
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !measurement.isBusy(); }, 60000));

        ASSERT_EQ (outcomes.size(), 1u);
        const auto& o = outcomes[0];
        ASSERT_EQ (o.kind, SweepOutcome::Kind::channel) << o.statusText;
        EXPECT_GT (o.result.snrDb, 20.0f);
        auto* marker = dynamic_cast<Marker*> (o.prepared.get());
        ASSERT_NE (marker, nullptr);
        EXPECT_FALSE (marker->madeOnMessageThread);
        EXPECT_EQ (marker->curvePoints, o.dispMagDb.size());
    }
}

// Behind a round trip of about a second a sweep comes back past its recording and goes on coming back after
// it: the next measurement, started at once, must not take that for its own sweep. A subwoofer measured right
// after a refused midwoofer is heard at its own arrival, and a measurement after one that came back in time
// costs no extra time.
TEST (SweepMeasurementE2E, e2e_ASweepThatComesBackLateIsNotHeardInTheNextMeasurement)
{
    constexpr int blockSize = 512;
    SimScene scene;
    scene.latencySamples = 47000;
    scene.noiseDb = -70.0;
    scene.input2 = SimScene::Input2::silence;
    scene.speakers = {
        {0, 2.0, -6.0, 1, 60.0, 0.0}, // a midwoofer
        {1, 0.3, -3.0, 1, 0.0, 80.0}, // a subwoofer low-passed at 80 Hz
    };
    tzo::test::SimRig rig (rate, scene, blockSize);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);

    SweepMeasurement measurement (rig.engine.deviceManager);
    std::vector<SweepOutcome> outcomes;
    measurement.onFinished = [&] (const SweepOutcome& o) { outcomes.push_back (o); };
    // Measures with no device time passing between the end of one recording and the start of the next, as on
    // a device that the machine's load keeps from running meanwhile; gives the blocks it took.
    auto measure = [&] (const juce::String& id, int output, SweepOutcome& outcome)
    {
        measurement.setOutputChannel (output);
        const auto before = outcomes.size();
        EXPECT_TRUE (measurement.start (id, 1000));
        int blocks = 0;
        while (measurement.isMeasuring() && blocks < 100000)
            blocks += rig.device->processBlocks (1);
        EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !measurement.isBusy(); }, 60000));
        outcome = outcomes.size() == before + 1 ? outcomes.back() : SweepOutcome();
        return blocks;
    };
    const double roundTripMs = scene.roundTripSamples (blockSize) * 1000.0 / rate;

    SweepOutcome mid, sub;
    const int firstBlocks = measure ("fl_mw", 0, mid);
    ASSERT_EQ (mid.kind, SweepOutcome::Kind::rejected) << mid.statusText;
    ASSERT_TRUE (mid.statusText.contains ("top end is cut off")) << mid.statusText;
    for (int again = 0; again < 2; ++again)
    {
        SCOPED_TRACE (again == 0 ? "after the midwoofer" : "after the subwoofer itself");
        EXPECT_GT (measure ("sub_l", 1, sub), firstBlocks);
        ASSERT_EQ (sub.kind, SweepOutcome::Kind::rejected) << sub.statusText;
        ASSERT_TRUE (sub.late.has_value()) << sub.statusText;
        const auto truth = tzo::test::sweepTruthFor (scene.speakers[1], rate, 1000, 0.3);
        EXPECT_NEAR (sub.late->arrivalMs, roundTripMs + truth.arrivalMs, 0.3) << sub.statusText;
        EXPECT_TRUE (sub.statusText.contains (
            "the unit's band came back in time, but no arrival past 500 ms is measured"))
            << sub.statusText;
    }

    // Within reach nothing comes back after the recording: the next measurement starts at once.
    scene.latencySamples = 1000;
    rig.device->setScene (scene);
    SweepOutcome inReach;
    measure ("fl_mw", 0, inReach); // lets the subwoofer's late return pass first
    ASSERT_EQ (inReach.kind, SweepOutcome::Kind::channel) << inReach.statusText;
    const int inReachBlocks = measure ("sub_l", 1, sub);
    EXPECT_EQ (sub.kind, SweepOutcome::Kind::channel) << sub.statusText;
    EXPECT_EQ (measure ("fl_mw", 0, inReach), inReachBlocks);
    EXPECT_EQ (inReach.kind, SweepOutcome::Kind::channel) << inReach.statusText;
}
