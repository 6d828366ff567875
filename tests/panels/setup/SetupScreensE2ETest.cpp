// End-to-end checks of the device, reference-level and crossover screens on the Simulated device. The device
// is stepped by hand, so the tests run faster than real time; expected values come from the scene in use.

#include <gtest/gtest.h>

#include <thread>

#include <chrono>

#include "engine/AudioEngine.h"
#include "engine/ReferenceLevels.h"
#include "tests/SimulatedDeviceSupport.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "panels/setup/DevicePanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/setup/XoverPanel.h"
#include "tests/panels/setup/SetupPanelTestSupport.h"

#include <algorithm>
#include <cmath>

using tzo::test::findById;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** The engine on a Simulated car, stepped by hand. */
struct SimulatedEngine
{
    AudioEngine engine;
    SimulatedAudioDevice* device = nullptr;
    juce::String error;

    explicit SimulatedEngine (const SimScene& scene, juce::BigInteger inputs = {},
                              juce::BigInteger outputs = {})
    {
        tzo::test::SimulatedSetup how;
        how.rate = rate;
        how.bufferSize = blockSize;
        how.inputs = how.outputs = 2;
        how.inputMask = inputs;
        how.outputMask = outputs;
        how.manualStepping = true;
        device = tzo::test::openSimulated (engine.deviceManager, &scene, how, &error);
        engine.deviceManager.addAudioCallback (&engine);
    }

    ~SimulatedEngine() { engine.shutdownAudio(); }

    void run (double seconds) { device->processBlocks ((int) std::ceil (seconds * rate / blockSize)); }
};

/** Records input 1 while registered on the device manager. */
struct InputRecorder : public juce::AudioIODeviceCallback
{
    std::vector<float> samples;

    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut,
                                           int n, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOut; ++c)
            if (out[c] != nullptr)
                juce::FloatVectorOperations::clear (out[c], n);
        if (numIn > 0 && in[0] != nullptr)
            samples.insert (samples.end(), in[0], in[0] + n);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    /** RMS level in dBFS of the last count samples. */
    double levelDbOfLast (size_t count) const
    {
        if (count == 0 || count > samples.size())
            return -999.0;
        double sum = 0.0;
        for (size_t i = samples.size() - count; i < samples.size(); ++i)
            sum += (double) samples[i] * samples[i];
        return 10.0 * std::log10 (sum / (double) count + 1e-30);
    }

    /** RMS level in dBFS of count samples from the first non-silent one. */
    double levelDbAfterOnset (size_t count) const
    {
        const auto onset = std::find_if (samples.begin(), samples.end(), [] (float x) { return x != 0.0f; });
        const auto first = (size_t) std::distance (samples.begin(), onset);
        if (first + count > samples.size())
            return -999.0;
        double sum = 0.0;
        for (size_t i = first; i < first + count; ++i)
            sum += (double) samples[i] * samples[i];
        return 10.0 * std::log10 (sum / (double) count);
    }
};

SimScene loopbackScene()
{
    SimScene scene;
    scene.loopback = true;
    scene.noiseDb = -120.0;
    scene.input2 = SimScene::Input2::silence;
    return scene;
}

/** One speaker on output 1 at the given gain, input 2 a reference tap of output 1 at its own gain. */
SimScene carScene (double speakerGainDb, double input2GainDb, double noiseDb)
{
    SimScene scene;
    scene.noiseDb = noiseDb;
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.delayMs = 2.0;
    speaker.gainDb = speakerGainDb;
    scene.speakers.push_back (speaker);
    scene.input2 = SimScene::Input2::reference;
    scene.input2Output = 0;
    scene.input2GainDb = input2GainDb;
    return scene;
}

void click (juce::Component& root, const juce::String& id)
{
    auto* b = findById<juce::Button> (root, id);
    ASSERT_NE (b, nullptr) << id;
    tzo::test::click (*b);
}

/** A mono file of sines (frequency, amplitude) in the test's home folder. Frequencies on the centres of
    16384-point FFT bins at 48 kHz make a whole number of cycles per file, so the loop is seamless. */
