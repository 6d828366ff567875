#include <gtest/gtest.h>

#include "engine/ChannelTarget.h"
#include "engine/ChannelTargetEvaluation.h"
#include "engine/LogSweep.h"
#include "tests/engine/reference/CrossoverReference.h"

#include <cmath>
#include <complex>
#include <limits>

namespace
{
constexpr double sr = 48000.0;
constexpr size_t bins = 8193;

/** A spectrum in dB on the bin grid whose level follows a function of frequency. */
template <typename Fn> std::vector<float> spectrumOf (Fn level, size_t n = bins, double rate = sr)
{
    std::vector<float> db (n);
    const double binHz = rate * 0.5 / (double) (n - 1);
    for (size_t k = 0; k < n; ++k)
        db[k] = level (std::max (1.0, (double) k * binHz));
    return db;
}

/** A mid-range driver band-limited at 300 Hz and 3 kHz by crossover filters of one slope and type. */
std::vector<float> midrangeOf (int slope, int type)
{
    return spectrumOf (
        [slope, type] (double f)
        {
            return (float) (crossoverMagnitude (f, sr, 300.0f, slope, type, true) +
                            crossoverMagnitude (f, sr, 3000.0f, slope, type, false));
        });
}

ChannelTarget::Band band (float hpf, float lpf)
{
    return {hpf, lpf, 24, 24, 0, 0};
}

const std::vector<float> flatHz{20.0f, 20000.0f}, flatDb{0.0f, 0.0f};

/** Level in dB of an analogue peaking resonance (the RBJ bell's prototype) at f. */
double peakingDb (double f, double centreHz, double gainDb, double q)
{
    const double a = std::pow (10.0, gainDb / 40.0), x = f / centreHz;
    const double re = 1.0 - x * x;
    const double num = re * re + (x * a / q) * (x * a / q);
    const double den = re * re + (x / (a * q)) * (x / (a * q));
    return 10.0 * std::log10 (num / den);
}
} // namespace

TEST (ChannelTarget, CrossoverMagnitudeMatchesAnalyticFilters)
{
    for (const auto& p : crossoverReference)
        EXPECT_NEAR (
            crossoverMagnitude (p.freqHz, p.sampleRate, (float) p.cornerHz, p.slope, p.type, p.highPass),
            p.db, 0.01)
            << "type " << p.type << " slope " << p.slope << (p.highPass ? " HP " : " LP ") << p.cornerHz
            << " Hz @ " << p.freqHz << " Hz, fs " << p.sampleRate;
}

TEST (ChannelTarget, CrossoverMagnitudeCornersAndSectionCounts)
{
    EXPECT_NEAR (crossoverMagnitude (80.0, sr, 80.0f, 24, 0, true), -6.02, 0.005);
    EXPECT_NEAR (crossoverMagnitude (80.0, sr, 80.0f, 12, 1, true), -3.01, 0.005);
    EXPECT_NEAR (crossoverMagnitude (2000.0, sr, 2000.0f, 24, 0, false), -6.02, 0.005);
    EXPECT_NEAR (crossoverMagnitude (80.0, sr, 80.0f, 48, 0, true), -12.04, 0.005);
    EXPECT_NEAR (crossoverMagnitude (2000.0, sr, 2000.0f, 48, 0, false), -12.04, 0.005);

    // Slopes below 12 still build one section; slopes above 48 stop at four.
    const double oneSection = crossoverMagnitude (40.0, sr, 80.0f, 12, 1, true);
    EXPECT_NEAR (oneSection, -12.3, 0.1); // one octave below a second-order corner
    for (int slope : {0, 6, -24})
        EXPECT_DOUBLE_EQ (crossoverMagnitude (40.0, sr, 80.0f, slope, 1, true), oneSection) << slope;
    EXPECT_DOUBLE_EQ (crossoverMagnitude (40.0, sr, 80.0f, 96, 1, true),
                      crossoverMagnitude (40.0, sr, 80.0f, 48, 1, true));
    EXPECT_DOUBLE_EQ (biquadMagnitude (40.0, sr, 80.0f, (double) 0.70710677f, true), oneSection);

    // No corner, or no usable sample rate: no filter, never a NaN.
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ (crossoverMagnitude (100.0, rate, 80.0f, 24, 0, true), 0.0) << rate;
    EXPECT_EQ (crossoverMagnitude (100.0, sr, 0.0f, 24, 0, true), 0.0);
    EXPECT_EQ (crossoverMagnitude (100.0, sr, std::numeric_limits<float>::quiet_NaN(), 24, 0, true), 0.0);
    EXPECT_EQ (biquadMagnitude (100.0, sr, 80.0f, 0.0, true), 0.0);
}

