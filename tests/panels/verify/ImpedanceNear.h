#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tzo::test
{
/** Means of a shown |Z| curve and of a model's |Z| over the shown bins within 1 % of a frequency (or, where
    fewer lie there, the atLeast bins nearest to it): single bins carry the scene's noise. bins is 0 when no
    bin lies there; scatter is the standard deviation of the bins' differences from the model. */
struct ImpedanceNear
{
    double measured = 0.0, modelled = 0.0, scatter = 0.0;
    int bins = 0;

    /** The standard error of the measured mean. */
    double standardError() const { return bins > 0 ? scatter / std::sqrt ((double) bins) : 0.0; }
};

template <typename Freqs, typename Magnitudes, typename Model>
ImpedanceNear impedanceNear (const Freqs& freqs, const Magnitudes& z, double f, Model&& modelOhms,
                             int atLeast = 1)
{
    ImpedanceNear near;
    auto first = std::lower_bound (freqs.begin(), freqs.end(), (float) (f * 0.99));
    auto last = std::upper_bound (freqs.begin(), freqs.end(), (float) (f * 1.01));
    while (last - first < atLeast && (first != freqs.begin() || last != freqs.end()))
    {
        if (first != freqs.begin())
            --first;
        if (last != freqs.end() && last - first < atLeast)
            ++last;
    }
    double squares = 0.0;
    for (auto it = first; it != last; ++it, ++near.bins)
    {
        const double measured = z[(size_t) (it - freqs.begin())], modelled = modelOhms (*it);
        near.measured += measured;
        near.modelled += modelled;
        squares += (measured - modelled) * (measured - modelled);
    }
    if (near.bins > 0)
    {
        near.measured /= near.bins;
        near.modelled /= near.bins;
        const double meanDifference = near.measured - near.modelled;
        if (near.bins > 1)
            near.scatter = std::sqrt (std::max (0.0, squares - near.bins * meanDifference * meanDifference) /
                                      (near.bins - 1));
    }
    return near;
}
} // namespace tzo::test
