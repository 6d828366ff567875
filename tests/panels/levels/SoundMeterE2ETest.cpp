#include <gtest/gtest.h>

#include <thread>

#include "engine/AudioEngine.h"
#include "engine/PinkNoiseGenerator.h"
#include "engine/RealFft.h"
#include "engine/SimulatedAudioDevice.h"
#include "panels/levels/SoundMeterPanel.h"
#include "tests/MeasuredScatter.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"
#include "tests/engine/PlayedNoiseTruth.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/DelayOutOfReach.h"

#include <cmath>
#include <optional>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerTick = 6; // about 66 ms at 48 kHz

/** A 1 kHz sine on device output 1, as a calibrator in front of the microphone would give. */
struct ToneSource : juce::AudioIODeviceCallback
{
    float amplitude = 0.1f;
    double phase = 0.0;
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int n, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = (float) (amplitude * std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    outputs[ch][i] = ch == 0 ? x : 0.0f;
        }
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

/** Feeds input 1 of every block into an analyser of its own, as the engine's microphone analyser should be.
 */
struct MicProbe : juce::AudioIODeviceCallback
{
    SpectrumAnalyser analyser{16384};
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const*, int,
                                           int n, const juce::AudioIODeviceCallbackContext&) override
    {
        if (numInputs > 0 && inputs[0] != nullptr)
            analyser.pushSamples (inputs[0], n);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

SimScene oneSpeaker (double delayMs)
{
    SimScene scene;
    scene.noiseDb = -110.0;
    scene.input2 = SimScene::Input2::reference;
    scene.input2Output = 0;
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.delayMs = delayMs;
    scene.speakers = {speaker};
    return scene;
}

struct MeterRig
{
    tzo::test::SimRig rig;
    std::unique_ptr<SoundMeterPanel> meter;

    explicit MeterRig (const SimScene& scene) : rig (rate, scene, blockSize)
    {
        rig.device->setManualStepping (true);
        meter = std::make_unique<SoundMeterPanel> (rig.engine);
    }

    ~MeterRig()
    {
        meter.reset();
        rig.engine.deviceManager.removeAudioCallback (&rig.engine);
        rig.engine.shutdownAudio();
    }

    /** Runs the device for one timer period and then the meter's tick. */
    void tick (int ticks = 1)
    {
        for (int t = 0; t < ticks; ++t)
        {
            rig.device->processBlocks (blocksPerTick);
            meter->timerCallback();
        }
    }

    void setWeighting (int id)
    {
        meter->weightingBox.setSelectedId (id, juce::sendNotificationSync);
        tick (20); // let the newly used filter settle
    }

    /** Keeps the device running until the analyser's worker has published, however slow the machine, and
        lets the meter take the result. */
    void waitForTransferResult()
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
        while (!meter->core.analyser->newResults.load() &&
               juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            tick();
            std::this_thread::yield();
        }
        meter->timerCallback();
    }

    /** Power mean of the level over a number of ticks. */
    double meanLevelDb (int ticks)
    {
        double power = 0.0;
        for (int t = 0; t < ticks; ++t)
        {
            tick();
            power += std::pow (10.0, meter->getLevelDb() / 10.0);
        }
        return 10.0 * std::log10 (power / ticks);
    }
};

/** IEC 61672-1 A weighting in dB, from its analytic definition. */
double iecAWeightingDb (double f);

/** The same as a power gain. */
double iecAWeighting (double f)
{
    return std::pow (10.0, iecAWeightingDb (f) / 10.0);
}

double iecAWeightingDb (double f)
{
    const double f2 = f * f;
    const double ra = (12194.217 * 12194.217 * f2 * f2) /
                      ((f2 + 20.598997 * 20.598997) *
                       std::sqrt ((f2 + 107.65265 * 107.65265) * (f2 + 737.86223 * 737.86223)) *
                       (f2 + 12194.217 * 12194.217));
    return 20.0 * std::log10 (ra) + 2.0;
}

/** A-weighted minus unweighted level of the program's pink noise, from a long record's power spectrum. */
double predictedPinkAMinusZ()
{
    const int order = 16, n = 1 << order, frames = 16;
    PinkNoiseGenerator pink (1234);
    std::vector<float> frame ((size_t) n), spectrum (RealFft::bufferSize (order));
    RealFft fft (order, spectrum.data(), RealFft::Direction::forward);
    double total = 0.0, weighted = 0.0;
    for (int f = 0; f < frames; ++f)
    {
        pink.renderBlock (frame.data(), n, 1.0);
        for (int i = 0; i < n; ++i)
            spectrum[(size_t) i] =
                frame[(size_t) i] *
                (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));
        fft.perform();
        for (int k = 1; k < n / 2; ++k)
        {
            const double re = spectrum[(size_t) (2 * k)], im = spectrum[(size_t) (2 * k + 1)];
            const double p = re * re + im * im;
            total += p;
            weighted += p * std::pow (10.0, iecAWeightingDb (k * rate / n) / 10.0);
        }
    }
    return 10.0 * std::log10 (weighted / total);
}
/** The RMS of a measured (peak-normalised) response from fromMs after its peak to where its fade-out
    begins (its last quarter): where the scene's sound is over, what is left is the estimate's own noise.
    Nothing when the response ends before that. */
