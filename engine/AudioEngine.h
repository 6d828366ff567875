#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/Biquad.h"
#include "engine/PeqBand.h"
#include "engine/PinkNoiseGenerator.h"
#include "engine/SpectrumAnalyser.h"
#include "engine/TransferFunctionAnalyser.h"

#include <array>
#include <atomic>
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
class AudioEngine : public juce::AudioIODeviceCallback, public juce::AudioIODeviceType::Listener
{
public:
    static constexpr int numEqBands = 31;
    static constexpr int maxCrossoverSections = 4;

    AudioEngine();
    ~AudioEngine() override;

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceListChanged() override;

    //==============================================================================
    /** Opens the default device with two inputs and two outputs and registers the engine. */
    void reopenDevice();

    /** Unregisters the engine from the device manager and closes the device. */
    void shutdownAudio();

    /** Starts the generator: 1 pink noise, 2 the loaded file (false when no file is loaded). */
    bool startSource (int mode);
    void stopPlayback();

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
    juce::AudioDeviceManager deviceManager;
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
    juce::AudioFormatManager formatManager;
    juce::TimeSliceThread readAheadThread{"TZO Audio File Reader"};
    juce::AudioTransportSource transport;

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

    // What the audio thread checks instead of readerSource, which the message thread replaces.
    std::atomic<bool> fileReady{false};

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};
