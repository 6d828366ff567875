#pragma once

#include <functional>
#include <vector>

/*  Target response curves: the built-in in-car target and the presets of the target-curve editor.

    Preset ids: 1 in-car (default), 2 in-car 2018, 3 flat, 4 bass boost, 5 Bruel & Kjaer 1974, 6 diffuse
    field, 7 X curve, 8 in-car 2015, 9 house curve, 10 V-shape, 11 the custom curve of a band editor.
    Every preset is tilted by tilt x log2(f / 1000) dB, pivoting at 1 kHz.
*/

/** The built-in target used until a curve is applied: 0 dB up to 2 kHz, -3 dB per octave above. */
float inCarTargetDb (float hz);

/** The editor's frequency grid: 301 points 20 x 1000^(i/300) Hz. */
const std::vector<float>& targetCurveGrid();

/** Value of preset 1 ... 10 at a frequency, tilt included (0 for other ids). */
float targetPresetDb (int presetId, float hz, float tiltDbPerOct);

/** The custom curve of band gains at ascending band frequencies, linear in ln f between bands and held
    beyond the first and last band; 0 without bands. */
float customCurveDb (const std::vector<float>& bandHz, const std::vector<float>& bandGainsDb, float hz);

/** Fills out with the curve of a preset (1 ... 11) on the frequencies given; false (out unchanged) for
    other ids. */
bool evaluateTargetCurve (int presetId, float tiltDbPerOct, const std::vector<float>& bandHz,
                          const std::vector<float>& bandGainsDb, const std::vector<float>& freqs,
                          std::vector<float>& out);

/** A target as a function of frequency: the curve interpolated linearly when it is usable (equal, non-zero
    lengths), otherwise the built-in in-car target. */
std::function<float (float)> makeTargetFunction (const std::vector<float>& freqs,
                                                 const std::vector<float>& dB);
