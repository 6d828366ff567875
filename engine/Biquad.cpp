/*
 * Designs second-order filter sections and runs them over blocks of samples in place. The design
 * functions write only coefficients, so a section's state carries on through a change of its
 * settings; processing reads both and stores the state for the next block. Nothing here
 * synchronises threads, so designing a section must not overlap with processing it. The crossover
 * functions supply the section count and the Q values for a cascade of such sections.
 */
#include "engine/Biquad.h"

#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;

struct Trig
{
    float s, c;
};

// The frequency becomes an angle in radians per sample: 12000 Hz at 48000 Hz is pi / 2, giving a
// sine of 1 and a cosine near 0.
Trig sectionTrig (float freqHz, double sampleRate) noexcept
{
    const float w = twoPi * freqHz / (float) sampleRate;
    return {std::sin (w), std::cos (w)};
}

// For two sections the Q values are about 0.541 and 1.307. index must stay from 0 to count - 1,
// which keeps the angle below 90 degrees and Q positive.
float butterworthQ (int index, int count) noexcept
{
    return 1.0f / (2.0f * std::cos ((float) (2 * index + 1) * 3.1415927f / (float) (4 * count)));
}
} // namespace

// Assigning a default section clears the state too, whereas the design functions' fallback leaves
// it in place.
void Biquad::setPassThrough() noexcept
{
    *this = Biquad();
}

void Biquad::resetState() noexcept
{
    x1 = x2 = y1 = y2 = 0.0f;
}

void Biquad::copyCoefficientsFrom (const Biquad& other) noexcept
{
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    a1 = other.a1;
    a2 = other.a2;
}

bool Biquad::isDesignable (float freqHz, double sampleRate) noexcept
{
    return sampleRate > 0.0 && freqHz > 0.0f && (double) freqHz < sampleRate * 0.5;
}

void Biquad::designPeaking (float freqHz, float gainDb, float q, double sampleRate) noexcept
{
    if (!isDesignable (freqHz, sampleRate))
    {
        copyCoefficientsFrom (Biquad());
        return;
    }

    const auto [s, c] = sectionTrig (freqHz, sampleRate);
    // The divisor is 40 because A enters twice: the gain at freqHz is A * A. For +6 dB A is about
    // 1.41 and the gain about 2; for 0 dB A is 1 and numerator and denominator cancel.
    const float A = std::pow (10.0f, gainDb / 40.0f);
    const float alpha = s / (2.0f * q);
    const float a0 = 1.0f + alpha / A;
    b0 = (1.0f + alpha * A) / a0;
    b1 = -2.0f * c / a0;
    b2 = (1.0f - alpha * A) / a0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha / A) / a0;
}

void Biquad::designHighPass (float freqHz, float q, double sampleRate) noexcept
{
    if (!isDesignable (freqHz, sampleRate))
    {
        copyCoefficientsFrom (Biquad());
        return;
    }

    const auto [s, c] = sectionTrig (freqHz, sampleRate);
    const float alpha = s / (2.0f * q);
    const float a0 = 1.0f + alpha;
    // The three b values sum to zero, so a constant input gives no output once the section has
    // settled.
    b0 = (1.0f + c) * 0.5f / a0;
    b1 = -(1.0f + c) / a0;
    b2 = b0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha) / a0;
}

void Biquad::designLowPass (float freqHz, float q, double sampleRate) noexcept
{
    if (!isDesignable (freqHz, sampleRate))
    {
        copyCoefficientsFrom (Biquad());
        return;
    }

    const auto [s, c] = sectionTrig (freqHz, sampleRate);
    const float alpha = s / (2.0f * q);
    const float a0 = 1.0f + alpha;
    // The b values sum to the same as 1 + a1 + a2, so a constant input passes at gain 1.
    b0 = (1.0f - c) * 0.5f / a0;
    b1 = (1.0f - c) / a0;
    b2 = b0;
    a1 = -2.0f * c / a0;
    a2 = (1.0f - alpha) / a0;
}

