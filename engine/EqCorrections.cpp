/*
 * Folds frequency and gain pairs, in list order, into the band gains of a third-octave EQ.
 */
#include "engine/EqCorrections.h"

#include "engine/BandLevels.h"

#include <juce_core/juce_core.h>

#include <cmath>

int nearestIsoBand (float hz)
{
    // Written as a negation so that NaN also lands in the lowest band.
    if (!(hz > 0.0f))
        return 0;
    const auto& centres = isoThirdOctaveFrequencies();
    int best = 0;
    float bestDistance = std::abs (std::log2 (centres[0] / hz));
    for (int i = 1; i < (int) centres.size(); ++i)
    {
        auto distance = std::abs (std::log2 (centres[(size_t) i] / hz));
        if (distance < bestDistance - 1.0e-5f) // equally far (within rounding): keep the lower band
            best = i, bestDistance = distance;
    }
    return best;
}

std::array<float, 31> gainsFromCorrections (const EqCorrections& corrections)
{
    std::array<float, 31> gains{};
    for (auto [hz, dB] : corrections)
    {
        if (!std::isfinite (dB))
            continue;
        auto& g = gains[(size_t) nearestIsoBand (hz)];
        // Clamping at each step makes the order count: +10, +10, -5 on one band ends at 7, not 12.
        g = juce::jlimit (-12.0f, 12.0f, g + dB);
    }
    return gains;
}