std::optional<double> measuredNoise (const TransferFunctionAnalyser::Results& r, double fromMs,
                                     double sampleRate)
{
    const auto from = (size_t) r.peakIndex + (size_t) (fromMs * sampleRate / 1000.0);
    const size_t to = r.ir.size() * 3 / 4;
    if (from >= to)
        return std::nullopt;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) r.ir[i] * r.ir[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

TEST (SoundMeterE2E, e2e_AWeightedPinkNoiseDiffersFromZByThePredictedAmount)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (tzo::test::sceneUnderTest (scene, oneSpeaker (1.0), error)) << error;
    if (const auto why = tzo::test::whyNoCar (scene); why.isNotEmpty())
    {
        GTEST_SKIP() << why << ": the meter's noise plays through no speaker";
    }
    MeterRig m (scene);
    ASSERT_NE (m.rig.device, nullptr) << m.rig.error;
    m.meter->generatorToggle.setToggleState (true, juce::sendNotificationSync);
    m.tick (10);

    // The power mean of 240 ticks (about 16 s) under each weighting, in sixteen groups: their scatter gives
    // the standard error of the difference (about 0.07 dB), measured with 30 degrees of freedom. Eight groups
    // measured it with 14, too few for four of it to hold: from run to run it read between half and twice
    // the true one.
    constexpr int groups = 16, ticksPerGroup = 15;
    std::vector<double> z, a;
    m.setWeighting (1);
    for (int g = 0; g < groups; ++g)
        z.push_back (m.meanLevelDb (ticksPerGroup));
    m.setWeighting (2);
    for (int g = 0; g < groups; ++g)
        a.push_back (m.meanLevelDb (ticksPerGroup));
    double meanZ = 0.0, meanA = 0.0, squares = 0.0;
    for (int g = 0; g < groups; ++g)
        meanZ += z[(size_t) g] / groups, meanA += a[(size_t) g] / groups;
    for (int g = 0; g < groups; ++g)
        squares += std::pow (z[(size_t) g] - meanZ, 2.0) + std::pow (a[(size_t) g] - meanA, 2.0);
    const double standardError = std::sqrt (squares / (groups - 1) / groups);

    // The meter plays on every output: the microphone hears every speaker at once.
    const auto truth = tzo::test::pinkLevelDifferenceDb (scene.speakers, scene.noiseDb, rate,
                                                         SoundMeterCore::generatorGain, {}, iecAWeighting);
    EXPECT_LT (predictedPinkAMinusZ(), -1.0) << "pink noise loses level under A weighting";
    // Beyond the statistics: 0.25 dB for the meter's digital A-weighting filter against the analytic curve.
    // On a car without tails a weighting 1 dB off still fails.
    const tzo::test::Scatter measured{standardError, 2.0 * (groups - 1)};
    EXPECT_NEAR (meanA - meanZ, truth.middle(),
                 truth.halfOpen() + tzo::test::fourSigmaOf ({measured, tzo::test::tailScatter (truth)}) +
                     0.25)
        << "Z " << meanZ << " A " << meanA << ", standard error " << standardError;
}

