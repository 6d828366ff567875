#include "engine/Waterfall.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <gtest/gtest.h>

TEST (Waterfall, SlicesWindowAndLowestFrequencyFollowTheSettings)
{
    struct Case
    {
        int irLength;
        float sliceMs, spanMs;
        int slices, fftSize;
        float lowestHz;
    };
    const Case cases[] = {
        {12240, 10.0f, 500.0f, 26, 2048, 46.875f}, // 5 ms before to 250 ms after the peak at 48 kHz
        {12240, 5.0f, 500.0f, 51, 1024, 93.75f},
        {96000, 50.0f, 200.0f, 4, 8192, 20.0f}, // 4 x 2400 rounds up to 16384, cut to 8192
        {96000, 20.0f, 2000.0f, 100, 4096, 23.4375f},
    };
    for (auto c : cases)
    {
        std::vector<float> ir ((size_t) c.irLength, 0.0f);
        ir[240] = 1.0f;
        const auto w = Waterfall::compute (ir, 48000.0, c.sliceMs, c.spanMs);
        EXPECT_EQ ((int) w.slices.size(), c.slices) << c.sliceMs;
        EXPECT_EQ (w.fftSize, c.fftSize) << c.sliceMs;
        EXPECT_FLOAT_EQ (w.lowestHz, c.lowestHz) << c.sliceMs;
        ASSERT_EQ (w.frequencies.size(), 61u);
        EXPECT_FLOAT_EQ (w.frequencies.front(), c.lowestHz);
        EXPECT_NEAR (w.frequencies.back(), 20000.0f, 0.5f);
    }
    EXPECT_TRUE (Waterfall::compute ({}, 48000.0, 10.0f, 500.0f).slices.empty());
}

// An exponentially decaying noise tail loses its level at the decay rate from slice to slice.
TEST (Waterfall, DecayOfATailShowsAtItsRate)
{
    const double rate = 48000.0, rt60Ms = 300.0;
    std::vector<float> ir (24000);
    juce::Random random (5);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = (random.nextFloat() * 2.0f - 1.0f) *
                (float) std::pow (10.0, -3.0 * (double) i / (rt60Ms * rate / 1000.0));
    const auto w = Waterfall::compute (ir, rate, 10.0f, 500.0f);
    ASSERT_GE (w.slices.size(), 30u);

    // Mean over the frequencies of slices 5 and 25 (200 ms apart): 60 dB per 300 ms -> 40 dB.
    auto meanOf = [] (const std::vector<float>& s)
    {
        double sum = 0.0;
        for (auto v : s)
            sum += v;
        return sum / (double) s.size();
    };
    EXPECT_NEAR (meanOf (w.slices[5]) - meanOf (w.slices[25]), 40.0, 3.0);
    float loudest = -1e30f;
    for (const auto& s : w.slices)
        for (auto v : s)
            loudest = std::max (loudest, v);
    EXPECT_FLOAT_EQ (loudest, 0.0f);
}