TEST (ChannelTarget, ExpectedCurveOfTheDefaultTarget)
{
    std::vector<float> hz, db;
    channelTargetCurve ({}, {}, {}, 0.0f, 0.0f, sr, hz, db);
    ASSERT_EQ (hz.size(), 240u);
    ASSERT_EQ (db.size(), 240u);
    EXPECT_FLOAT_EQ (hz.front(), 20.0f);
    EXPECT_NEAR (hz.back(), 20000.0f, 0.01f);
    for (size_t i = 0; i < hz.size(); ++i)
        EXPECT_NEAR (db[i], hz[i] <= 2000.0f ? 0.0f : -3.0f * std::log2 (hz[i] / 2000.0f), 1e-4f) << hz[i];
    EXPECT_NEAR (db.back(), -9.97f, 0.01f);

    // Tilt pivots at 1 kHz; the offset shifts everything; a zero sample rate counts as 48 kHz.
    std::vector<float> hz2, tilted;
    channelTargetCurve ({}, {}, {}, -1.0f, 2.0f, 0.0, hz2, tilted);
    for (size_t i = 0; i < hz.size(); ++i)
        EXPECT_NEAR (tilted[i], db[i] - std::log2 (hz[i] / 1000.0f) + 2.0f, 1e-4f);
    std::vector<float> hz3, shaped;
    channelTargetCurve ({}, {}, {}, {-1.0f, 2.0f}, 48000.0, hz3, shaped);
    EXPECT_EQ (shaped, tilted);
    combinedChannelTargetCurve ({}, {}, {ChannelTarget::Band{}}, {-1.0f, 2.0f}, 48000.0, hz3, shaped);
    EXPECT_EQ (shaped, tilted);

    // A band puts its crossover slopes on the target; a user target replaces the default one.
    std::vector<float> banded;
    channelTargetCurve ({20.0f, 20000.0f}, {3.0f, 3.0f}, band (100.0f, 0.0f), 0.0f, 0.0f, sr, hz2, banded);
    for (size_t i = 0; i < hz.size(); ++i)
        EXPECT_NEAR (banded[i], 3.0 + crossoverMagnitude (hz[i], sr, 100.0f, 24, 0, true), 1e-3) << hz[i];
}

TEST (ChannelTarget, CombinedCurveSumsPowers)
{
    std::vector<float> hz, db, single;
    combinedChannelTargetCurve (flatHz, flatDb, {}, 0, 0, sr, hz, db);
    EXPECT_TRUE (hz.empty() && db.empty());

    combinedChannelTargetCurve (flatHz, flatDb, {band (100, 0)}, 0, 0, sr, hz, db);
    channelTargetCurve (flatHz, flatDb, band (100, 0), 0, 0, sr, hz, single);
    EXPECT_EQ (db, single);

    // Two identical channels add 3 dB; a low-pass and high-pass pair at one corner (LR 24) sums flat in power
    // only where one side dominates, and to -3 dB at the corner.
    combinedChannelTargetCurve (flatHz, flatDb, {band (0, 0), band (0, 0)}, 0, 0, sr, hz, db);
    for (float v : db)
        EXPECT_NEAR (v, 3.0103f, 1e-3f);
    combinedChannelTargetCurve (flatHz, flatDb, {band (0, 1000), band (1000, 0)}, 0, 0, sr, hz, db);
    for (size_t i = 0; i < hz.size(); ++i)
    {
        const double lp = crossoverMagnitude (hz[i], sr, 1000.0f, 24, 0, false);
        const double hp = crossoverMagnitude (hz[i], sr, 1000.0f, 24, 0, true);
        EXPECT_NEAR (db[i], 10.0 * std::log10 (std::pow (10.0, lp / 10) + std::pow (10.0, hp / 10)), 1e-3);
    }
}

