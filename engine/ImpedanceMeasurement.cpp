/*
 * Measures impedance against a known reference resistance. start() prepares a two-second sweep and
 * the recording buffers, process() plays the sweep while recording input 0 (speaker) and input 1
 * (reference), and isComplete() tells when the sweep and its tail are in. analyse() checks the
 * recordings and hands them to analyseRecordings(), which divides their spectra and has
 * findResonance() look for the peak. The audio callback and the other side share the buffers
 * through atomic flags and sample counts, without a lock.
 */
#include "engine/ImpedanceMeasurement.h"

#include "engine/CallbackOutputs.h"
#include "engine/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// Resizes the buffers that process() uses, so no callback may be working on an earlier measurement
// meanwhile. stop() only lowers the flags; a callback already under way finishes its block.
void ImpedanceMeasurement::start (double rate)
{
    const int n = (int) (2.0 * rate);
    stimulus.resize ((size_t) juce::jmax (0, n));
    const double duration = n / rate;
    // The frequency is 20 * exp (t / L), a factor of 1000 over the whole duration: 20 Hz to 20
    // kHz, with L = 2 / ln (1000) = 0.29 s.
    const double L = duration / std::log (1000.0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        stimulus[(size_t) i] = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 20.0 * L *
                                                        (std::exp (t / L) - 1.0)));
    }

    // At 48 kHz this is 96000 + 14400 = 110400 samples; the 4096 spare ones take the rest of a
    // block that runs past the target.
    targetSamples = n + (int) (0.3 * rate);
    recSpeaker.assign ((size_t) juce::jmax (0, targetSamples + 4096), 0.0f);
    recRef.assign (recSpeaker.size(), 0.0f);
    speakerCount.store (0);
    referenceCount.store (0);
    hasTwoInputs.store (false);
    playPos = 0;
    // Raised last, because process() touches the buffers only after seeing these flags.
    playing.store (true);
    running.store (true);
}

void ImpedanceMeasurement::stop() noexcept
{
    running.store (false);
    playing.store (false);
}

void ImpedanceMeasurement::process (const float* const* inputs, int numInputs, float* const* outputs,
                                    int numOutputs, int numSamples) noexcept
{
    // Comes first, so the outputs are silent after the sweep, once stopped, and in the rest of the
    // block in which the sweep ends.
    clearCallbackOutputs (outputs, numOutputs, numSamples);

    if (playing.load())
    {
        const int length = (int) stimulus.size();
        for (int i = 0; i < numSamples && playPos < length; ++i, ++playPos)
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr)
                    outputs[ch][i] = stimulus[(size_t) playPos];
        if (playPos >= length)
            playing.store (false);
    }

    if (!running.load())
        return;

    const bool two = numInputs > 1 && inputs != nullptr && inputs[1] != nullptr;
    hasTwoInputs.store (two);

    auto append = [numSamples] (std::vector<float>& buffer, std::atomic<int>& count, const float* source)
    {
        // Appends what still fits and ignores the rest. The count goes up after the copy, with
        // release order, so a reader that acquires the count finds the samples it covers.
        const int used = count.load (std::memory_order_relaxed);
        const int space = (int) buffer.size() - used;
        const int take = juce::jmin (numSamples, space);
        if (take > 0)
            std::copy (source, source + take, buffer.begin() + used);
        count.store (used + juce::jmax (0, take), std::memory_order_release);
    };

    if (numInputs >= 1 && inputs != nullptr && inputs[0] != nullptr)
        append (recSpeaker, speakerCount, inputs[0]);
    if (two)
        append (recRef, referenceCount, inputs[1]);
}

bool ImpedanceMeasurement::isComplete() const noexcept
{
    // Without a speaker input the count never grows and this stays false; analyse() then reports
    // noInput.
    return !playing.load() && getSpeakerSamples() >= targetSamples;
}

