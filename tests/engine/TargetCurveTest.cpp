/*
 * Checks the target curves as numbers: the frequency grid, the presets picked by id, the custom
 * curve built from third-octave gains, and the function made from a list of points. The tests
 * share no state. The grid feeds both the shelf test, which reads single points of it, and the
 * custom curve test, which evaluates across it. Expected values are worked out by hand, so a
 * changed preset formula needs its numbers here changed too.
 */
#include "engine/TargetCurve.h"

#include "engine/BandLevels.h"

#include <cmath>
#include <gtest/gtest.h>

TEST (TargetCurve, GridSpansTwentyHertzToTwentyKilohertz)
{
    const auto& g = targetCurveGrid();
    ASSERT_EQ (g.size(), 301u);
    EXPECT_FLOAT_EQ (g.front(), 20.0f);
    // The middle of 300 equal-ratio steps is the geometric mean, about 632.5 Hz; a linear grid
    // would give 10010 Hz.
    EXPECT_NEAR (g[150], 20.0f * std::sqrt (1000.0f), 0.01f);
    EXPECT_NEAR (g.back(), 20000.0f, 0.05f);
}

TEST (TargetCurve, PresetValuesAtKnownFrequencies)
{
    struct Case
    {
        int id;
        float tilt, hz, dB;
    };
    // Tilt is in dB per octave and pivots at 1 kHz: id 3 at 20 Hz gives -1.5 * log2 (20 / 1000) =
    // 8.466. Id 4 at 100 Hz is id 1's 2 * (200 - 100) / 140 = 1.429 plus 3 dB for the octave below
    // 200 Hz.
    const Case cases[] = {
        {3, 0.0f, 20.0f, 0.0f},     {3, 0.0f, 15000.0f, 0.0f},     {3, -1.5f, 20.0f, 8.466f},
        {3, -1.5f, 1000.0f, 0.0f},  {3, -1.5f, 20000.0f, -6.483f}, {1, 0.0f, 60.0f, 2.0f},
        {1, 0.0f, 200.0f, 0.0f},    {1, 0.0f, 1000.0f, 0.0f},      {1, 0.0f, 2000.0f, 0.0f},
        {1, 0.0f, 10000.0f, -3.0f}, {1, 0.0f, 20000.0f, -9.0f},    {1, 0.0f, 20.0f, 1.431f},
        {2, 0.0f, 100.0f, 2.5f},    {2, 0.0f, 20000.0f, -12.0f},   {4, 0.0f, 100.0f, 4.429f},
        {4, 0.0f, 20.0f, 11.397f},  {5, 0.0f, 50.0f, 3.0f},        {5, 0.0f, 20000.0f, -10.0f},
        {6, 0.0f, 3000.0f, 7.0f},   {6, 0.0f, 16000.0f, -3.0f},    {7, 0.0f, 8000.0f, -6.0f},
        {8, 0.0f, 8000.0f, -4.0f},  {9, 0.0f, 2000.0f, -2.0f},     {10, 0.0f, 1000.0f, -0.182f},
        {10, 0.0f, 16000.0f, 5.0f}, {10, 1.0f, 2000.0f, -0.0909f},
    };
    for (auto c : cases)
        EXPECT_NEAR (targetPresetDb (c.id, c.hz, c.tilt), c.dB, 0.002f) << "id " << c.id << " at " << c.hz;
}