TEST (SoundMeterE2E, e2e_CalibrationReads94AndRefusesASilentInput)
{
    MeterRig m (oneSpeaker (0.5));
    ASSERT_NE (m.rig.device, nullptr) << m.rig.error;

    // Nothing at the microphone but the -110 dBFS background: refused, offset unchanged.
    m.tick (5);
    ASSERT_TRUE (m.meter->isLevelLive());
    m.meter->calibrate94();
    EXPECT_EQ (m.meter->levelOffsetDb, 0.0f);
    EXPECT_TRUE (m.meter->messageLabel.isVisible());
    EXPECT_TRUE (m.meter->messageLabel.getText().contains ("-80 dBFS"));

    ToneSource tone;
    m.rig.engine.deviceManager.addAudioCallback (&tone);
    m.meter->setCalibration (3.5f, true);
    m.tick (10);
    m.meter->calibrate94();
    m.tick();
    EXPECT_NEAR (m.meter->getLevelDb(), 94.0f, 0.05f);
    EXPECT_TRUE (m.meter->levelLabel.getText().startsWith ("94.0 dB(A)")) << m.meter->levelLabel.getText();
    EXPECT_FALSE (m.meter->messageLabel.isVisible());
    const float offset = m.meter->levelOffsetDb;
    // The tone is -23.0 dBFS RMS; A weighting is 0 dB at 1 kHz.
    EXPECT_NEAR (offset, 94.0f + 23.01f, 0.05f);
    m.meter->calibrate94();
    m.tick();
    EXPECT_NEAR (m.meter->levelOffsetDb, offset, 0.02f) << "a second press keeps the offset";
    EXPECT_NEAR (m.meter->getLevelDb(), 94.0f, 0.05f);
    m.rig.engine.deviceManager.removeAudioCallback (&tone);

    // After the meter stops, its level is no longer live and calibration is refused.
    m.meter->deactivate();
    EXPECT_FALSE (m.meter->isLevelLive());
    m.meter->calibrate94();
    EXPECT_NEAR (m.meter->levelOffsetDb, offset, 0.02f);
}

