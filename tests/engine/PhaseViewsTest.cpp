/*
 * Checks the split of a measured phase into the minimum phase that belongs to its magnitude and
 * the excess left over, with the excess also given as a group delay per bin and as one delay. The
 * curves fed in come from formulas whose minimum phase and delay are known, so the expected values
 * don't rest on the code under test. Phases are compared around the circle, since both sides are
 * wrapped. The last tests cover bands without bins, notches without a finite level, and input that
 * must be refused.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "engine/PhaseViews.h"

#include <cmath>
#include <complex>
#include <limits>

namespace
{
constexpr double sr = 48000.0;
// Both 0 Hz and half the rate have a bin, so 4097 bins make 4096 steps of 24000 / 4096 = 5.86 Hz;
// hence the divisions by bins - 1.
constexpr int bins = 4097;

double binHz()
{
    return sr * 0.5 / (bins - 1);
}

/** Magnitude (dB) and phase (degrees, wrapped) of H(z) = (1 - zero z^-1) / (1 - pole z^-1) z^-delay. */
void firstOrderSystem (double zero, double pole, double delaySamples, std::vector<float>& magDb,
                       std::vector<float>& phaseDeg)
{
    magDb.resize (bins);
    phaseDeg.resize (bins);
    for (int k = 0; k < bins; ++k)
    {
        const double w = juce::MathConstants<double>::pi * k / (bins - 1);
        const auto z1 = std::polar (1.0, -w);
        // The delay is a pure phase slope, so a fraction of a sample, such as 480.5, is exact
        // without interpolation.
        const auto h = (1.0 - zero * z1) / (1.0 - pole * z1) * std::polar (1.0, -w * delaySamples);
        magDb[(size_t) k] = (float) (20.0 * std::log10 (std::abs (h)));
        phaseDeg[(size_t) k] = wrapPhase ((float) (std::arg (h) * 180.0 / juce::MathConstants<double>::pi));
    }
}

// Distance around the circle: 179.9 and -179.9 differ by 359.8, which wraps to -0.2, so they are
// 0.2 degrees apart. A plain difference would fail at each wrap.
float phaseDistance (float a, float b)
{
    return std::abs (wrapPhase (a - b));
}
} // namespace

TEST (PhaseViews, WrapPhaseLandsInHalfOpenRange)
{
    struct Case
    {
        float in, out;
    };
    for (auto c : {Case{0, 0}, Case{180, -180}, Case{-180, -180}, Case{190, -170}, Case{-190, 170},
                   Case{540, -180}, Case{725, 5}, Case{-1e-6f, -1e-6f}})
        EXPECT_NEAR (wrapPhase (c.in), c.out, 1e-4f) << c.in;

    // Inputs where float rounding can land on the excluded upper end: floats near 360 are about
    // 3e-5 apart, so adding 360 to -1e-7 gives exactly 360.
    for (float x : {-1e-7f, -1e-9f, 359.99999f, -540.0f, 1e6f})
    {
        const float w = wrapPhase (x);
        EXPECT_TRUE (w >= -180.0f && w < 180.0f) << x << " -> " << w;
    }
}

TEST (PhaseViews, MinimumPhaseOfAKnownMinimumPhaseSystem)
{
    // Zero and pole inside the unit circle: the measured phase is the minimum phase itself.
    std::vector<float> magDb, phaseDeg;
    firstOrderSystem (0.5, 0.9, 0.0, magDb, phaseDeg);
    const auto views = computePhaseViews (magDb, phaseDeg, sr);
    ASSERT_TRUE (views.valid);
    ASSERT_EQ (views.minimumPhaseDeg.size(), (size_t) bins);
    for (int k = 0; k < bins; k += 37)
    {
        EXPECT_LT (phaseDistance (views.minimumPhaseDeg[(size_t) k], phaseDeg[(size_t) k]), 0.1f) << k;
        EXPECT_LT (phaseDistance (views.excessPhaseDeg[(size_t) k], 0.0f), 0.1f) << k;
    }
    EXPECT_NEAR (views.excessDelayMs, 0.0f, 1e-3f);
}

TEST (PhaseViews, ExcessPhaseCarriesDelayAndMaximumPhaseZero)
{
    // A zero outside the unit circle, (1 - 2 z^-1) = -2 z^-1 (1 - 0.5 z): its minimum-phase twin is
    // 2 (1 - 0.5 z^-1), so the excess is an all-pass plus the pure delay.
    struct Case
    {
        double zero, delaySamples;
    };
    for (auto c : {Case{0.5, 96.0}, Case{0.5, 480.5}, Case{2.0, 48.0}})
    {
        std::vector<float> magDb, phaseDeg, minMag, minPhase;
        firstOrderSystem (c.zero, 0.9, c.delaySamples, magDb, phaseDeg);
        // A zero at 2 is mirrored to 1 / 2. The factor 2 between the twins is left out, as a
        // constant gain changes no phase.
        firstOrderSystem (c.zero > 1 ? 1 / c.zero : c.zero, 0.9, 0.0, minMag, minPhase);

        const auto views = computePhaseViews (magDb, phaseDeg, sr);
        ASSERT_TRUE (views.valid);
        for (int k = 0; k < bins; k += 41)
            EXPECT_LT (phaseDistance (views.minimumPhaseDeg[(size_t) k], minPhase[(size_t) k]), 0.1f) << k;

        // The all-pass (pole r = 1 / zero) adds (1 - r^2) / (1 - 2 r cos w + r^2) samples; its delay falls
        // with frequency, so the median of the bins from 200 Hz to 5 kHz is its value at their middle, 2.6
        // kHz.
        double allPassSamples = 0.0;
        if (c.zero > 1)
        {
            // For the zero at 2, r = 0.5 and w = 0.339, so the all-pass adds 0.75 / (1.25 - 0.943)
            // = 2.44 samples, and the expected delay is 50.44 samples or 1.051 ms. The tolerance
            // below is about a tenth of a sample.
            const double r = 1.0 / c.zero, w = juce::MathConstants<double>::twoPi * 2600.0 / sr;
            allPassSamples = (1 - r * r) / (1 - 2 * r * std::cos (w) + r * r);
        }
        EXPECT_NEAR (views.excessDelayMs, (c.delaySamples + allPassSamples) / sr * 1000.0, 0.002) << c.zero;
    }
}

