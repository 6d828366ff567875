#pragma once

/** One parametric EQ band of a crossover channel: centre frequency, gain and quality factor. */
struct PeqBand
{
    float freqHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 1.0f;
};