TEST (ChannelTarget, DefaultBandsByChannelId)
{
    struct Case
    {
        const char* id;
        float hpf, lpf;
    };
    for (auto c : {Case{"fl_tw", 2500, 0}, Case{"ce_tw", 2500, 0}, Case{"fr_mr", 300, 5000},
                   Case{"fl_mw", 70, 3000}, Case{"sub_l", 0, 80}, Case{"sub", 0, 80}, Case{"rl_wf", 50, 2000},
                   Case{"fl", 0, 0}, Case{"", 0, 0}, Case{"TW", 0, 0}})
    {
        const auto b = defaultBandForChannel (c.id);
        EXPECT_EQ (b.hpfHz, c.hpf) << c.id;
        EXPECT_EQ (b.lpfHz, c.lpf) << c.id;
        EXPECT_TRUE (b.hpfSlope == 24 && b.lpfSlope == 24 && b.hpfType == 0 && b.lpfType == 0) << c.id;
    }
}

TEST (ChannelTarget, DetectBandFromSpectrum)
{
    ChannelTarget::Band out;
    EXPECT_TRUE (detectBandFromSpectrum (std::vector<float> (bins, -20.0f), sr, out));
    EXPECT_EQ (out.hpfHz, 0.0f);
    EXPECT_EQ (out.lpfHz, 0.0f);

    // A mid-range driver band-limited at 300 Hz and 3 kHz: each edge is read within a third of an octave of
    // its corner (Butterworth 12 and 24, Linkwitz-Riley 24 dB/oct). A Linkwitz-Riley 48 is four sections of
    // Q 0.7071, 12 dB down at its corner: the level falls by 4 dB about 0.43 octaves inside it.
    struct Filter
    {
        int slope, type;
        float octaves;
    };
    for (auto filter : {Filter{12, 1, 1.0f / 3.0f}, Filter{24, 1, 1.0f / 3.0f}, Filter{24, 0, 1.0f / 3.0f},
                        Filter{48, 0, 0.5f}})
    {
        SCOPED_TRACE (juce::String (filter.slope) + " dB/oct, type " + juce::String (filter.type));
        const auto band = midrangeOf (filter.slope, filter.type);
        ASSERT_TRUE (detectBandFromSpectrum (band, sr, out));
        EXPECT_LT (std::abs (std::log2 (out.hpfHz / 300.0f)), filter.octaves) << out.hpfHz;
        EXPECT_LT (std::abs (std::log2 (out.lpfHz / 3000.0f)), filter.octaves) << out.lpfHz;
        EXPECT_TRUE (out.hpfSlope == 24 && out.lpfSlope == 24 && out.hpfType == 0 && out.lpfType == 0);
    }
    const auto midrange = midrangeOf (24, 0);

    // Resonances and dips inside the band are no edges: a full-range unit with +6 dB at 1.6 kHz (Q 4) and
    // -8 dB at 200 Hz (Q 2), a tweeter high-passed at 2.5 kHz (12 dB/oct) with the same an octave and a half
    // higher, a subwoofer low-passed at 90 Hz.
    auto peaks = [] (double f)
    { return (float) (peakingDb (f, 1600.0, 6.0, 4.0) + peakingDb (f, 200.0, -8.0, 2.0)); };
    ASSERT_TRUE (detectBandFromSpectrum (spectrumOf (peaks), sr, out));
    EXPECT_EQ (out.hpfHz, 0.0f);
    EXPECT_EQ (out.lpfHz, 0.0f);
    const auto tweeter =
        spectrumOf ([&] (double f)
                    { return peaks (f / 2.83) + (float) crossoverMagnitude (f, sr, 2500.0f, 12, 1, true); });
    ASSERT_TRUE (detectBandFromSpectrum (tweeter, sr, out));
    EXPECT_LT (std::abs (std::log2 (out.hpfHz / 2500.0f)), 1.0f / 3.0f) << out.hpfHz;
    EXPECT_EQ (out.lpfHz, 0.0f);
    const auto sub =
        spectrumOf ([] (double f) { return (float) crossoverMagnitude (f, sr, 90.0f, 12, 1, false); });
    ASSERT_TRUE (detectBandFromSpectrum (sub, sr, out));
    EXPECT_EQ (out.hpfHz, 0.0f);
    EXPECT_LT (std::abs (std::log2 (out.lpfHz / 90.0f)), 1.0f / 3.0f) << out.lpfHz;

    // A stop band that sinks into a noise floor is still a stop band; a shallow fall at the end of the range
    // that never gets 10 dB down is not.
    const auto noisyTweeter = spectrumOf (
        [] (double f) { return (float) std::max (-30.0, crossoverMagnitude (f, sr, 2500.0f, 12, 1, true)); });
    ASSERT_TRUE (detectBandFromSpectrum (noisyTweeter, sr, out));
    EXPECT_LT (std::abs (std::log2 (out.hpfHz / 2500.0f)), 1.0f / 3.0f) << out.hpfHz;
    const auto shallow = spectrumOf ([] (double f) { return f < 40.0 ? -6.0f : 0.0f; });
    ASSERT_TRUE (detectBandFromSpectrum (shallow, sr, out));
    EXPECT_EQ (out.hpfHz, 0.0f);

    // Edges less than an octave apart are rejected.
    const auto narrow = spectrumOf (
        [] (double f)
        {
            return (float) (crossoverMagnitude (f, sr, 1000.0f, 48, 1, true) +
                            crossoverMagnitude (f, sr, 1000.0f, 48, 1, false));
        });
    EXPECT_FALSE (detectBandFromSpectrum (narrow, sr, out));

    // Unusable input.
    auto withNaN = midrange;
    withNaN[300] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (detectBandFromSpectrum (withNaN, sr, out));
    EXPECT_FALSE (detectBandFromSpectrum (std::vector<float> (15, 0.0f), sr, out));
    EXPECT_FALSE (detectBandFromSpectrum (midrange, 0.0, out));
    EXPECT_FALSE (detectBandFromSpectrum (midrange, std::numeric_limits<double>::quiet_NaN(), out));
    EXPECT_EQ (out.hpfHz, 0.0f);
}