ImpedanceResult ImpedanceMeasurement::analyse (float rRefOhm, double analysisRate) const
{
    ImpedanceResult result;
    const int speaker = getSpeakerSamples();
    const int reference = getReferenceSamples();
    if (speaker == 0)
    {
        result.outcome = ImpedanceResult::Outcome::noInput;
        return result;
    }
    if (!hasTwoInputs.load() || reference == 0)
    {
        result.outcome = ImpedanceResult::Outcome::noReference;
        return result;
    }

    // The recordings lag the stimulus by the interface's latency: cut at the stimulus length they would lose
    // the top of the sweep, and the bins up there would divide noise by noise. The tail recorded after the
    // sweep holds that part, so the whole recording (sweep plus tail) is analysed.
    const int n = stimulus.empty() ? 0 : juce::jmin (speaker, reference, targetSamples);
    if (n == 0)
        return result;

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = juce::jmax (peak, std::abs (recRef[(size_t) i]));
    // Dividing by a silent reference would give huge, meaningless impedances.
    if (!(peak >= silentReferencePeak))
    {
        result.outcome = ImpedanceResult::Outcome::silentReference;
        return result;
    }

    return analyseRecordings (recSpeaker.data(), recRef.data(), n, analysisRate, rRefOhm);
}

ImpedanceResult ImpedanceMeasurement::analyseRecordings (const float* speaker, const float* reference, int n,
                                                         double sampleRate, float rRefOhm)
{
    ImpedanceResult result;
    if (n <= 0 || !(sampleRate > 0.0))
        return result;

    // The smallest power of two that holds twice the recording, the rest being zeros: 110400
    // samples give 262144, or bins of 0.183 Hz at 48 kHz.
    int order = 0;
    while ((1 << order) < 2 * n)
        ++order;
    const int size = 1 << order;

    FftBuffer a (RealFft::bufferSize (order), 0.0f), b (a.size(), 0.0f);
    std::copy (speaker, speaker + n, a.begin());
    std::copy (reference, reference + n, b.begin());
    const RealFft fft (order, a.data(), RealFft::Direction::forward);
    fft.perform();
    fft.perform (b.data());

    const float binHz = (float) (sampleRate / size);
    // Starts one bin early so that rounding cannot lose the first valid one; the loop drops what
    // is still below 20 Hz. With 0.183 Hz bins it starts at 109 (19.96 Hz) and keeps 110 (20.14
    // Hz).
    const auto first = (size_t) juce::jmax (1, (int) std::ceil (20.0f / binHz) - 1);
    result.freqs.reserve ((size_t) size / 2);
    result.magnitudeOhm.reserve ((size_t) size / 2);
    result.phaseDeg.reserve ((size_t) size / 2);
    for (size_t j = first; j <= (size_t) size / 2; ++j)
    {
        const float f = (float) j * binHz;
        if (f < 20.0f)
            continue;
        if (f > 20000.0f)
            break;
        const float a1 = a[2 * j], b1 = a[2 * j + 1], a2 = b[2 * j], b2 = b[2 * j + 1];
        // Speaker over reference times the resistance: magnitudes of 0.2 and 0.25 with 10 ohms
        // give 8 ohms. The tiny constants keep an empty bin from dividing by zero.
        const float z =
            (std::sqrt (a1 * a1 + b1 * b1) + 1e-12f) / (std::sqrt (a2 * a2 + b2 * b2) + 1e-12f) * rRefOhm;
        // The angle of the speaker's bin times the conjugate of the reference's, in degrees from
        // -180 to 180. A delay common to both recordings cancels out.
        const float phase = std::atan2 (a2 * b1 - b2 * a1, b2 * b1 + a2 * a1) * 180.0f / 3.1415927f;
        result.freqs.push_back (f);
        result.magnitudeOhm.push_back (z);
        result.phaseDeg.push_back (phase);
    }

    if (!result.magnitudeOhm.empty())
    {
        result.fsHz = findResonance (result.freqs, result.magnitudeOhm);
        result.zMinOhm = *std::min_element (result.magnitudeOhm.begin(), result.magnitudeOhm.end());
    }
    // Also done when no resonance was found; fsHz is 0 then.
    result.outcome = ImpedanceResult::Outcome::done;
    return result;
}

