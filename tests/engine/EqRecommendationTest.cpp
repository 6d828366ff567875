#include "engine/EqRecommendation.h"

#include "engine/Smoothing.h"
#include "engine/TargetCurve.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace
{
constexpr int bins = 8193;
constexpr double binHz = 48000.0 / 16384.0;

std::vector<float> curve (const std::function<float (float)>& dBAt)
{
    std::vector<float> v (bins);
    for (int k = 0; k < bins; ++k)
        v[(size_t) k] = dBAt ((float) (k * binHz));
    return v;
}

const std::vector<float> flatTarget (bins, 0.0f);
} // namespace

TEST (EqRecommendation, BandsForDeviations)
{
    struct Case
    {
        float deviation, maxDb, gain, q;
        const char* note;
    };
    for (auto c :
         {Case{-8.0f, 6.0f, -6.0f, 1.5f, "Moderate"}, Case{6.0f, 12.0f, 6.0f, 1.5f, "Moderate"},
          Case{6.01f, 12.0f, 6.01f, 2.0f, "Major correction"}, Case{9.0f, 6.0f, 6.0f, 1.5f, "Moderate"},
          Case{-2.0f, 6.0f, -2.0f, 1.0f, "Minor"}, Case{3.0f, 6.0f, 3.0f, 1.0f, "Minor"}})
    {
        const auto b = EqRecommendation::bandFor (500.0f, c.deviation, c.maxDb);
        EXPECT_FLOAT_EQ (b.gainDb, c.gain) << c.deviation;
        EXPECT_FLOAT_EQ (b.q, c.q) << c.deviation;
        EXPECT_EQ (b.note, juce::String (c.note)) << c.deviation;
    }
    EXPECT_EQ (EqRecommendation::toCsv ({{250.7f, -3.25f, 1.5f, "Moderate"}, {999.9f, 2.0f, 1.0f, "Minor"}}),
               "Freq(Hz),Gain(dB),Q,Note\n250,-3.25,1.50,Moderate\n999,2.00,1.00,Minor\n");
    EXPECT_EQ (EqRecommendation::toCsv ({}), "Freq(Hz),Gain(dB),Q,Note\n");
}

TEST (EqRecommendation, NarrowPeakGivesOneCut)
{
    auto measured = curve ([] (float f) { return std::abs (f - 500.0f) < 1.0f ? 8.0f : 0.0f; });
    const auto r = EqRecommendation::calculate (measured, binHz, flatTarget, 7, 1.0f, 6.0f);
    ASSERT_EQ (r.bands.size(), 1u);
    EXPECT_NEAR (r.bands[0].freqHz, 500.0f, binHz);
    EXPECT_FLOAT_EQ (r.bands[0].gainDb, -6.0f);
    EXPECT_FLOAT_EQ (r.bands[0].q, 1.5f);

    // Flat against the in-car target: no local maximum of the deviation, no band.
    EXPECT_TRUE (EqRecommendation::calculate (std::vector<float> (bins, 0.0f), binHz, curve (inCarTargetDb),
                                              7, 1.0f, 6.0f)
                     .bands.empty());
}

// A plateau of equal deviations makes one band per third of an octave, not one per bin: the live EQ would
// otherwise add them all up on one band.
TEST (EqRecommendation, PlateauCandidatesStayAThirdOfAnOctaveApart)
{
    auto measured = curve ([] (float f) { return f > 900.0f && f < 1100.0f ? 5.0f : 0.0f; });
    const auto r = EqRecommendation::calculate (measured, binHz, flatTarget, 7, 1.0f, 6.0f);
    ASSERT_FALSE (r.bands.empty());
    EXPECT_LE (r.bands.size(), 2u);
    for (size_t i = 1; i < r.bands.size(); ++i)
        EXPECT_GE (std::log2 (r.bands[i].freqHz / r.bands[i - 1].freqHz), 1.0f / 3.0f - 1e-3f);
    for (const auto& b : r.bands)
        EXPECT_FLOAT_EQ (b.gainDb, -5.0f);
}

// A tweeter referred to its 1 kHz bin sits tens of dB above the target in its pass band; after alignment only
// its real resonance is corrected, and nothing is proposed in its stop band.
TEST (EqRecommendation, PassBandIsAlignedToTheTargetFirst)
{
    auto tweeter = curve (
        [] (float f)
        {
            const float hp = 2500.0f;
            const float ratio = f / hp;
            const float highPass = -10.0f * std::log10 (1.0f + std::pow (ratio, -8.0f)); // 24 dB/oct
            const float resonance = 5.0f * std::exp (-std::pow (std::log2 (f / 6300.0f) / 0.15f, 2.0f));
            return highPass + resonance + 30.0f; // referred to the 1 kHz bin, deep in the stop band
        });
    const auto target = curve ([] (float) { return 0.0f; });
    const auto r = EqRecommendation::calculate (tweeter, binHz, target, 7, 1.0f, 6.0f);
    EXPECT_NEAR (r.alignmentDb, -30.0f, 1.0f);
    EXPECT_GT (r.passLowHz, 2500.0f);
    ASSERT_EQ (r.bands.size(), 1u);
    EXPECT_NEAR (std::log2 (r.bands[0].freqHz / 6300.0f), 0.0f, 1.0f / 6.0f);
    EXPECT_NEAR (r.bands[0].gainDb, -5.0f, 1.0f);
}

