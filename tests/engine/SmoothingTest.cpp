/*
 * Checks the smoothing of dB spectra and of phase over fractional-octave bands, and the removal of
 * a delay from phase. The tests build a synthetic spectrum, run one function on it in place, and
 * compare it with the untouched copy or with a value worked out by hand. Phases are compared as
 * angles, since -180 and 180 degrees are the same direction. Zero, negative or NaN arguments must
 * leave the data exactly as it was.
 */
#include <gtest/gtest.h>

#include "engine/Smoothing.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float floatNan = std::numeric_limits<float>::quiet_NaN();

// A sine between -70 and -10 that differs clearly from bin to bin, so a band that is one bin off
// changes the average. The values also lie within -180..180, which lets the tests use them as
// phase.
std::vector<float> rampDb (int n)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (-40.0 + 30.0 * std::sin (i * 0.37));
    return v;
}

// Wraps degrees into -180..180. fmod keeps the sign of its argument, hence the correction: -190
// gives -10, then 350, and the result is 170.
float wrapDeg (double x)
{
    auto y = std::fmod (x + 180.0, 360.0);
    if (y < 0)
        y += 360.0;
    return (float) (y - 180.0);
}

// The shorter way round the circle: 179 and -179 differ by 358, which wraps to -2 and gives 2.
float angleBetween (float a, float b)
{
    return std::abs (wrapDeg ((double) a - b));
}
} // namespace

TEST (FractionalOctaveSmoothing, AveragesPowerOverBandsOfConstantRelativeWidth)
{
    auto input = rampDb (1025);
    auto s = input;
    smoothFractionalOctave (s, 48000.0, 1.0f / 3.0f);

    EXPECT_EQ (s[0], input[0]);
    EXPECT_EQ (s[1], input[1]); // the band of bin 1 is bin 1 alone
    auto power = [&] (int i) { return std::pow (10.0, input[(size_t) i] / 10.0); };
    // The band of bin 2 runs from 1.78 to 2.24, cut down to bins 1 and 2. The mean is taken of
    // powers, not of dB values.
    EXPECT_NEAR (s[2], 10.0 * std::log10 ((power (1) + power (2)) / 2.0), 1e-4);

    // Bin 600 at 1/3 octave: 2^(-1/6) * 600 = 534.5, 2^(1/6) * 600 = 673.5.
    double sum = 0.0;
    for (int i = 534; i <= 673; ++i)
        sum += power (i);
    EXPECT_NEAR (s[600], 10.0 * std::log10 (sum / (673 - 534 + 1)), 1e-3);

    // A flat spectrum must stay flat up to the last bin, where the octave band reaches past the
    // end. That holds only if the sum is divided by the bins really added.
    std::vector<float> flat (4097, -23.5f);
    smoothFractionalOctave (flat, 44100.0, 1.0f);
    for (auto v : flat)
        ASSERT_NEAR (v, -23.5f, 1e-4f);
}

TEST (FractionalOctaveSmoothing, UnusableArgumentsLeaveTheSpectrumUnchanged)
{
    struct Case
    {
        int bins;
        double rate;
        float width;
    };
    // Each case spoils one argument: the width, the number of bins or the rate. The input has no
    // NaN, so the exact comparison is meaningful.
    for (auto c : {Case{1025, 48000.0, 0.0f}, Case{1025, 48000.0, -1.0f}, Case{3, 48000.0, 1.0f},
                   Case{1025, 0.0, 1.0f}, Case{1025, -48000.0, 1.0f}, Case{1025, (double) floatNan, 1.0f},
                   Case{1025, 48000.0, floatNan}})
    {
        auto input = rampDb (c.bins);
        auto s = input;
        smoothFractionalOctave (s, c.rate, c.width);
        EXPECT_EQ (s, input) << c.bins << " " << c.rate << " " << c.width;
    }
}

TEST (FractionalOctaveSmoothing, ABinThatIsNotANumberDoesNotSpoilTheRest)
{
    auto s = rampDb (2049);
    // A NaN added to a sum stays in it, so one bad bin could spoil all the bands that contain it.
    // Bin 100 itself must come out finite as well.
    s[100] = floatNan;
    smoothFractionalOctave (s, 48000.0, 1.0f / 6.0f);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_TRUE (std::isfinite (s[i])) << i;
}

TEST (PhaseDelayRemoval, RemovesAndRestoresAPureDelay)
{
    const double rate = 48000.0, delayMs = 1.37;
    const int n = 513;
    std::vector<float> delayed ((size_t) n);
    // Bin i lies at i * 24000 / 512 Hz, and a delay turns the phase by -360 degrees per period.
    // The last bin turns 32.88 times, which wraps to 43.2 degrees.
    for (int i = 0; i < n; ++i)
        delayed[(size_t) i] = wrapDeg (-360.0 * (i * rate * 0.5 / (n - 1)) * delayMs / 1000.0);

    auto p = delayed;
    removeDelayFromPhase (p, rate, delayMs);
    for (auto v : p)
        ASSERT_LT (angleBetween (v, 0.0f), 1e-2f);

    auto start = rampDb (n); // any phase within -180..180
    auto q = start;
    removeDelayFromPhase (q, rate, 3.2);
    for (auto v : q)
        ASSERT_TRUE (v >= -180.0f && v <= 180.0f);
    // Removing the opposite delay must undo the first call, apart from rounding, even though the
    // phase was wrapped in between.
    removeDelayFromPhase (q, rate, -3.2);
    for (int i = 0; i < n; ++i)
        ASSERT_LT (angleBetween (q[(size_t) i], start[(size_t) i]), 1e-2f) << i;

    for (auto unusableRate : {0.0, -1.0, (double) floatNan})
    {
        auto r = start;
        removeDelayFromPhase (r, unusableRate, 1.0);
        EXPECT_EQ (r, start);
    }
}