TEST (SoundMeterE2E, e2e_DelayFinderFindsTheSpeakerDelay)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (tzo::test::sceneUnderTest (scene, oneSpeaker (3.2), error)) << error;
    if (const auto why = tzo::test::whyNoCar (scene); why.isNotEmpty())
    {
        GTEST_SKIP() << why << ": there is no delay to find";
    }
    // The meter plays on every output, so it finds the largest peak of every speaker's sound together: the
    // loudest, not necessarily the first. The analyser's transfer function is averaged over frames of at
    // least 8192 samples; what leaks into a lag is at most the response's energy over that.
    const auto heard = tzo::test::asPinkNoiseHearsThem (scene.speakers, rate, SoundMeterCore::generatorGain);
    const auto response = tzo::test::responseOf (heard, rate);
    double energy = 0.0;
    for (size_t i = 0; i < response.direct.size(); ++i)
        energy += response.direct[i] * response.direct[i] + response.tailVariance[i];
    const double oneFrameLeak = energy / 8192.0;
    const auto truth = tzo::test::arrivalOf (response, 0.1, oneFrameLeak);
    const double roundTripMs = scene.roundTripSamples (blockSize) * 1000.0 / rate;
    const auto reach = tzo::test::reachOf (scene.speakers, roundTripMs, truth.ms, rate);
    if (reach == tzo::test::Reach::atTheEdge)
    {
        GTEST_SKIP() << tzo::test::atTheEdgeReason (rate);
    }
    // Which speaker peaks highest may hang on what the scene leaves open: the ringing of a delay between
    // samples, exact in the truth and a short interpolator in any car. The peak must be the same with the
    // delays on whole samples.
    const auto exact = tzo::test::arrivalOf (response, 0.1),
               whole = tzo::test::arrivalOf (
                   tzo::test::responseOf (tzo::test::onWholeSamples (heard, rate), rate), 0.1);
    if (reach == tzo::test::Reach::within && exact.sharp &&
        (!whole.sharp || std::abs (whole.ms - exact.ms) > 0.1))
    {
        GTEST_SKIP()
            << "two of the scene's speakers peak so alike that which one is the largest hangs on the "
               "ringing of a delay between samples, which the scene leaves open: no delay is certain";
    }
    // Averaged over several frames, the leak is smaller: where a response has a quiet end (its sound 20 dB
    // below one frame's leak), the estimate's own noise is measured there, and the peak is certain when it
    // stands six of those standard deviations (and the tails') above every other lag.
    size_t lastHeard = 0;
    for (size_t i = 0; i < response.direct.size(); ++i)
        if (response.direct[i] * response.direct[i] + response.tailVariance[i] > 0.01 * oneFrameLeak)
            lastHeard = i;
    const double quietFromMs = response.msAt ((double) lastHeard) + 5.0;
    if (reach == tzo::test::Reach::within && !truth.sharp &&
        quietFromMs > 0.6 * SoundMeterCore::irPostMsFor (14, rate))
    {
        GTEST_SKIP()
            << "the scene's tails can outgrow the peak of its speakers' direct sound, and last too long "
               "for the measurement's own noise to be read after them: no delay is certain";
    }
    MeterRig m (scene);
    ASSERT_NE (m.rig.device, nullptr) << m.rig.error;
    ASSERT_EQ (m.rig.device->getRoundTripSamples(), scene.roundTripSamples (blockSize));

    m.meter->generatorToggle.setToggleState (true, juce::sendNotificationSync);
    auto waitForResult = [&m] { m.waitForTransferResult(); };

    // Against the generated signal: the round trip plus the speaker's delay, or, where the sound comes back
    // later than the finder searches, no delay and the reason.
    waitForResult();
    if (reach == tzo::test::Reach::beyond)
    {
        tzo::test::expectSoundMeterSaysOutOfReach (*m.meter, rate);
        return;
    }
    auto arrival = truth;
    if (!truth.sharp)
    {
        TransferFunctionAnalyser::Results measured;
        std::uint64_t seen = 0;
        ASSERT_TRUE (m.meter->core.analyser->getResultsIfNewer (measured, seen));
        ASSERT_EQ (m.meter->core.analyser->getSettings().fftOrder, 14);
        const auto quiet = measuredNoise (measured, quietFromMs, rate);
        ASSERT_TRUE (quiet.has_value())
            << "the response was too short to read its noise: " << measured.ir.size()
            << " samples with the peak at " << measured.peakIndex << ", read from " << quietFromMs
            << " ms after the peak";
        const double noise = *quiet;
        // The response is normalised to its peak; the truth's peak gives the scale.
        double peak = 0.0;
        for (double v : response.direct)
            peak = std::max (peak, std::abs (v));
        const double noiseVariance = noise * noise * peak * peak;
        EXPECT_LE (noiseVariance, oneFrameLeak) << "the averaged estimate is noisier than one frame's leak";
        arrival = tzo::test::arrivalOf (response, 0.1, noiseVariance);
        if (!arrival.sharp)
        {
            GTEST_SKIP()
                << "the scene's tails or the measurement's noise (measured after the tails, "
                << juce::String (20.0 * std::log10 (noise), 1)
                << " dB against the peak) can outgrow the peak of its speakers' direct sound: no delay "
                   "is certain";
        }
    }
    const double speakerDelayMs = arrival.ms;
    EXPECT_NEAR (m.meter->core.latencyMs, roundTripMs + speakerDelayMs, 0.1);
    EXPECT_EQ (m.meter->delayButton.getButtonText(), juce::String (m.meter->core.latencyMs, 2) + "ms");

    // Against the loopback on input 2 (the round trip and the tap's own delay): the speaker's delay.
    if (scene.input2 != SimScene::Input2::reference)
    {
        GTEST_SKIP()
            << "the scene's input 2 is no reference tap of an output: the rest of the check needs one";
    }
    const double referenceMs = scene.input2DelayMs;
    m.meter->referenceButton.triggerClick();
    tzo::test::pumpMessagesUntil ([&m] { return m.meter->core.referenceOn.load(); }, 5000);
    m.meter->generatorToggle.setToggleState (false, juce::sendNotificationSync);
    m.meter->generatorToggle.setToggleState (true, juce::sendNotificationSync);
    m.meter->core.latencyMs = -1.0f;
    waitForResult();
    EXPECT_NEAR (m.meter->core.latencyMs, speakerDelayMs - referenceMs, 0.1);

    m.meter->toggleDelayReference();
    EXPECT_EQ (m.meter->delayDiffLabel.getText(), "+0.00ms");
    waitForResult();
    EXPECT_LT (std::abs (m.meter->core.latencyMs - m.meter->referenceDelayMs), 0.1f);
    EXPECT_EQ (m.meter->delayDiffLabel.findColour (juce::Label::textColourId), juce::Colour (0xff34d399));

    // A picture of the screen measuring the simulated car, with a stored trace and the spectrogram.
    m.meter->storeTrace();
    m.meter->charts[2]->setType (SMChartType::Spectrogram);
    m.tick (40);
    for (auto size : {juce::Point<int> (836, 528), juce::Point<int> (1656, 908)})
    {
        m.meter->setSize (size.x, size.y);
        tzo::test::saveSnapshot (*m.meter, "soundmeter-sim-" + juce::String (size.x));
    }
}