// The flank of a resonance is no pass-band edge: a full-range unit with +6 dB at 1.6 kHz (Q 4) and -8 dB at
// 200 Hz (Q 2) gets a band at each, whatever the fractional-octave smoothing of the curve (a whole octave
// turns the Q 4 resonance into a hump whose top lies a quarter of an octave low).
TEST (EqRecommendation, EveryResonanceOfAFullRangeUnitGetsItsBand)
{
    auto bell = [] (float f, float centre, float gainDb, float q)
    {
        const float a = std::pow (10.0f, gainDb / 40.0f), x = f / centre, re = 1.0f - x * x;
        return 10.0f *
               std::log10 ((re * re + std::pow (x * a / q, 2.0f)) / (re * re + std::pow (x / (a * q), 2.0f)));
    };
    const auto raw =
        curve ([&] (float f)
               { return f <= 0.0f ? 0.0f : bell (f, 1600.0f, 6.0f, 4.0f) + bell (f, 200.0f, -8.0f, 2.0f); });
    for (float widthOct : {0.0f, 1.0f / 48.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 3.0f, 1.0f})
    {
        SCOPED_TRACE ("smoothing " + juce::String (widthOct, 4) + " octave");
        auto measured = raw;
        smoothFractionalOctave (measured, 2.0 * binHz * (bins - 1), widthOct);
        const auto r = EqRecommendation::calculate (measured, binHz, flatTarget, 7, 1.0f, 6.0f);
        EXPECT_EQ (r.passLowHz, 30.0f);
        EXPECT_EQ (r.passHighHz, 18000.0f);
        juce::String list;
        for (const auto& b : r.bands)
            list << b.freqHz << " Hz " << b.gainDb << " dB; ";
        for (auto [centre, sign] : {std::pair{1600.0f, -1.0f}, std::pair{200.0f, 1.0f}})
            EXPECT_TRUE (std::any_of (r.bands.begin(), r.bands.end(),
                                      [centre, sign] (const auto& b) {
                                          return std::abs (std::log2 (b.freqHz / centre)) < 1.0f / 6.0f &&
                                                 b.gainDb * sign > 0.0f;
                                      }))
                << centre << " Hz: " << list;
    }
}

// A resonance on the flank of a larger one keeps its own band where its top is: its half-height run climbs
// onto the larger hump, so it is no hump of its own to be centred.
TEST (EqRecommendation, AShoulderKeepsItsOwnBand)
{
    auto hump = [] (float f, float centre, float gainDb, float widthOct)
    { return gainDb * std::exp (-0.5f * std::pow (std::log2 (f / centre) / widthOct, 2.0f)); };
    const auto measured =
        curve ([&] (float f)
               { return f <= 0.0f ? 0.0f : hump (f, 1000.0f, 8.0f, 0.35f) + hump (f, 1600.0f, 5.0f, 0.1f); });
    int top = 0;
    for (int k = (int) (1400.0 / binHz); k < (int) (1800.0 / binHz); ++k)
        if (measured[(size_t) k] > measured[(size_t) top])
            top = k;
    const auto r = EqRecommendation::calculate (measured, binHz, flatTarget, 7, 1.0f, 6.0f);
    ASSERT_EQ (r.bands.size(), 2u);
    EXPECT_NEAR (std::log2 (r.bands[0].freqHz / 1000.0f), 0.0f, 1.0f / 12.0f);
    EXPECT_NEAR (r.bands[1].freqHz, top * binHz, binHz);
}

// No band outside the band the unit plays: a subwoofer low-passed at 90 Hz over a noise floor, with the band
// read from its measurement, from its crossover settings, or from its channel id when the measurement tells
// nothing; and none at all for a band that leaves nothing of 30 Hz - 18 kHz.
TEST (EqRecommendation, NoBandOutsideTheBandTheUnitPlays)
{
    const auto sub = curve (
        [] (float f)
        {
            const float lowPass = -10.0f * std::log10 (1.0f + std::pow (f / 90.0f, 4.0f));
            const float ripple = 3.0f * std::sin (f * 0.37f); // the noise floor and the cabin's ripple
            return 40.0f + std::max (lowPass, -60.0f) + (lowPass < -20.0f ? ripple : 0.0f);
        });
    ChannelTarget::Band crossover{0.0f, 80.0f, 24, 24, 0, 0};
    const ChannelTarget::Band* const bands[] = {nullptr, &crossover};
    for (const auto* band : bands)
    {
        const auto r =
            EqRecommendation::calculate (sub, binHz, curve (inCarTargetDb), 7, 1.0f, 6.0f, band, "sub_l");
        EXPECT_LT (r.passHighHz, 90.0f);
        for (const auto& b : r.bands)
            EXPECT_LE (b.freqHz, r.passHighHz) << b.gainDb;
    }
    const auto byId = EqRecommendation::calculate (std::vector<float> (bins, std::nanf ("")), binHz,
                                                   flatTarget, 7, 1.0f, 6.0f, nullptr, "sub_l");
    EXPECT_NEAR (byId.passHighHz, 80.0f / std::exp2 (1.0f / 3.0f), 0.01f);

    ChannelTarget::Band tooHigh{19000.0f, 0.0f, 24, 24, 0, 0};
    EXPECT_TRUE (EqRecommendation::calculate (sub, binHz, flatTarget, 7, 1.0f, 6.0f, &tooHigh).bands.empty());
}
