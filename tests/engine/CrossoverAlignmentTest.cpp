/*
 * Checks the search for the delay and polarity that align two loudspeaker ways, using curves whose
 * right answer is known. linkwitzRiley makes the magnitude and phase of an ideal filter, resample
 * puts them on a common frequency grid, overlapBand finds where both ways contribute, and
 * findBestAlignment searches within that band. The remaining tests feed curves and sample rates
 * that cannot be used normally, and pin down the fallback result for each.
 */
#include <gtest/gtest.h>

#include "engine/CrossoverAlignment.h"

#include <cmath>
#include <complex>
#include <limits>

namespace
{
constexpr double rate = 48000.0;
constexpr int bins = 4097;

struct Curves
{
    std::vector<float> magDb, phaseDeg;
};

/** A fourth-order Linkwitz-Riley low-pass or high-pass at crossoverHz, delayed by delayMs and possibly
    inverted, on the bins of an 8192-point transform. */
Curves linkwitzRiley (bool highPass, double crossoverHz, double delayMs, bool inverted, double gainDb = 0.0)
{
    Curves c;
    for (int k = 0; k < bins; ++k)
    {
        const double f = k * rate * 0.5 / (bins - 1);
        // Scaled so that s = j at the crossover: s * s + 1 cancels there, the Butterworth
        // magnitude is 1 / sqrt (2), and its square is 0.5, about -6 dB for either path.
        const std::complex<double> s (0.0, f / crossoverHz);
        const auto butterworth = 1.0 / (s * s + std::sqrt (2.0) * s + 1.0);
        // Squaring the second-order section gives the fourth order. Low-pass and high-pass then
        // share one phase at every frequency, which is why the undelayed pair sums flat.
        auto h = highPass ? (s * s * butterworth) * (s * s * butterworth) : butterworth * butterworth;
        h *= std::polar ((inverted ? -1.0 : 1.0) * std::pow (10.0, gainDb / 20.0),
                         -2.0 * juce::MathConstants<double>::pi * f * delayMs * 0.001);
        // The small offset keeps the logarithm finite where the high-pass is exactly zero, at 0
        // Hz; that bin reads -240 dB.
        c.magDb.push_back ((float) (20.0 * std::log10 (std::abs (h) + 1e-12)));
        c.phaseDeg.push_back ((float) (std::arg (h) * 180.0 / juce::MathConstants<double>::pi));
    }
    return c;
}
} // namespace

TEST (CrossoverAlignment, FindsTheDelayAndPolarityThatUndoAMisalignedTweeter)
{
    struct Case
    {
        double tweeterDelayMs;
        bool tweeterInverted;
        double crossoverHz;
    };
    // An aligned Linkwitz-Riley pair sums flat: the search must undo whatever was done to the tweeter.
    const Case cases[] = {{0.0, false, 2000.0},
                          {0.5, false, 2000.0},
                          {-1.2, false, 2500.0},
                          {0.3, true, 2000.0},
                          {0.0, true, 3000.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tweeterDelayMs) + (c.tweeterInverted ? " inverted" : ""));
        const auto woofer = linkwitzRiley (false, c.crossoverHz, 0.0, false);
        const auto tweeter = linkwitzRiley (true, c.crossoverHz, c.tweeterDelayMs, c.tweeterInverted);
        const auto a = CrossoverAlignment::resample (woofer.magDb, woofer.phaseDeg, rate);
        const auto b = CrossoverAlignment::resample (tweeter.magDb, tweeter.phaseDeg, rate);
        ASSERT_EQ (a.freqs.size(), (size_t) CrossoverAlignment::gridPoints);

        const auto band = CrossoverAlignment::overlapBand (a, b);
        ASSERT_TRUE (band.exists());
        EXPECT_LT (band.lowHz, c.crossoverHz);
        EXPECT_GT (band.highHz, c.crossoverHz);

        const auto best = CrossoverAlignment::findBestAlignment (a, b, band);
        // The result is the delay still to be added to the tweeter, hence the opposite sign: one
        // that is 0.5 ms late needs -0.5 ms, one at -1.2 ms needs 1.2 ms.
        EXPECT_NEAR (best.delayMs, -c.tweeterDelayMs, 0.011);
        EXPECT_EQ (best.invert, c.tweeterInverted);
        EXPECT_NEAR (
            best.summedLevel,
            CrossoverAlignment::summedLevel (a, b, best.delayMs, best.invert, band.lowHz, band.highHz),
            1.0e-6f);

        // At the best setting the pair sums flat (0 dB) through the crossover.
        const auto sums = CrossoverAlignment::sumCurves (a, b, best.delayMs, best.invert);
        for (size_t i = 0; i < a.freqs.size(); ++i)
            if (a.freqs[i] > band.lowHz && a.freqs[i] < band.highHz)
            {
                EXPECT_NEAR (sums.dbSum[i], 0.0f, 0.5f) << a.freqs[i];
            }
    }
}

