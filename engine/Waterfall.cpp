/*
 * Cuts an impulse response into overlapping frames one slice apart and turns each into a row of
 * decibel values at shared log-spaced frequencies. The transform length is chosen first, since the
 * lowest frequency and the bin spacing follow from it. Levels stay absolute until every slice is
 * done, then one common offset keeps the decay between slices visible.
 */
#include "engine/Waterfall.h"

#include "engine/RealFft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

int Waterfall::fftSizeFor (int sliceSamples)
{
    // 480 samples want 1920 and get 2048. Both limits are powers of two, so clamping keeps the
    // length valid for the transform.
    const int wanted = 4 * sliceSamples;
    if (wanted <= 1)
        return 1024;
    int n = 2;
    while (n < wanted)
        n *= 2;
    return juce::jlimit (1024, 8192, n);
}

Waterfall Waterfall::compute (const std::vector<float>& ir, double sampleRate, float sliceMs, float spanMs)
{
    Waterfall w;
    w.sliceMs = sliceMs;
    if (ir.empty() || !(sampleRate > 0.0) || !(sliceMs > 0.0f))
        return w;

    const int sliceSamples = std::max (1, (int) (sliceMs * 0.001 * sampleRate));
    const int sliceCount = (int) (spanMs / sliceMs);
    const int N = fftSizeFor (sliceSamples);
    w.fftSize = N;
    w.lowestHz = std::max ((float) (2.0 * sampleRate / N), 20.0f);
    for (int i = 0; i <= 60; ++i)
        w.frequencies.push_back (w.lowestHz * std::pow (20000.0f / w.lowestHz, (float) i / 60.0f));

    int order = 0;
    while ((1 << order) < N)
        ++order;
    FftBuffer buffer (RealFft::bufferSize (order));
    RealFft fft (order, buffer.data(), RealFft::Direction::forward);
    const double binHz = sampleRate / N;
    const auto length = (int) ir.size();

    // The 64-bit product keeps a late slice's start from overflowing before it is compared with
    // the length.
    for (int s = 0; s < sliceCount && (juce::int64) s * sliceSamples < length; ++s)
    {
        const int start = s * sliceSamples;
        // Near the end the window shrinks to the samples left, so it still tapers them; the rest
        // stays zero.
        const int n = std::min (length - start, N);
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        for (int j = 0; j < n; ++j)
            buffer[(size_t) j] =
                ir[(size_t) (start + j)] *
                (float) (0.5 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * j / n)));
        fft.perform();

        std::vector<float> slice;
        slice.reserve (w.frequencies.size());
        for (auto f : w.frequencies)
        {
            // Bin 0 is never read, and frequencies above half the sample rate read the last bin.
            const int bin = juce::jlimit (1, N / 2, (int) (f / binHz));
            const float re = buffer[(size_t) (2 * bin)], im = buffer[(size_t) (2 * bin + 1)];
            slice.push_back (20.0f * std::log10 (std::max (std::sqrt (re * re + im * im), 1.0e-10f)));
        }
        w.slices.push_back (std::move (slice));
    }

    float loudest = -1.0e30f;
    for (const auto& slice : w.slices)
        for (auto v : slice)
            loudest = std::max (loudest, v);
    if (loudest > -1.0e29f)
        for (auto& slice : w.slices)
            for (auto& v : slice)
                v -= loudest;
    return w;
}
