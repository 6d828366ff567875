#include "engine/NoiseCut.h"

#include "engine/BlockLevels.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace AcousticsAnalysis
{
NoiseCut findNoiseCut (const float* raw, int limit, double sampleRate)
{
    NoiseCut cut{limit, false};
    const BlockLevels levels (raw, limit, sampleRate);
    const int block = levels.blockLength();
    const int blocks = levels.size();
    if (blocks < 10)
        return cut;

    // Iterative search (after Lundeby): noise from the end, a line through the decay down to 10 dB above the
    // noise, the crossing of the two, and the noise again from well past the crossing.
    double noise = levels.meanLevel (blocks - std::max (1, blocks / 10), blocks);
    if (levels[0] - noise < 20.0)
        return cut; // no usable decay above the noise
    const int start = levels.decayStart();
    double crossing = blocks, slope = 0.0;
    int noiseStart = blocks - std::max (1, blocks / 10);
    for (int iteration = 0; iteration < 5; ++iteration)
    {
        const int end = levels.endOfDecay (start, noise + 10.0);
        const auto line = levels.regress (start, end);
        // Where the noise found leaves too few blocks above it for a line, the search ends at the crossing it
        // found before: the noise moved the last block of the decay across 10 dB above it, not the decay.
        if (!line.valid && iteration > 0)
            break;
        if (!line.valid)
            return cut;
        slope = line.slope;
        crossing = juce::jlimit (1.0, (double) blocks, (noise - line.intercept) / line.slope);
        noiseStart = std::max (
            0, (int) std::min ((double) blocks - std::max (1, blocks / 10), crossing + 10.0 / -line.slope));
        noise = levels.meanLevel (noiseStart, blocks);
    }
    if (crossing >= blocks - 1)
        return cut;
    // What the search took as noise still falls, at half the decay's pace or more and beyond the scatter of
    // its blocks: it is the decay going on to the window's end, and there is no floor to cut at.
    const auto floorLine = levels.regress (noiseStart, blocks);
    if (floorLine.fallsBeyondScatter() && floorLine.slope < 0.5 * slope)
    {
        cut.stillFalls = true;
        return cut;
    }

    cut.found = true;
    cut.length = std::min (limit, (int) (crossing * block));
    cut.floorPower = std::pow (10.0, noise / 10.0);
    cut.decayDbPerSample = slope / block;
    cut.noiseFrom = std::max (cut.length, std::min (limit, noiseStart * block));
    return cut;
}

bool NoiseCut::meetsALevelFloor (const float* tail, int limit, double sampleRate) const
{
    if (!found || decayDbPerSample >= 0.0)
        return false;
    const BlockLevels levels (tail + noiseFrom, limit - noiseFrom, sampleRate);
    const auto floor = levels.regress (0, levels.size());
    const double pace = decayDbPerSample * levels.blockLength();
    return levels.size() >= 3 && floor.slope > 0.5 * pace && floor.slope - pace > 4.0 * floor.slopeError;
}
} // namespace AcousticsAnalysis
