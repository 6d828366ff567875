/*
 * Checks room-acoustics figures computed from an impulse response against signals whose answers
 * are known in closed form. Synthetic decays go through schroederDecay(), whose curve in dB is
 * what fitDecayTime() reads; clarity, octave-band and speech-transmission figures are computed
 * from the response directly. Noise decays are compared within tolerances of a few percent, while
 * noise-free decays and hand-made curves allow much tighter ones. The last test feeds silence,
 * NaN, infinity, bad rates and short lengths through the same functions and expects marked-invalid
 * or zero results.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "engine/RoomAcoustics.h"

#include <cmath>
#include <complex>
#include <limits>

namespace
{
constexpr double sr = 48000.0;

/** Noise whose energy falls by 60 dB in t60 seconds. */
std::vector<float> decayingNoise (double t60, double seconds, double sampleRate = sr, int seed = 7)
{
    // The fixed seed repeats the same noise on every run, so the tolerances in the tests cannot
    // fail by chance.
    juce::Random random (seed);
    std::vector<float> ir ((size_t) (seconds * sampleRate));
    // At k = t60 * sampleRate the exponent is -3, an amplitude of 0.001, which is -60 dB.
    for (size_t k = 0; k < ir.size(); ++k)
        ir[k] = (float) ((random.nextDouble() * 2.0 - 1.0) *
                         std::pow (10.0, -3.0 * (double) k / (t60 * sampleRate)));
    return ir;
}

/** Noise-free exponential decay of the same kind, starting with the direct sound. */
std::vector<float> idealDecay (double t60, double seconds)
{
    std::vector<float> ir ((size_t) (seconds * sr));
    for (size_t k = 0; k < ir.size(); ++k)
        ir[k] = (float) std::pow (10.0, -3.0 * (double) k / (t60 * sr));
    return ir;
}

// Also true for an empty vector, so a function that returns no curve for bad input passes this
// check.
bool allFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}
} // namespace

TEST (RoomAcoustics, DecayTimesOfAnExponentialNoiseDecay)
{
    const auto ir = decayingNoise (0.5, 1.5);
    const int n = (int) ir.size();
    const auto decay = schroederDecay (ir.data(), n, sr);
    ASSERT_EQ (decay.size(), ir.size());
    // The curve is normalised: it starts at 0 dB, the total energy.
    EXPECT_NEAR (decay[0], 0.0f, 1e-4f);
    // Sorted when read backwards means that it never rises, as must hold for energy summed from
    // the end.
    EXPECT_TRUE (std::is_sorted (decay.rbegin(), decay.rend()));
    EXPECT_EQ (schroederDecay (ir.data(), n), decay);

    struct Case
    {
        const char* name;
        float start, end;
    };
    // Each range covers only 10, 20 or 30 dB, but the time is scaled to 60 dB, so all three should
    // give the same 500 ms.
    for (auto c : {Case{"EDT", 0, -10}, Case{"T20", -5, -25}, Case{"T30", -5, -35}})
    {
        const auto fit = fitDecayTime (decay, sr, c.start, c.end, n);
        ASSERT_TRUE (fit.valid) << c.name;
        EXPECT_NEAR (fit.timeMs, 500.0f, 20.0f) << c.name;
        EXPECT_GT (fit.r2, 0.99f) << c.name;
    }
}

