#pragma once

#include "engine/LogSweep.h"

#include <vector>

/** Distortion versus frequency read from the harmonic impulses of one exponential-sweep measurement. */
struct DistortionSweepResult
{
    bool valid = false; // more than 4 frequency points were kept
    std::vector<float> freqs;
    std::vector<float> thdPct; // harmonics 2 ... 5
    std::vector<float> h2Pct, h3Pct, h4Pct, h5Pct;
    std::vector<float> rubBuzzPct; // harmonics 6 ... 10
    float worstThdPct = 0.0f, worstThdHz = 0.0f;
    float worstRubPct = 0.0f, worstRubHz = 0.0f;
    float noiseFloorPct = 0.0f;
    float firstHz = 0.0f, lastHz = 0.0f;
    float firstStrongHz = 0.0f; // first kept frequency within 10 dB of the strongest fundamental
    bool tooFewPoints = false;  // the analysis ran but kept 4 points or fewer
};

/** Unscaled magnitude spectrum (fftSize / 2 + 1 bins) of the Hann-windowed piece centre +- halfWidth of the
    impulse response; empty when the piece has 8 samples or fewer or fftSize is not a power of two. */
std::vector<float> segmentMagnitudeSpectrum (const std::vector<float>& ir, int centre, int halfWidth,
                                             int fftSize);

/** Level of a spectral line: the larger of the two bins around freqHz; 0 outside the spectrum. */
float peakLevelAt (const std::vector<float>& spectrum, double freqHz, double binHz);

/** THD (H2 ... H5), the single harmonics, rub & buzz (H6 ... H10) and the noise floor per frequency, from the
    impulse response of a sweep measurement and the sweep that made it. */
DistortionSweepResult analyseHarmonicDistortion (const ImpulseResponse& ir, const LogSweep& sweep);