/** A reverberant room's ripple in dB at f: the direct sound plus reflections of falling level, spread over
    a decay whose energy time constant is tauMs, strength their summed energy against the direct sound's. */
struct Reverberation
{
    std::vector<std::pair<double, double>> reflections; // delay (s), amplitude

    Reverberation (double tauMs, double strength, int seed)
    {
        juce::Random random (seed);
        constexpr int count = 400;
        for (int i = 0; i < count; ++i)
        {
            const double t = (0.5 + 6.0 * random.nextDouble()) * tauMs / 1000.0;
            const double sign = random.nextBool() ? 1.0 : -1.0;
            reflections.emplace_back (t, sign * std::sqrt (strength * 6.0 / count) *
                                             std::exp (-t * 500.0 / tauMs));
        }
    }

    double db (double f) const
    {
        if (f > 2000.0) // far into the stop band of the units it is tried on
            return 0.0;
        std::complex<double> sum (1.0, 0.0);
        for (auto [t, a] : reflections)
            sum += std::polar (a, -2.0 * juce::MathConstants<double>::pi * f * t);
        return 20.0 * std::log10 (std::abs (sum));
    }
};

// The band a unit is scored in keeps its edges where the curve lets them be read: a band from the crossover
// or the id is taken as it is, a clean measured curve moves its edges by little, and a rough one (a
// subwoofer low-passed at 60 Hz in a reverberant room, read about a fifth of an octave off) moves its edge
// inside by twice what the roughness leaves it uncertain by, never by more than half an octave.
TEST (ChannelTarget, BandToScoreKeepsInsideAnEdgeTheCurveLeavesUncertain)
{
    constexpr size_t fine = 16385;
    const Reverberation room (29.0, 0.5, 7);
    const auto roughSub = spectrumOf (
        [&] (double f) { return (float) (crossoverMagnitude (f, sr, 60.0f, 12, 1, false) + room.db (f)); },
        fine);
    ChannelTarget::Band read;
    ASSERT_TRUE (detectBandFromSpectrum (roughSub, sr, read));
    ASSERT_GT (read.lpfHz, 0.0f);
    for (int source : {ChannelTarget::crossoverBand, ChannelTarget::defaultBand})
    {
        const auto scored = bandToScore (band (0.0f, 60.0f), source, roughSub, sr);
        EXPECT_EQ (scored.lpfHz, 60.0f);
        EXPECT_EQ (narrowBandReason (band (0.0f, 60.0f), scored),
                   juce::CharPointer_UTF8 (")이 한 옥타브보다 좁습니다"));
    }
    const auto scored = bandToScore (read, ChannelTarget::measuredBand, roughSub, sr);
    const auto movedOctaves = std::log2 (read.lpfHz / scored.lpfHz);
    EXPECT_GT (movedOctaves, 0.1f) << read.lpfHz << " Hz read";
    EXPECT_LE (movedOctaves, 0.5f + 1e-4f) << read.lpfHz << " Hz read";
    EXPECT_TRUE (narrowBandReason (read, scored).contains (juce::CharPointer_UTF8 ("거칠어")));

    const Reverberation hall (29.0, 4.0, 11);
    const auto veryRough = spectrumOf (
        [&] (double f) { return (float) (crossoverMagnitude (f, sr, 60.0f, 12, 1, false) + hall.db (f)); },
        fine);
    EXPECT_NEAR (
        std::log2 (60.0f /
                   bandToScore (band (0.0f, 60.0f), ChannelTarget::measuredBand, veryRough, sr).lpfHz),
        0.5f, 1e-4f);

    // Butterworth and Linkwitz-Riley filters of 12 to 48 dB/oct without a room: each edge moves less than an
    // eighth of an octave (the knee of a steep Butterworth is the least like a quadratic).
    struct Filter
    {
        int slope, type;
    };
    for (auto filter : {Filter{12, 1}, Filter{24, 1}, Filter{24, 0}, Filter{48, 0}, Filter{48, 1}})
    {
        SCOPED_TRACE (juce::String (filter.slope) + " dB/oct, type " + juce::String (filter.type));
        const auto clean = midrangeOf (filter.slope, filter.type);
        ASSERT_TRUE (detectBandFromSpectrum (clean, sr, read));
        const auto kept = bandToScore (read, ChannelTarget::measuredBand, clean, sr);
        EXPECT_LT (std::log2 (kept.hpfHz / read.hpfHz), 0.125f);
        EXPECT_LT (std::log2 (read.lpfHz / kept.lpfHz), 0.125f);
        EXPECT_GE (kept.hpfHz, read.hpfHz);
        EXPECT_LE (kept.lpfHz, read.lpfHz);
    }
}

