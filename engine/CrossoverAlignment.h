#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** How two measured speakers of one crossover add up: their curves on a common log grid, the band where both
    play, the level of their sum for a delay and polarity of the second, and the delay and polarity that give
    the strongest sum in that band.

    The curves are magnitude in dB and phase in degrees on the FFT bins 0 ... sampleRate / 2, each phase
    referenced to its own arrival, so a delay found here is relative to that.
*/
namespace CrossoverAlignment
{
/** A channel on the common 320-point log grid from 20 Hz to 20 kHz. */
struct Curve
{
    std::vector<float> freqs;
    std::vector<float> magLin;
    std::vector<float> phaseRad;
};

/** The band where both channels play: within 15 dB of their maxima and within 10 dB of each other. */
struct Band
{
    float lowHz = 0.0f;
    float highHz = 0.0f;
    bool exists() const { return lowHz < highHz; }
};

/** What the delay/polarity search found. */
struct Alignment
{
    float delayMs = 0.0f;
    bool invert = false;
    float summedLevel = -1.0e9f;
};

/** The four curves of the chart, in dB on the grid of the first channel. */
struct SumCurves
{
    std::vector<float> dbA, dbB, dbSum, dbBefore;
};

static constexpr int gridPoints = 320;

/** Samples a measured curve at the grid frequencies (nearest bin, bin 0 skipped); empty for fewer than four
    bins. */
Curve resample (const std::vector<float>& magDb, const std::vector<float>& phaseDeg, double sampleRate);

/** Mean magnitude of a + b, b delayed by delayMs and inverted if asked, over the grid points inside
    [lowHz, highHz]; -1e9 when the curves do not match or no point lies inside. */
float summedLevel (const Curve& a, const Curve& b, float delayMs, bool invert, float lowHz, float highHz);

Band overlapBand (const Curve& a, const Curve& b);

/** Tries delays of -3 ... +3 ms in 0.01 ms steps with both polarities of b, over the band; the first best
    candidate wins (no inversion before inversion, earlier delay before later). */
Alignment findBestAlignment (const Curve& a, const Curve& b, const Band& band);

/** Both channels, their sum with b delayed and inverted as given, and their plain sum. */
SumCurves sumCurves (const Curve& a, const Curve& b, float delayMs, bool invert);
} // namespace CrossoverAlignment