void Biquad::process (float* samples, int n) noexcept
{
    // Local copies spare the loop a member access per sample, as samples might alias the members
    // for all the compiler knows.
    float lx1 = x1, lx2 = x2, ly1 = y1, ly2 = y2;
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        const float y = b0 * x + b1 * lx1 + b2 * lx2 - a1 * ly1 - a2 * ly2;
        // The older value moves first; the other order would overwrite lx1 before it was kept.
        lx2 = lx1;
        lx1 = x;
        ly2 = ly1;
        ly1 = y;
        samples[i] = y;
    }
    x1 = lx1;
    x2 = lx2;
    y1 = ly1;
    y2 = ly2;
}

namespace
{
// Takes each sample through all G sections before the next sample. The pointers must name
// different sections: a repeated one would be loaded twice from the same state, and the last store
// would win.
template <size_t G> void processGroup (Biquad* const* sections, float* samples, int n) noexcept
{
    float b0[G], b1[G], b2[G], a1[G], a2[G], x1[G], x2[G], y1[G], y2[G];
    for (size_t k = 0; k < G; ++k)
    {
        const auto& s = *sections[k];
        b0[k] = s.b0, b1[k] = s.b1, b2[k] = s.b2, a1[k] = s.a1, a2[k] = s.a2;
        x1[k] = s.x1, x2[k] = s.x2, y1[k] = s.y1, y2[k] = s.y2;
    }

    for (int i = 0; i < n; ++i)
    {
        float v = samples[i];
        for (size_t k = 0; k < G; ++k)
        {
            // The terms stand in the same order as in process; float sums depend on order, so
            // changing one alone could make the results differ.
            const float y = b0[k] * v + b1[k] * x1[k] + b2[k] * x2[k] - a1[k] * y1[k] - a2[k] * y2[k];
            x2[k] = x1[k];
            x1[k] = v;
            y2[k] = y1[k];
            y1[k] = y;
            v = y;
        }
        samples[i] = v;
    }

    for (size_t k = 0; k < G; ++k)
    {
        auto& s = *sections[k];
        s.x1 = x1[k], s.x2 = x2[k], s.y1 = y1[k], s.y2 = y2[k];
    }
}
} // namespace

void Biquad::processCascade (Biquad* const* sections, int count, float* samples, int n) noexcept
{
    // Seven sections run as a group of four, then a group of three. Each group finishes the block
    // before the next starts, and a count of zero leaves the samples unchanged.
    int k = 0;
    for (; k + 4 <= count; k += 4)
        processGroup<4> (sections + k, samples, n);
    switch (count - k)
    {
    case 3:
        processGroup<3> (sections + k, samples, n);
        break;
    case 2:
        processGroup<2> (sections + k, samples, n);
        break;
    case 1:
        sections[k]->process (samples, n);
        break;
    default:
        break;
    }
}

float crossoverSectionQ (int type, int index, int count)
{
    // Every Linkwitz-Riley section is a second-order Butterworth, whatever the count.
    if (type == crossoverLinkwitzRiley)
        return 0.70710677f;

    if (type == crossoverButterworth)
        return butterworthQ (index, count);

    if (count <= 1)
        return 0.5774f;
    if (count == 2)
        return index == 0 ? 0.5219f : 0.8055f;

    static constexpr float bessel4[] = {0.5060f, 0.5596f, 0.7109f, 1.2258f};
    // An index outside 0..3 takes the nearest table entry.
    return bessel4[index < 0 ? 0 : (index > 3 ? 3 : index)];
}

int crossoverSectionCount (int slopeDbPerOct)
{
    // Integer division drops the remainder: 30 dB/oct gives 2 sections, while 6 gives 0, raised to
    // 1.
    const int count = slopeDbPerOct / 12;
    return count <= 0 ? 1 : (count > 4 ? 4 : count);
}
