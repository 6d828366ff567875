#include "engine/SweepAnalyser.h"

#include "engine/ChannelRefusal.h"
#include "engine/MicCalibration.h"
#include "engine/Smoothing.h"

#include <cmath>

namespace
{
// A recording whose largest sample stays below this (-80 dBFS) holds no signal at all.
constexpr float silenceLevel = 1.0e-4f;
// The impulse peak must stand this far (20 dB) above the noise of the response before the arrival;
// noise alone reaches about 14 dB there, so a weaker peak cannot be told from noise.
constexpr float minimumPeakToNoise = 10.0f;
// A unit still plays when a recording ends whose last 50 ms come within this (20 dB) of its loudest 50 ms.
constexpr double stillPlayingRatio = 0.1;

/** Whether the unit still plays a good part of its sound when the recording ends: then the part of the sweep
    it would play after that is cut off. */
bool stillPlayingAtTheEnd (const float* recording, int numSamples, double rate)
{
    const int part = (int) (rate * 0.05);
    if (part <= 0 || numSamples < part)
        return true;
    auto energy = [recording, part] (int from)
    {
        double sum = 0.0;
        for (int i = from; i < from + part; ++i)
            sum += (double) recording[i] * recording[i];
        return sum;
    };
    const double last = energy (numSamples - part);
    double loudest = last;
    for (int from = 0; from + part <= numSamples; from += part)
        loudest = std::max (loudest, energy (from));
    return last >= stillPlayingRatio * stillPlayingRatio * loudest;
}

float largestMagnitude (const float* data, size_t count)
{
    float largest = 0.0f;
    for (size_t i = 0; i < count; ++i)
        largest = std::max (largest, std::abs (data[i]));
    return largest;
}

/** How far the peak ir[peak] stands above every sample of the other sign in [from, to): 1 when none comes
    near it, 0 when one is as large. */
float peakConfidence (const std::vector<float>& ir, int peak, int from, int to)
{
    const float p = ir[(size_t) peak];
    float opposite = 0.0f;
    for (int i = from; i < to; ++i)
        if ((ir[(size_t) i] > 0.0f) != (p > 0.0f))
            opposite = std::max (opposite, std::abs (ir[(size_t) i]));
    return std::abs (p) > 1.0e-12f ? 1.0f - opposite / std::abs (p) : 0.0f;
}

/** The first sample of the lobe around ir[peak]: the samples from there to the peak keep its sign. */
int lobeStart (const std::vector<float>& ir, int peak)
{
    const bool positive = ir[(size_t) peak] > 0.0f;
    int first = peak;
    while (first > 0 && (ir[(size_t) first - 1] > 0.0f) == positive)
        --first;
    return first;
}

/** The first sample of the window in which no sample of the other sign may come near ir[peak]: 1 ms before
    it, or, for a unit whose lobes last longer, as long again before its lobe as the lobe has lasted up to the
    peak. A unit band-passed low down, ringing at a resonance, swings back to a largest lobe after a first one
    nearly as large several milliseconds earlier: the verdict is certain only where the earlier one stays
    clearly smaller. */
int polarityWindowStart (const std::vector<float>& ir, int peak, int oneMs)
{
    const int first = lobeStart (ir, peak);
    return std::max (0, std::min (peak - oneMs, first - (peak - first)));
}

/** Whether the lobe around ir[peak] is the unit's first sound or the swing that follows it, judged by the
    step response from `lead` samples before the peak to the end of that lobe: 1 when the step never goes
    the other way, 0 or less when it goes further the other way than the peak's.

    A high-passed unit answers a step with a jump of its wiring's sign that the high-pass pulls back, a
    little past zero. Its band-limited impulse response is a short lobe of that sign followed by a longer one
    of the other: which of the two holds the largest sample moves with a fraction of a sample of delay, and
    above about 3 kHz the second one is mostly larger. The step response does not move that way: it rises
    with the first lobe and comes back only part of the way after the second, so a largest lobe that is the
    swing back leaves the step on the other sign. */
float stepConfidence (const std::vector<float>& ir, int peak, int lead, int to)
{
    const bool positive = ir[(size_t) peak] > 0.0f;
    int end = peak;
    while (end + 1 < to && (ir[(size_t) end + 1] > 0.0f) == positive)
        ++end;
    const double sign = positive ? 1.0 : -1.0;
    double step = 0.0, same = 0.0, other = 0.0;
    for (int i = std::max (0, peak - lead); i <= end; ++i)
    {
        step += sign * ir[(size_t) i];
        same = std::max (same, step);
        other = std::max (other, -step);
    }
    return same > 0.0 ? (float) (1.0 - other / same) : 0.0f;
}
} // namespace

