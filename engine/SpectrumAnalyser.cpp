#include "engine/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Natural logarithm of a positive normal float, accurate to about one unit in the last place;
    written without calls or branches so that the bin loop vectorises. */
inline float fastLog (float x) noexcept
{
    // x = 2^k * m with m in [sqrt(0.5), sqrt(2)), found with integer arithmetic only.
    auto bits = juce::readUnaligned<uint32_t> (&x);
    bits += 0x3f800000u - 0x3f3504f3u;
    const auto k = (float) ((int) (bits >> 23) - 0x7f);
    bits = (bits & 0x007fffffu) + 0x3f3504f3u;
    const float f = juce::readUnaligned<float> (&bits) - 1.0f;

    const float z = f * f;
    float y = 7.0376836292e-2f;
    y = y * f - 1.1514610310e-1f;
    y = y * f + 1.1676998740e-1f;
    y = y * f - 1.2420140846e-1f;
    y = y * f + 1.4249322787e-1f;
    y = y * f - 1.6668057665e-1f;
    y = y * f + 2.0000714765e-1f;
    y = y * f - 2.4999993993e-1f;
    y = y * f + 3.3333331174e-1f;
    y = y * f * z;
    y += -2.12194440e-4f * k;
    y += -0.5f * z;
    return f + y + 0.693359375f * k;
}

int orderFor (int requestedSize)
{
    int order = 0;
    while ((1 << order) < requestedSize && order < 30)
        ++order;
    return order;
}
} // namespace

SpectrumAnalyser::SpectrumAnalyser (int requestedSize)
    : order (orderFor (requestedSize)), size (1 << order), ringMask (((uint64_t) 2 << order) - 1)
{
    ring = std::make_unique<std::atomic<float>[]> ((size_t) ringMask + 1);
    for (size_t i = 0; i <= ringMask; ++i)
        ring[i].store (0.0f, std::memory_order_relaxed);

    window.resize ((size_t) size);
    double sumSquares = 0.0;
    for (int i = 0; i < size; ++i)
    {
        const float denominator = (float) juce::jmax (1, size - 1);
        window[(size_t) i] = (1.0f - std::cos (6.2831855f * (float) i / denominator)) * 0.5f;
        sumSquares += (double) window[(size_t) i] * (double) window[(size_t) i];
    }
    windowScale = (float) (1.0 / std::sqrt (2.0 * sumSquares / (double) size));
    // Planned once for this buffer, which never moves.
    fftBuffer.assign (RealFft::bufferSize (order), 0.0f);
    fft = std::make_unique<RealFft> (order, fftBuffer.data(), RealFft::Direction::forward);
    levels.assign ((size_t) getNumBins(), -120.0f);
}

void SpectrumAnalyser::pushSamples (const float* samples, int count) noexcept
{
    auto end = written.load (std::memory_order_relaxed);
    if (state.load (std::memory_order_acquire) == resetPending)
    {
        // Counted before any later sample is stored, so a reader that sees those samples sees the reset.
        resetsDone.fetch_add (1, std::memory_order_release);
        firstSinceReset = end;
        int expected = resetPending;
        state.compare_exchange_strong (expected, empty, std::memory_order_acq_rel);
    }

    count = juce::jmax (0, count);
    const int k = juce::jmin (size, count);
    if (k > 0 && samples != nullptr)
    {
        const float* source = samples + (count - k);
        // Each sample is stored with release order, so a reader that copies it also sees this reservation.
        reserved.store (end + (uint64_t) k, std::memory_order_relaxed);
        for (int i = 0; i < k; ++i)
            ring[(end + (uint64_t) i) & ringMask].store (source[i], std::memory_order_release);
        end += (uint64_t) k;
        written.store (end, std::memory_order_release);
    }

    if (end - firstSinceReset < (uint64_t) size)
        return;

    int expected = empty;
    state.compare_exchange_strong (expected, published, std::memory_order_acq_rel);
}

bool SpectrumAnalyser::copyLatestFrame (uint64_t& frameEnd) const
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto resetsBefore = resetsDone.load (std::memory_order_acquire);
        if (state.load (std::memory_order_acquire) != published)
            return false;

        const auto end = written.load (std::memory_order_acquire);
        if (end == levelsFrameEnd)
        {
            frameEnd = end;
            return true;
        }

        // Oldest sample first.
        const auto start = end - (uint64_t) size;
        for (int j = 0; j < size; ++j)
            fftBuffer[(size_t) j] = ring[(start + (uint64_t) j) & ringMask].load (std::memory_order_acquire);

        // Valid when no push has begun to overwrite the oldest copied slot and no reset came in between.
        const bool overwritten = reserved.load (std::memory_order_relaxed) > end + (uint64_t) size;
        const bool wasReset = resetsDone.load (std::memory_order_relaxed) != resetsBefore ||
                              state.load (std::memory_order_acquire) != published;
        if (wasReset)
            continue;
        if (!overwritten)
        {
            frameEnd = end;
            return true;
        }
    }
    return false;
}

void SpectrumAnalyser::transformFrame() const
{
    juce::FloatVectorOperations::multiply (fftBuffer.data(), window.data(), size);
    // The real transform reads the first N values and leaves bins 0 ... N / 2 in their place.
    fft->perform();

    float* target = levels.data();
    // 20 log10 (max (1e-10, |X| * scale)) computed as 10 log10 of the scaled power. The power floor sits a
    // hair below 1e-20 so that the floor reads exactly -200 dB after the final clamp.
    const float scale = windowScale / ((float) size * 0.5f);
    const float powerScale = scale * scale;
    constexpr float powerFloor = 0.99999e-20f;
    constexpr float tenOverLn10 = 4.3429448f;
    const float* bins = fftBuffer.data();
    const int numBins = size / 2 + 1;
    for (int j = 0; j < numBins; ++j)
    {
        const float re = bins[2 * j], im = bins[2 * j + 1];
        target[j] = std::max ((re * re + im * im) * powerScale, powerFloor);
    }
    for (int j = 0; j < numBins; ++j)
        target[j] = std::max (tenOverLn10 * fastLog (target[j]), -200.0f);
}

bool SpectrumAnalyser::getSpectrum (std::vector<float>& out) const
{
    const std::lock_guard<std::mutex> lock (readerLock);
    uint64_t frameEnd = 0;
    if (!copyLatestFrame (frameEnd))
        return false;

    if (frameEnd != levelsFrameEnd)
    {
        transformFrame();
        levelsFrameEnd = frameEnd;
    }
    out = levels;
    return true;
}

void SpectrumAnalyser::reset() noexcept
{
    state.store (resetPending, std::memory_order_release);
}
