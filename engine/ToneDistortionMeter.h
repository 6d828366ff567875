#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

/** One harmonic (THD) or one intermodulation order (IMD) of a steady-tone measurement. */
struct ToneDistortionBar
{
    int order = 0;          // harmonic number 2 ... 10, or IMD order 1 ... 4
    float freqHz = 0.0f;    // the harmonic, or the upper product f1 + k * f2
    float amplitude = 0.0f; // root-sum-square band level, linear
    float levelDb = 0.0f;   // relative to the fundamental or carrier
    float pct = 0.0f;       // 100 * amplitude / reference
};

/** What one analysis of the newest half second found. */
struct ToneDistortionResult
{
    enum class Outcome
    {
        measured,   // bars and total are valid
        noSignal,   // the fundamental or carrier is absent: input silent or disconnected
        noHarmonics // THD: the second harmonic lies above half the sample rate
    };

    Outcome outcome = Outcome::noSignal;
    std::vector<ToneDistortionBar> bars;
    float totalPct = 0.0f;
};

/** Steady-tone distortion measurement: plays one sine (THD) or the SMPTE pair of a low tone f2 and a high
    tone f1 at 4:1 (IMD) on every output, keeps the last two seconds of input 1 and analyses the newest half
    second on request.

    process() runs on the audio thread and never allocates; prepare() sizes the capture ring (the device's
    about-to-start). The ring's lock is held by the message thread only while it copies half a second. */
class ToneDistortionMeter
{
public:
    enum Mode
    {
        thd = 0,
        imd = 1
    };

    /** Peak amplitudes of the level choices -6, -12, -18 and -24 dBFS (ids 1 ... 4). */
    static constexpr std::array<float, 4> levelAmplitudes{0.5f, 0.25f, 0.125f, 0.063f};
    static float amplitudeForLevelId (int id) noexcept;

    void prepare (double sampleRate);
    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples) noexcept;

    /** Copies the newest half second, oldest first, with the rate it was captured at; false while less has
        been captured. */
    bool copyLatestHalfSecond (std::vector<float>& block, double& rate);

    /** Analyses the newest half second in the current mode; false while there is not enough input. */
    bool analyseLatest (ToneDistortionResult& result);

    /** The analyses on a block captured at a sample rate. */
    static ToneDistortionResult analyseHarmonics (const std::vector<float>& block, double sampleRate,
                                                  float f1);
    static ToneDistortionResult analyseIntermod (const std::vector<float>& block, double sampleRate, float f1,
                                                 float f2);

    /** Root-sum-square level over the main lobe plus +-0.5 % around a frequency, of a windowed spectrum. */
    static float bandLevel (const std::vector<float>& magnitudes, float binHz, float freqHz);

    /** The result line under the chart, e.g. "THD = 0.250%  |  -52.0 dB". */
    static juce::String resultText (const ToneDistortionResult& result, int mode);

    double getSampleRate() const noexcept { return sampleRate; }

    std::atomic<int> mode{thd};
    std::atomic<float> f1{1000.0f};
    std::atomic<float> f2{60.0f};
    std::atomic<float> amplitude{0.25f};

private:
    float phase1 = 0.0f, phase2 = 0.0f; // audio thread only
    double sampleRate = 48000.0;
    std::vector<float> ring;
    int writePos = 0;
    int filled = 0;
    std::mutex ringMutex;
};
