#pragma once

#include <atomic>
#include <vector>

/** The impedance curve of a speaker and what the screen reports about it. */
struct ImpedanceResult
{
    enum class Outcome
    {
        done,
        noInput,         // nothing recorded on input 1
        noReference,     // no second input, or nothing recorded on it
        silentReference, // input 2 recorded, but silence: nothing is connected across R_ref
        nothingToAnalyse // a recording or the stimulus is empty
    };

    Outcome outcome = Outcome::nothingToAnalyse;
    std::vector<float> freqs, magnitudeOhm, phaseDeg; // 20 Hz ... 20 kHz, one entry per FFT bin
    float fsHz = 0.0f; // the resonance (findResonance); 0 when the curve shows none between 20 Hz and 20 kHz
    float zMinOhm = 0.0f; // the smallest |Z|
};

/** Impedance across a reference resistor: one 2 s exponential sweep (20 Hz - 20 kHz, peak 0.5) on every
    output; input 1 records the voltage across the speaker, input 2 the voltage across R_ref, and the ratio
    of their spectra times R_ref is the impedance.

    Both recordings are sized before the measurement starts and never grow on the audio thread: samples past
    their capacity (the sweep, 0.3 s of tail and 4096 more) are not kept, and the analysis uses at most the
    sweep and its tail anyway. The sample counts are published with release stores, so the message thread can
    follow the progress without a lock; the recordings themselves are read only after the audio callback
    has been removed. */
class ImpedanceMeasurement
{
public:
    /** Builds the stimulus for a sample rate and empties the recordings; call while no audio callback runs.
     */
    void start (double sampleRate);

    /** Stops playing and recording (the recordings stay for analyse()). */
    void stop() noexcept;

    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples) noexcept;

    /** The sweep has been played and input 1 holds the sweep plus its tail. */
    bool isComplete() const noexcept;

    /** Evaluates what was recorded (at most the sweep and its tail), with the analysis rate (the device's,
       which may differ from the rate the stimulus was built for). Call only while no audio callback runs. */
    ImpedanceResult analyse (float rRefOhm, double analysisRate) const;

    /** The impedance of two recordings of equal length: |Z| = |X1| / |X2| * R_ref, phase = angle (X1 / X2).
     */
    static ImpedanceResult analyseRecordings (const float* speaker, const float* reference, int numSamples,
                                              double sampleRate, float rRefOhm);

    /** The speaker's resonance: the largest |Z| of the motional peak, on the curve smoothed over 1/12 octave
        and placed between bins. The peak is the highest local maximum that stands out by at least
        minimumPeakProminence of its height above the lowest |Z| on both sides of it; the voice coil's
        inductance makes |Z| rise towards the top of the sweep, which is no such maximum. 0 when the curve
        has none (a resonance below the sweep, a resistor) or is empty. */
    static constexpr double minimumPeakProminence = 0.1;
    static float findResonance (const std::vector<float>& freqs, const std::vector<float>& magnitudeOhm);

    int getTargetSamples() const noexcept { return targetSamples; }
    int getSpeakerSamples() const noexcept { return speakerCount.load (std::memory_order_acquire); }
    int getReferenceSamples() const noexcept { return referenceCount.load (std::memory_order_acquire); }
    const std::vector<float>& getStimulus() const noexcept { return stimulus; }

    /** Below this peak level the reference input counts as silent (about -100 dBFS). */
    static constexpr float silentReferencePeak = 1.0e-5f;

    std::atomic<bool> running{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> hasTwoInputs{false};

private:
    std::vector<float> stimulus;
    std::vector<float> recSpeaker, recRef; // capacity fixed by start()
    std::atomic<int> speakerCount{0}, referenceCount{0};
    int playPos = 0;
    int targetSamples = 0;
};
