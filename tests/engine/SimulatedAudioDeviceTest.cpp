#include <gtest/gtest.h>

#include "tests/SimulatedDeviceSupport.h"

#include "engine/SimulatedAudioDeviceType.h"
#include "engine/TZODeviceManager.h"
#include "tests/MeasuredScatter.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SimTestSignals.h"

#include <thread>

namespace
{
/** Plays a signal on one (compacted) output and records both inputs. */
struct PlayAndRecord : juce::AudioIODeviceCallback
{
    std::vector<float> signal;
    int outputIndex = 0;
    std::vector<float> input1, input2;
    size_t position = 0;
    std::atomic<int> blocks{0};
    std::atomic<bool> startedWithDevice{false};
    std::thread::id callbackThread;
    int inputLatency = 0, outputLatency = 0;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        callbackThread = std::this_thread::get_id();
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        for (int i = 0; i < numSamples; ++i, ++position)
        {
            if (outputIndex < numOutputs && position < signal.size())
                outputs[outputIndex][i] = signal[position];
            if (numInputs > 0 && input1.size() < input1.capacity())
                input1.push_back (inputs[0][i]);
            if (numInputs > 1 && input2.size() < input2.capacity())
                input2.push_back (inputs[1][i]);
        }
        ++blocks;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        startedWithDevice = device != nullptr;
        inputLatency = device->getInputLatencyInSamples();
        outputLatency = device->getOutputLatencyInSamples();
    }
    void audioDeviceStopped() override {}

    void reset (std::vector<float> s, int output, size_t recordLength)
    {
        signal = std::move (s);
        outputIndex = output;
        position = 0;
        input1.clear();
        input2.clear();
        input1.reserve (recordLength);
        input2.reserve (recordLength);
    }
};

/** A device manager with the Simulated device open on every channel, stepped by hand. */
struct SimulatedRig
{
    TZODeviceManager manager;
    SimulatedAudioDevice* device = nullptr;
    juce::String error;

    SimulatedRig (double rate, int bufferSize, const SimScene* scene = nullptr)
    {
        tzo::test::SimulatedSetup how;
        how.rate = rate;
        how.bufferSize = bufferSize;
        how.manualStepping = true;
        device = tzo::test::openSimulated (manager, scene, how, &error);
    }

    void runSamples (int samples)
    {
        const int size = device->getCurrentBufferSizeSamples();
        device->processBlocks ((samples + size - 1) / size);
    }
};
} // namespace

TEST (SimulatedAudioDevice, BehavesLikeARealDevice)
{
    SimulatedAudioDeviceType type (SimScene::defaultCar());
    EXPECT_EQ (type.getTypeName(), "Simulated");
    ASSERT_EQ (type.getDeviceNames().size(), 1);
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (type.getDeviceNames()[0], {}));
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->getName().isNotEmpty());
    EXPECT_EQ (type.getIndexOfDevice (device.get(), false), 0);
    EXPECT_EQ (type.createDevice ("Some other card", {}), nullptr);

    EXPECT_GE (device->getOutputChannelNames().size(), 8);
    EXPECT_EQ (device->getInputChannelNames().size(), 2);
    EXPECT_EQ (device->getAvailableSampleRates(), (juce::Array<double>{44100.0, 48000.0, 96000.0}));
    EXPECT_EQ (device->getAvailableBufferSizes().getFirst(), 64);
    EXPECT_EQ (device->getAvailableBufferSizes().getLast(), 2048);

    struct Case
    {
        double askRate;
        int askBuffer;
        double rate;
        int buffer;
    };
    for (auto c : {Case{44100.0, 64, 44100.0, 64}, Case{96000.0, 2048, 96000.0, 2048},
                   Case{0.0, 0, 48000.0, 512}, Case{47000.0, 4096, 48000.0, 2048}})
    {
        juce::BigInteger ins, outs;
        ins.setRange (0, 2, true);
        outs.setRange (0, 8, true);
        EXPECT_EQ (device->open (ins, outs, c.askRate, c.askBuffer), juce::String());
        EXPECT_TRUE (device->isOpen());
        EXPECT_EQ (device->getCurrentSampleRate(), c.rate);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.buffer);
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 8);
        EXPECT_EQ (device->getOutputLatencyInSamples() + device->getInputLatencyInSamples(),
                   SimScene::defaultCar().roundTripSamples (c.buffer));
        device->close();
        EXPECT_FALSE (device->isOpen());
    }
}