juce::File toneFile (const juce::String& name, const std::vector<std::pair<double, double>>& tones)
{
    auto file = tzo::test::temporaryHome().getChildFile (name);
    file.deleteFile();
    juce::AudioBuffer<float> buffer (1, 16384 * 6);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        double v = 0.0;
        for (auto [hz, amplitude] : tones)
            v += amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        buffer.setSample (0, i, (float) v);
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

/** Steps the device one block at a time, each once the file's read-ahead thread has decoded it. */
void runWithFile (SimulatedEngine& sim, double seconds)
{
    const int blocks = (int) std::ceil (seconds * rate / blockSize);
    for (int i = 0; i < blocks; ++i)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (sim.engine.getFileSamplesReady() < blockSize && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        sim.device->processBlocks (1);
    }
}

struct SettingsGuard
{
    SettingsGuard() { reset(); }
    ~SettingsGuard() { reset(); }
    static void reset()
    {
        ReferenceLevels::instance().resetToDefaults();
        ReferenceLevels::instance().save();
    }
};
} // namespace

TEST (SetupScreensE2E, e2e_ReferenceSignalLeavesAtTheChosenLevel)
{
    SettingsGuard settings;
    SimulatedEngine sim (loopbackScene());
    ASSERT_NE (sim.device, nullptr) << sim.error;

    // The generator's level is the RMS of its first two seconds from the seed 20240101; over a long run the
    // noise sits about 0.1 dB lower. Start the engine's generator from that seed, so that the output level
    // is exact and the test does not depend on the random seed of the run.
    sim.engine.seedPinkNoise (20240101);

    InputRecorder recorder;
    sim.engine.deviceManager.addAudioCallback (&recorder);

    ReferenceLevelPanel panel (sim.engine);
    ASSERT_EQ (findById<juce::Slider> (panel, "outputRefSlider")->getValue(), -20.0);
    click (panel, "playButton");
    ASSERT_TRUE (sim.engine.playing.load());
    EXPECT_NEAR (sim.engine.outputGain.load(), 0.5097f, 0.0001f);

    // In loopback mode input 1 is output 1, bit for bit, one round trip later.
    sim.run (2.5);
    sim.engine.deviceManager.removeAudioCallback (&recorder);
    EXPECT_NEAR (recorder.levelDbAfterOnset (96000), -20.0, 0.01);

    // The screen's own input monitor shows it too (half-second window).
    panel.timerCallback();
    EXPECT_NEAR (panel.getInputRmsDb(), -20.0f, 0.5f);
    panel.deactivate();
    EXPECT_FALSE (sim.engine.playing.load());
}

TEST (SetupScreensE2E, e2e_InputMonitorAndCalibrationFollowTheScene)
{
    SettingsGuard settings;
    const double speakerGainDb = -10.0;
    SimulatedEngine sim (carScene (speakerGainDb, 0.0, -90.0));
    ASSERT_NE (sim.device, nullptr) << sim.error;

    // A steady 1 kHz tone of amplitude 0.5 (-9.03 dBFS RMS) stands in for the acoustic calibrator: through a
    // speaker of -10 dB the microphone hears it at -19.03 dBFS.
    ASSERT_TRUE (sim.engine.loadFile (toneFile ("calibrator.wav", {{1000.0, 0.5}})));
    ASSERT_TRUE (sim.engine.startSource (2));
    const double expectedInput = 20.0 * std::log10 (0.5 / std::sqrt (2.0)) + speakerGainDb;

    ReferenceLevelPanel panel (sim.engine);
    click (panel, "micMonitorButton");
    runWithFile (sim, 1.0);
    EXPECT_NEAR (panel.getInputRmsDb(), expectedInput, 0.1);
    panel.timerCallback();
    EXPECT_TRUE (
        findById<juce::Label> (panel, "inputLevelLabel")->getText().startsWith ("Input: -19.0 dBFS"));

    click (panel, "calibrateButton");
    auto& levels = ReferenceLevels::instance();
    EXPECT_TRUE (levels.micCalibrated.load());
    EXPECT_NEAR (levels.micCalOffset.load(), 94.0 - expectedInput, 0.1);
    EXPECT_EQ (findById<juce::Label> (panel, "calibrationLabel")->getText(),
               "Calibrated:   offset +113.0 dB      0 dBFS = 113.0 dB SPL");
    panel.deactivate();
    sim.engine.stopPlayback();
}

