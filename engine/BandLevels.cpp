/*
 * Measures band levels on dB spectra whose linear bins run from 0 Hz to half the sample rate. A
 * bin count and rate first become a bin width in Hz; bandLevelDb turns that into a bin range and
 * averages its power. The score and the level alignment both build on that average and compare
 * curves by differences in dB. No call changes anything a later one depends on.
 */
#include "engine/BandLevels.h"

#include <algorithm>
#include <cmath>

namespace
{
// n bins span n - 1 intervals, as the first lies at 0 Hz and the last at half the rate: 1025 bins
// at 48000 Hz are 23.4375 Hz apart. The divisor never drops below 1.
double binWidthFor (size_t numBins, double sampleRate)
{
    return sampleRate * 0.5 / (double) std::max<size_t> (numBins > 0 ? numBins - 1 : 0, 1);
}
} // namespace

const std::vector<float>& isoThirdOctaveFrequencies()
{
    static const std::vector<float> frequencies{
        20.0f,   25.0f,   31.5f,   40.0f,   50.0f,   63.0f,    80.0f,    100.0f,   125.0f,  160.0f,  200.0f,
        250.0f,  315.0f,  400.0f,  500.0f,  630.0f,  800.0f,   1000.0f,  1250.0f,  1600.0f, 2000.0f, 2500.0f,
        3150.0f, 4000.0f, 5000.0f, 6300.0f, 8000.0f, 10000.0f, 12500.0f, 16000.0f, 20000.0f};
    return frequencies;
}

std::vector<float> makeFrequencyList (int count)
{
    if (count == 31)
        return isoThirdOctaveFrequencies();
    if (count <= 0)
        return {};
    // The formula below would divide by count - 1 = 0 for a single point.
    if (count == 1)
        return {20.0f};

    std::vector<float> list ((size_t) count);
    for (int i = 0; i < count; ++i)
        list[(size_t) i] = std::pow (1000.0f, (float) i / (float) (count - 1)) * 20.0f;
    return list;
}

float interpolateLinear (const std::vector<float>& xs, const std::vector<float>& ys, float x)
{
    if (xs.empty() || xs.size() != ys.size())
        return 0.0f;
    if (x <= xs.front())
        return ys.front();
    if (x >= xs.back())
        return ys.back();

    const auto k = (size_t) (std::lower_bound (xs.begin(), xs.end(), x) - xs.begin());
    const float x0 = xs[k - 1], x1 = xs[k];
    const float t = x1 > x0 ? (x - x0) / (x1 - x0) : 0.0f;
    return ys[k - 1] + (ys[k] - ys[k - 1]) * t;
}

float bandLevelDb (const std::vector<float>& spectrumDb, double binHz, float centreHz, float widthOct)
{
    if (spectrumDb.empty())
        return 0.0f;

    const auto last = (long long) spectrumDb.size() - 1;
    // The edges lie half the width either side of the centre: a third of an octave around 1000 Hz
    // runs from about 891 to 1122 Hz.
    const float loHz = std::pow (2.0f, -widthOct / 2.0f) * centreHz;
    const float hiHz = std::pow (2.0f, widthOct / 2.0f) * centreHz;
    auto toBin = [binHz, last] (float hz)
    {
        const double position = binHz > 0.0 ? (double) hz / binHz : 0.0;
        if (!(position > 0.0)) // also catches NaN
            return 0LL;
        // The cap comes before the cast, because converting a double too large for long long is
        // undefined. The fraction is dropped: 1122 Hz at 23.4375 Hz per bin is bin 47.
        return std::min ((long long) std::min (position, 1.0e15), last);
    };

    auto lo = toBin (loHz), hi = toBin (hiHz);
    if (hi < lo)
        std::swap (lo, hi);

    // Power is averaged, not dB: bins of 0 and -10 dB give (1 + 0.1) / 2 = 0.55, about -2.6 dB.
    // Both end bins count, so the divisor is at least 1.
    double sum = 0.0;
    for (auto k = lo; k <= hi; ++k)
        sum += std::pow (10.0, (double) spectrumDb[(size_t) k] / 10.0);
    return (float) (10.0 * std::log10 (sum / (double) (hi - lo + 1) + 1e-20));
}

float harmanScore (const std::vector<float>& spectrumDb, double sampleRate,
                   const std::function<float (float)>& target)
{
    if (spectrumDb.empty() || !target)
        return 0.0f;

    const auto n = (long long) spectrumDb.size();
    const double binHz = binWidthFor (spectrumDb.size(), sampleRate);
    const float ref = bandLevelDb (spectrumDb, binHz, 1000.0f, 1.0f / 3.0f);
    const float targetRef = target (1000.0f);

    double sumSquares = 0.0;
    // Even steps in log-frequency give each octave the same weight; i = 30 lands on 1000 Hz.
    for (int i = 0; i <= 60; ++i)
    {
        const float f = std::pow (100.0f, (float) i / 60.0f) * 100.0f;
        const float p = binHz > 0.0 ? f / (float) binHz : 0.0f;
        const auto k = std::clamp ((long long) p, 0LL, n - 1);
        // At the last bin k2 equals k, so the difference is zero and the last level is held
        // however far p runs past it.
        const auto k2 = std::min (k + 1, n - 1);
        const float m =
            spectrumDb[(size_t) k] + (spectrumDb[(size_t) k2] - spectrumDb[(size_t) k]) * (p - (float) k);
        const float d = (m - ref) - (target (f) - targetRef);
        sumSquares += (double) d * (double) d;
    }

    const double rms = std::sqrt (sumSquares / 61.0);
    // An RMS deviation of 3 dB scores 75; from about 12 dB on the score is 0.
    return (float) std::clamp (100.0 - 8.333333 * rms, 0.0, 100.0);
}

void alignSpectrumLevel (std::vector<float>& spectrumDb, double sampleRate,
                         const std::vector<float>& referenceDb, double referenceSampleRate)
{
    if (spectrumDb.size() < 8 || referenceDb.size() < 8 || sampleRate <= 0.0 || referenceSampleRate <= 0.0)
        return;

    const double binHz = binWidthFor (spectrumDb.size(), sampleRate);
    const double refBinHz = binWidthFor (referenceDb.size(), referenceSampleRate);
    double spectrumSum = 0.0, referenceSum = 0.0;
    for (int i = 0; i <= 24; ++i)
    {
        const float f = std::pow (25.0f, (float) i / 24.0f) * 200.0f;
        // Each spectrum is read with its own bin width, so the two may differ in bin count and
        // rate.
        spectrumSum += bandLevelDb (spectrumDb, binHz, f, 1.0f / 3.0f);
        referenceSum += bandLevelDb (referenceDb, refBinHz, f, 1.0f / 3.0f);
    }

    // One offset for all bins keeps the spectrum's shape: a reference 3 dB higher on average adds
    // 3 dB everywhere.
    const auto offset = (float) ((referenceSum - spectrumSum) / 25.0);
    for (auto& v : spectrumDb)
        v += offset;
}
