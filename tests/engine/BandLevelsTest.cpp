/*
 * Pins down the numeric helpers for spectra and the filter sections with values worked out by
 * hand. The first tests cover frequency lists, interpolation, band averaging, scoring against a
 * target curve and level alignment, including empty and out-of-range input. The Biquad tests then
 * check how a crossover is split into sections, and that running a cascade in one call gives
 * exactly the samples of running its sections one after another.
 */
#include <gtest/gtest.h>

#include "engine/BandLevels.h"
#include "engine/Biquad.h"

#include <juce_core/juce_core.h>

#include <cmath>

TEST (BandLevels, FrequencyLists)
{
    const auto& iso = isoThirdOctaveFrequencies();
    ASSERT_EQ (iso.size(), 31u);
    EXPECT_EQ (iso[0], 20.0f);
    EXPECT_EQ (iso[2], 31.5f);
    EXPECT_EQ (iso[30], 20000.0f);
    EXPECT_EQ (makeFrequencyList (31), iso);
    EXPECT_EQ (makeFrequencyList (2), (std::vector<float>{20.0f, 20000.0f}));
    EXPECT_TRUE (makeFrequencyList (0).empty());
    EXPECT_EQ (makeFrequencyList (1), std::vector<float>{20.0f});
    const auto grid = makeFrequencyList (100);
    ASSERT_EQ (grid.size(), 100u);
    EXPECT_NEAR (grid[99], 20000.0f, 0.01f);
    // The grid is logarithmic over three decades, with point i at 20 * 1000^(i/99). Index 33 is a
    // third of the way, so it lands on 200 Hz.
    EXPECT_NEAR (grid[33], 20.0f * std::pow (1000.0f, 33.0f / 99.0f), 0.001f);
}

TEST (BandLevels, InterpolateLinear)
{
    // The repeated x of 2 is a step from 20 to 30. Reading at 3.0 must start from the upper side
    // of it: halfway from 30 to 50 is 40. Outside the range the end values hold, and lists that
    // are empty or differ in length give 0.
    const std::vector<float> xs{1.0f, 2.0f, 2.0f, 4.0f}, ys{10.0f, 20.0f, 30.0f, 50.0f};
    EXPECT_EQ (interpolateLinear (xs, ys, 0.0f), 10.0f);
    EXPECT_EQ (interpolateLinear (xs, ys, 1.5f), 15.0f);
    EXPECT_EQ (interpolateLinear (xs, ys, 3.0f), 40.0f);
    EXPECT_EQ (interpolateLinear (xs, ys, 9.0f), 50.0f);
    EXPECT_EQ (interpolateLinear ({1.0f, 1.0f, 3.0f}, {5.0f, 7.0f, 9.0f}, 1.0f), 5.0f);
    EXPECT_EQ (interpolateLinear ({}, {}, 1.0f), 0.0f);
    EXPECT_EQ (interpolateLinear ({1.0f}, {1.0f, 2.0f}, 1.0f), 0.0f);
}

TEST (BandLevels, BandLevelIsThePowerMeanOfTheBandsBins)
{
    std::vector<float> spectrum (101, -100.0f); // 10 Hz bins up to 1 kHz
    spectrum[50] = 0.0f;
    spectrum[51] = 0.0f;
    // 505 Hz lies midway between bins 50 and 51. Both hold 0 dB, so the result does not depend on
    // which way the bin is rounded.
    EXPECT_NEAR (bandLevelDb (spectrum, 10.0, 505.0f, 0.0f), 0.0f, 1e-4f) << "width 0 reads one bin";
    // 1/3 octave around 500 Hz covers bins 44..56: two of thirteen bins at 0 dB.
    EXPECT_NEAR (bandLevelDb (spectrum, 10.0, 500.0f, 1.0f / 3.0f), 10.0f * std::log10 (2.0f / 13.0f), 0.01f);
    spectrum[100] = -3.0f;
    EXPECT_NEAR (bandLevelDb (spectrum, 10.0, 5000.0f, 1.0f / 3.0f), -3.0f, 1e-4f)
        << "above Nyquist: top bin";
    EXPECT_EQ (bandLevelDb ({}, 10.0, 500.0f, 1.0f), 0.0f);
}