TEST (SetupScreensE2E, e2e_MicInputIsDeviceInputOneWhicheverInputsAreEnabled)
{
    // Input 1 is the microphone (speaker at -10 dB), input 2 a reference tap at -4 dB. The monitor must read
    // the device's input 1 wherever the enabled inputs put it, and say so when it is not enabled rather than
    // show the tap's level.
    SettingsGuard settings;
    const double speakerGainDb = -10.0, input2GainDb = -4.0;
    const double outputDb = 20.0 * std::log10 (0.5 / std::sqrt (2.0));
    struct Case
    {
        int inputMask;
        double expectedDb; // -120: nothing measured
        const char* label;
    };
    for (auto c : {Case{0b11, outputDb + speakerGainDb, "Input: -19.0 dBFS"},
                   Case{0b01, outputDb + speakerGainDb, "Input: -19.0 dBFS"},
                   Case{0b10, -120.0, "Input: Input 1 is not enabled on the device screen"}})
    {
        juce::BigInteger inputs;
        inputs.setBitRangeAsInt (0, 2, (juce::uint32) c.inputMask);
        SimulatedEngine sim (carScene (speakerGainDb, input2GainDb, -100.0), inputs);
        ASSERT_NE (sim.device, nullptr) << sim.error;
        ASSERT_EQ (sim.device->getActiveInputChannels(), inputs);
        ASSERT_TRUE (sim.engine.loadFile (toneFile ("input-map-tone.wav", {{1000.0, 0.5}})));
        ASSERT_TRUE (sim.engine.startSource (2));

        ReferenceLevelPanel panel (sim.engine);
        click (panel, "micMonitorButton");
        runWithFile (sim, 1.0);
        EXPECT_NEAR (panel.getInputRmsDb(), c.expectedDb, 0.1) << "inputs " << c.inputMask;
        // The engine's own microphone analysis (spectrum screens) follows the same input.
        std::vector<float> micSpectrum;
        EXPECT_EQ (sim.engine.micAnalyser->getSpectrum (micSpectrum), c.expectedDb > -120.0);
        panel.timerCallback();
        auto text = findById<juce::Label> (panel, "inputLevelLabel")->getText();
        EXPECT_TRUE (text.startsWith (c.label)) << text;

        if (c.expectedDb <= -120.0)
        {
            // Nothing to calibrate against: the calibration stays as it was.
            click (panel, "calibrateButton");
            EXPECT_FALSE (ReferenceLevels::instance().micCalibrated.load());
        }
        panel.deactivate();
        sim.engine.stopPlayback();
    }
}

TEST (SetupScreensE2E, e2e_LoopbackMonitorReadsTheChosenChannel)
{
    const double speakerGainDb = -10.0, input2GainDb = -4.0;
    SimulatedEngine sim (carScene (speakerGainDb, input2GainDb, -100.0));
    ASSERT_NE (sim.device, nullptr) << sim.error;

    DevicePanel panel (sim.engine);
    auto* deviceCombo = findById<juce::ComboBox> (panel, "loopbackDeviceCombo");
    ASSERT_NE (deviceCombo, nullptr);
    EXPECT_EQ (deviceCombo->getItemText (1), SimulatedAudioDeviceType::deviceName);

    // A steady tone at -9.03 dBFS RMS on every output.
    ASSERT_TRUE (sim.engine.loadFile (toneFile ("monitor-tone.wav", {{1000.0, 0.5}})));
    ASSERT_TRUE (sim.engine.startSource (2));
    const double outputDb = 20.0 * std::log10 (0.5 / std::sqrt (2.0));

    click (panel, "loopbackToggle");
    click (panel, "monitorButton"); // the placeholder is selected: the engine's own device
    ASSERT_TRUE (panel.isMonitoring());
    ASSERT_FALSE (panel.isUsingPrivateDevice());

    struct Case
    {
        int channelId;
        double expectedDb;
        const char* label;
    };
    // Channel 1 is the microphone, channel 2 the reference tap; channel 5 is not enabled on the device, so
    // nothing is measured and the label says so.
    auto* label = findById<juce::Label> (panel, "loopbackLevelLabel");
    for (auto c : {Case{1, outputDb + speakerGainDb, "Loopback: -19.0 dBFS"},
                   Case{2, outputDb + input2GainDb, "Loopback: -13.0 dBFS"},
                   Case{5, -999.0, "Loopback: Input 5 is not enabled on the device screen"}})
    {
        findById<juce::ComboBox> (panel, "loopbackChannelCombo")
            ->setSelectedId (c.channelId, juce::sendNotificationSync);
        runWithFile (sim, 1.5);
        if (c.expectedDb > -999.0)
        {
            EXPECT_NEAR (panel.getLoopbackLevelDb(), c.expectedDb, 0.1) << "channel " << c.channelId;
        }
        panel.timerCallback();
        EXPECT_TRUE (label->getText().startsWith (c.label)) << label->getText();
    }
    findById<juce::ComboBox> (panel, "loopbackChannelCombo")->setSelectedId (2, juce::sendNotificationSync);
    runWithFile (sim, 1.5);
    panel.timerCallback();
    EXPECT_TRUE (
        findById<juce::Label> (panel, "loopbackLevelLabel")->getText().startsWith ("Loopback: -13.0 dBFS"));
    panel.deactivate();
    sim.engine.stopPlayback();
}

