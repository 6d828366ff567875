#pragma once

#include <functional>
#include <vector>

/** The 31 ISO third-octave centres from 20 Hz to 20 kHz (built once, never changed). */
const std::vector<float>& isoThirdOctaveFrequencies();

/** The ISO list for 31 points; otherwise count points 20 * 1000^(i / (count - 1)) Hz. */
std::vector<float> makeFrequencyList (int count);

/** Linear interpolation of ys over ascending xs, held at both ends; 0 for unusable input. */
float interpolateLinear (const std::vector<float>& xs, const std::vector<float>& ys, float x);

/** Mean power level (dB) of the bins of a band widthOct octaves wide around centreHz. */
float bandLevelDb (const std::vector<float>& spectrumDb, double binHz, float centreHz, float widthOct);

/** 0..100 score of a spectrum against a target response between 100 Hz and 10 kHz. */
float harmanScore (const std::vector<float>& spectrumDb, double sampleRate,
                   const std::function<float (float)>& target);

/** Shifts spectrumDb so that its 200 Hz - 5 kHz third-octave levels match those of referenceDb. */
void alignSpectrumLevel (std::vector<float>& spectrumDb, double sampleRate,
                         const std::vector<float>& referenceDb, double referenceSampleRate);