void SweepDisplaySettings::apply (const SharedCurve& magDb, const SharedCurve& phaseDeg, double sampleRate,
                                  double smoothingRate, float peakInWindowMs, SharedCurve& dispMagDb,
                                  SharedCurve& dispPhaseDeg) const
{
    auto smoothedMagnitude = [&]
    {
        std::vector<float> curve = magDb;
        smoothFractionalOctave (curve, smoothingRate, smoothingOct);
        curve[0] = curve[1];
        return SharedCurve (std::move (curve));
    };
    const bool smoothing = smoothingOct > 0.0f && magDb.size() >= 4;
    dispMagDb = smoothing ? smoothedMagnitude() : magDb;

    if (rawPhase)
    {
        std::vector<float> curve = phaseDeg;
        removeDelayFromPhase (curve, sampleRate, -peakInWindowMs);
        dispPhaseDeg = std::move (curve);
    }
    else if (smoothingOct > 0.0f)
    {
        std::vector<float> curve = phaseDeg;
        smoothPhase (curve, sampleRate, smoothingOct, nullptr);
        dispPhaseDeg = std::move (curve);
    }
    else
    {
        dispPhaseDeg = phaseDeg;
    }
}

SweepOutcome SweepOutcome::reject (const juce::String& id, const juce::String& statusText,
                                   const juce::String& rowText)
{
    SweepOutcome o;
    o.kind = Kind::rejected;
    o.id = id;
    o.statusText = statusText;
    o.rowText = rowText;
    return o;
}

SweepOutcome SweepAnalyser::outOfReach (const juce::String& id, float arrivalMs,
                                        const SweepReach::Device& device, bool soundingAtTheEnd)
{
    const auto limit = juce::String (recordedTailMs) + " ms";
    const SweepReach::LateArrival late{device, arrivalMs, (double) recordedTailMs};
    const auto advice = SweepReach::adviceFor (late, device);
    SweepOutcome o;
    if (id == loopbackId)
        o = SweepOutcome::reject (id,
                                  "Loopback latency " + juce::String (arrivalMs, 3) +
                                      "ms is longer than this screen can measure (it records " + limit +
                                      " after the sweep): calibration not stored. " + advice.sentence,
                                  juce::String (ChannelRefusal::outOfReachRow) + " (" + limit + ")");
    else
    {
        // A peak before the sweep was played is the return of an earlier sweep that came back past its own
        // recording: when this one comes back is not known.
        const auto when = arrivalMs >= 0.0f ? juce::String (arrivalMs, 1) + " ms after it was played"
                                            : juce::String ("later");
        // A unit that no longer played when the recording ended (a low unit) lost none of its band: only its
        // arrival lies beyond what the screen measures.
        const auto why =
            arrivalMs >= 0.0f && !soundingAtTheEnd
                ? "; the unit's band came back in time, but no arrival past " + limit + " is measured"
                : (arrivalMs >= 0.0f ? ", later" : "") + juce::String (" than the ") + limit +
                      " this screen records after it, so its top end is cut off";
        o = SweepOutcome::reject (id,
                                  "Delay out of reach: the sweep comes back " + when + why +
                                      " -- nothing stored. " + advice.sentence,
                                  juce::String (ChannelRefusal::outOfReachRow) + " (" + limit + ")");
    }
    o.late = late;
    return o;
}

SweepAnalyser::SweepAnalyser() = default;
SweepAnalyser::~SweepAnalyser() = default;