TEST (SimulatedAudioDevice, ABadSceneFileIsReportedWhenOpening)
{
    auto file = tzo::test::temporaryHome().getChildFile ("broken-scene.json");
    ASSERT_TRUE (file.replaceWithText (R"({"speakers": [{"output": 0, "polarity": 2}]})"));
    const auto previous = juce::SystemStats::getEnvironmentVariable (SimScene::environmentVariable, {});
    setenv (SimScene::environmentVariable, file.getFullPathName().toRawUTF8(), 1);
    SimulatedAudioDeviceType type;
    if (previous.isNotEmpty())
        setenv (SimScene::environmentVariable, previous.toRawUTF8(), 1);
    else
        unsetenv (SimScene::environmentVariable);

    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ({}, {}));
    juce::BigInteger channels;
    channels.setRange (0, 2, true);
    const auto error = device->open (channels, channels, 48000.0, 512);
    EXPECT_TRUE (error.contains ("speakers[0].polarity")) << error;
    EXPECT_FALSE (device->isOpen());
}

TEST (SimulatedAudioDevice, KeepsTheBuiltInTypesOfTheManager)
{
    TZODeviceManager manager;
    SimulatedAudioDeviceType::addTo (manager);
    auto& again = SimulatedAudioDeviceType::addTo (manager);
    juce::StringArray names;
    for (auto* t : manager.getAvailableDeviceTypes())
        names.add (t->getTypeName());
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
    EXPECT_EQ (names.indexOf ("Simulated"), names.size() - 1);
    const int all = names.size();
    names.removeString ("Simulated");
    EXPECT_EQ (all - names.size(), 1);
    EXPECT_EQ (again.getTypeName(), "Simulated");
}

TEST (SimulatedAudioDevice, RunsItsOwnThreadAndCanRunFasterThanRealTime)
{
    TZODeviceManager manager;
    SimulatedAudioDeviceType::addTo (manager).setSpeed (0.0);
    manager.setCurrentAudioDeviceType (SimulatedAudioDeviceType::typeName, true);
    auto* device = dynamic_cast<SimulatedAudioDevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);

    PlayAndRecord callback;
    callback.reset ({}, 0, 0);
    manager.addAudioCallback (&callback);
    EXPECT_TRUE (callback.startedWithDevice);
    // Free-running: the thread never waits for the clock, however busy the machine is, so a minute of
    // audio takes only the processing time (the deadline is for a very loaded machine).
    const int blocksPerMinute =
        (int) (60.0 * device->getCurrentSampleRate() / device->getCurrentBufferSizeSamples());
    EXPECT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return callback.blocks.load() > blocksPerMinute; }, 600000));
    manager.removeAudioCallback (&callback);
    EXPECT_EQ (device->getPacingWaits(), 0);
    EXPECT_NE (callback.callbackThread, std::this_thread::get_id());

    // Real time again: it keeps going, pacing itself against the clock.
    device->setSpeed (1.0);
    callback.blocks = 0;
    manager.addAudioCallback (&callback);
    EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return callback.blocks.load() >= 3; }, 60000));
    EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return device->getPacingWaits() > 0; }, 60000));
    manager.removeAudioCallback (&callback);
    manager.closeAudioDevice();
}

