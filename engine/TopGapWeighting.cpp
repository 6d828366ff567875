/*
 * Measures how the part of a response that a weighting left out changes the gap between the
 * largest sample and the others tested, less the reach of its noise. The constructor does the
 * costly work once: the left-out part, its noise power and covariance, and the coverage factor.
 * widened() only reads these, and an empty part tells it that nothing counts.
 */
#include "engine/TopGapWeighting.h"

#include "engine/AcousticsAnalysis.h"

#include <algorithm>
#include <cmath>

namespace AcousticsAnalysis
{
TopGapWeighting::TopGapWeighting (const WeightedOff& weightedOff, const std::vector<float>& ir,
                                  int peakSample, int firstTested, int lastTested, int noiseFrom, int noiseTo)
    : peak (peakSample), first (firstTested)
{
    const int n = (int) ir.size();
    noiseFrom = std::max (0, noiseFrom);
    noiseTo = std::min (n, noiseTo);
    if (weightedOff.empty() || peak < first || peak > lastTested || first < 0 || lastTested >= n ||
        lastTested == first || noiseTo <= noiseFrom)
        return;
    // One inverse transform gives the part over the top and where the response holds only noise.
    const int from = std::min (first, noiseFrom), to = std::max (lastTested + 1, noiseTo);
    const auto whole = weightedOff.part (from, to - 1);
    double squares = 0.0;
    for (int k = noiseFrom; k < noiseTo; ++k)
        squares += whole[(size_t) (k - from)] * whole[(size_t) (k - from)];
    noisePower = squares / (noiseTo - noiseFrom);
    // Lags reach the farther end of the tested range: first 10, peak 14 and last 20 need 7
    // entries, lags 0 to 6.
    covariance = weightedOff.noiseCovariance (std::max (peak - first, lastTested - peak) + 1);
    // Written as negations so that NaN also returns; widened() divides by covariance[0].
    if (!(noisePower > 0.0) || !(covariance[0] > 0.0))
        return;
    part.assign (whole.begin() + (first - from), whole.begin() + (lastTested + 1 - from));
    sign = ir[(size_t) peak] < 0.0f ? -1.0 : 1.0;
    // The peak is not tested against itself, hence one test fewer than samples.
    coverage = coverageAmong (lastTested - first);
}

double TopGapWeighting::widened (int k) const noexcept
{
    const int i = k - first, lag = std::abs (k - peak);
    if (part.empty() || k == peak || i < 0 || i >= (int) part.size())
        return 0.0;
    const double widening = sign * (part[(size_t) i] - part[(size_t) (peak - first)]);
    // One less the noise's correlation between the two samples.
    const double uncorrelated = 1.0 - covariance[(size_t) lag] / covariance[0];
    const double noise = std::sqrt (std::max (0.0, 2.0 * noisePower * uncorrelated));
    return std::max (0.0, widening - coverage * noise);
}

double TopGapWeighting::coverageAmong (int tests)
{
    const auto beyond = [] (double z) { return 0.5 * std::erfc (z / std::sqrt (2.0)); };
    // With one test the root is 1, so the factor comes out as ratioCoverage.
    const double each = 1.0 - std::pow (1.0 - beyond (ratioCoverage), 1.0 / std::max (1, tests));
    // The chance beyond z falls as z grows: halve the interval that holds the factor.
    double low = 0.0, high = 40.0;
    // Sixty halvings narrow 40 to about 3.5e-17.
    for (int i = 0; i < 60; ++i)
    {
        const double middle = 0.5 * (low + high);
        (beyond (middle) > each ? low : high) = middle;
    }
    return 0.5 * (low + high);
}
} // namespace AcousticsAnalysis