TEST (PhaseViews, FlatMagnitudeAndPureDelay)
{
    const float tauMs = 2.5f;
    std::vector<float> flat (bins, -12.0f), phase (bins);
    // A flat magnitude has zero minimum phase at any level, so the whole phase is excess. At 2.5
    // ms it turns by 5.3 degrees per bin, far less than half a turn, so unwrapping is unambiguous.
    for (int k = 0; k < bins; ++k)
        phase[(size_t) k] = wrapPhase ((float) (-360.0 * k * binHz() * tauMs / 1000.0));

    const auto views = computePhaseViews (flat, phase, sr);
    ASSERT_TRUE (views.valid);
    for (int k = 0; k < bins; ++k)
    {
        ASSERT_NEAR (views.minimumPhaseDeg[(size_t) k], 0.0f, 1e-3f) << k;
        ASSERT_LT (phaseDistance (views.excessPhaseDeg[(size_t) k], phase[(size_t) k]), 1e-3f) << k;
        ASSERT_NEAR (views.excessGroupDelayMs[(size_t) k], tauMs, 1e-3f) << k;
    }
    EXPECT_NEAR (views.excessDelayMs, tauMs, 1e-3f);
}

TEST (PhaseViews, NoBinBetween200HzAnd5kHzGivesZeroDelay)
{
    const std::vector<float> flat (16, 0.0f);
    std::vector<float> phase (16);
    // Bins are 10 Hz apart and the phase falls 10 degrees per bin, a delay of 2.8 ms. The curve
    // per bin still shows it, while the single delay has no bins to draw on and stays 0.
    for (int k = 0; k < 16; ++k)
        phase[(size_t) k] = -10.0f * (float) k;
    const auto views = computePhaseViews (flat, phase, 300.0); // top bin at 150 Hz
    EXPECT_TRUE (views.valid);
    EXPECT_EQ (views.excessDelayMs, 0.0f);
    EXPECT_GT (views.excessGroupDelayMs[5], 0.0f);
}

TEST (PhaseViews, DeepNotchesAreFlooredAndStayFinite)
{
    std::vector<float> magDb, phaseDeg;
    firstOrderSystem (0.5, 0.9, 10.0, magDb, phaseDeg);
    // The minimum phase at one bin depends on the magnitude at all the others, so a single value
    // that isn't finite would spoil the whole curve. That is why the loop below looks at every bin
    // and not just at these three.
    magDb[100] = -1000.0f;
    magDb[200] = -std::numeric_limits<float>::infinity();
    magDb[300] = std::numeric_limits<float>::quiet_NaN();
    const auto views = computePhaseViews (magDb, phaseDeg, sr);
    ASSERT_TRUE (views.valid);
    for (const auto* curve : {&views.minimumPhaseDeg, &views.excessPhaseDeg, &views.excessGroupDelayMs})
        for (float v : *curve)
            ASSERT_TRUE (std::isfinite (v));
    EXPECT_TRUE (std::isfinite (views.excessDelayMs));
}

TEST (PhaseViews, UnusableInputIsNotValid)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const std::vector<float> ok (64, 0.0f), shortCurve (7, 0.0f), allMinusInf (64, -inf), allNaN (64, nan);
    auto phaseWithNaN = ok;
    phaseWithNaN[10] = nan;

    struct Case
    {
        // The curves are held by reference, so the vectors named above must outlive the table.
        const char* name;
        const std::vector<float>& mag;
        const std::vector<float>& phase;
        double rate;
    };
    // A few magnitudes without a finite level are floored, as the test before shows, but a curve
    // with none that is finite is refused. For the phase a single NaN is enough.
    const Case cases[] = {
        {"fewer than 8 bins", shortCurve, shortCurve, sr},
        {"lengths differ", ok, shortCurve, sr},
        {"zero sample rate", ok, ok, 0.0},
        {"NaN sample rate", ok, ok, std::numeric_limits<double>::quiet_NaN()},
        {"all -inf magnitude", allMinusInf, ok, sr},
        {"all NaN magnitude", allNaN, ok, sr},
        {"NaN phase", ok, phaseWithNaN, sr},
    };
    for (const auto& c : cases)
    {
        const auto views = computePhaseViews (c.mag, c.phase, c.rate);
        EXPECT_FALSE (views.valid) << c.name;
        EXPECT_TRUE (views.minimumPhaseDeg.empty() && views.excessGroupDelayMs.empty()) << c.name;
        EXPECT_EQ (views.excessDelayMs, 0.0f) << c.name;
    }

    // Starts at -1 so that the 0 expected below shows that a refusal writes the count too.
    int count = -1;
    EXPECT_TRUE (minimumPhaseFromMagnitude (std::vector<float> (3, 0.0f), count).empty());
    EXPECT_EQ (count, 0);
    EXPECT_EQ (minimumPhaseFromMagnitude (ok, count).size(), 64u);
    EXPECT_EQ (count, 64);
}
