#pragma once

#include <algorithm>

namespace tzo::test
{
/** Means of a shown |Z| curve and of a model's |Z| over the shown bins within 1 % of a frequency: single bins
    carry the scene's noise. bins is 0 when no bin lies there. */
struct ImpedanceNear
{
    double measured = 0.0, modelled = 0.0;
    int bins = 0;
};

template <typename Freqs, typename Magnitudes, typename Model>
ImpedanceNear impedanceNear (const Freqs& freqs, const Magnitudes& z, double f, Model&& modelOhms)
{
    ImpedanceNear near;
    const auto first = std::lower_bound (freqs.begin(), freqs.end(), (float) (f * 0.99));
    const auto last = std::upper_bound (freqs.begin(), freqs.end(), (float) (f * 1.01));
    for (auto it = first; it != last; ++it, ++near.bins)
    {
        near.measured += z[(size_t) (it - freqs.begin())];
        near.modelled += modelOhms (*it);
    }
    if (near.bins > 0)
    {
        near.measured /= near.bins;
        near.modelled /= near.bins;
    }
    return near;
}
} // namespace tzo::test