TEST (RoomAcoustics, FitRulesOnHandMadeCurves)
{
    // 1 dB per ms at 1 kHz: a straight line that decays 60 dB in 60 ms.
    std::vector<float> line (100);
    for (size_t k = 0; k < line.size(); ++k)
        line[k] = -(float) k;
    const auto exact = fitDecayTime (line, 1000.0, -5, -25, 100);
    ASSERT_TRUE (exact.valid);
    EXPECT_NEAR (exact.timeMs, 60.0f, 1e-3f);
    EXPECT_NEAR (exact.r2, 1.0f, 1e-6f);

    std::vector<float> steep (20);
    for (size_t k = 0; k < steep.size(); ++k)
        steep[k] = -10.0f * (float) k; // -5 reached at 1, -25 at 3: only three points
    const std::vector<float> flat (100, 0.0f);

    struct Case
    {
        const char* name;
        // Held by reference, so the curves must outlive the table.
        const std::vector<float>& curve;
        double rate;
        float start, end;
        int maxSamples;
    };
    // Each row breaks one condition. The line reaches -25 dB at sample 25, past a limit of 20.
    // With 7 samples it does reach -5 dB, at sample 5, and offers six points, so there it is the
    // length that is refused.
    const Case invalid[] = {
        {"too steep for five points", steep, 1000.0, -5, -25, 20},
        {"no decay", flat, 1000.0, -5, -25, 100},
        {"end level outside maxSamples", line, 1000.0, -5, -25, 20},
        {"fewer than 8 samples", line, 1000.0, 0, -5, 7},
        {"negative maxSamples", line, 1000.0, -5, -25, -1},
        {"zero sample rate", line, 0.0, -5, -25, 100},
        {"NaN sample rate", line, std::numeric_limits<double>::quiet_NaN(), -5, -25, 100},
    };
    for (const auto& c : invalid)
    {
        // A refused fit must also zero its time and r2, so that no stale number can be mistaken
        // for a result.
        const auto fit = fitDecayTime (c.curve, c.rate, c.start, c.end, c.maxSamples);
        EXPECT_FALSE (fit.valid) << c.name;
        EXPECT_EQ (fit.timeMs, 0.0f) << c.name;
        EXPECT_EQ (fit.r2, 0.0f) << c.name;
    }
}

TEST (RoomAcoustics, ShortResponseLosesT20AndT30ButKeepsEdt)
{
    const auto ir = decayingNoise (1.0, 2.0);
    const auto decay = schroederDecay (ir.data(), (int) ir.size(), sr);
    // The curve comes from the whole response and only the fit is limited. A decay of 60 dB per
    // second falls 12 dB in 0.2 s: past -10, but not to -25 or -35.
    const int maxSamples = (int) (0.2 * sr); // about 12 dB of decay
    EXPECT_TRUE (fitDecayTime (decay, sr, 0, -10, maxSamples).valid);
    EXPECT_FALSE (fitDecayTime (decay, sr, -5, -25, maxSamples).valid);
    EXPECT_FALSE (fitDecayTime (decay, sr, -5, -35, maxSamples).valid);
}

TEST (RoomAcoustics, ClarityOfAnIdealExponentialDecay)
{
    // Energy exp(-6 ln10 t / T): C = 10 log10 (exp (a te) - 1), D50 = 1 - exp (-a 0.05), Ts = 1 / a.
    struct Case
    {
        double t60;
        float c50, c80, d50, ts;
    };
    // For T = 0.5 s, a = 13.816 / 0.5 = 27.63 per second. At 50 ms exp (1.382) = 3.98, so C50 = 10
    // log10 (2.98) = 4.74 dB, D50 = 1 - 1 / 3.98 = 74.9 % and Ts = 1 / 27.63 s = 36.2 ms.
    for (auto c : {Case{0.5, 4.74f, 9.10f, 74.9f, 36.2f}, Case{1.0, -0.02f, 3.05f, 49.9f, 72.4f}})
    {
        // Four decay times reach -240 dB, so cutting the response there does not disturb the
        // formulas, which assume an endless decay.
        const auto ir = idealDecay (c.t60, 4.0 * c.t60);
        const auto m = clarityMetrics (ir.data(), (int) ir.size(), sr);
        EXPECT_NEAR (m.c50Db, c.c50, 0.02f) << c.t60;
        EXPECT_NEAR (m.c80Db, c.c80, 0.02f) << c.t60;
        EXPECT_NEAR (m.d50Pct, c.d50, 0.1f) << c.t60;
        EXPECT_NEAR (m.tsMs, c.ts, 0.1f) << c.t60;
    }
}

TEST (RoomAcoustics, ClarityOfASingleImpulse)
{
    std::vector<float> ir (4800, 0.0f);
    ir[0] = 1.0f;
    const auto m = clarityMetrics (ir.data(), (int) ir.size(), sr);
    // No energy arrives after the early window, so the true ratio is infinite; a finite 300 dB is
    // expected in its place.
    EXPECT_NEAR (m.c50Db, 300.0f, 1e-3f);
    EXPECT_NEAR (m.c80Db, 300.0f, 1e-3f);
    EXPECT_NEAR (m.d50Pct, 100.0f, 1e-4f);
    EXPECT_EQ (m.tsMs, 0.0f);
}