namespace
{
/** The mean of each value over 1/12 octave around its frequency (freqs ascending). */
std::vector<double> meanOverTwelfthOctave (const std::vector<float>& freqs, const std::vector<float>& values,
                                           size_t n)
{
    // Running totals, sums[i] being the sum of the first i values, so a window's sum is one
    // subtraction however wide it is.
    std::vector<double> sums (n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        sums[i + 1] = sums[i] + values[i];
    std::vector<double> mean (n);
    // Half a twelfth of an octave to each side, a factor of 1.029: around 1000 Hz the window runs
    // from about 972 to 1029 Hz.
    const double edge = std::pow (2.0, 1.0 / 24.0);
    size_t lo = 0, hi = 0;
    for (size_t i = 0; i < n; ++i)
    {
        // Both ends only ever move up, which relies on ascending frequencies and keeps the pass
        // linear.
        while (lo < i && freqs[lo] * edge < freqs[i])
            ++lo;
        while (hi + 1 < n && freqs[hi + 1] <= freqs[i] * edge)
            ++hi;
        hi = juce::jmax (hi, i);
        mean[i] = (sums[hi + 1] - sums[lo]) / (double) (hi + 1 - lo);
    }
    return mean;
}

/** The highest interior local maximum that rises by at least `minimumProminence` of its height above the
    lowest value on either side of it (the higher of the two); 0 when there is none. */
size_t highestProminentPeak (const std::vector<double>& curve, double minimumProminence)
{
    const size_t n = curve.size();
    // Running minima from each end give the lowest value on either side of a point in one pass.
    // The curve must not be empty, or n - 1 below would wrap round; findResonance() makes sure of
    // three points.
    std::vector<double> lowestBelow (curve), lowestAbove (curve);
    for (size_t i = 1; i < n; ++i)
        lowestBelow[i] = juce::jmin (lowestBelow[i - 1], curve[i]);
    for (size_t i = n - 1; i-- > 0;)
        lowestAbove[i] = juce::jmin (lowestAbove[i + 1], curve[i]);

    // 0 can stand for none because the first point is never an interior one.
    size_t peak = 0;
    for (size_t i = 1; i + 1 < n; ++i)
    {
        // Strict on the left only, so a flat top counts once, at its left edge.
        const bool localMaximum = curve[i] > curve[i - 1] && curve[i] >= curve[i + 1];
        // A peak of 40 with lowest values of 6 below and 8 above it has a prominence of 32.
        const double prominence = curve[i] - juce::jmax (lowestBelow[i], lowestAbove[i]);
        if (localMaximum && prominence >= minimumProminence * curve[i] &&
            (peak == 0 || curve[i] > curve[peak]))
            peak = i;
    }
    return peak;
}
} // namespace

float ImpedanceMeasurement::findResonance (const std::vector<float>& freqs,
                                           const std::vector<float>& magnitudeOhm)
{
    const size_t n = juce::jmin (freqs.size(), magnitudeOhm.size());
    if (n < 3)
        return 0.0f;

    // Single bins carry noise; an impedance peak is symmetric on a logarithmic axis, so a mean over a
    // fraction of an octave leaves its place alone. The voice coil's inductance makes |Z| rise towards the
    // top of the sweep, which ends there without a maximum of its own.
    const auto smooth = meanOverTwelfthOctave (freqs, magnitudeOhm, n);
    const size_t peak = highestProminentPeak (smooth, minimumPeakProminence);
    if (peak == 0)
        return 0.0f;

    // Between bins: the vertex of the parabola through the peak and its neighbours.
    const double left = smooth[peak - 1], centre = smooth[peak], right = smooth[peak + 1];
    // Negative at a true maximum. Values of 38, 40 and 39 give -3 and an offset of 0.17 bins
    // towards the higher right neighbour.
    const double curvature = left - 2.0 * centre + right;
    const double offset = curvature < 0.0 ? juce::jlimit (-0.5, 0.5, 0.5 * (left - right) / curvature) : 0.0;
    // The offset is scaled by the bin spacing on the side it leans to, so the frequencies need not
    // be evenly spaced.
    const double step = offset >= 0.0 ? freqs[peak + 1] - freqs[peak] : freqs[peak] - freqs[peak - 1];
    return (float) (freqs[peak] + offset * step);
}
