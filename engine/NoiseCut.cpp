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
    // A line that meets the noise only at the window's last block or past it leaves no crossing: the decay
    // may go on past the window. But where the blocks the noise was measured over lie nearer level than
    // the line's pace, the window's end holds the noise, and the line ran through a decay that does not
    // fall as one line (a low unit's ringing on a plateau some 10 to 20 dB above its noise, sinking into it
    // within a few blocks after): the decay meets its noise by the window's last block. Taken for no
    // crossing, such a decay was read with the noise left on, its T20 28 % long, and only once the noise
    // of the updates had averaged down far enough to move the line's crossing past the window.
    const auto floorLine = levels.regress (noiseStart, blocks);
    if (crossing >= blocks - 1)
    {
        if (blocks - noiseStart < 3 || floorLine.slope <= 0.5 * slope)
            return cut;
        crossing = blocks - 1;
    }
    // What the search took as noise still falls, at half the decay's pace or more and beyond the scatter of
    // its blocks: it is the decay going on to the window's end, and there is no floor to cut at.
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
