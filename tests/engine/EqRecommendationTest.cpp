#include "engine/EqRecommendation.h"

#include "engine/TargetCurve.h"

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
