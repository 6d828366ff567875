#include <gtest/gtest.h>

#include "engine/DecayCurveUncertainty.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace
{
using AcousticsAnalysis::DecayCurveUncertainty;
using AcousticsAnalysis::MeasuredNoise;

/** A tail falling 60 dB over 4000 samples, of random signs, and the energy left from each sample on. */
struct FallingTail
{
    std::vector<float> tail;
    std::vector<double> remaining;

    FallingTail()
    {
        juce::Random random (5);
        for (int k = 0; k < 6000; ++k)
            tail.push_back ((float) ((random.nextBool() ? 1.0 : -1.0) * std::pow (10.0, -3.0 * k / 4000.0)));
        remaining.assign (tail.size() + 1, 0.0);
        for (size_t k = tail.size(); k-- > 0;)
            remaining[k] = remaining[k + 1] + (double) tail[k] * tail[k];
    }

    /** The decay curve in dB with `energy` more at sample `at` (past the end: on every sample). */
    std::vector<double> curveWith (double energy, int at) const
    {
        std::vector<double> curve;
        const double all = remaining[0] + (at >= 0 ? energy : 0.0);
        for (int k = 0; k < (int) tail.size(); ++k)
            curve.push_back (10.0 * std::log10 ((remaining[(size_t) k] + (k <= at ? energy : 0.0)) / all));
        return curve;
    }
};

/** The slope of the line fitted through samples from ... to (both in) of a curve. */
double slopeOf (const std::vector<double>& curve, int from, int to)
{
    const double mean = (from + to) / 2.0;
    double xx = 0.0, xy = 0.0;
    for (int k = from; k <= to; ++k)
    {
        xx += (k - mean) * (k - mean);
        xy += (k - mean) * curve[(size_t) k];
    }
    return xy / xx;
}
} // namespace

// The decay the noise may still hold tilts the fit's line as that much energy at its sample does: the slope's
// uncertainty grows, in quadrature, by how far the line actually turns with that energy added; energy before
// the range only scales the whole curve and turns it not at all. The level at the range's end moves as that
// energy moves it there, before or after it.
TEST (DecayCurveUncertainty, TheDecayTheNoiseMayHoldTiltsTheLineAsThatEnergyThere)
{
    const FallingTail t;
    const auto exact = t.curveWith (0.0, -1);
    const std::vector<float> curve (exact.begin(), exact.end());
    const int from = 300, to = 1700; // -5 ... -25 dB and a little more
    MeasuredNoise noise;
    noise.power = 1.0e-9;
    noise.subtracted = true;
    noise.powerUncertainty = 1.0e-10;
    const double without = DecayCurveUncertainty (t.tail.data(), t.remaining, noise, true)
                               .slopeShare (t.tail.data(), curve, from, to);
    ASSERT_GT (without, 0.0);
    ASSERT_LT (without, 0.01);
    const double levelWithout = DecayCurveUncertainty (t.tail.data(), t.remaining, noise, true).levelDb (to);

    struct Case
    {
        const char* where;
        int at;
    };
    for (const auto& c : {Case{"past the curve's end", 7000}, Case{"on the curve's last sample", 5999},
                          Case{"inside the range", 1000}, Case{"before the range", 100}})
    {
        SCOPED_TRACE (c.where);
        noise.decayLeft = 1.0e-3 * t.remaining[(size_t) to];
        noise.decayLeftAt = c.at;
        const DecayCurveUncertainty uncertainty (t.tail.data(), t.remaining, noise, true);
        const double with = uncertainty.slopeShare (t.tail.data(), curve, from, to);
        const double levelMoved =
            std::abs (t.curveWith (noise.decayLeft, c.at)[(size_t) to] - exact[(size_t) to]);
        const double levelAdded = std::sqrt (
            std::max (0.0, std::pow (uncertainty.levelDb (to), 2.0) - levelWithout * levelWithout));
        EXPECT_NEAR (levelAdded, levelMoved, 0.02 * levelMoved);
        const double slope = slopeOf (exact, from, to);
        const double turned =
            std::abs (slopeOf (t.curveWith (noise.decayLeft, c.at), from, to) - slope) / -slope;
        const double added = std::sqrt (std::max (0.0, with * with - without * without));
        if (c.at < from)
            EXPECT_NEAR (added, 0.0, 1.0e-3 * without);
        else
        {
            EXPECT_GT (turned, 0.1 * without);
            EXPECT_NEAR (added, turned, 0.02 * turned);
        }
    }
}
