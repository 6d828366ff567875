#pragma once

#include <vector>

/*  In-place operations on spectra over the linear FFT bin grid: value i of n lies at
    i * sampleRate / (2 (n - 1)) Hz. Widths are in octaves; 0 (or less) means no smoothing.
    A sample rate that is not a positive number leaves the curve unchanged.
*/

/** Fractional-octave smoothing of a dB magnitude spectrum by power averaging; bin 0 is left as it is. */
void smoothFractionalOctave (std::vector<float>& spectrumDb, double sampleRate, float widthOct);

/** Removes a pure delay (positive delayMs) from a phase curve in degrees, or adds one (negative delayMs).
    The result is wrapped into -180 ... 180. */
void removeDelayFromPhase (std::vector<float>& phaseDeg, double sampleRate, double delayMs);

/** Fractional-octave smoothing of a phase curve in degrees through unit phasors on a logarithmic grid,
    optionally weighted per bin (0..1, e.g. the coherence). Bin 0 is left as it is. */
void smoothPhase (std::vector<float>& phaseDeg, double sampleRate, float widthOct,
                  const std::vector<float>* weights);
