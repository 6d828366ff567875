#pragma once

#include <array>
#include <utility>
#include <vector>

/** Corrections for the 31-band EQ made by other screens: (frequency Hz, gain dB) pairs. */
using EqCorrections = std::vector<std::pair<float, float>>;

/** The ISO third-octave band nearest a frequency in octaves (the lower band on a tie); frequencies at or
    below 0 Hz go to the 20 Hz band. */
int nearestIsoBand (float hz);

/** The 31 band gains that a list of corrections makes from a flat EQ: each pair is added to its nearest
    band, and the band is held within -12 ... +12 dB after every addition. */
std::array<float, 31> gainsFromCorrections (const EqCorrections& corrections);
