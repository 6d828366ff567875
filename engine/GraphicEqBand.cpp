/*
 * Turns a band's gain into filter coefficients and computes the level change they cause.
 * responseDb() calls design() itself, so a computed curve follows the same section and the same
 * small-gain cut-off.
 */
#include "engine/GraphicEqBand.h"

#include "engine/BandLevels.h"

#include <cmath>
#include <complex>

void GraphicEqBand::design (Biquad& section, int band, float gainDb, double sampleRate) noexcept
{
    if (std::abs (gainDb) < smallestGainDb)
        section.copyCoefficientsFrom (Biquad());
    else
        section.designPeaking (isoThirdOctaveFrequencies()[(size_t) band], gainDb, q, sampleRate);
}

double GraphicEqBand::responseDb (int band, float gainDb, double hz, double sampleRate) noexcept
{
    Biquad section;
    design (section, band, gainDb, sampleRate);
    if (section.isPassThrough())
        return 0.0;
    // Evaluates the transfer function on the unit circle; at a quarter of the sample rate the
    // angle is -90 degrees. The coefficients are taken as normalised, hence the plain 1 in the
    // denominator.
    const auto z = std::polar (1.0, -2.0 * 3.14159265358979323846 * hz / sampleRate); // z^-1
    const auto numerator = (double) section.b0 + (double) section.b1 * z + (double) section.b2 * z * z;
    const auto denominator = 1.0 + (double) section.a1 * z + (double) section.a2 * z * z;
    return 20.0 * std::log10 (std::abs (numerator / denominator));
}