SweepOutcome SweepAnalyser::analyse (const juce::String& id, const float* recording, int numSamples,
                                     const LogSweep& sweep, float latencyMs, const SweepReach::Device& device)
{
    SweepOutcome nothing;
    nothing.id = id;
    if (recording == nullptr || numSamples < (int) sweep.sweep.size() || sweep.sweep.empty())
        return nothing;

    const float recordingPeak = largestMagnitude (recording, (size_t) numSamples);
    if (!(recordingPeak >= silenceLevel))
        return SweepOutcome::reject (id,
                                     "No signal: the recording is silent. Check the connection, the output "
                                     "choice and the volume: nothing stored.",
                                     "No signal");

    const double rate = sweep.sampleRate;
    const auto& response = deconvolver.process (recording, (size_t) numSamples, sweep);
    if (!response.valid || response.ir.empty())
        return SweepOutcome::reject (
            id, "The recording could not be analysed: nothing stored. Measure again.", "Failed");

    const auto& h = response.ir;
    const int t = (int) h.size();
    const int L = juce::jmax (1, (int) sweep.sweep.size());

    // The response before the earliest possible arrival holds only noise (the harmonic products of the
    // sweep lie less than a quarter of the sweep before the arrival).
    const int noiseEnd = juce::jlimit (0, t, (int) (0.6 * (L - 1)));
    double noiseSum = 0.0;
    for (int i = 0; i < noiseEnd; ++i)
        noiseSum += (double) h[(size_t) i] * h[(size_t) i];
    const float noiseRms = noiseEnd > 0 ? (float) std::sqrt (noiseSum / noiseEnd) : 0.0f;
    const float peakMagnitude = std::abs (h[(size_t) response.peakIndex]);
    if (!(peakMagnitude > minimumPeakToNoise * noiseRms) || !std::isfinite (peakMagnitude))
        return SweepOutcome::reject (
            id,
            "Signal too weak: no clear arrival above the noise. Check the connection "
            "and raise the volume: nothing stored.",
            "Too weak");

    // The end of the sweep must come back inside the recording: a later one is missing its top frequencies.
    const double arrivalSamples = response.peakPosition - (L - 1);
    const float arrivalMs = (float) (arrivalSamples * 1000.0 / rate);
    // Nothing a speaker plays comes back before it was played: an arrival well before that (the deconvolution
    // does not wrap round) is sound that was already coming back when the sweep started, the return of an
    // earlier sweep that came back too late for its own recording.
    if (arrivalSamples > (double) (numSamples - L) ||
        (id != loopbackId && arrivalMs < -earliestPlausibleArrivalMs))
        return outOfReach (id, arrivalMs, device, stillPlayingAtTheEnd (recording, numSamples, rate));

    if (id == loopbackId)
    {
        const float halfSampleMs = (float) (500.0 / rate);
        if (!(arrivalMs >= -halfSampleMs))
            return SweepOutcome::reject (id,
                                         "Loopback latency " + juce::String (arrivalMs, 3) +
                                             "ms is outside 0-" + juce::String (recordedTailMs) +
                                             " ms: calibration not stored. Connect the "
                                             "output directly to the input and try again.",
                                         "Failed");
        SweepOutcome o;
        o.kind = SweepOutcome::Kind::loopback;
        o.id = id;
        o.loopbackMs = juce::jmax (0.0f, arrivalMs);
        return o;
    }

    return analyseChannel (id, response, sweep, latencyMs);
}