TEST (ChannelTarget, ScoreOfFlatAndTiltedSpectra)
{
    // Flat against flat scores 100 whatever the two levels, over the trusted part of the sweep's band.
    for (float level : {-40.0f, 0.0f, 12.5f})
    {
        const auto s =
            scoreChannelResponse (std::vector<float> (bins, level), sr, flatHz, {7.0f, 7.0f}, band (0, 0));
        ASSERT_TRUE (s.valid);
        EXPECT_FLOAT_EQ (s.score, 100.0f);
        EXPECT_NEAR (s.rmsDeviationDb, 0.0f, 1e-5f);
        EXPECT_TRUE (s.corrections.empty());
        EXPECT_FLOAT_EQ (s.lowHz, SweepBand::lowestTrustedHz);
        EXPECT_FLOAT_EQ (s.highHz, SweepBand::highestTrustedHz);
    }

    // A band from 300 to 400 Hz, narrowed to 378 ... 317 Hz, cannot be scored.
    const auto narrow =
        scoreChannelResponse (std::vector<float> (bins, 0.0f), sr, flatHz, flatDb, band (300, 400));
    EXPECT_FALSE (narrow.valid);
    EXPECT_NEAR (narrow.lowHz, 378.0f, 0.1f);
    EXPECT_NEAR (narrow.highHz, 317.5f, 0.1f);

    // A spectrum tilted by 1 dB/oct against a flat target over about six octaves (99.5 Hz ... 6.43 kHz): the
    // deviation on the 49-point grid runs linearly over +-span / 2, x_i = span (i / 48 - 1/2), whose mean
    // square is 3.125 (span / 6)^2.
    const auto tilted = spectrumOf ([] (double f) { return (float) std::log2 (f / 1000.0); });
    const auto s = scoreChannelResponse (tilted, sr, flatHz, flatDb, band (79.0f, 8100.0f));
    ASSERT_TRUE (s.valid);
    const float span = std::log2 (s.highHz / s.lowHz);
    EXPECT_NEAR (span, 6.01f, 0.01f);
    EXPECT_NEAR (s.rmsDeviationDb, std::sqrt (3.125f) * span / 6.0f, 0.02f);
    EXPECT_NEAR (s.score, 100.0f - 8.333333f * s.rmsDeviationDb, 1e-3f);
    ASSERT_EQ (s.corrections.size(), 5u);
    EXPECT_FLOAT_EQ (s.corrections[0].freqHz, 100.0f); // the two ends deviate most
    EXPECT_NEAR (s.corrections[0].deviationDb, -3.0f, 0.1f);
    EXPECT_FLOAT_EQ (s.corrections[0].gainDb, std::round (-2.0f * s.corrections[0].deviationDb) * 0.5f);
    for (size_t i = 1; i < s.corrections.size(); ++i)
        EXPECT_GE (std::abs (s.corrections[i - 1].deviationDb), std::abs (s.corrections[i].deviationDb));
}

