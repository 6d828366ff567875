/*
 * Checks the pink noise against figures worked out apart from it: the first sample and the level
 * for a fixed seed, the same sequence however it is cut into blocks, what a reset clears, and that
 * unseeded generators differ.
 */
#include <gtest/gtest.h>

#include "engine/PinkNoiseGenerator.h"

#include <cmath>

TEST (PinkNoiseGenerator, FixedSeedLevelAndFirstSample)
{
    PinkNoiseGenerator generator (20240101);
    juce::Random white (20240101);
    const double w = white.nextDouble() * 2.0 - 1.0;
    // The filter's memories start at zero, so only its input gains count: they add up to 1.6472,
    // and the first sample is 0.1812 w.
    const double first =
        (0.5362 * w + (0.0555179 + 0.0750759 + 0.153852 + 0.3104856 + 0.5329522 - 0.016898) * w) * 0.11;
    EXPECT_NEAR (generator.nextSample(), first, 1e-15);

    PinkNoiseGenerator fresh (20240101);
    double sum = 0.0;
    for (int i = 0; i < 96000; ++i)
    {
        const double x = fresh.next();
        sum += x * x;
    }
    EXPECT_NEAR (20.0 * std::log10 (std::sqrt (sum / 96000.0)), -14.146, 0.0005);
}

TEST (PinkNoiseGenerator, BlocksContinueOneSequence)
{
    PinkNoiseGenerator whole (42), split (42);
    std::vector<float> a (1008), b (1008);
    whole.renderBlock (a.data(), 1008, 0.25);
    int offset = 0;
    // The sizes add up to 1008 and include an empty block, which must not advance the sequence.
    for (int n : {1, 3, 0, 4, 1000})
    {
        split.renderBlock (b.data() + offset, n, 0.25);
        offset += n;
    }
    EXPECT_EQ (a, b);

    PinkNoiseGenerator reference (42);
    EXPECT_EQ (a[0], (float) (reference.nextSample() * 0.25)) << "the product is rounded to float once";
}

TEST (PinkNoiseGenerator, ResetRestartsTheFilterFromSilenceButNotTheWhiteSource)
{
    PinkNoiseGenerator generator (5), continued (5);
    for (int i = 0; i < 5000; ++i)
    {
        generator.next();
        continued.next();
    }
    generator.reset();
    const double afterReset = generator.nextSample();
    const double carriedOn = continued.nextSample();
    EXPECT_NE (afterReset, carriedOn) << "the filter memory was cleared";

    PinkNoiseGenerator fromStart (5);
    EXPECT_NE (afterReset, fromStart.nextSample()) << "the white source was not rewound";
}

TEST (PinkNoiseGenerator, RandomlySeededInstancesAreUncorrelated)
{
    PinkNoiseGenerator a, b;
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const double x = a.nextSample(), y = b.nextSample();
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // The bound is loose because pink noise is strong at low frequencies, which leaves few
    // independent samples in 48000.
    EXPECT_LT (std::abs (ab / std::sqrt (aa * bb)), 0.2);
}
