#pragma once

#include <atomic>
#include <vector>

/** RMS level over a sliding window with constant work per sample.

    The owner calls reset() in its device-start notification and push() from its audio callback;
    any thread reads levelDb.
*/
struct RmsMeter
{
    /** Empties the window and sizes it to max(1, sampleRate * windowSeconds) samples; level -120 dB. */
    void reset (double sampleRate, double windowSeconds);

    /** Appends a block and publishes the new level (audio thread, no allocation). */
    void push (const float* samples, int count) noexcept;

    std::vector<float> ring;
    int pos = 0;
    int fill = 0;
    double sumSquares = 0.0;
    std::atomic<float> levelDb{-120.0f};
};