TEST (ChannelTarget, CorrectionsKeepExactlyOneDecibel)
{
    // A flat spectrum against a flat target with narrow dips at ISO centres that fall between the score's
    // grid points: each deviation is exactly the depth of its dip.
    struct Dip
    {
        float hz, db;
    };
    const Dip dips[] = {{125, -1.0f}, {250, -0.99f}, {500, 2.0f},  {1000, -1.5f},
                        {2500, 3.0f}, {4000, -2.5f}, {8000, 1.25f}};
    std::vector<float> hz{20.0f}, db{0.0f};
    for (auto d : dips)
    {
        hz.insert (hz.end(), {d.hz - 0.01f, d.hz, d.hz + 0.01f});
        db.insert (db.end(), {0.0f, d.db, 0.0f});
    }
    hz.push_back (20000.0f);
    db.push_back (0.0f);

    const auto s = scoreChannelResponse (std::vector<float> (bins, 0.0f), sr, hz, db, band (0, 0));
    ASSERT_TRUE (s.valid);
    ASSERT_EQ (s.corrections.size(), 5u); // six deviate by 1 dB or more; five are kept
    const float expectedHz[] = {2500, 4000, 500, 1000, 8000};
    const float expectedGain[] = {3.0f, -2.5f, 2.0f, -1.5f,
                                  1.5f}; // 1.25 rounds to 1.5 (halves away from zero)
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ (s.corrections[i].freqHz, expectedHz[i]) << i;
        EXPECT_FLOAT_EQ (s.corrections[i].gainDb, expectedGain[i])
            << i << " dev " << s.corrections[i].deviationDb;
    }

    // Keep only the 1.0 and 0.99 dB dips: the first is suggested, the second is not.
    const std::vector<float> hz2{20, 124.99f, 125, 125.01f, 249.99f, 250, 250.01f, 20000};
    const std::vector<float> db2{0, 0, -1.0f, 0, 0, -0.99f, 0, 0};
    const auto two = scoreChannelResponse (std::vector<float> (bins, 0.0f), sr, hz2, db2, band (0, 0));
    ASSERT_TRUE (two.valid);
    ASSERT_EQ (two.corrections.size(), 1u);
    EXPECT_FLOAT_EQ (two.corrections[0].freqHz, 125.0f);
    EXPECT_FLOAT_EQ (two.corrections[0].deviationDb, 1.0f);
    EXPECT_FLOAT_EQ (two.corrections[0].gainDb, -1.0f);
}

