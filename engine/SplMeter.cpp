/*
 * Carries samples through two rings: push() fills the FIFO, collect() drains it into the window,
 * and levelDbfs() reads the window backwards from writePos. The level is therefore only as fresh
 * as the last collect().
 */
#include "engine/SplMeter.h"

#include <cmath>

SplMeter::SplMeter() : fifoData ((size_t) fifoSize, 0.0f), window ((size_t) capacity, 0.0f) {}

void SplMeter::push (const float* samples, int n) noexcept
{
    if (samples == nullptr || n <= 0)
        return;
    // Free space may wrap round the end of the buffer, hence two blocks; the scope object
    // publishes them when it is destroyed.
    const auto scope = fifo.write (juce::jmin (n, fifo.getFreeSpace()));
    if (scope.blockSize1 > 0)
        std::copy (samples, samples + scope.blockSize1, fifoData.data() + scope.startIndex1);
    if (scope.blockSize2 > 0)
        std::copy (samples + scope.blockSize1, samples + scope.blockSize1 + scope.blockSize2,
                   fifoData.data() + scope.startIndex2);
}

void SplMeter::setSampleRate (double rate)
{
    const auto newCapacity = juce::jmax (1, (int) rate);
    // An unchanged rate keeps the collected samples.
    if (newCapacity == capacity)
        return;
    capacity = newCapacity;
    window.assign ((size_t) capacity, 0.0f);
    writePos = count = 0;
}

void SplMeter::collect()
{
    const auto scope = fifo.read (fifo.getNumReady());
    auto take = [this] (int start, int size)
    {
        for (int i = 0; i < size; ++i)
        {
            window[(size_t) writePos] = fifoData[(size_t) (start + i)];
            writePos = (writePos + 1) % capacity;
        }
        count = juce::jmin (capacity, count + size);
    };
    take (scope.startIndex1, scope.blockSize1);
    take (scope.startIndex2, scope.blockSize2);
}

bool SplMeter::levelDbfs (float& out) const
{
    if (count == 0)
        return false;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        // Adding capacity keeps the index from going negative: at writePos 0 and i 0 it gives
        // capacity - 1, the newest sample.
        const auto x = (double) window[(size_t) ((writePos - 1 - i + capacity) % capacity)];
        sum += x * x;
    }
    // The small offset keeps the logarithm finite: all-zero samples read -200 dB.
    out = (float) (20.0 * std::log10 (std::sqrt (sum / count) + 1.0e-10));
    return true;
}