TEST (SoundMeterE2E, e2e_EngineMicrophoneSpectrumIsUntouchedByTheMeter)
{
    auto scene = oneSpeaker (1.0);
    scene.noiseDb = -50.0;
    MeterRig m (scene);
    ASSERT_NE (m.rig.device, nullptr) << m.rig.error;
    MicProbe probe;
    m.rig.engine.deviceManager.addAudioCallback (&probe);
    m.rig.engine.micAnalyser->reset();
    ASSERT_TRUE (m.meter->isRunning());
    m.meter->measurementInputBox.setSelectedId (1, juce::sendNotificationSync);
    m.tick (8);

    std::vector<float> engineSpectrum, probeSpectrum, meterSpectrum;
    ASSERT_TRUE (m.rig.engine.micAnalyser->getSpectrum (engineSpectrum));
    ASSERT_TRUE (probe.analyser.getSpectrum (probeSpectrum));
    EXPECT_EQ (engineSpectrum, probeSpectrum) << "the engine's analyser sees each device block once";
    ASSERT_TRUE (m.meter->core.micSpectrum.getSpectrum (meterSpectrum));
    EXPECT_EQ (meterSpectrum, probeSpectrum) << "the meter's own analyser has the same input";
    m.rig.engine.deviceManager.removeAudioCallback (&probe);
}

// Behind another screen the meter keeps measuring its level, which the AUTO mode's noise check reads, but it
// neither refreshes nor analyses its spectrum; shown again, both come back.
TEST (SoundMeterE2E, e2e_BehindAnotherScreenTheLevelIsMeasuredWithoutRefreshing)
{
    MeterRig m (oneSpeaker (0.5));
    ASSERT_NE (m.rig.device, nullptr) << m.rig.error;
    ToneSource tone;
    m.rig.engine.deviceManager.addAudioCallback (&tone);
    juce::Component mainWindow;
    mainWindow.addChildComponent (*m.meter); // in the main window, not shown

    m.tick (10);
    EXPECT_FALSE (m.meter->isTimerRunning());
    EXPECT_FALSE (m.meter->core.spectrumOn.load());
    EXPECT_EQ (m.meter->levelLabel.getText(), "94 dB") << "nothing drawn behind another screen";
    std::vector<float> spectrum;
    EXPECT_FALSE (m.meter->core.micSpectrum.getSpectrum (spectrum)) << "no spectrum analysed";
    ASSERT_TRUE (m.meter->isLevelLive());
    // The tone is -23.0 dBFS RMS; A weighting is 0 dB at 1 kHz.
    EXPECT_NEAR (m.meter->getLevelDb(), -23.01f, 0.05f);

    m.meter->setVisible (true);
    EXPECT_TRUE (m.meter->isTimerRunning());
    m.tick (10);
    EXPECT_TRUE (m.meter->levelLabel.getText().startsWith ("-23.0 dB(A)")) << m.meter->levelLabel.getText();
    EXPECT_TRUE (m.meter->core.micSpectrum.getSpectrum (spectrum));

    mainWindow.removeChildComponent (m.meter.get());
    m.rig.engine.deviceManager.removeAudioCallback (&tone);
}

namespace
{
/** The car the second-microphone test measures when no scene is named: one speaker, and a second microphone
    that hears it later and quieter. */
SimScene carWithASecondMicrophone()
{
    auto scene = oneSpeaker (1.1);
    scene.noiseDb = -80.0;
    scene.input2 = SimScene::Input2::mic;
    scene.input2DelayMs = 2.37;
    scene.input2GainDb = -4.5;
    return scene;
}

/** The bins (k * rate / size) from 100 Hz up to where a delay between samples is defined, and those of them
    where the car's direct sound, as the meter's pink noise plays it on every output, stands at least
    minimumDb above the scene's background noise at each microphone. */
struct BinsAboveTheNoise
{
    size_t inBand = 0;
    std::vector<size_t> above;
};

BinsAboveTheNoise binsAboveTheNoise (const SimScene& scene, double sampleRate, size_t size, double minimumDb)
{
    const auto unit = tzo::test::pinkNoiseSpectrum (sampleRate, 16, 1.0);
    const tzo::test::PowerSpectrum flat{unit.binHz, std::vector<double> (unit.power.size(), 1.0)};
    const double backgroundScale =
        std::pow (10.0, scene.noiseDb / 10.0) / tzo::test::powerThrough (flat, unit);
    const auto played = tzo::test::pinkNoiseSpectrum (sampleRate, 16, SoundMeterCore::generatorGain);
    const auto car = tzo::test::powerResponse (tzo::test::responseOf (scene.speakers, sampleRate).direct,
                                               sampleRate, size);
    BinsAboveTheNoise bins;
    for (size_t k = 1; k < car.power.size(); ++k)
    {
        const double hz = (double) k * car.binHz;
        if (hz < 100.0 || hz > tzo::test::highestDelayedFraction * sampleRate)
            continue;
        ++bins.inBand;
        const auto j = std::min (unit.power.size() - 1, (size_t) std::lround (hz / unit.binHz));
        if (car.power[k] * played.power[j] >
            unit.power[j] * backgroundScale * std::pow (10.0, minimumDb / 10.0))
            bins.above.push_back (k);
    }
    return bins;
}
} // namespace