// Units measured with the sweep's own fall at its two ends (3 dB down at 20 Hz and 20 kHz, as a sweep
// reads them), against a flat target through their bands: the fall is no deviation of the unit, so nothing
// is corrected, and the scored part stays inside the trusted band.
TEST (ChannelTarget, NoCorrectionWhereTheSweepsOwnBandEnds)
{
    auto sweepsFall = [] (double f)
    {
        return crossoverMagnitude (f, sr, (float) SweepBand::startHz, 12, 1, true) +
               crossoverMagnitude (f, sr, (float) SweepBand::endHz, 48, 1, false);
    };
    struct Case
    {
        const char* name;
        float hpf, lpf;
    };
    const Case cases[] = {{"full range", 0.0f, 0.0f}, {"subwoofer", 0.0f, 80.0f}, {"tweeter", 2500.0f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto unit = band (c.hpf, c.lpf);
        const auto spectrum = spectrumOf (
            [&] (double f)
            {
                return (float) (sweepsFall (f) + crossoverMagnitude (f, sr, c.hpf, 24, 0, true) +
                                crossoverMagnitude (f, sr, c.lpf, 24, 0, false));
            });
        std::vector<float> hz, db;
        channelTargetCurve (flatHz, flatDb, unit, 0.0f, 0.0f, sr, hz, db);
        const auto s = scoreChannelResponse (spectrum, sr, hz, db, unit);
        ASSERT_TRUE (s.valid);
        EXPECT_GE (s.lowHz, SweepBand::lowestTrustedHz);
        EXPECT_LE (s.highHz, SweepBand::highestTrustedHz);
        for (const auto& correction : s.corrections)
            ADD_FAILURE() << correction.freqHz << " Hz " << correction.gainDb << " dB";
    }
}

// The octave a score needs holds for the part of the band actually scored: for a sweep the part inside the
// range it can be trusted in (30 Hz - 18 kHz), for live pink noise, which has no fall of its own at the ends,
// the part inside 20 Hz - 20 kHz. A refused score tells that part, and why it was refused.
TEST (ChannelTarget, TheOctaveHoldsForThePartOfTheBandActuallyScored)
{
    using ChannelTarget::MeasuredBy;
    struct Case
    {
        const char* name;
        float hpf, lpf;
        MeasuredBy by;
        bool valid;
        float lowHz, highHz;
    };
    const Case cases[] = {
        {"subwoofer at 50.5 Hz, sweep", 0.0f, 50.5f, MeasuredBy::sweep, false, 30.0f, 40.08f},
        {"subwoofer at 50.5 Hz, pink noise", 0.0f, 50.5f, MeasuredBy::livePinkNoise, true, 20.0f, 40.08f},
        {"subwoofer at 60 Hz, sweep", 0.0f, 60.0f, MeasuredBy::sweep, false, 30.0f, 47.62f},
        {"subwoofer at 80 Hz, sweep", 0.0f, 80.0f, MeasuredBy::sweep, true, 30.0f, 63.5f},
        {"subwoofer at 25 Hz, sweep", 0.0f, 25.0f, MeasuredBy::sweep, false, 30.0f, 20.0f},
        {"tweeter at 7.9 kHz, sweep", 7900.0f, 0.0f, MeasuredBy::sweep, false, 9953.4f, 18000.0f},
        {"tweeter at 7.9 kHz, pink noise", 7900.0f, 0.0f, MeasuredBy::livePinkNoise, true, 9953.4f, 20000.0f},
        {"full range, sweep", 0.0f, 0.0f, MeasuredBy::sweep, true, 30.0f, 18000.0f},
        {"full range, pink noise", 0.0f, 0.0f, MeasuredBy::livePinkNoise, true, 20.0f, 20000.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto unit = band (c.hpf, c.lpf);
        const auto spectrum = spectrumOf (
            [&] (double f)
            {
                return (float) (crossoverMagnitude (f, sr, c.hpf, 24, 0, true) +
                                crossoverMagnitude (f, sr, c.lpf, 24, 0, false));
            });
        std::vector<float> hz, db;
        channelTargetCurve (flatHz, flatDb, unit, 0.0f, 0.0f, sr, hz, db);
        const auto s = scoreChannelResponse (spectrum, sr, hz, db, unit, c.by);
        EXPECT_EQ (s.valid, c.valid);
        EXPECT_EQ (tooNarrowToScore (s), !c.valid);
        EXPECT_NEAR (s.lowHz, c.lowHz, 0.05f);
        EXPECT_NEAR (s.highHz, c.highHz, 0.05f);
        if (c.valid)
            continue;
        // A band of an octave and more that the sweep's range cuts says so, with the part it leaves; one
        // narrower than an octave anyway keeps its own reason.
        const auto reason = narrowBandReason (unit, unit, s);
        if (c.lpf == 25.0f)
            EXPECT_EQ (reason, juce::CharPointer_UTF8 (")이 한 옥타브보다 좁습니다"));
        else
            EXPECT_TRUE (reason.contains (juce::String (juce::CharPointer_UTF8 ("안의 부분(")) +
                                          ChannelTarget::formatHz (s.lowHz) + " ~ " +
                                          ChannelTarget::formatHz (s.highHz) + "Hz)"))
                << reason;
    }
    // A band narrower than an octave wherever it is measured keeps its own reason.
    const auto narrow =
        scoreChannelResponse (spectrumOf ([] (double) { return 0.0f; }), sr, flatHz, flatDb,
                              band (300.0f, 400.0f), ChannelTarget::MeasuredBy::livePinkNoise);
    EXPECT_TRUE (tooNarrowToScore (narrow));
    EXPECT_EQ (narrowBandReason (band (300.0f, 400.0f), band (300.0f, 400.0f), narrow),
               juce::CharPointer_UTF8 (")이 한 옥타브보다 좁습니다"));
}

TEST (ChannelTarget, ScoreOfUnusableInputIsNotValid)
{
    const std::vector<float> flat (bins, 0.0f);
    auto withNaN = flat;
    withNaN[1000] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> empty, targetWithNaN{0.0f, std::numeric_limits<float>::quiet_NaN()};

    struct Case
    {
        const char* name;
        const std::vector<float>& spectrum;
        double rate;
        const std::vector<float>& tHz;
        const std::vector<float>& tDb;
    };
    const Case cases[] = {
        {"empty spectrum", empty, sr, flatHz, flatDb},
        {"empty target", flat, sr, empty, empty},
        {"target lengths differ", flat, sr, flatHz, std::vector<float> (3, 0.0f)},
        {"zero sample rate", flat, 0.0, flatHz, flatDb},
        {"NaN sample rate", flat, std::numeric_limits<double>::quiet_NaN(), flatHz, flatDb},
        {"NaN in spectrum", withNaN, sr, flatHz, flatDb},
        {"NaN in target", flat, sr, flatHz, targetWithNaN},
    };
    for (const auto& c : cases)
    {
        const auto s = scoreChannelResponse (c.spectrum, c.rate, c.tHz, c.tDb, band (0, 0));
        EXPECT_FALSE (s.valid) << c.name;
        EXPECT_EQ (s.score, 0.0f) << c.name;
        EXPECT_TRUE (s.corrections.empty()) << c.name;
    }
}

TEST (ChannelTarget, BandUnitPlaysComesFromTheCrossoverElseTheMeasurementElseTheId)
{
    const auto tweeter =
        spectrumOf ([] (double f) { return (float) crossoverMagnitude (f, sr, 2500.0f, 24, 0, true); });
    const auto crossover = band (3000.0f, 0.0f);
    auto [fromCrossover, source] = bandUnitPlays ("fl_tw", &crossover, &tweeter, sr);
    EXPECT_EQ (source, ChannelTarget::crossoverBand);
    EXPECT_EQ (fromCrossover.hpfHz, 3000.0f);

    auto [measured, measuredSource] = bandUnitPlays ("fl_tw", nullptr, &tweeter, sr);
    EXPECT_EQ (measuredSource, ChannelTarget::measuredBand);
    EXPECT_LT (std::abs (std::log2 (measured.hpfHz / 2500.0f)), 1.0f / 3.0f) << measured.hpfHz;

    const std::vector<float> unusable (8, 0.0f);
    for (const auto* spectrum : {&unusable, static_cast<const std::vector<float>*> (nullptr)})
    {
        auto [byId, idSource] = bandUnitPlays ("sub_l", nullptr, spectrum, sr);
        EXPECT_EQ (idSource, ChannelTarget::defaultBand);
        EXPECT_EQ (byId.lpfHz, 80.0f);
    }
}

TEST (ChannelTarget, PartOfARangeInsideABand)
{
    struct Case
    {
        float hpf, lpf;
        bool inside;
        float low, high;
    };
    const Case cases[] = {{0.0f, 0.0f, true, 200.0f, 4000.0f},     {60.0f, 0.0f, true, 200.0f, 4000.0f},
                          {2500.0f, 0.0f, true, 2500.0f, 4000.0f}, {70.0f, 3000.0f, true, 200.0f, 3000.0f},
                          {0.0f, 90.0f, false, 0.0f, 0.0f},        {5000.0f, 0.0f, false, 0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        float low = 0.0f, high = 0.0f;
        EXPECT_EQ (partInsideBand (band (c.hpf, c.lpf), 200.0f, 4000.0f, low, high), c.inside)
            << c.hpf << " " << c.lpf;
        if (c.inside)
        {
            EXPECT_EQ (low, c.low);
            EXPECT_EQ (high, c.high);
        }
    }
}
