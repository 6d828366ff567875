#pragma once

#include <cstddef>
#include <vector>

/** What a transfer-function analyser's weighting of badly heard bins leaves out of its impulse response: the
    bins' measured response times one less their weight, on the response's own samples and scale (fades and
    all), and the covariance of the noise that part holds between two of its samples `lag` apart (lags 0 ...
    part.size() - 1), from each bin's noise as the frames' coherence measures it. Empty where the response is
    not weighted. The response with it added back is the unweighted one: its difference at a sample from the
    weighted one is the weighting's effect there, as measured, with that noise. */
struct WeightedOff
{
    std::vector<float> part, noiseCovariance;

    bool empty() const noexcept { return part.empty() || part.size() != noiseCovariance.size(); }

    /** The variance of the noise in the difference of two samples `lag` apart: 2 (R(0) - R(lag)). */
    double differenceVariance (int lag) const noexcept
    {
        const auto at = [this] (int k) { return (double) noiseCovariance[(std::size_t) k]; };
        const int n = (int) noiseCovariance.size();
        const int l = lag < 0 ? -lag : lag;
        return l < n ? 2.0 * (at (0) - at (l)) : 2.0 * at (0);
    }
};
