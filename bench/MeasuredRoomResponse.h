#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

/** What the analyser hands the room acoustics screen at 48 kHz and its defaults: 20 ms before (for a peak at
    960) and 1.14 s after the peak of a 0.6 s decay, in a noise 60 dB under the decay's start, which the decay
    meets 0.6 s on. */
inline std::vector<float> measuredRoomResponse (int peak)
{
    juce::Random random (9);
    std::vector<float> ir ((size_t) peak + 54744, 0.0f);
    for (size_t k = 0; k < ir.size(); ++k)
    {
        const double decay =
            k < (size_t) peak ? 0.0 : std::pow (10.0, -3.0 * (double) (k - (size_t) peak) / 28800.0);
        ir[k] =
            (float) ((random.nextDouble() * 2.0 - 1.0) * decay + 1.0e-3 * (random.nextDouble() * 2.0 - 1.0));
    }
    ir[(size_t) peak] = 1.0f;
    return ir;
}
