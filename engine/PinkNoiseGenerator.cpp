/*
 * Fills float blocks with pink noise from a random or fixed seed, rounding to float only after the
 * gain.
 */
#include "engine/PinkNoiseGenerator.h"

PinkNoiseGenerator::PinkNoiseGenerator() = default;

PinkNoiseGenerator::PinkNoiseGenerator (juce::int64 seed) : random (seed) {}

void PinkNoiseGenerator::renderBlock (float* destination, int count, double gain) noexcept
{
    for (int i = 0; i < count; ++i)
        destination[i] = (float) (nextSample() * gain);
}

void PinkNoiseGenerator::reset() noexcept
{
    filter.reset();
}