TEST (PhaseSmoothing, KeepsConstantsAndZeroWeightsAndAveragesAcrossTheWrap)
{
    const int n = 8193;
    std::vector<float> constant ((size_t) n, 37.0f);
    auto c = constant;
    smoothPhase (c, 48000.0, 1.0f / 3.0f, nullptr);
    for (size_t i = 1; i < c.size(); ++i)
        ASSERT_NEAR (c[i], 37.0f, 1e-3f);

    auto input = rampDb (n);
    auto z = input;
    std::vector<float> zeros ((size_t) n, 0.0f);
    // With no weight in a band there is nothing to average, so the phase must stay bit for bit,
    // not turn into 0 or NaN.
    smoothPhase (z, 48000.0, 1.0f / 6.0f, &zeros);
    EXPECT_EQ (z, input);

    // Values alternating around +-180 average to 180, not to 0.
    std::vector<float> nearWrap ((size_t) n);
    for (int i = 0; i < n; ++i)
        nearWrap[(size_t) i] = (i % 2 == 0) ? 175.0f : -175.0f;
    for (auto width : {1.0f / 48.0f, 1.0f / 3.0f, 1.0f})
    {
        auto w = nearWrap;
        smoothPhase (w, 48000.0, width, nullptr);
        // One bin alone reads 175 in magnitude and averages of unit vectors lie between 175 and
        // 180, so 170 leaves room. The sign may be either near the wrap.
        for (int i = 100; i < n; ++i)
            ASSERT_GT (std::abs (w[(size_t) i]), 170.0f) << width << " " << i;
    }
}

TEST (PhaseSmoothing, WeightsSelectTheTrustedBins)
{
    // Every third bin carries 0 degrees with weight 0, the others 90 degrees with weight 1.
    const int n = 4097;
    std::vector<float> phase ((size_t) n), weight ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const bool bad = i % 3 == 0;
        phase[(size_t) i] = bad ? 0.0f : 90.0f;
        weight[(size_t) i] = bad ? 0.0f : 1.0f;
    }
    auto unweighted = phase;
    // Without weights, one third at 0 and two thirds at 90 degrees average to about atan2(2, 1) =
    // 63 degrees, so most bins must leave 90.
    smoothPhase (unweighted, 48000.0, 1.0f / 3.0f, nullptr);
    smoothPhase (phase, 48000.0, 1.0f / 3.0f, &weight);

    int badBinsMended = 0, badBins = 0, unweightedAt90 = 0;
    for (int i = 200; i < n; ++i)
    {
        if (i % 3 != 0)
        {
            ASSERT_NEAR (phase[(size_t) i], 90.0f, 1e-3f) << i;
        }
        else
        {
            ++badBins;
            badBinsMended += std::abs (phase[(size_t) i] - 90.0f) < 1e-3f ? 1 : 0;
        }
        unweightedAt90 += std::abs (unweighted[(size_t) i] - 90.0f) < 1e-3f ? 1 : 0;
    }
    // Bins 200 to 4096 hold 1299 bins of weight 0, and at least 1170 of them must take the 90
    // degrees of their neighbours.
    EXPECT_GT (badBinsMended, badBins * 9 / 10);
    EXPECT_LT (unweightedAt90, (n - 200) / 2);
}

TEST (PhaseSmoothing, UnusableArgumentsLeaveThePhaseUnchanged)
{
    auto input = rampDb (1025);
    struct Case
    {
        int bins;
        double rate;
        float width;
    };
    for (auto c : {Case{1025, 48000.0, 0.0f}, Case{3, 48000.0, 1.0f}, Case{1025, 0.0, 1.0f},
                   Case{1025, (double) floatNan, 1.0f}, Case{1025, 48000.0, floatNan}})
    {
        std::vector<float> p (input.begin(), input.begin() + c.bins);
        auto expected = p;
        smoothPhase (p, c.rate, c.width, nullptr);
        EXPECT_EQ (p, expected) << c.bins << " " << c.rate << " " << c.width;
    }

    // A NaN phase and a NaN weight must not spread. Bin 300 is exempt because its own input is
    // NaN; bin 10 has a good phase and must stay finite.
    auto withNan = input;
    withNan[300] = floatNan;
    std::vector<float> weights ((size_t) withNan.size(), 1.0f);
    weights[10] = floatNan;
    smoothPhase (withNan, 48000.0, 1.0f / 3.0f, &weights);
    for (size_t i = 1; i < withNan.size(); ++i)
        if (i != 300)
        {
            ASSERT_TRUE (std::isfinite (withNan[i])) << i;
        }
}