TEST (CrossoverAlignment, CurvesThatCannotBeComparedGiveNoResult)
{
    const auto woofer = linkwitzRiley (false, 2000.0, 0.0, false);
    // Three bins give no curve at all, while the eight bins of the last test do; a magnitude
    // without its phase gives none either.
    EXPECT_TRUE (CrossoverAlignment::resample ({0.0f, 1.0f, 2.0f}, {0.0f, 0.0f, 0.0f}, rate).freqs.empty());
    EXPECT_TRUE (CrossoverAlignment::resample (woofer.magDb, {}, rate).freqs.empty());

    const auto a = CrossoverAlignment::resample (woofer.magDb, woofer.phaseDeg, rate);
    // The exact value -1.0e9f marks that nothing was summed: the second curve is empty, or the
    // range lies above the 24 kHz a 48 kHz rate can hold.
    EXPECT_EQ (CrossoverAlignment::summedLevel (a, {}, 0.0f, false, 20.0f, 20000.0f), -1.0e9f);
    EXPECT_EQ (CrossoverAlignment::summedLevel (a, a, 0.0f, false, 30000.0f, 40000.0f), -1.0e9f);

    // Two bands an octave and more apart do not overlap.
    const auto sub = linkwitzRiley (false, 60.0, 0.0, false);
    // The slopes meet near 600 Hz, a decade from either crossover, where both curves are already
    // about 80 dB down.
    const auto tweeter = linkwitzRiley (true, 6000.0, 0.0, false);
    EXPECT_FALSE (
        CrossoverAlignment::overlapBand (CrossoverAlignment::resample (sub.magDb, sub.phaseDeg, rate),
                                         CrossoverAlignment::resample (tweeter.magDb, tweeter.phaseDeg, rate))
            .exists());
}

TEST (CrossoverAlignment, RatesOfADamagedFilePlaceTheCurveAtItsEnds)
{
    // Bins too narrow to place (a denormal rate: every grid point lies past the last bin) or too wide
    // (every grid point at the first bin above 0 Hz), and a rate that is not a number.
    const std::vector<float> magDb{-40.0f, -6.0f, -5.0f, -4.0f, -3.0f, -2.0f, -1.0f, 0.0f};
    const std::vector<float> phaseDeg (magDb.size(), 0.0f);
    // The expected levels are entries of magDb: 0 dB is the last bin and -6 dB is bin 1. The -40
    // dB in bin 0 would give away a grid point placed at 0 Hz.
    const struct
    {
        double rate;
        float dbAtEveryPoint;
    } cases[]{{5e-324, 0.0f},
              {4.9e-324, 0.0f},
              {1.0e-300, 0.0f},
              {1.0e300, -6.0f},
              {std::numeric_limits<double>::infinity(), -6.0f},
              {std::numeric_limits<double>::quiet_NaN(), -6.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        const auto curve = CrossoverAlignment::resample (magDb, phaseDeg, c.rate);
        ASSERT_EQ (curve.magLin.size(), (size_t) CrossoverAlignment::gridPoints);
        for (auto v : curve.magLin)
            EXPECT_NEAR (20.0f * std::log10 (v), c.dbAtEveryPoint, 1.0e-4f);
    }
}
