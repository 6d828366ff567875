#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/Biquad.h"
#include "engine/CallbackWatchdog.h"
#include "engine/FileReadAhead.h"
#include "engine/PeqBand.h"
#include "engine/PinkNoiseGenerator.h"
#include "engine/SpectrumAnalyser.h"
#include "engine/TZODeviceManager.h"
#include "engine/ThreadExitWatch.h"
#include "engine/TransferFunctionAnalyser.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The program's one audio engine.

    Owns the device manager, the test-signal generator (pink noise or a looping audio file), the
    output gain, the 31-band EQ and the crossover/PEQ chain of the output path, and the spectrum
    analysers of the generated signal and of the microphone. It is the first audio callback of the
    device manager; screens set its public flags and call its operations on the message thread.

    The filter setters design coefficients on the message thread and hand them to the audio thread
    without making it wait: the callback picks up a new design only when it can take the lock at
    once, and otherwise keeps running the previous sections for that block.
*/
class AudioEngine : public juce::AudioIODeviceCallback,
                    public juce::AudioIODeviceType::Listener,
                    private juce::AsyncUpdater,
                    private juce::Timer
{
public:
    static constexpr int numEqBands = 31;
    static constexpr int maxCrossoverSections = 4;

    /** A running device that calls the engine back for no block in this time is treated as lost. */
    static constexpr double stallTimeoutSeconds = 4.0;

    AudioEngine();
    ~AudioEngine() override;

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& message) override;
    void audioDeviceListChanged() override;

    //==============================================================================
    /** Why no device runs, as a sentence for the device screen and the status line (a scene file that
        did not load, a device that was lost); empty while a device runs. Message thread. */
    juce::String getDeviceProblem() const { return deviceProblem; }

    /** True from the moment the open device stopped under the program (its server went away, it failed,
        it stopped calling back for stallTimeoutSeconds while it said it was playing) until a device is
        opened again. The lost device has then been closed. Message thread. */
    bool isDeviceLost() const noexcept { return deviceLost; }

    /** Called on the message thread when the device was lost; the owner tells the user and ends what
        was running. */
    std::function<void (const juce::String& problem)> onDeviceLost;

    /** Sends a change message (on the message thread) whenever the device problem changes. */
    juce::ChangeBroadcaster deviceStateChanges;

    /** Sends a change message (on the message thread) when a stop, change or loss of the device ended the
        generator. It stays stopped until a screen starts it again; a screen that played it shows that. */
    juce::ChangeBroadcaster generatorEnded;

    //==============================================================================
    /** Opens the default device with two inputs and two outputs and registers the engine. */
    void reopenDevice();

    /** Unregisters the engine from the device manager and closes the device. */
    void shutdownAudio();

    /** Starts the generator: 1 pink noise, 2 the loaded file (false when no file is loaded). */
    bool startSource (int mode);
    void stopPlayback();

    /** Plays the generated signal on one device output only (counted from 0 in the device's own numbering:
        2 is "Out: 3"), or on every enabled output for allOutputs. Returns false when the device runs without
        that output enabled: the signal then plays on no output until another choice or a device start that
        enables it. Without a device the output is taken as the callback's own channel. Message thread. */
    bool setSignalOutput (int deviceOutput);
    int getSignalOutput() const noexcept { return signalOutput.load(); }
    static constexpr int allOutputs = -1;

    /** Loads an audio file for looping playback; false (and nothing changes) when it cannot be read. */
    bool loadFile (const juce::File& file);

    //==============================================================================
    /** Gains in dB of the 31 EQ bands at the ISO third-octave centres. */
    void setEqGains (const float gains[numEqBands]);

    /** High-pass and low-pass sides (frequency <= 0: none; slope in dB/oct; type 0 LR, 1 BW, other
        Bessel) and the parametric bands of the crossover chain. */
    void setXoverFilters (float hpfHz, int hpfSlope, int hpfType, float lpfHz, int lpfSlope, int lpfType,
                          const std::vector<PeqBand>& bands);

    /** Run the audio thread's EQ and crossover/PEQ sections over a block. */
    void processEq (float* samples, int n) noexcept;
    void processXoverChain (float* samples, int n) noexcept;

    /** Takes a user count on the shared transfer analyser; the first user resets and enables it. */
    void acquireTransferAnalyser();

    /** Gives a user count back; the last user disables the analyser. Does nothing without users. */
    void releaseTransferAnalyser();

    /** Decoded file samples ready for the audio thread (the read-ahead decodes on its own thread). */
    int getFileSamplesReady() const noexcept { return transport.getNumReady(); }

    /** RMS level in dBFS of the pink-noise generator at gain 1 (computed once). */
    static float pinkNoiseRmsDb();

    /** The EQ section of a band as the audio thread runs it (read it only while no device runs). */
    const Biquad& getEqSection (int band) const noexcept { return eqBands[(size_t) band]; }

    /** The last generated mono block, after the gain and before EQ and crossover (audio thread's buffer:
        read it only between callbacks). */
    const std::vector<float>& getGeneratedBlock() const noexcept { return monoBuffer; }

    /** Restarts the pink-noise generator from a seed, so that a run can be repeated exactly. Call it while
        the generator does not play. */
    void seedPinkNoise (juce::int64 seed) { pink = PinkNoiseGenerator (seed); }

    //==============================================================================
    TZODeviceManager deviceManager;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    juce::String fileName;

    std::unique_ptr<SpectrumAnalyser> originAnalyser;
    std::unique_ptr<SpectrumAnalyser> micAnalyser;
    // Generated signal (after the gain, before EQ and crossover) against input 0, while a screen holds it.
    std::unique_ptr<TransferFunctionAnalyser> transferAnalyser;
    int transferUsers = 0; // message thread only

    std::atomic<bool> playing{false};
    std::atomic<bool> eqEnabled{false};
    std::atomic<float> outputGain{1.0f};
    std::atomic<int> source{0};
    std::atomic<int> fileChannels{2};
    std::atomic<double> fileLengthSec{0.0};
    std::atomic<double> filePositionSec{0.0};
    std::atomic<double> pendingSeekSec{-1.0};
    double sampleRate = 48000.0;
    std::atomic<bool> xoverEnabled{false};