SweepOutcome SweepAnalyser::analyseChannel (const juce::String& id, const ImpulseResponse& response,
                                            const LogSweep& sweep, float latencyMs)
{
    const double rate = sweep.sampleRate;
    const auto& h = response.ir;
    const int t = (int) h.size();
    const int F = response.peakIndex;
    const double P = response.peakPosition;
    const int L = juce::jmax (1, (int) sweep.sweep.size());
    const float arrivalMs = (float) ((P - (L - 1)) * 1000.0 / rate);

    SweepOutcome o;
    o.kind = SweepOutcome::Kind::channel;
    o.id = id;
    auto& r = o.result;
    r.id = id;
    r.sampleRate = rate;

    const int pre = (int) (rate * 0.005);
    const int post = (int) (rate * (responseMs / 1000.0));
    const int start = std::max (0, F - pre);
    const int end = std::min (F + post, t);
    // The curves are made here and become the record's (shared from then on) when they are complete.
    std::vector<float> ir (h.begin() + start, h.begin() + end), magDb, phaseDeg;
    const int k = F - start;

    // Polarity: the sign of the peak, certain when no sample of the other sign comes near it from 1 ms (or a
    // slow lobe's length) before to 2 ms after, and when the step response from 0.5 ms before it keeps its
    // sign (the peak is not a high-pass's swing back after a first lobe of the other sign).
    const int from = polarityWindowStart (h, F, (int) (rate * 0.001));
    const int to = std::min (k + (int) (rate * 0.002), (int) ir.size());
    r.polarityPositive = ir[(size_t) k] >= 0.0f;
    o.confidence = juce::jmax (0.0f, juce::jmin (peakConfidence (h, F, from, start + to),
                                                 stepConfidence (ir, k, (int) (rate * 0.0005), to)));
    r.polarityCertain = o.confidence > 0.25f;

    const float largest = largestMagnitude (ir.data(), ir.size());
    if (largest > 0.0f)
        for (auto& x : ir)
            x /= largest;

    r.delayMs = arrivalMs - latencyMs;

    const int nStart = k + (int) (rate * 0.02);
    if (nStart >= (int) ir.size())
        r.snrDb = 0.0f;
    else
    {
        double sum = 0.0;
        for (size_t i = (size_t) nStart; i < ir.size(); ++i)
            sum += (double) ir[i] * ir[i];
        const float rms = (float) std::sqrt (sum / (double) (ir.size() - (size_t) nStart));
        r.snrDb = 20.0f * std::log10 (std::abs (ir[(size_t) k]) / (rms + 1.0e-10f));
    }

    computeResponse (ir, t, pre, post / 4, magDb, phaseDeg);

    o.peakInWindowMs = (float) ((P - start) * 1000.0 / rate);
    removeDelayFromPhase (phaseDeg, rate, o.peakInWindowMs);

    const int half = (int) magDb.size() - 1;
    const int j1k = juce::jlimit (0, half, (int) (1000.0 / (rate * 0.5 / std::max (half, 1))));
    MicCalibration::instance().applyToSpectrum (magDb, rate);
    const float reference = magDb[(size_t) j1k];
    for (auto& v : magDb)
        v -= reference;

    // The level the curve was referred to, with the peak normalisation undone, so that two channels'
    // levels compare as they were recorded.
    r.levelDb = reference + 20.0f * std::log10 (largest);
    r.levelKnown = largest > 0.0f && std::isfinite (r.levelDb);
    if (!r.levelKnown)
        r.levelDb = 0.0f;

    r.ir = std::move (ir);
    r.magDb = std::move (magDb);
    r.phaseDeg = std::move (phaseDeg);
    if (!std::isfinite (r.snrDb) || !std::isfinite (r.delayMs))
        return SweepOutcome::reject (
            id, "The measurement gave no usable result: nothing stored. Measure again.", "Failed");
    return o;
}

void SweepAnalyser::computeResponse (const std::vector<float>& ir, int transformSize, int fadeIn, int fadeOut,
                                     std::vector<float>& magDb, std::vector<float>& phaseDeg)
{
    // Frequency response of the windowed impulse, faded in over 5 ms and out over 62.5 ms.
    const int t = transformSize;
    const int order = juce::jmax (0, (int) std::round (std::log2 ((double) t)));
    if (responseFft == nullptr || responseFft->size() != ((size_t) 1 << order))
    {
        responseFft.reset();
        responseBuffer.assign (RealFft::bufferSize (order), 0.0f);
        responseFft = std::make_unique<RealFft> (order, responseBuffer.data(), RealFft::Direction::forward);
    }
    auto& buffer = responseBuffer;
    const int n = std::min ((int) ir.size(), t);
    std::copy (ir.begin(), ir.begin() + n, buffer.begin());
    std::fill (buffer.begin() + n, buffer.end(), 0.0f);

    const int nIn = std::min ((int) ir.size() / 8, fadeIn);
    for (int i = 0; i < nIn; ++i)
        buffer[(size_t) i] *=
            0.5f * (1.0f - std::cos (juce::MathConstants<float>::pi * (float) i / (float) nIn));
    const int nOut = std::min ((int) ir.size() / 4, fadeOut);
    for (int j = 0; j < nOut; ++j)
        buffer[(size_t) ((int) ir.size() - nOut + j)] *=
            0.5f * (1.0f + std::cos (juce::MathConstants<float>::pi * (float) j / (float) nOut));

    responseFft->perform();
    const int half = t / 2;
    magDb.resize ((size_t) half + 1);
    phaseDeg.resize ((size_t) half + 1);
    for (int j = 0; j <= half; ++j)
    {
        const float re = buffer[(size_t) (2 * j)], im = buffer[(size_t) (2 * j + 1)];
        magDb[(size_t) j] = 20.0f * std::log10 (std::sqrt (re * re + im * im) + 1.0e-10f);
        phaseDeg[(size_t) j] = std::atan2 (im, re) * 180.0f / juce::MathConstants<float>::pi;
    }
}
