/*
 * Measures level from a ring of recent samples and a running sum of their squares, so the cost per
 * sample does not depend on the window length. push() does nothing until reset() has sized the
 * ring.
 */
#include "engine/RmsMeter.h"

#include <algorithm>
#include <cmath>

void RmsMeter::reset (double sampleRate, double windowSeconds)
{
    const int windowSamples = std::max (1, (int) (sampleRate * windowSeconds));
    ring.assign ((size_t) windowSamples, 0.0f);
    pos = 0;
    fill = 0;
    sumSquares = 0.0;
    levelDb = -120.0f;
}

void RmsMeter::push (const float* samples, int count) noexcept
{
    if (ring.empty() || samples == nullptr || count <= 0)
        return;

    const int length = (int) ring.size();
    for (int i = 0; i < count; ++i)
    {
        const double x = samples[i];
        const double old = ring[(size_t) pos];
        sumSquares += x * x - old * old;
        ring[(size_t) pos] = samples[i];
        if (++pos == length)
            pos = 0;
    }

    fill = std::min (fill + count, length);
    // Rounding in the add-and-subtract can leave the sum slightly below zero, whose square root
    // would be NaN.
    const double mean = std::max (sumSquares, 0.0) / (fill >= 2 ? fill : 1);
    levelDb = (float) (20.0 * std::log10 (std::sqrt (mean) + 1e-10));
}