TEST (TargetCurve, BassShelvesStartFromZeroJustBelowTheirKnees)
{
    struct Shelf
    {
        int id;
        float knee, height, dBAt20Hz;
    };
    const Shelf shelves[] = {{1, 60.0f, 2.0f, 1.43f},
                             {2, 100.0f, 2.5f, 1.75f},
                             {8, 80.0f, 2.0f, 1.20f},
                             {10, 150.0f, 5.0f, 4.38f}};
    for (auto s : shelves)
    {
        EXPECT_NEAR (targetPresetDb (s.id, s.knee, 0.0f), s.height, 1e-5f) << s.id;
        // The curve jumps at the knee: id 1 is 2 dB at 60 Hz but about 0 at 59.94 Hz, then climbs
        // again towards 20 Hz.
        EXPECT_NEAR (targetPresetDb (s.id, s.knee * 0.999f, 0.0f), 0.0f, 0.01f) << s.id;
        EXPECT_NEAR (targetPresetDb (s.id, 20.0f, 0.0f), s.dBAt20Hz, 0.006f) << s.id;
    }

    // Id 1 on the grid either side of its knee, and id 4 (id 1 plus 3 dB per octave below 200 Hz).
    const auto& g = targetCurveGrid();
    struct GridCase
    {
        int id;
        size_t index;
        float hz, dB;
    };
    for (auto c :
         {GridCase{1, 47, 59.02f, 0.02f}, GridCase{1, 48, 60.39f, 1.99f}, GridCase{4, 0, 20.0f, 11.40f}})
    {
        EXPECT_NEAR (g[c.index], c.hz, 0.01f) << c.index;
        EXPECT_NEAR (targetPresetDb (c.id, g[c.index], 0.0f), c.dB, 0.006f)
            << "id " << c.id << " at " << c.hz;
    }
}

TEST (TargetCurve, CustomCurveInterpolatesInLogFrequency)
{
    const auto& bands = isoThirdOctaveFrequencies();
    std::vector<float> gains (31, 0.0f);
    std::vector<float> out;
    ASSERT_TRUE (evaluateTargetCurve (11, 0.0f, bands, gains, targetCurveGrid(), out));
    for (auto v : out)
        EXPECT_FLOAT_EQ (v, 0.0f);

    gains[0] = -4.0f;
    gains[17] = 0.0f; // 1000 Hz
    gains[18] = 6.0f; // 1250 Hz
    gains[30] = 5.0f;
    EXPECT_FLOAT_EQ (customCurveDb (bands, gains, 15.0f), -4.0f);
    EXPECT_FLOAT_EQ (customCurveDb (bands, gains, 20.0f), -4.0f);
    EXPECT_FLOAT_EQ (customCurveDb (bands, gains, 22000.0f), 5.0f);
    // The geometric mean, about 1118 Hz, lies halfway between the bands in octaves, hence half of
    // 6 dB.
    EXPECT_NEAR (customCurveDb (bands, gains, std::sqrt (1000.0f * 1250.0f)), 3.0f,
                 1e-4f); // not 2.83 (linear in f)

    std::vector<float> freqs{1000.0f, 1250.0f};
    ASSERT_TRUE (evaluateTargetCurve (11, -1.0f, bands, gains, freqs, out));
    // The tilt is added to custom gains as well: 6 - 0.322 = 5.678 dB.
    EXPECT_NEAR (out[1], 6.0f - std::log2 (1.25f), 1e-5f);

    std::vector<float> unchanged{7.0f};
    // Ids 0 and 12 lie just outside the accepted range; a refusal must leave the caller's output
    // as it was.
    EXPECT_FALSE (evaluateTargetCurve (0, 0.0f, bands, gains, freqs, unchanged));
    EXPECT_FALSE (evaluateTargetCurve (12, 0.0f, bands, gains, freqs, unchanged));
    EXPECT_EQ (unchanged, std::vector<float>{7.0f});
}

TEST (TargetCurve, TargetFunctionFallsBackToTheInCarTarget)
{
    auto fallback = makeTargetFunction ({}, {});
    EXPECT_FLOAT_EQ (fallback (1000.0f), 0.0f);
    EXPECT_FLOAT_EQ (fallback (2000.0f), 0.0f);
    EXPECT_NEAR (fallback (8000.0f), -6.0f, 1e-5f);
    // 0 Hz has no logarithm, so it needs a defined result.
    EXPECT_FLOAT_EQ (fallback (0.0f), 0.0f);
    EXPECT_NEAR (makeTargetFunction ({100.0f}, {1.0f, 2.0f}) (8000.0f), -6.0f, 1e-5f); // unequal lengths

    auto curve = makeTargetFunction ({100.0f, 200.0f}, {2.0f, 4.0f});
    // Interpolation here is linear in Hz, unlike the custom curve: by octaves, 150 Hz would give
    // about 3.17 dB. Beyond either end the nearest point's value holds.
    EXPECT_FLOAT_EQ (curve (150.0f), 3.0f);
    EXPECT_FLOAT_EQ (curve (50.0f), 2.0f);
    EXPECT_FLOAT_EQ (curve (5000.0f), 4.0f);
}