private:
    // The device output chosen by setSignalOutput, and where the callback finds it: allOutputs, a packed
    // channel index, or noOutput when the device has it disabled.
    static constexpr int noOutput = -2;
    std::atomic<int> signalOutput{allOutputs};
    std::atomic<int> signalOutputIndex{allOutputs};
    static int signalOutputIndexFor (juce::AudioIODevice* device, int deviceOutput);
    // Where the device's input 1 (the microphone) sits among the callback's inputs; -1 when not enabled.
    std::atomic<int> micInputIndex{0};

    juce::AudioFormatManager formatManager;
    juce::TimeSliceThread readAheadThread{"TZO Audio File Reader"};
    // Plays readerSource at the device rate; the audio thread only copies what readAheadThread decoded.
    FileReadAhead transport{readAheadThread};

    // The audio thread's EQ sections (coefficients arrive from setEqGains).
    std::array<Biquad, numEqBands> eqBands;
    std::mutex eqMutex;

    // The audio thread's crossover and PEQ sections (they arrive from setXoverFilters).
    std::array<Biquad, maxCrossoverSections> highPass;
    std::array<Biquad, maxCrossoverSections> lowPass;
    int highPassCount = 0;
    int lowPassCount = 0;
    std::vector<Biquad> peqBands;
    std::mutex xoverMutex;

    PinkNoiseGenerator pink;
    std::vector<float> monoBuffer;
    std::vector<float> workBuffer;
    juce::AudioBuffer<float> fileBlock;

    struct XoverSettings
    {
        float hpfHz = 0.0f;
        int hpfSlope = 24, hpfType = 0;
        float lpfHz = 0.0f;
        int lpfSlope = 24, lpfType = 0;
        std::vector<PeqBand> bands;
    };

    void designEqLocked();
    void designXoverLocked();
    void redesignForSampleRate (double newRate);
    void takeEqDesign() noexcept;
    void takeXoverDesign() noexcept;
    void generate (int n) noexcept;
    void processChunk (const float* micInput, float* const* outputChannelData, int numOutputChannels,
                       int offset, int n) noexcept;
    void prepareBuffers (int blockSize);

    // Designed on the message thread under eqMutex / xoverMutex, taken over by the audio thread.
    std::array<float, numEqBands> eqGainsDb{};
    std::array<Biquad, numEqBands> eqDesign;
    std::atomic<bool> eqDesignPending{false};

    XoverSettings xoverSettings;
    std::array<Biquad, maxCrossoverSections> highPassDesign;
    std::array<Biquad, maxCrossoverSections> lowPassDesign;
    int highPassDesignCount = 0;
    int lowPassDesignCount = 0;
    std::vector<Biquad> peqDesign;
    std::atomic<bool> xoverDesignPending{false};

    // Sample rates the designs were made for (each guarded by its block's mutex).
    double eqDesignRate = 48000.0;
    double xoverDesignRate = 48000.0;

    bool listeningToDeviceTypes = false;

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void declareLossOnceTheStoppingThreadHasEnded();
    void waitForTheStoppingThread();
    void declareDeviceLost (juce::AudioIODevice& device, const juce::String& reason);
    void setDeviceProblem (const juce::String& problem);

    // Counts the callbacks; the message thread's timer looks for a device that stopped calling back.
    CallbackWatchdog watchdog{stallTimeoutSeconds};
    // Between audioDeviceAboutToStart and audioDeviceStopped: the device owes the engine its callbacks.
    std::atomic<bool> startedByDevice{false};

    // Set by the device's threads, read on the message thread (handleAsyncUpdate).
    std::atomic<bool> stoppedUnderUs{false};
    // The thread, not the message thread, on which the device last stopped: the device is not deleted
    // before that thread has ended.
    ThreadExitWatch stoppingThread;
    std::atomic<bool> generatorEndedByDevice{false};
    std::mutex deviceErrorMutex;
    juce::String deviceErrorText; // guarded by deviceErrorMutex

    // Message thread only.
    juce::String deviceProblem;
    bool deviceLost = false;
    bool lossWaitsForThread = false; // the device stopped under us; its thread has not ended yet
    juce::uint32 lossNoticedAtMs = 0;
    bool shuttingDown = false;

    // What the audio thread checks instead of readerSource, which the message thread replaces; the
    // message thread waits for fileReaders to reach 0 before it touches the transport.
    std::atomic<bool> fileReady{false};
    std::atomic<int> fileReaders{0};
    void keepAudioThreadOutOfTheFile();

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};