TEST (RoomAcoustics, OctaveBandsFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        float lastCentre;
        size_t count;
    };
    // At 16 kHz the 8 kHz centre sits exactly on half the sample rate and the band is dropped. At
    // 22.05 kHz the centre is below half the rate, 11.025 kHz, and the band is kept, although its
    // upper edge, about 11.3 kHz, is not.
    for (auto c : {Case{48000.0, 8000.0f, 8}, Case{22050.0, 8000.0f, 8}, Case{16000.0, 4000.0f, 7}})
    {
        const auto ir = decayingNoise (0.5, 1.2, c.rate);
        const auto bands = octaveBandDecayTimes (ir.data(), (int) ir.size(), c.rate, (int) ir.size());
        ASSERT_EQ (bands.size(), c.count) << c.rate;
        EXPECT_EQ (bands.front().centreHz, 63.0f);
        EXPECT_EQ (bands.back().centreHz, c.lastCentre) << c.rate;
    }

    // White noise decays alike in every band; the band filters ring only briefly above 250 Hz.
    const auto ir = decayingNoise (0.5, 1.5);
    for (const auto& band : octaveBandDecayTimes (ir.data(), (int) ir.size(), sr, (int) ir.size()))
    {
        if (band.centreHz < 250.0f)
            continue;
        ASSERT_TRUE (band.t20Valid && band.t30Valid) << band.centreHz;
        EXPECT_NEAR (band.t20Ms, 500.0f, 40.0f) << band.centreHz;
        EXPECT_NEAR (band.t30Ms, 500.0f, 30.0f) << band.centreHz;
    }
}

TEST (RoomAcoustics, GoertzelMatchesTheDirectTransform)
{
    std::vector<double> x (1000);
    // The cosine turns 0.05 radians per sample, which at 1000 Hz is 7.96 Hz, one of the
    // frequencies tested below. With 1000 samples that falls between whole transform bins, so the
    // function must not round to a bin.
    for (size_t k = 0; k < x.size(); ++k)
        x[k] = 0.3 + std::cos (0.05 * (double) k) * std::exp (-0.001 * (double) k);

    for (double f : {0.0, 3.0, 7.96, 40.0})
    {
        std::complex<double> sum;
        for (size_t k = 0; k < x.size(); ++k)
            sum += x[k] * std::polar (1.0, -juce::MathConstants<double>::twoPi * f / 1000.0 * (double) k);
        EXPECT_NEAR (goertzelMagnitude (x, (int) x.size(), f, 1000.0), std::abs (sum), 1e-6 * x.size()) << f;
    }
    // A count beyond the vector is cut to its size: 5000 gives the same result as 1000.
    EXPECT_EQ (goertzelMagnitude (x, 5000, 3.0, 1000.0), goertzelMagnitude (x, 1000, 3.0, 1000.0));
    EXPECT_EQ (goertzelMagnitude (x, 100, 3.0, 0.0), 0.0);
}

TEST (RoomAcoustics, StiFollowsTheModulationTransferOfAnExponentialDecay)
{
    // The squared envelope of an exponential decay has m(F) = 1 / sqrt (1 + (2 pi F T / 13.8)^2).
    for (double t60 : {0.3, 1.0, 2.5})
    {
        double snrSum = 0.0;
        const double fms[] = {0.63, 0.8, 1, 1.25, 1.6, 2, 2.5, 3.15, 4, 5, 6.25, 8, 10, 12.5};
        for (double fm : fms)
        {
            const double m =
                1.0 / std::sqrt (1.0 + std::pow (juce::MathConstants<double>::twoPi * fm * t60 / 13.8, 2.0));
            // Each modulation's m becomes a signal-to-noise ratio limited to 15 dB either way. The
            // mean of the fourteen is then mapped to 0..1, so m = 0.5 throughout would give 0 dB
            // and an index of 0.5.
            snrSum += juce::jlimit (-15.0, 15.0, 10.0 * std::log10 (m / (1.0 - m)));
        }
        const double expected = (snrSum / 14.0 + 15.0) / 30.0;

        const auto ir = decayingNoise (t60, 2.0 * t60 + 0.5);
        const auto sti = stiApproximation (ir.data(), (int) ir.size(), sr);
        EXPECT_NEAR (sti.sti, expected, 0.03) << t60;
        // The rating must come from the same thresholds as stiRating(), not from a second copy
        // that could drift apart.
        EXPECT_EQ (sti.rating, stiRating (sti.sti));
    }

    // A dry impulse transmits every modulation, whatever its length next to the transform size.
    for (int length : {4096, 4000, 96000})
    {
        std::vector<float> impulse ((size_t) length, 0.0f);
        impulse[0] = 1.0f;
        const auto dry = stiApproximation (impulse.data(), length, sr);
        EXPECT_GT (dry.sti, 0.95f) << length;
        EXPECT_EQ (dry.rating, "Excellent") << length;
    }
}

