#pragma once

#include <juce_core/juce_core.h>

#include "engine/PinkNoiseGenerator.h"
#include "engine/SpectrumAnalyser.h"
#include "engine/TransferFunctionAnalyser.h"
#include "engine/WeightingFilter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

/** The sound level meter's measurement: its test signal, its weighted level, its own microphone spectrum and
    its own dual-channel transfer analysis, with the analysis its screen shows.

    Audio side (process): plays pink noise on every enabled output or on one chosen device output, feeds the
    chosen measurement input through the selected weighting filter into a 65,536-sample level ring and into
    the meter's own spectrum analyser, and, while the generator is on, feeds the transfer analyser with a
    reference (a loopback input or the generated signal) and the measurement. It never feeds the engine's
    microphone analyser, which other screens read. No lock and no allocation except when a block is longer
    than the buffers sized at prepare().

    Message side: the 50 ms weighted level, the spectrum averaging ("LPF", "FIFO", "Off"), the transfer
    traces (microphone calibration, fractional-octave smoothing, offset, de-delayed phase) and the
    analyser's settings.

    Channel numbers are the device's own (0-based): the audio callback receives only the enabled channels,
    packed, and prepare() maps device channels onto them.
*/
class SoundMeterCore
{
public:
    static constexpr int levelRingSize = 65536;
    static constexpr int maxChannels = 64;
    static constexpr int spectrumFftSize = 16384;

    enum AveragingMode
    {
        averagingLpf = 1,
        averagingFifo = 2,
        averagingOff = 3
    };

    SoundMeterCore();

    //==============================================================================
    // Audio thread (prepare: device start, while the callback does not run)

    /** Sets the rate, sizes the block buffers, maps the enabled device channels and designs the A and C
        filters (clearing every filter state); the Z filter has no sections. */
    void prepare (double rate, int blockSize, const juce::BigInteger& activeInputs,
                  const juce::BigInteger& activeOutputs);

    /** One device block: generator to the outputs (every output cleared otherwise), weighted level, own
        spectrum (while spectrumOn) and the transfer analyser. */
    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples) noexcept;

    // Settings written by the message thread, read per block.
    std::atomic<int> outputChannel{-1};     // device output for the generator, -1 every output
    std::atomic<int> measurementChannel{0}; // device input measured as the microphone
    std::atomic<int> referenceChannel{1};   // device input used as loopback reference
    std::atomic<bool> referenceOn{false};
    std::atomic<bool> generatorOn{false};
    std::atomic<float> refGainLinear{1.0f};
    std::atomic<int> weightingIndex{WeightingFilter::aWeighting};
    std::atomic<bool> spectrumOn{true}; // off: the weighted level is measured, the spectrum is not
    static constexpr float generatorGain = 0.18f;

    /** The meter's own microphone spectrum (measurement input) and transfer analyser. */
    SpectrumAnalyser micSpectrum{spectrumFftSize};
    std::unique_ptr<TransferFunctionAnalyser> analyser;

    //==============================================================================
    // Message thread

    double getSampleRate() const noexcept { return sampleRate.load(); }

    /** Device blocks the callback has processed with a measurement input since construction. */
    std::uint64_t getBlocksMeasured() const noexcept { return blocksMeasured.load(); }

    /** Millisecond counter (juce::Time::getMillisecondCounterHiRes) at the last measured block, 0 before
        the first one. */
    double getLastBlockTimeMs() const noexcept { return lastBlockTimeMs.load(); }

    /** True when the device channel is enabled on the running device (a device output / input number). */
    bool isOutputEnabled (int deviceOutput) const noexcept;
    bool isInputEnabled (int deviceInput) const noexcept;
    bool hasPreparedDevice() const noexcept { return prepared.load(); }

    /** RMS of the last 50 ms of weighted samples in dBFS (without any calibration offset). */
    float readLevelDbfs() const;

    /** Forgets the averaging state (the low-pass state and the FIFO of spectra). */
    void clearAveraging();

    /** Averages a new calibrated spectrum into spectrumDb (mode and amount are the combo ids). */
    void averageSpectrum (const std::vector<float>& spectrum, int mode, int amount);

    /** Takes a valid analyser result: impulse response, latency, calibrated and smoothed magnitude with the
        offset, de-delayed (and smoothed) phase, coherence and group delay. Smoothing 0 = off, else 1/t oct.
        A result whose delay was not found empties them all: its numbers mean nothing (delayFound says so).
     */
    void takeTransferResult (const TransferFunctionAnalyser::Results& r, int smoothingPerOctave,
                             float magnitudeOffsetDb);

    /** Writes the analyser's settings for an FFT-size id (1..5), averaging mode and window id. */
    void configureAnalyser (int fftSizeId, int averagingMode, int windowId);

    std::vector<float> spectrumDb, lpfState;
    std::deque<std::vector<float>> spectrumFifo;
    std::vector<float> impulseResponse, magnitudeDb, phaseDeg, coherence, groupDelayMs;
    float latencyMs = 0.0f;
    float peakIndex = 0.0f;
    bool delayFound = true;    // the last result found the delay of the measurement behind the reference
    float delayReachMs = 0.0f; // the longest delay the analyser finds, as of the last result

    //==============================================================================
    // Pure helpers

    /** Low-pass coefficient of the "LPF" averaging for an amount id (0.25, 0.5 or 1 Hz at 15 updates/s). */
    static float lpfCoefficient (int amount);

    /** FIFO length of an amount id: 4, 8, 16, 32, 64, else 100. */
    static int fifoLength (int amount);

    /** Impulse-response length after the peak for an FFT order: 85 % of the frame less 5 ms, 50 ... 3000. */
    static float irPostMsFor (int fftOrder, double sampleRate);

    /** Fractional-octave power smoothing of a dB spectrum over 1/t octave; bin 0 takes bin 1's value. */
    static void smoothDbSpectrum (std::vector<float>& v, double sampleRate, int t);

    /** One spectrogram column from a dB spectrum of B bins spanning 0 ... rate / 2: with rowsPerOctave > 0
        and B > 8, rows on a log scale from 20 Hz to 20 kHz, each the loudest bin it covers; otherwise the
        first min(B, 512) values. */
    static std::vector<float> spectrogramColumn (const std::vector<float>& spectrum, double sampleRate,
                                                 int rowsPerOctave);

private:
    using ChannelMap = std::array<std::atomic<int>, maxChannels>;
    static void mapChannels (const juce::BigInteger& mask, ChannelMap& packed);

    std::atomic<double> sampleRate{48000.0};
    std::atomic<bool> prepared{false};
    PinkNoiseGenerator noiseGenerator;
    std::array<WeightingFilter, 3> weightingFilters{};
    std::vector<float> scratch, scaledReference;
    std::unique_ptr<std::atomic<float>[]> levelRing;
    std::atomic<std::uint32_t> levelWriteIndex{0};
    std::atomic<std::uint64_t> blocksMeasured{0};
    std::atomic<double> lastBlockTimeMs{0.0};

    // Device channel -> index among the enabled (packed) channels, -1 when not enabled. Written at device
    // start, read by the audio thread and by the screen's messages.
    ChannelMap inputPacked, outputPacked;
};
