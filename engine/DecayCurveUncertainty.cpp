#include "engine/DecayCurveUncertainty.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace AcousticsAnalysis
{
DecayCurveUncertainty::DecayCurveUncertainty (const float* tail, const std::vector<double>& remaining,
                                              const MeasuredNoise& measured, bool noiseLeftIn)
    : samples (tail), left (remaining), noise (measured), count ((int) remaining.size() - 1),
      past (measured.energySpan (count)), biased (noiseLeftIn && !measured.subtracted)
{
}

double DecayCurveUncertainty::levelDb (int k) const
{
    k = juce::jlimit (0, count, k);
    const double after = left[(size_t) k], all = left[0];
    if (after <= 0.0 || all <= 0.0)
        return 1.0e9;
    // The level's change for a change of one sample's energy, after k (and past the end) and before it.
    const double late = 1.0 / after - 1.0 / all, early = -1.0 / all;
    double v = noise.weightedEnergyVariance (samples, past, [&] (int i) { return i < k ? early : late; });
    const double viaPower = perPower (k) - perPower (0);
    v += noise.subtracted ? std::pow (viaPower * noise.powerUncertainty, 2.0)
                          : (biased ? std::pow (viaPower * noise.power, 2.0) : 0.0);
    // The energy carried on past the end lies after k, and so does the decay the noise may hold where it
    // lies after it.
    v += std::pow (late * noise.carriedOnUncertainty, 2.0) +
         std::pow ((noise.decayLeftAt >= k ? late : early) * noise.decayLeft, 2.0);
    return dB * std::sqrt (v);
}

double DecayCurveUncertainty::slopeShare (const float* tail, const std::vector<float>& curve, int from,
                                          int to) const
{
    from = juce::jlimit (0, count - 1, from);
    to = juce::jlimit (from, count - 1, to);
    const double mean = (from + to) / 2.0;
    double xx = 0.0, slope = 0.0;
    for (int k = from; k <= to; ++k)
        xx += (k - mean) * (k - mean);
    if (xx <= 0.0)
        return 1.0e9;
    // Each sample's energy moves the level of every sample of the range up to it by dB / left there;
    // the line's slope by the sum of the regression weights (k - mean) / xx over those.
    double reach = 0.0, viaPower = 0.0;
    std::vector<double> reachWithin ((size_t) (to - from + 1));
    for (int k = from; k <= to; ++k)
    {
        if (left[(size_t) k] <= 0.0)
            return 1.0e9;
        const double weight = (k - mean) / xx;
        reach += weight / left[(size_t) k];
        viaPower += weight * perPower (k);
        slope += weight * (double) curve[(size_t) k];
        reachWithin[(size_t) (k - from)] = reach;
    }
    // The samples past the range, and those measured past the end, lie past the whole range.
    const auto reachOf = [&] (int k)
    { return k < from ? 0.0 : (k <= to ? reachWithin[(size_t) (k - from)] : reach); };
    const double reachOfDecayLeft = reachOf (noise.decayLeftAt);
    double v = noise.weightedEnergyVariance (tail, past, reachOf) +
               (noise.subtracted ? std::pow (viaPower * noise.powerUncertainty, 2.0)
                                 : (biased ? std::pow (viaPower * noise.power, 2.0) : 0.0));
    v += std::pow (reachOfDecayLeft * noise.decayLeft, 2.0) +
         std::pow (reach * noise.carriedOnUncertainty, 2.0);
    return slope < 0.0 ? dB * std::sqrt (v) / -slope : 1.0e9;
}

double DecayCurveUncertainty::perPower (int k) const
{
    const double after = left[(size_t) k];
    if (after <= 0.0)
        return 0.0;
    return (noise.subtracted ? noise.pastEndPerPower (count) - (count - k) : (double) (count - k)) / after;
}
} // namespace AcousticsAnalysis
