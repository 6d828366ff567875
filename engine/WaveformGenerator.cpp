/*
 * Renders a periodic or noise waveform sample by sample from a running phase in radians. The
 * settings are read once per block, so a change takes effect at the next call. Both phases and the
 * noise generators' states carry over between calls, which lets consecutive blocks join without
 * restarting the wave.
 */
#include "engine/WaveformGenerator.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;
} // namespace

void WaveformGenerator::render (float* out, int n) noexcept
{
    const int shape = waveform.load (std::memory_order_relaxed);
    const bool vibrato = vibratoOn.load (std::memory_order_relaxed);
    const float baseHz = frequencyHz.load (std::memory_order_relaxed);
    const auto rateF = (float) sampleRate.load (std::memory_order_relaxed);

    for (int i = 0; i < n; ++i)
    {
        float f = baseHz;
        if (vibrato)
        {
            f *= 1.0f + 0.005f * std::sin (vibratoPhase);
            // The vibrato phase advances 10 pi per second, a 5 Hz swing of 0.5 percent: 1000 Hz
            // moves between 995 and 1005 Hz.
            vibratoPhase = std::fmod (vibratoPhase + 10.0f * pi / rateF, twoPi);
        }
        const float delta = f * twoPi / rateF;
        const float p = phase;
        out[i] = shapeAt (shape, p) * outputLevel;
        // Wrapping keeps the phase small, so float precision does not degrade over time, and keeps
        // the cycle fraction in shapeAt below 1.
        phase = std::fmod (p + delta, twoPi);
    }
}

float WaveformGenerator::shapeAt (int shape, float p) noexcept
{
    const float g = p / twoPi;
    switch (shape)
    {
    case sine:
        return std::sin (p);
    case square:
        return p < pi ? 1.0f : -1.0f;
    case triangle:
        // Starts at 1, reaches -1 at half the cycle and returns to 1.
        return 2.0f * std::abs (2.0f * g - 1.0f) - 1.0f;
    case sawUp:
        return 1.0f - 2.0f * g;
    case sawDown:
        return 2.0f * g - 1.0f;
    case whiteNoise:
        return 2.0f * random.nextFloat() - 1.0f;
    case pinkNoise:
        return pink.next();
    case mountain:
    {
        static constexpr double partials[6][2] = {{1, 0.5},  {2, 0.3},  {3, 0.2},
                                                  {5, 0.12}, {7, 0.07}, {11, 0.04}};
        const double ph = p;
        double v = 0.0;
        for (const auto& [h, a] : partials)
            v += a * std::sin (h * ph + h * 0.31415 * juce::MathConstants<double>::pi);
        v += 0.01 * std::sin (41.3 * ph) + 0.018 * std::sin (23.7 * ph);
        return (float) v;
    }
    case ocean:
    {
        const float s = std::sin (p);
        // Squares the sine but keeps its sign, so the negative half stays negative.
        const float m = s * std::abs (s);
        return (g > 0.2f && g < 0.45f) ? m + 0.25f * std::sin (8.0f * p + 0.9424779f) : m;
    }
    case volcano:
    {
        const float a = g < 0.15f ? g / 0.15f : 0.0f;
        // Decays from 1 where the ramp ends to about 0.011 at 0.9 of the cycle.
        const float b = (g >= 0.15f && g < 0.9f) ? std::exp (-(g - 0.15f) * 4.5f / 0.75f) : 0.0f;
        const float c = g >= 0.9f ? 0.08f * std::sin (11.0f * p + 1.2f) : 0.0f;
        const float d = (g > 0.14f && g < 0.22f) ? 0.35f * std::sin (6.0f * p) : 0.0f;
        // Maps 0 to -1 and 1.5 to 1.
        return (a + b + c + d) / 1.5f * 2.0f - 1.0f;
    }
    default:
        return 0.0f;
    }
}
