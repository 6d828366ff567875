#include "engine/LiveEqAnalysis.h"

#include "engine/BandLevels.h"
#include "engine/GraphicEqBand.h"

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

namespace
{
/** What a step of the gains does to each band's deviation: the change the EQ's own sections make at the
    band's centre, less the change at the reference band's. */
EqBandGains predictedChange (const EqBandGains& gains, const EqBandGains& steps, double sampleRate)
{
    const auto& centres = isoThirdOctaveFrequencies();
    EqBandGains change{};
    for (size_t j = 0; j < steps.size(); ++j)
        if (steps[j] != 0.0f)
            for (size_t i = 0; i < change.size(); ++i)
                change[i] += (float) (GraphicEqBand::responseDb ((int) j, gains[j] + steps[j], centres[i],
                                                                 sampleRate) -
                                      GraphicEqBand::responseDb ((int) j, gains[j], centres[i], sampleRate));
    const auto atReference = change[(size_t) referenceBand()];
    for (auto& c : change)
        c -= atReference;
    return change;
}

/** Each band's own step: -0.7 x its deviation from 0.8 dB on, at most 1.5 dB, times its coherence weight,
    within -12 ... +12 dB. */
EqBandGains ownSteps (const EqBandGains& gains, const EqBandGains& deviations, const EqBandGains* coherence)
{
    EqBandGains steps{};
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
        steps[i] = juce::jlimit (-12.0f, 12.0f, gains[i] + weight * step) - gains[i];
    }
    return steps;
}
} // namespace

bool autoEqStep (EqBandGains& gains, const EqBandGains& deviations, const EqBandGains* coherence,
                 double sampleRate)
{
    auto steps = ownSteps (gains, deviations, coherence);

    // Each band is about an octave wide and a third of an octave from the next: a deviation spread over
    // several bands is corrected by each of them, and together they move every band's level several times
    // as far as its own step, past the target by more than it was off, back and forth for ever. A band that
    // the whole step would move further than its own step gets a step cut to give it just its own step.
    const auto change = predictedChange (gains, steps, sampleRate);
    bool changed = false;
    for (size_t i = 0; i < gains.size(); ++i)
    {
        if (steps[i] == 0.0f)
            continue;
        if (change[i] * steps[i] > 0.0f && std::abs (change[i]) > std::abs (steps[i]))
            steps[i] *= steps[i] / change[i];
        const auto newGain = juce::jlimit (-12.0f, 12.0f, gains[i] + steps[i]);
        if (newGain != gains[i])
            gains[i] = newGain, changed = true;
    }
    return changed;
}
