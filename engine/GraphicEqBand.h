#pragma once

#include "engine/Biquad.h"

/** A band of the engine's 31-band graphic EQ: a peaking section at the band's ISO third-octave centre, about
    an octave wide (Q 1.41), so that neighbouring bands overlap; a gain below 0.05 dB leaves the band out. */
class GraphicEqBand
{
public:
    static constexpr float q = 1.41f;
    static constexpr float smallestGainDb = 0.05f;

    /** Designs the section of band `band` (0 = 20 Hz ... 30 = 20 kHz) for a gain in dB. */
    static void design (Biquad& section, int band, float gainDb, double sampleRate) noexcept;

    /** What the band at a gain does to the level at a frequency, in dB, as its section gives it. */
    static double responseDb (int band, float gainDb, double hz, double sampleRate) noexcept;
};
