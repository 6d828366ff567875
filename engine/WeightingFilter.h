#pragma once

#include "engine/Biquad.h"

#include <array>
#include <cstddef>

/** A- or C-frequency weighting (IEC 61672-1 pole frequencies) as a cascade of second-order sections.

    The analogue curves are mapped by the bilinear transform with each pole pre-warped, then the cascade is
    scaled to exactly 0 dB at 1 kHz. Type 0 (Z, flat) has no sections and passes the signal unchanged.
    design() runs on the message thread or at device start; processSample() on the audio thread (float
    state, no allocation, no lock). Never design while the same filter is processing.
*/
struct WeightingFilter
{
    enum Type
    {
        flat = 0,
        aWeighting = 1,
        cWeighting = 2
    };

    static constexpr int maxSections = 4;

    std::array<Biquad, maxSections> sections{};
    int sectionCount = 0;
    int type = flat;

    /** Builds the sections of a type for a sample rate and clears all states. Type 0 or a rate that is not
        positive leaves no sections (pass-through). */
    void design (int newType, double sampleRate);

    /** Appends one section with every coefficient divided by a0; ignored when four sections exist or
        |a0| < 1e-30. States are left as they are. */
    void addSection (double b0, double b1, double b2, double a0, double a1, double a2);

    /** Runs one sample through the used sections in order. */
    float processSample (float x) noexcept
    {
        for (int i = 0; i < sectionCount; ++i)
        {
            auto& s = sections[(std::size_t) i];
            const float y = s.b1 * s.x1 + s.b0 * x + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
            x = y;
        }
        return x;
    }

    /** Clears the states of all four sections. */
    void resetState() noexcept;

    /** Magnitude of the designed cascade in dB at a frequency (from the float coefficients). */
    double magnitudeDb (double freqHz, double sampleRate) const;
};
