#pragma once

#include <vector>

/** A measured phase response split into its minimum-phase and excess-phase parts. */
struct PhaseViews
{
    std::vector<float> minimumPhaseDeg;    // per bin, wrapped to -180 ... 180
    std::vector<float> excessPhaseDeg;     // measured minus minimum, wrapped
    std::vector<float> excessGroupDelayMs; // group delay of the unwrapped excess phase
    float excessDelayMs = 0.0f;            // median excess group delay between 200 Hz and 5 kHz
    bool valid = false;
};

/** Splits the measured phase (degrees) into minimum and excess phase using the magnitude (dB); both curves
   lie on the bin grid from 0 Hz to sampleRate / 2. */
PhaseViews computePhaseViews (const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg,
                              double sampleRate);

/** Minimum phase in radians per bin implied by a magnitude in dB (real-cepstrum method); empty when it cannot
    be computed. outCount receives the length of the result. */
std::vector<float> minimumPhaseFromMagnitude (const std::vector<float>& magnitudeDb, int& outCount);

/** Wraps a phase in degrees into [-180, 180). */
float wrapPhase (float degrees);
