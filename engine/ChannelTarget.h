#pragma once

#include <vector>

namespace ChannelTarget
{
/** The pass band of one speaker channel. A frequency of 0 means that edge has no filter. Types: 0
   Linkwitz-Riley, 1 Butterworth, 2 Bessel; slopes in dB per octave. */
struct Band
{
    float hpfHz = 0.0f;
    float lpfHz = 0.0f;
    int hpfSlope = 24;
    int lpfSlope = 24;
    int hpfType = 0;
    int lpfType = 0;
};

/** One suggested EQ correction on an ISO third-octave centre. */
struct Correction
{
    float freqHz = 0.0f;
    float gainDb = 0.0f;      // minus the deviation, rounded to 0.5 dB
    float deviationDb = 0.0f; // measured minus expected, after level alignment
};

/** How well a measured spectrum follows the expected response of its band. */
struct Score
{
    bool valid = false;
    float score = 0.0f;          // 0 ... 100
    float rmsDeviationDb = 0.0f; // RMS of the level-aligned deviation
    float lowHz = 0.0f, highHz = 0.0f;
    std::vector<Correction> corrections; // at most 5, largest deviation first
};
} // namespace ChannelTarget
