/*
 * Turns an impulse response into room figures: decay times, clarity ratios, octave band levels and
 * a speech transmission estimate. For decay times, a response is band-filtered, integrated
 * backwards into a decay curve in dB and fitted with a line between two levels. The speech
 * estimate takes another path, cutting its bands out of one spectrum and measuring how much slow
 * modulation the squared signal keeps. The functions share no mutable state, and where they check
 * their input, unusable data gives an empty, zero or "N/A" result.
 */
#include "engine/RoomAcoustics.h"

#include "engine/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
bool isUsableRate (double sampleRate)
{
    // Rates are used as divisors throughout, so zero, negative, infinite and NaN values are all
    // turned away here.
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}

/** Sum of squares in double; the caller treats a non-finite sum as unusable input. */
double energyOf (const float* ir, int count)
{
    double total = 0.0;
    for (int k = 0; k < count; ++k)
        total += (double) ir[k] * (double) ir[k];
    return total;
}

// Second-order section whose middle feed-forward coefficient is zero, so x1 matters only as the
// next x2. The history belongs to one signal: use a new instance for each response and each stage
// in series.
struct BandPass
{
    double b0 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    BandPass (double centreHz, double sampleRate)
    {
        const double w0 = juce::MathConstants<double>::twoPi * centreHz / sampleRate;
        const double alpha = std::sin (w0) / 2.8284;
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos (w0) / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double process (double x)
    {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value must be overwritten before the newer one, or both delays would hold the
        // same sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** The loudest 10 ms of a response against the mean power of its last tenth, in dB: how far a decay in it can
    be followed before what is left of the window (its noise, or what stays of the sound) hides it. */
float rangeOf (const float* x, int count, double sampleRate)
{
    // A block is 10 ms but at most a tenth of the response: at 48 kHz that is 480 samples, or 200
    // when count is 2000. A remainder shorter than a block is left out of the search for the
    // loudest.
    const int block = std::clamp ((int) std::lround (sampleRate * 0.01), 1, std::max (1, count / 10));
    double loudest = 0.0;
    for (int start = 0; start + block <= count; start += block)
        loudest = std::max (loudest, energyOf (x + start, block) / block);
    const int tenth = std::max (1, count / 10);
    const double floor = energyOf (x + count - tenth, tenth) / tenth;
    if (!std::isfinite (loudest) || !std::isfinite (floor))
        return 0.0f;
    return (float) (10.0 * std::log10 ((loudest + 1e-30) / (floor + 1e-30)));
}
/** The octave bands the STI estimate reads. */
constexpr double stiCentres[] = {125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};
} // namespace

juce::String stiRating (float sti)
{
    // Tested from the top down, so each test needs only its lower bound: 0.59 gives "Fair". NaN
    // fails every comparison and ends as "Bad".
    if (sti >= 0.75f)
        return "Excellent";
    if (sti >= 0.6f)
        return "Good";
    if (sti >= 0.45f)
        return "Fair";
    if (sti >= 0.3f)
        return "Poor";
    return "Bad";
}

std::vector<float> schroederDecay (const float* ir, int count, double /*sampleRate*/)
{
    if (ir == nullptr || count <= 0)
        return {};

    std::vector<float> decay ((size_t) count, 0.0f);
    const double total = energyOf (ir, count);
    // The flat 0 dB curve returned here never reaches a negative start level, so fitDecayTime
    // finds no fit in it.
    if (!std::isfinite (total) || total < 1e-30)
        return decay;

    double remaining = 0.0;
    // Summing from the end gives the energy still to come at each sample in a single pass, and a
    // curve that never rises with time. The small constant limits it to about -300 dB.
    for (int k = count - 1; k >= 0; --k)
    {
        remaining += (double) ir[k] * (double) ir[k];
        decay[(size_t) k] = (float) (10.0 * std::log10 (remaining / total + 1e-30));
    }
    return decay;
}

DecayFit fitDecayTime (const std::vector<float>& decayDb, double sampleRate, float startDb, float endDb,
                       int maxSamples)
{
    DecayFit fit;
    if (maxSamples < 0 || !isUsableRate (sampleRate))
        return fit;

    const int n = std::min ((int) decayDb.size(), maxSamples);
    if (n < 8)
        return fit;

    int s = -1;
    for (int k = 0; k < n && s < 0; ++k)
        if (decayDb[(size_t) k] <= startDb)
            s = k;
    if (s < 0)
        return fit;

    int e = -1;
    for (int k = s; k < n && e < 0; ++k)
        if (decayDb[(size_t) k] <= endDb)
            e = k;
    // At least five points are needed, since a line through fewer says little about the decay.
    if (e < 0 || e - s <= 3)
        return fit;

    const double m = e - s + 1;
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (int k = s; k <= e; ++k)
    {
        // Time is in milliseconds, so the slope is in dB per millisecond: -0.06 gives -60 / -0.06
        // = 1000 ms.
        const double x = k * 1000.0 / sampleRate;
        const double y = decayDb[(size_t) k];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
    }

    const double den = m * sxx - sx * sx;
    if (!std::isfinite (den) || std::abs (den) < 1e-9)
        return fit;

    const double slope = (m * sxy - sx * sy) / den;
    // A flat or rising line has no decay time, and dividing by a slope near zero would give an
    // enormous one.
    if (!std::isfinite (slope) || slope >= -1e-6)
        return fit;

    const double intercept = (sy - slope * sx) / m;
    double ssRes = 0;
    for (int k = s; k <= e; ++k)
    {
        const double x = k * 1000.0 / sampleRate;
        const double r = decayDb[(size_t) k] - (slope * x + intercept);
        ssRes += r * r;
    }
    const double ssTot = syy - sy * sy / m;

    fit.timeMs = (float) (-60.0 / slope);
    fit.r2 = ssTot > 1e-9 ? (float) juce::jlimit (0.0, 1.0, 1.0 - ssRes / ssTot) : 0.0f;
    fit.valid = true;
    return fit;
}

ClarityMetrics clarityMetrics (const float* ir, int count, double sampleRate, const DecayBeyondEnd& beyond)
{
    ClarityMetrics result;
    if (ir == nullptr || count <= 0 || !isUsableRate (sampleRate))
        return result;

    // At 48 kHz the limits are 2400 and 3840, so samples 0 to 2399 count as early for C50 and D50.
    const auto s50 = std::floor (0.05 * sampleRate);
    const auto s80 = std::floor (0.08 * sampleRate);

    double early50 = 0, late50 = 0, early80 = 0, late80 = 0, total = 0, moment = 0;
    for (int k = 0; k < count; ++k)
    {
        // One sample may go negative after the noise is taken off; it is kept so, because clipping
        // at zero would bias the sums upwards.
        const double e = (double) ir[k] * (double) ir[k] - beyond.noisePower;
        (k < s50 ? early50 : late50) += e;
        (k < s80 ? early80 : late80) += e;
        total += e;
        moment += (k * 1000.0 / sampleRate) * e;
    }

    // The lost part, p(k) = powerAtEnd * exp (-a (k - count)) from the end on, integrated in closed form.
    if (beyond.powerAtEnd > 0.0 && beyond.decayDbPerSample < 0.0)
    {
        // Converts dB per sample to a natural exponent: -0.01 dB per sample gives a = 0.0023.
        const double a = -beyond.decayDbPerSample * std::log (10.0) / 10.0;
        const double end = count;
        // Energy of the lost tail from sample k on, or all of it when k lies before the end. With
        // 1000 measured samples at 48 kHz, the tail's first 1400 samples still count as early for
        // the 50 ms limit.
        auto energyFrom = [&] (double k)
        { return beyond.powerAtEnd / a * std::exp (-a * std::max (0.0, k - end)); };
        const double lost = energyFrom (end);
        early50 += lost - energyFrom (s50), late50 += energyFrom (s50);
        early80 += lost - energyFrom (s80), late80 += energyFrom (s80);
        total += lost;
        // The integral of k * p(k) from the end to infinity, scaled from samples to milliseconds
        // like the moment above.
        moment += 1000.0 / sampleRate * beyond.powerAtEnd * (end / a + 1.0 / (a * a));
    }

    // A silent response has no ratios, and a non-finite one would spread NaN into every figure.
    if (!std::isfinite (total) || !std::isfinite (moment) || total <= 0.0)
        return result;

    result.c50Db = (float) (10.0 * std::log10 ((early50 + 1e-30) / (late50 + 1e-30)));
    result.c80Db = (float) (10.0 * std::log10 ((early80 + 1e-30) / (late80 + 1e-30)));
    result.d50Pct = (float) (early50 * 100.0 / (total + 1e-30));
    result.tsMs = (float) (moment / (total + 1e-30));
    return result;
}

std::vector<OctaveBandDecay> octaveBandDecayTimes (const float* ir, int count, double sampleRate,
                                                   int maxSamples, int from)
{
    std::vector<OctaveBandDecay> bands;
    from = std::clamp (from, 0, std::max (0, count));
    if (ir == nullptr || count - from < 32 || !isUsableRate (sampleRate))
        return bands;

    // One buffer serves all bands; octaveBandFiltered clears and refills it each time.
    std::vector<float> filtered;
    for (double centre : octaveBandCentres (sampleRate))
    {
        octaveBandFiltered (ir, count, sampleRate, centre, filtered);
        bands.push_back (octaveBandDecay (filtered.data(), count, sampleRate, maxSamples, from, centre));
    }
    return bands;
}

std::vector<double> octaveBandCentres (double sampleRate)
{
    std::vector<double> centres;
    if (!isUsableRate (sampleRate))
        return centres;
    // At 16 kHz the limit is 7200 Hz, so 4000 Hz is the last band.
    for (double centre : {63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0})
        if (centre <= 0.45 * sampleRate)
            centres.push_back (centre);
    return centres;
}

OctaveBandDecay octaveBandDecay (const float* filtered, int count, double sampleRate, int maxSamples,
                                 int from, double centreHz)
{
    // Needs 0 <= from < count, which octaveBandDecayTimes ensures before calling. The curve starts
    // at `from`, so maxSamples is counted from there too.
    const int length = count - from;
    const float* decaying = filtered + from;
    const auto decay = schroederDecay (decaying, length, sampleRate);
    const auto t20 = fitDecayTime (decay, sampleRate, -5.0f, -25.0f, maxSamples);
    const auto t30 = fitDecayTime (decay, sampleRate, -5.0f, -35.0f, maxSamples);
    const auto energy = energyOf (decaying, length);
    // The order must follow the fields of OctaveBandDecay; those after rangeDb keep their
    // defaults.
    return {(float) centreHz,
            t20.timeMs,
            t30.timeMs,
            t20.valid,
            t30.valid,
            (float) (10.0 * std::log10 (std::isfinite (energy) ? energy + 1e-30 : 1e-30)),
            rangeOf (decaying, length, sampleRate)};
}

float bandRangeDb (const float* filtered, int count, double sampleRate)
{
    return filtered == nullptr || count <= 0 ? 0.0f : rangeOf (filtered, count, sampleRate);
}

void octaveBandFiltered (const float* ir, int count, double sampleRate, double centreHz,
                         std::vector<float>& filtered)
{
    filtered.assign ((size_t) std::max (0, count), 0.0f);
    if (ir == nullptr || !isUsableRate (sampleRate))
        return;
    // Both sections start from silence, so each band is filtered independently of the one before.
    BandPass first (centreHz, sampleRate), second (centreHz, sampleRate);
    for (int k = 0; k < count; ++k)
        filtered[(size_t) k] = (float) second.process (first.process ((double) ir[k]));
}

double goertzelMagnitude (const std::vector<double>& samples, int count, double freqHz, double sampleRate)
{
    count = std::min (count, (int) samples.size());
    if (count <= 0 || !isUsableRate (sampleRate))
        return 0.0;

    const double w = juce::MathConstants<double>::twoPi * freqHz / sampleRate;
    const double c = std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int k = 0; k < count; ++k)
    {
        // Only two past values are kept, and freqHz need not fall on a transform bin. At 0 Hz the
        // result is the magnitude of the plain sum of the samples.
        const double s0 = samples[(size_t) k] + 2.0 * c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - c * s2;
    const double im = std::sin (w) * s2;
    return std::sqrt (re * re + im * im);
}

StiResult stiApproximation (const float* ir, int count, double sampleRate)
{
    return stiApproximation (ir, count, sampleRate, {std::begin (stiCentres), std::end (stiCentres)});
}

StiResult stiApproximation (const float* ir, int count, double sampleRate,
                            const std::vector<double>& heardCentres)
{
    StiResult result;
    if (ir == nullptr || count < 64 || !isUsableRate (sampleRate))
        return result;

    // The band filters below are zero-phase brick walls, so half of each band's response lies before index 0
    // and wraps to the end of the transform. Padding to twice the length keeps that part out of the count
    // samples that are analysed; a transform of exactly count samples would fold it onto the decay's tail.
    int order = 1;
    // For 48000 samples this stops at order 17, a size of 131072, the first power of two not below
    // 96000.
    while ((1 << order) < 2 * count)
        ++order;
    const int size = 1 << order;
    const double binHz = sampleRate / size;

    FftBuffer spectrum ((size_t) (2 * size), 0.0f);
    std::copy (ir, ir + count, spectrum.begin());
    RealFft (order, spectrum.data(), RealFft::Direction::forward).perform();

    static constexpr double modulationHz[] = {0.63, 0.8, 1.0, 1.25, 1.6, 2.0,  2.5,
                                              3.15, 4.0, 5.0, 6.25, 8.0, 10.0, 12.5};
    const double root2 = std::sqrt (2.0);
    FftBuffer band ((size_t) (2 * size));
    // Bound to the storage of `band`, which must therefore be refilled in place and never resized
    // while this is in use.
    const RealFft inverse (order, band.data(), RealFft::Direction::inverse);
    std::vector<double> envelope ((size_t) count);
    double tiSum = 0.0;
    int counted = 0;

    for (double centre : stiCentres)
    {
        // The band's upper edge must fit below half the rate: at 22050 Hz the 8000 Hz band reaches
        // 11314 Hz and is skipped. Heard centres are compared exactly, so they must be the same
        // nominal values.
        if (centre * root2 > sampleRate / 2 ||
            std::find (heardCentres.begin(), heardCentres.end(), centre) == heardCentres.end())
            continue;

        // Edges are rounded outwards. For 1000 Hz at 48 kHz and size 131072, bins 1930 to 3862 are
        // kept, the last one included.
        const int lo = (int) juce::jlimit (0.0, size / 2.0, std::floor (centre / root2 / binHz));
        const int hi = (int) juce::jlimit (0.0, size / 2.0, std::ceil (centre * root2 / binHz));
        std::fill (band.begin(), band.end(), 0.0f);
        std::copy (spectrum.begin() + 2 * lo, spectrum.begin() + 2 * hi + 2, band.begin() + 2 * lo);
        inverse.perform();

        double energy = 0.0;
        for (int k = 0; k < count; ++k)
        {
            envelope[(size_t) k] = (double) band[(size_t) k] * (double) band[(size_t) k];
            energy += envelope[(size_t) k];
        }
        // A silent band is left out of the average rather than counted as zero.
        if (!std::isfinite (energy) || energy < 1e-20)
            continue;

        double snrSum = 0.0;
        for (double fm : modulationHz)
        {
            // Dividing by the envelope's sum makes an unmodulated loss-free band 1, whatever the
            // transform's scaling. The limits keep the logarithm below finite.
            const double m =
                juce::jlimit (1e-6, 1.0, goertzelMagnitude (envelope, count, fm, sampleRate) / energy);
            snrSum += juce::jlimit (-15.0, 15.0, 10.0 * std::log10 (m / (1.0 - m + 1e-9)));
        }
        // Maps -15 to 15 dB onto 0 to 1: a modulation of 0.5 throughout gives 0 dB and an index of
        // 0.5.
        tiSum += juce::jlimit (0.0, 1.0, (snrSum / std::size (modulationHz) + 15.0) / 30.0);
        ++counted;
    }

    if (counted == 0)
        return result;

    // Each counted band weighs the same.
    result.sti = (float) (tiSum / counted);
    result.rating = stiRating (result.sti);
    return result;
}