TEST (SetupScreensE2E, e2e_LoopbackMonitorFindsTheDeviceInputWhenOnlySomeAreEnabled)
{
    // Only input 2 (the reference tap) is enabled: the callback gets it as its first channel, and the
    // monitor's "Channel 2" must still read it, while "Channel 1" is reported as not enabled.
    const double speakerGainDb = -10.0, input2GainDb = -4.0;
    juce::BigInteger onlySecond;
    onlySecond.setBit (1);
    SimulatedEngine sim (carScene (speakerGainDb, input2GainDb, -100.0), onlySecond);
    ASSERT_NE (sim.device, nullptr) << sim.error;
    ASSERT_EQ (sim.device->getActiveInputChannels(), onlySecond);

    DevicePanel panel (sim.engine);
    ASSERT_TRUE (sim.engine.loadFile (toneFile ("monitor-tone2.wav", {{1000.0, 0.5}})));
    ASSERT_TRUE (sim.engine.startSource (2));
    const double outputDb = 20.0 * std::log10 (0.5 / std::sqrt (2.0));
    click (panel, "loopbackToggle");
    auto* channel = findById<juce::ComboBox> (panel, "loopbackChannelCombo");
    channel->setSelectedId (2, juce::sendNotificationSync);
    click (panel, "monitorButton");
    ASSERT_TRUE (panel.isMonitoring());
    runWithFile (sim, 1.5);
    EXPECT_NEAR (panel.getLoopbackLevelDb(), outputDb + input2GainDb, 0.1);

    channel->setSelectedId (1, juce::sendNotificationSync);
    panel.timerCallback();
    EXPECT_EQ (findById<juce::Label> (panel, "loopbackLevelLabel")->getText(),
               "Loopback: Input 1 is not enabled on the device screen");
    panel.deactivate();
    sim.engine.stopPlayback();
}

TEST (SetupScreensE2E, e2e_LoopbackMonitorOpensTheChosenCaptureDevicePrivately)
{
    SimulatedEngine sim (carScene (-10.0, 0.0, -40.0));
    ASSERT_NE (sim.device, nullptr) << sim.error;

    DevicePanel panel (sim.engine);
    click (panel, "loopbackToggle");
    findById<juce::ComboBox> (panel, "loopbackDeviceCombo")->setSelectedId (2, juce::sendNotificationSync);
    click (panel, "monitorButton");
    ASSERT_TRUE (panel.isMonitoring()) << findById<juce::Label> (panel, "loopbackLevelLabel")->getText();
    EXPECT_TRUE (panel.isUsingPrivateDevice());

    auto* privateDevice = panel.getLoopbackDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (privateDevice, nullptr);
    EXPECT_EQ (privateDevice->getName(), SimulatedAudioDeviceType::deviceName);

    // The private car's microphone hears its background noise (nothing plays into it).
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel.getLoopbackLevelDb() > -60.0f; }, 60000));
    EXPECT_NEAR (panel.getLoopbackLevelDb(), -40.0f, 1.5f);

    // Back to the placeholder: the monitor moves to the engine's device and the private one closes.
    findById<juce::ComboBox> (panel, "loopbackDeviceCombo")->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (panel.isMonitoring());
    EXPECT_FALSE (panel.isUsingPrivateDevice());
    EXPECT_EQ (panel.getLoopbackDeviceManager().getCurrentAudioDevice(), nullptr);
    panel.deactivate();
}