TEST (BandLevels, TargetScoreAndLevelAlignment)
{
    std::vector<float> flat (8193, -30.0f);
    auto flatTarget = [] (float) { return 0.0f; };
    // The spectrum sits at -30 dB and the target at 0 dB, yet the score is full: only the shape
    // counts, not the absolute level.
    EXPECT_NEAR (harmanScore (flat, 48000.0, flatTarget), 100.0f, 1e-4f);
    EXPECT_EQ (harmanScore ({}, 48000.0, flatTarget), 0.0f);

    // A target 3 dB higher above 1 kHz than below: RMS deviation of 3 dB over the points above 1 kHz.
    auto stepTarget = [] (float f) { return f > 1000.0f ? 3.0f : 0.0f; };
    const float score = harmanScore (flat, 48000.0, stepTarget);
    // 30 of the 61 points are off by 3 dB, an RMS of about 2.10 dB, which costs about 17.5 points
    // and leaves about 82.5. With a 40 dB step the same sum would go far below zero, so the score
    // is held at 0.
    EXPECT_NEAR (score, 100.0f - 8.333333f * 3.0f * std::sqrt (30.0f / 61.0f), 0.01f);
    EXPECT_EQ (harmanScore (flat, 48000.0, [] (float f) { return f > 1000.0f ? 40.0f : 0.0f; }), 0.0f);

    auto spectrum = flat;
    auto louder = flat;
    for (auto& v : louder)
        v += 6.0f;
    // The first argument is changed in place. Matching it to an equal reference leaves it alone,
    // and the louder reference then raises every checked bin by the same 6 dB, from -30 to -24.
    alignSpectrumLevel (spectrum, 48000.0, flat, 48000.0);
    EXPECT_NEAR (spectrum[100], -30.0f, 1e-4f);
    alignSpectrumLevel (spectrum, 48000.0, louder, 48000.0);
    EXPECT_NEAR (spectrum[100], -24.0f, 1e-3f);
    EXPECT_NEAR (spectrum[8000], -24.0f, 1e-3f);
}

TEST (Biquad, CrossoverSectionQ)
{
    struct Case
    {
        int type, count;
        std::vector<float> q;
    };
    // Butterworth sections differ from each other, so the section index matters. Their Q values
    // multiply to 0.7071 for every count, for example 0.5412 * 1.3066, which puts the whole
    // cascade 3 dB down at the corner.
    const Case cases[] = {
        {crossoverLinkwitzRiley, 1, {0.7071f}},
        {crossoverLinkwitzRiley, 2, {0.7071f, 0.7071f}},
        {crossoverLinkwitzRiley, 4, {0.7071f, 0.7071f, 0.7071f, 0.7071f}},
        {crossoverButterworth, 1, {0.7071f}},
        {crossoverButterworth, 2, {0.5412f, 1.3066f}},
        {crossoverButterworth, 4, {0.5098f, 0.6013f, 0.9000f, 2.5629f}},
        {crossoverBessel, 1, {0.5774f}},
        {crossoverBessel, 2, {0.5219f, 0.8055f}},
        {crossoverBessel, 3, {0.5060f, 0.5596f, 0.7109f}},
        {7, 4, {0.5060f, 0.5596f, 0.7109f, 1.2258f}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < c.count; ++i)
            EXPECT_NEAR (crossoverSectionQ (c.type, i, c.count), c.q[(size_t) i], 1e-4f)
                << "type " << c.type << " count " << c.count << " section " << i;

    // Each section gives 12 dB per octave, and the count is held between 1 and 4: 36 gives 3,
    // while 6 and -12 give 1 and 96 gives 4.
    const std::pair<int, int> slopes[] = {{6, 1}, {12, 1}, {24, 2}, {36, 3}, {48, 4}, {96, 4}, {-12, 1}};
    for (auto [slope, count] : slopes)
        EXPECT_EQ (crossoverSectionCount (slope), count) << slope;
}

TEST (Biquad, CascadeMatchesSectionBySectionProcessing)
{
    for (int count : {1, 2, 3, 4, 7, 9})
    {
        std::vector<Biquad> one ((size_t) count), other;
        for (int k = 0; k < count; ++k)
            one[(size_t) k].designPeaking (100.0f * (float) (k + 1), (float) (k % 5) - 2.0f,
                                           1.0f + 0.3f * (float) k, 48000.0);
        // Copied before any audio is processed, so both sets start with the same coefficients and
        // the same filter state.
        other = one;

        juce::Random random (count);
        std::vector<float> a (300);
        for (auto& x : a)
            x = random.nextFloat() - 0.5f;
        auto b = a;

        for (auto& section : one)
            section.process (a.data(), (int) a.size());
        std::vector<Biquad*> pointers;
        for (auto& section : other)
            pointers.push_back (&section);
        // The block is split into 100 and 200 samples to prove that the filter state carries over
        // between calls; the reference ran all 300 at once.
        Biquad::processCascade (pointers.data(), count, b.data(), 100);
        Biquad::processCascade (pointers.data(), count, b.data() + 100, 200);

        // The comparison is exact, so a faster cascade must still round like the
        // section-by-section run. The last section's y1 must match too, or the next block would
        // start differently.
        EXPECT_EQ (a, b) << count << " sections";
        EXPECT_EQ (one.back().y1, other.back().y1);
    }
}