// A second microphone hears the car input2DelayMs after the first one, input2GainDb louder: measured on input
// 2 against input 1 as the reference, the meter's transfer function is that delay and that gain.
TEST (SoundMeterE2E, e2e_SecondMicrophoneIsItsDelayAndGainBehindTheFirst)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (tzo::test::sceneUnderTest (scene, carWithASecondMicrophone(), error)) << error;
    if (const auto why = tzo::test::whyNoCar (scene); why.isNotEmpty())
    {
        GTEST_SKIP() << why << ": no microphone hears a car";
    }
    if (scene.input2 != SimScene::Input2::mic)
    {
        GTEST_SKIP() << "the scene's input 2 is no second microphone";
    }
    // The analyser finds a delay from the phases of all frequencies alike, and where the microphones hear
    // their own noise rather than the car, the two inputs are unrelated: a car heard over less than half the
    // band (a subwoofer alone) leaves the delay between the microphones to the few frequencies it plays.
    const size_t frame = (size_t) 1 << 14; // the meter's default FFT size, "Power:14"
    const auto heard = binsAboveTheNoise (scene, rate, frame, 30.0);
    if (heard.above.size() * 2 < heard.inBand)
    {
        GTEST_SKIP()
            << "the scene's car stands 30 dB above the microphones' noise over less than half of the "
               "band from 100 Hz up: too few frequencies carry the delay between the microphones";
    }

    MeterRig m (scene);
    ASSERT_NE (m.rig.device, nullptr) << m.rig.error;
    m.meter->measurementInputBox.setSelectedId (2, juce::sendNotificationSync);
    m.meter->referenceInputBox.setSelectedId (1, juce::sendNotificationSync);
    m.meter->referenceButton.triggerClick();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&m] { return m.meter->core.referenceOn.load(); }, 60000));
    m.meter->generatorToggle.setToggleState (true, juce::sendNotificationSync);
    m.waitForTransferResult();
    ASSERT_GT (m.meter->core.delayReachMs, 0.0f);

    // A delay beyond what the analyser finds is said to be so, with no numbers.
    if (scene.input2DelayMs > m.meter->core.delayReachMs)
    {
        EXPECT_FALSE (m.meter->core.delayFound);
        EXPECT_TRUE (m.meter->core.magnitudeDb.empty());
        EXPECT_EQ (m.meter->delayButton.getButtonText(), SoundMeterPanel::noDelayText);
        return;
    }
    ASSERT_TRUE (m.meter->core.delayFound) << "reach " << m.meter->core.delayReachMs << " ms";
    // The response between the microphones is one delayed impulse: its peak lies within a sample of the
    // delay.
    EXPECT_NEAR (m.meter->core.latencyMs, scene.input2DelayMs, 1000.0 / rate);
    EXPECT_EQ (m.meter->delayButton.getButtonText(), juce::String (m.meter->core.latencyMs, 2) + "ms");

    // The gain where the car stands 30 dB above each microphone's noise (the noise at the reference biases
    // the estimate by less than 0.005 dB there): the median of the shown curve, within four standard
    // deviations of its scatter over those bins and 0.05 dB for the smoothing.
    const auto& magnitude = m.meter->core.magnitudeDb;
    ASSERT_EQ (magnitude.size(), frame / 2 + 1);
    std::vector<double> values;
    for (auto k : heard.above)
        values.push_back (magnitude[k]);
    double mean = 0.0, squares = 0.0;
    for (double v : values)
        mean += v / (double) values.size();
    for (double v : values)
        squares += (v - mean) * (v - mean);
    const double sd = std::sqrt (squares / (double) (values.size() - 1));
    std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
    EXPECT_NEAR (values[values.size() / 2], scene.input2GainDb, 0.05 + 4.0 * sd)
        << values.size() << " bins, scattering by " << sd << " dB";
}