TEST (SetupScreensE2E, e2e_CrossoverPreviewFollowsTheDesignedSlopes)
{
    SimulatedEngine sim (loopbackScene());
    ASSERT_NE (sim.device, nullptr) << sim.error;

    // A file plays already: Preview only switches the chain in, so the tones show the filter's gain.
    // Tones at the centres of FFT bins 256, 512 and 1024.
    const double binHz = rate / 16384.0;
    ASSERT_TRUE (sim.engine.loadFile (
        toneFile ("three-tone.wav", {{256 * binHz, 0.2}, {512 * binHz, 0.2}, {1024 * binHz, 0.2}})));
    ASSERT_TRUE (sim.engine.startSource (2));

    XoverPanel panel (sim.engine);
    findById<juce::Slider> (panel, "hpfFreqSlider")->setValue (1500.0, juce::sendNotificationSync);
    click (panel, "previewButton");
    ASSERT_TRUE (sim.engine.xoverEnabled.load());

    runWithFile (sim, 1.3);

    std::vector<float> origin, mic;
    ASSERT_TRUE (sim.engine.originAnalyser->getSpectrum (origin));
    ASSERT_TRUE (sim.engine.micAnalyser->getSpectrum (mic));
    auto designed = XoverPanel::computeResponse (
        []
        {
            XoverPanel::ChannelFilters s;
            s.hpfHz = 1500.0f;
            return s;
        }(),
        rate);

    EXPECT_NEAR (mic[512] - origin[512], -6.02f, 0.1f);
    for (int bin : {256, 512, 1024})
        EXPECT_NEAR (mic[(size_t) bin] - origin[(size_t) bin], designed[(size_t) bin], 0.15f)
            << "bin " << bin;

    panel.deactivate();
    EXPECT_FALSE (sim.engine.xoverEnabled.load());
    EXPECT_TRUE (sim.engine.playing.load()) << "the file keeps playing";
    sim.engine.stopPlayback();
}

TEST (SetupScreensE2E, e2e_CrossoverPreviewPlaysOnlyOnTheChannelsDeviceOutput)
{
    // Outputs 1 and 3 are enabled, so the callback's second channel is the device's output 3. The channel's
    // preview is set to "Out: 3": a speaker on output 3 must hear it, one on output 1 must not, and "Out: 2",
    // not enabled, refuses the preview.
    juce::BigInteger outputs;
    outputs.setBit (0);
    outputs.setBit (2);
    const double speakerGainDb = -6.0, noiseDb = -100.0;
    const double toneDb = 20.0 * std::log10 (0.5 / std::sqrt (2.0));

    struct Case
    {
        int speakerOutput;
        bool heard;
    };
    for (auto c : {Case{2, true}, Case{0, false}})
    {
        auto scene = carScene (speakerGainDb, 0.0, noiseDb);
        scene.speakers.front().output = c.speakerOutput;
        scene.input2 = SimScene::Input2::silence;
        SimulatedEngine sim (scene, {}, outputs);
        ASSERT_NE (sim.device, nullptr) << sim.error;
        ASSERT_EQ (sim.device->getActiveOutputChannels(), outputs);

        // Preview on a silent engine starts pink noise; a steady tone from a file makes the level exact.
        ASSERT_TRUE (sim.engine.loadFile (toneFile ("preview-route.wav", {{1000.0, 0.5}})));
        XoverPanel panel (sim.engine);
        auto* outputBox = findById<juce::ComboBox> (panel, "previewOutputBox");
        ASSERT_NE (outputBox, nullptr);
        outputBox->setSelectedId (4, juce::sendNotificationSync); // "Out: 3"
        EXPECT_EQ (panel.getPreviewOutput ("fl_tw"), 2);
        click (panel, "previewButton");
        ASSERT_TRUE (panel.isPreviewOn());
        sim.engine.stopPlayback(); // the preview started pink noise: play the tone instead
        ASSERT_TRUE (sim.engine.startSource (2));

        InputRecorder recorder;
        sim.engine.deviceManager.addAudioCallback (&recorder);
        runWithFile (sim, 1.0);
        sim.engine.deviceManager.removeAudioCallback (&recorder);
        const double level = recorder.levelDbOfLast (24000);
        if (c.heard)
            EXPECT_NEAR (level, toneDb + speakerGainDb, 0.1) << "speaker on output " << c.speakerOutput + 1;
        else
            EXPECT_LT (level, noiseDb + 10.0) << "speaker on output " << c.speakerOutput + 1;

        // Output 2 is not enabled: the preview stops and says why; the engine plays on every output again.
        outputBox->setSelectedId (3, juce::sendNotificationSync);
        EXPECT_FALSE (panel.isPreviewOn());
        EXPECT_EQ (findById<juce::Label> (panel, "previewStatusLabel")->getText(),
                   "Output 2 is not enabled on the device screen");
        EXPECT_EQ (sim.engine.getSignalOutput(), AudioEngine::allOutputs);
        click (panel, "previewButton");
        EXPECT_FALSE (panel.isPreviewOn());

        // Each channel keeps its own output: another channel starts at "Out: All".
        click (panel, "fr_tw");
        EXPECT_EQ (outputBox->getSelectedId(), 1);
        click (panel, "fl_tw");
        EXPECT_EQ (outputBox->getSelectedId(), 3);
        panel.deactivate();
        sim.engine.stopPlayback();
    }
}
