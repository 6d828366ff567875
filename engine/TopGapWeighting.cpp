#include "engine/TopGapWeighting.h"

#include "engine/AcousticsAnalysis.h"

#include <algorithm>
#include <cmath>

namespace AcousticsAnalysis
{
TopGapWeighting::TopGapWeighting (const WeightedOff& weightedOff, const std::vector<float>& ir,
                                  int peakSample, int testedSamples, int noiseFrom, int noiseTo)
    : off (weightedOff), peak (peakSample)
{
    const int n = (int) ir.size();
    if (off.empty() || (int) off.part.size() != n || peak < 0 || peak >= n ||
        !(off.noiseCovariance[0] > 0.0f))
        return;
    noiseFrom = std::max (0, noiseFrom);
    noiseTo = std::min (n, noiseTo);
    if (noiseTo <= noiseFrom)
        return;
    double squares = 0.0;
    for (int k = noiseFrom; k < noiseTo; ++k)
        squares += (double) off.part[(size_t) k] * off.part[(size_t) k];
    noisePower = squares / (noiseTo - noiseFrom);
    sign = ir[(size_t) peak] < 0.0f ? -1.0 : 1.0;
    coverage = coverageAmong (testedSamples);
}

double TopGapWeighting::widened (int k) const noexcept
{
    if (!(noisePower > 0.0) || k == peak || k < 0 || k >= (int) off.part.size())
        return 0.0;
    const double widening = sign * ((double) off.part[(size_t) k] - off.part[(size_t) peak]);
    // One less the noise's correlation between the two samples.
    const double uncorrelated = off.differenceVariance (k - peak) / (2.0 * off.noiseCovariance[0]);
    const double noise = std::sqrt (std::max (0.0, 2.0 * noisePower * uncorrelated));
    return std::max (0.0, widening - coverage * noise);
}

double TopGapWeighting::coverageAmong (int tests)
{
    const auto beyond = [] (double z) { return 0.5 * std::erfc (z / std::sqrt (2.0)); };
    const double each = 1.0 - std::pow (1.0 - beyond (ratioCoverage), 1.0 / std::max (1, tests));
    // The chance beyond z falls as z grows: halve the interval that holds the factor.
    double low = 0.0, high = 40.0;
    for (int i = 0; i < 60; ++i)
    {
        const double middle = 0.5 * (low + high);
        (beyond (middle) > each ? low : high) = middle;
    }
    return 0.5 * (low + high);
}
} // namespace AcousticsAnalysis