TEST (RoomAcoustics, StiRatingBoundariesAreInclusive)
{
    struct Case
    {
        float sti;
        const char* rating;
    };
    // Each threshold is tried at its exact value and just below it, so a change from >= to > would
    // show.
    for (auto c : {Case{0.75f, "Excellent"}, Case{0.7499f, "Good"}, Case{0.6f, "Good"}, Case{0.5999f, "Fair"},
                   Case{0.45f, "Fair"}, Case{0.4499f, "Poor"}, Case{0.3f, "Poor"}, Case{0.2999f, "Bad"},
                   Case{0.0f, "Bad"}})
        EXPECT_EQ (stiRating (c.sti), c.rating) << c.sti;
}

TEST (RoomAcoustics, UnusableInputGivesTheInvalidResultsWithoutNaN)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const std::vector<float> silent (4800, 0.0f);
    // A single bad sample in an otherwise usable response is enough to spoil any sum it enters.
    auto withNaN = decayingNoise (0.5, 0.1);
    withNaN[100] = nan;
    auto withInf = decayingNoise (0.5, 0.1);
    withInf[100] = inf;
    const auto good = decayingNoise (0.5, 0.5);

    struct Case
    {
        const char* name;
        const std::vector<float>& ir;
        double rate;
    };
    const Case cases[] = {
        {"silent", silent, sr},
        {"NaN sample", withNaN, sr},
        {"infinite sample", withInf, sr},
        {"zero sample rate", good, 0.0},
        {"NaN sample rate", good, std::numeric_limits<double>::quiet_NaN()},
        {"negative sample rate", good, -48000.0},
    };
    for (const auto& c : cases)
    {
        const int n = (int) c.ir.size();
        const auto decay = schroederDecay (c.ir.data(), n, c.rate);
        EXPECT_TRUE (allFinite (decay)) << c.name;
        EXPECT_FALSE (fitDecayTime (decay, c.rate, 0, -10, n).valid) << c.name;

        const auto m = clarityMetrics (c.ir.data(), n, c.rate);
        EXPECT_TRUE (m.c50Db == 0 && m.c80Db == 0 && m.d50Pct == 0 && m.tsMs == 0) << c.name;

        // An empty list of bands passes as well; what must not appear is a band marked valid.
        for (const auto& band : octaveBandDecayTimes (c.ir.data(), n, c.rate, n))
            EXPECT_FALSE (band.t20Valid || band.t30Valid) << c.name;

        const auto sti = stiApproximation (c.ir.data(), n, c.rate);
        EXPECT_EQ (sti.sti, 0.0f) << c.name;
        EXPECT_EQ (sti.rating, "N/A") << c.name;
    }

    // Null data, zero length and responses too short to analyse are refused with empty or N/A
    // results, not read past their end.
    EXPECT_TRUE (schroederDecay (nullptr, 10, sr).empty());
    EXPECT_TRUE (schroederDecay (good.data(), 0, sr).empty());
    EXPECT_TRUE (octaveBandDecayTimes (good.data(), 31, sr, 31).empty());
    EXPECT_EQ (stiApproximation (good.data(), 63, sr).rating, "N/A");
    const auto none = clarityMetrics (good.data(), 0, sr);
    EXPECT_EQ (none.c50Db, 0.0f);
}