TEST (SimulatedAudioDeviceE2E, e2e_SpeakersArriveWithTheSceneDelayPlusLatencyAndTheNoiseFloorHasTheSceneLevel)
{
    // The scene of TZO_SIM_SCENE when set, else the built-in car: the truth comes from it.
    const double rate = 48000.0;
    const int bufferSize = 512;
    SimulatedRig rig (rate, bufferSize);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    const auto scene = rig.device->getScene();
    const int roundTrip = scene.roundTripSamples (bufferSize);
    EXPECT_EQ (rig.device->getRoundTripSamples(), roundTrip);

    PlayAndRecord callback;
    rig.manager.addAudioCallback (&callback);
    EXPECT_EQ (callback.inputLatency + callback.outputLatency, roundTrip);

    const int playLength = (int) rate / 2;
    const float amplitude = 0.5f;
    const auto noise = tzo::test::whiteNoise (playLength, amplitude);
    int longest = 0;
    for (const auto& s : scene.speakers)
        longest = std::max (longest, tzo::test::responseLength ({s}, rate));
    const int recordLength = playLength + roundTrip + longest;

    auto measure = [&] (int output, bool* positive)
    {
        callback.reset (noise, output, (size_t) recordLength);
        rig.runSamples (recordLength);
        rig.runSamples ((int) rate / 5); // the tails have died away
        return tzo::test::arrivalByCorrelation (noise, callback.input1, positive);
    };

    int checked = 0;
    juce::StringArray blurred;
    if (scene.loopback)
    {
        bool positive = false;
        EXPECT_NEAR (measure (0, &positive), roundTrip, 0.01);
        EXPECT_TRUE (positive);
        ++checked;
    }
    else if (!scene.impedance.enabled)
    {
        for (int output : tzo::test::outputsWithSpeakers (scene))
        {
            // The correlation of the played noise with the recording is the output's response plus the
            // noise of a finite correlation: every other sample of the response, and the background, leak
            // into each lag with a variance of their power over the number of samples played.
            const auto response = tzo::test::responseOf (tzo::test::speakersOn (scene, output), rate);
            double energy = 0.0;
            for (size_t i = 0; i < response.direct.size(); ++i)
                energy += response.direct[i] * response.direct[i] + response.tailVariance[i];
            const double signalPower = amplitude * amplitude / 3.0;
            const double leak = (energy + std::pow (10.0, scene.noiseDb / 10.0) / signalPower) / playLength;
            const auto truth = tzo::test::arrivalOf (response, 1000.0 / rate, leak);
            if (!truth.sharp)
            {
                blurred.add (juce::String (output + 1));
                continue;
            }
            bool positive = false;
            const double expected = roundTrip + truth.ms * rate / 1000.0;
            EXPECT_NEAR (measure (output, &positive), expected, 1.0) << "output " << output + 1;
            // A near tie of two neighbours of either sign (a tweeter's spike between two samples) gives
            // either sign: the correlation's own noise decides it.
            if (truth.clearSign)
            {
                EXPECT_EQ (positive, truth.positive) << "output " << output + 1;
            }
            ++checked;
        }
    }

    // Silence out: input 1 carries only the background noise at the scene's level. Half-second readings of
    // pink noise scatter by about 0.38 dB (a good part of its power lies below 20 Hz): the power mean of 32
    // readings is checked within four sigmas of its standard error as the readings' own scatter measures it
    // (Student's t for 31 degrees of freedom: sixteen readings measured it as low as half the true one) and
    // 0.05 dB for the meter's rounding; a floor off by half a decibel still fails.
    const int readings = 32, readingLength = (int) rate / 2;
    callback.reset ({}, 0, (size_t) (readings * readingLength));
    rig.runSamples (readings * readingLength);
    std::vector<double> levels;
    double power = 0.0;
    for (int k = 0; k < readings; ++k)
    {
        levels.push_back (
            tzo::test::rmsDb (callback.input1.data() + (size_t) (k * readingLength), (size_t) readingLength));
        power += std::pow (10.0, levels.back() / 10.0) / readings;
    }
    const double level = 10.0 * std::log10 (power);
    if (scene.loopback)
    {
        EXPECT_LT (level, -200.0);
    }
    else
    {
        double squares = 0.0;
        for (double l : levels)
            squares += (l - level) * (l - level);
        const double standardError = std::sqrt (squares / (readings - 1) / readings);
        EXPECT_NEAR (level, scene.noiseDb,
                     tzo::test::fourSigmaMultiple (readings - 1.0) * standardError + 0.05)
            << "readings scatter by " << standardError * std::sqrt (readings);
    }

    rig.manager.removeAudioCallback (&callback);
    if (checked == 0)
    {
        GTEST_SKIP() << (scene.impedance.enabled ? "the scene is an impedance jig: no speaker has an arrival"
                         : blurred.isEmpty()
                             ? "the scene has no speakers: only the noise floor was checked"
                             : ("on outputs " + blurred.joinIntoString (", ") +
                                " the tails can outgrow the direct sound's peak: no arrival is certain; only "
                                "the noise floor was checked")
                                   .toStdString());
    }
}
