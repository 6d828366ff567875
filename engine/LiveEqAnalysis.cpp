#include "engine/LiveEqAnalysis.h"

#include "engine/BandLevels.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
struct BandBins
{
    int lo, hi;
};

BandBins binsAround (float centreHz, double binHz, int n, int minHalfWidth)
{
    auto c = (int) (centreHz / binHz);
    c = juce::jlimit (1, n - 1, c);
    auto h = std::max (minHalfWidth, (int) (0.08 * c));
    return {std::max (c - h, 0), std::min (c + h, n - 1)};
}

double meanOver (const std::vector<float>& v, BandBins bins)
{
    double sum = 0.0;
    for (int k = bins.lo; k <= bins.hi; ++k)
        sum += v[(size_t) k];
    return sum / (double) (bins.hi - bins.lo + 1);
}

int referenceBand()
{
    static const int ref = []
    {
        const auto& centres = isoThirdOctaveFrequencies();
        int best = 0;
        for (int i = 1; i < (int) centres.size(); ++i)
            if (std::abs (std::log2 (centres[(size_t) i] / 1000.0f)) <
                std::abs (std::log2 (centres[(size_t) best] / 1000.0f)))
                best = i;
        return best;
    }();
    return ref;
}
} // namespace

const std::vector<float>& liveEqDisplayGrid()
{
    static const std::vector<float> grid = makeFrequencyList (100);
    return grid;
}

std::vector<float> resampleToLogGrid (const std::vector<float>& v, double sampleRate)
{
    const auto& g = liveEqDisplayGrid();
    const auto points = (int) g.size();
    std::vector<float> out ((size_t) points, -200.0f);
    if (v.empty() || !(sampleRate > 0.0))
        return out;

    const auto n = (int) v.size();
    const auto binHz = sampleRate * 0.5 / std::max (n - 1, 1);
    auto lnAt = [&] (int i) { return std::log ((double) g[(size_t) i]); };
    for (int i = 0; i < points; ++i)
    {
        auto lower = i == 0 ? lnAt (0) - (lnAt (1) - lnAt (0)) : 0.5 * (lnAt (i - 1) + lnAt (i));
        auto upper = i == points - 1 ? lnAt (i) + (lnAt (i) - lnAt (i - 1)) : 0.5 * (lnAt (i) + lnAt (i + 1));
        auto lo = juce::jlimit (0, n - 1, (int) (std::exp (lower) / binHz));
        auto hi = juce::jlimit (0, n - 1, (int) (std::exp (upper) / binHz));
        if (hi < lo)
            std::swap (lo, hi);
        double power = 0.0;
        for (int j = lo; j <= hi; ++j)
            power += std::pow (10.0, v[(size_t) j] / 10.0);
        out[(size_t) i] = (float) (10.0 * std::log10 (power / (hi - lo + 1) + 1.0e-20));
    }
    return out;
}

EqBandGains bandDeviations (const std::vector<float>& dB, double binHz,
                            const std::function<float (float)>& target)
{
    EqBandGains out{};
    const auto n = (int) dB.size();
    if (n < 4 || !(binHz > 0.0))
        return out;

    const auto& centres = isoThirdOctaveFrequencies();
    EqBandGains level{};
    for (size_t i = 0; i < out.size(); ++i)
        level[i] = (float) meanOver (dB, binsAround (centres[i], binHz, n, 1));

    const auto ref = (size_t) referenceBand();
    const auto targetRef = target (centres[ref]);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (level[i] - level[ref]) - (target (centres[i]) - targetRef);
    return out;
}

EqBandGains bandCoherence (const std::vector<float>& coherence, double binHz)
{
    EqBandGains out{};
    const auto n = (int) coherence.size();
    if (n < 2 || !(binHz > 0.0))
        return out;
    const auto& centres = isoThirdOctaveFrequencies();
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float) meanOver (coherence, binsAround (centres[i], binHz, n, 1));
    return out;
}

bool autoEqStep (EqBandGains& gains, const EqBandGains& deviations, const EqBandGains* coherence)
{
    bool changed = false;
    for (size_t i = 0; i < gains.size(); ++i)
    {
        auto dev = deviations[i];
        if (!(std::abs (dev) >= 0.8f))
            continue;
        auto weight =
            coherence != nullptr ? juce::jlimit (0.0f, 1.0f, ((*coherence)[i] - 0.3f) / 0.4f) : 1.0f;
        if (!(weight > 0.0f))
            continue;
        auto step = juce::jlimit (-1.5f, 1.5f, -0.7f * dev);
        auto newGain = juce::jlimit (-12.0f, 12.0f, gains[i] + weight * step);
        if (newGain != gains[i])
            gains[i] = newGain, changed = true;
    }
    return changed;
}
