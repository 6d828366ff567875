/*
 * Checks rendered blocks at chosen samples for the periodic shapes, and by their extremes for
 * every waveform. Pink noise has no fixed values to expect, so its energy over a long run is
 * compared with a separate generator's. The last test replays one random sequence through the bare
 * filter and demands identical output.
 */
#include <gtest/gtest.h>

#include "engine/PinkNoiseGenerator.h"
#include "engine/WaveformGenerator.h"

#include <algorithm>
#include <cmath>

TEST (WaveformGenerator, EveryWaveformIsPeriodicAndStaysNearTheOutputLevel)
{
    struct Case
    {
        int waveform;
        float first;
        int direction; // sign of the change over the first samples
    };
    const Case cases[] = {{WaveformGenerator::sine, 0.0f, 1},      {WaveformGenerator::square, 0.5f, 0},
                          {WaveformGenerator::triangle, 0.5f, -1}, {WaveformGenerator::sawUp, 0.5f, -1},
                          {WaveformGenerator::sawDown, -0.5f, 1},  {WaveformGenerator::volcano, -0.5f, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.waveform);
        WaveformGenerator generator; // 1 kHz at 48 kHz: 48 samples a period
        generator.waveform = c.waveform;
        std::vector<float> v (96);
        generator.render (v.data(), (int) v.size());
        EXPECT_NEAR (v[0], c.first, 1e-5f);
        const float change = v[4] - v[0];
        // The two comparisons subtract to 1, 0 or -1: the square's flat start gives 0 - 0 = 0, the
        // falling triangle 0 - 1 = -1.
        EXPECT_EQ ((change > 1e-6f) - (change < -1e-6f), c.direction);
        // Sample 52 is sample 4 plus one period of 48.
        EXPECT_NEAR (v[52], v[4], 1e-3f);
    }

    for (int w = 0; w < WaveformGenerator::numWaveforms; ++w)
    {
        SCOPED_TRACE (w);
        WaveformGenerator generator;
        generator.waveform = w;
        generator.vibratoOn = w % 2 == 0;
        std::vector<float> v (4800);
        generator.render (v.data(), (int) v.size());
        const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
        EXPECT_LE (*hi, 0.65f);
        EXPECT_GE (*lo, -0.65f);
        // Silence would satisfy both bounds above, so a minimum swing is required as well.
        EXPECT_GT (*hi - *lo, 0.1f);
    }
}

TEST (WaveformGenerator, PinkNoiseIsTheProgramsPinkNoiseAtTheOutputLevel)
{
    // The same filter with the same scale: over a long run the level matches the engine's pink noise
    // halved.
    WaveformGenerator generator;
    generator.waveform = WaveformGenerator::pinkNoise;
    PinkNoiseGenerator reference (7);
    constexpr int n = 1 << 18;
    std::vector<float> v (n);
    generator.render (v.data(), n);
    double sumGenerator = 0.0, sumReference = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sumGenerator += (double) v[(size_t) i] * v[(size_t) i];
        const double r = reference.nextSample() * WaveformGenerator::outputLevel;
        sumReference += r * r;
    }
    // Both sums cover n samples, so their ratio is a ratio of mean powers and n cancels out.
    EXPECT_NEAR (10.0 * std::log10 (sumGenerator / sumReference), 0.0, 0.5);
}

TEST (PinkNoiseGenerator, TheFilterStepIsTheGeneratorsFilter)
{
    // A generator is its white source through Filter, scaled by 0.11.
    PinkNoiseGenerator generator (99);
    // Equal seeds give equal white sequences, which is what allows an exact comparison below.
    juce::Random white (99);
    PinkNoiseGenerator::Filter filter;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (generator.nextSample(), filter.process (white.nextDouble() * 2.0 - 1.0) * 0.11) << i;
}
