/*
 * Checks that fftUsesFftw reports true and that JUCE's real forward transform puts a sine's energy
 * in its own bin.
 */
#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/FftCheck.h"

TEST (FftBackend, RealForwardTransformOfASineHasOnePeak)
{
    EXPECT_TRUE (tzo::fftUsesFftw());

    constexpr int order = 12, size = 1 << order, bin = 100;
    juce::dsp::FFT fft (order);
    // Twice the size, because the in-place transform returns interleaved real and imaginary parts.
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = std::sin (juce::MathConstants<double>::twoPi * bin * i / size);

    fft.performRealOnlyForwardTransform (data.data());
    auto magnitude = [&] (int k) { return std::hypot (data[(size_t) (2 * k)], data[(size_t) (2 * k) + 1]); };
    EXPECT_NEAR (magnitude (bin), size / 2.0, 1e-2 * size);
    EXPECT_LT (magnitude (bin + 3), 1e-3 * size);
}
