#pragma once

#include <array>
#include <functional>
#include <vector>

/*  The maths of the live EQ: spectra on the 100-point display grid, band deviations from a target and the
    Auto EQ step. Spectra are dB per FFT bin from 0 Hz to half the sample rate.
*/

using EqBandGains = std::array<float, 31>;

/** The display grid: 100 points 20 x 1000^(i/99) Hz. */
const std::vector<float>& liveEqDisplayGrid();

/** A spectrum as 100 power means over the display grid's cells (-200 dB for an empty spectrum). */
std::vector<float> resampleToLogGrid (const std::vector<float>& spectrumDb, double sampleRate);

/** Per ISO band: the band's mean level relative to the 1 kHz band, minus the target's shape relative to
    1 kHz (positive: too loud). All zeros for fewer than 4 bins or an unusable bin width. */
EqBandGains bandDeviations (const std::vector<float>& spectrumDb, double binHz,
                            const std::function<float (float)>& target);

/** Per ISO band: the mean coherence over the bins within 8 % of the band's centre bin. */
EqBandGains bandCoherence (const std::vector<float>& coherence, double binHz);

/** One Auto EQ step: every band whose deviation is at least 0.8 dB moves by -0.7 x deviation, at most
    1.5 dB, scaled by the coherence weight (coherence 0.3 -> 0, 0.7 and above -> 1) when coherences are
    given; gains stay within -12 ... +12 dB. Where the EQ's overlapping bands (GraphicEqBand, at this sample
    rate) together would move a band's deviation further than that band's own step, the band's step is cut
    so that they move it by its own step. True when a band changed. */
bool autoEqStep (EqBandGains& gains, const EqBandGains& deviations, const EqBandGains* coherence,
                 double sampleRate);
