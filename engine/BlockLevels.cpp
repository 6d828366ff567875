/*
 * Reduces a response to one level per 10 ms block and finds where its decay starts, how it slopes
 * and where it ends. The constructor fills the levels once; everything after only reads them, in
 * block numbers rather than samples. The start of the decay is sought forwards from the loudest
 * block, its end backwards from the last.
 */
#include "engine/BlockLevels.h"

#include <algorithm>
#include <cmath>

namespace AcousticsAnalysis
{
double toDb (double power)
{
    return 10.0 * std::log10 (power + 1e-30);
}

double meanSquare (const float* x, int from, int to)
{
    double sum = 0.0;
    for (int k = from; k < to; ++k)
        sum += (double) x[k] * (double) x[k];
    return sum / std::max (1, to - from);
}

BlockLevels::BlockLevels (const float* x, int limit, double sampleRate)
    : block (std::max (1, (int) std::lround (sampleRate * 0.01)))
{
    // Only whole blocks count: at 48000 Hz a block is 480 samples, so 1000 samples give two blocks
    // and the last 40 are left out.
    for (int start = 0; start + block <= limit; start += block)
        levels.push_back (toDb (meanSquare (x, start, start + block)));
}

bool BlockLevels::Line::fallsBeyondScatter() const
{
    return valid && slope < -4.0 * slopeError;
}

BlockLevels::Line BlockLevels::regress (int from, int to) const
{
    Line line;
    from = std::max (0, from);
    to = std::min (size(), to);
    const double n = to - from;
    if (n < 3)
        return line;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int b = from; b < to; ++b)
    {
        sx += b, sy += levels[(size_t) b], sxx += (double) b * b, sxy += b * levels[(size_t) b];
    }
    const double den = n * sxx - sx * sx;
    if (std::abs (den) < 1e-12)
        return line;
    line.slope = (n * sxy - sx * sy) / den;
    line.intercept = (sy - line.slope * sx) / n;
    double scatter = 0.0;
    for (int b = from; b < to; ++b)
    {
        const double off = levels[(size_t) b] - line.at (b);
        scatter += off * off;
    }
    // den / n is the sum of squared distances of the block numbers from their mean; n - 2 allows
    // for the two fitted values.
    line.slopeError = std::sqrt (scatter / std::max (1.0, n - 2.0) * n / den);
    line.valid = line.slope < 0.0;
    return line;
}

// Unlike regress, this does not limit the range, so from and to must lie within the levels.
double BlockLevels::meanLevel (int from, int to) const
{
    double sum = 0.0;
    for (int b = from; b < to; ++b)
        sum += std::pow (10.0, levels[(size_t) b] / 10.0);
    return 10.0 * std::log10 (sum / std::max (1, to - from) + 1e-30);
}

int BlockLevels::loudest() const
{
    return (int) (std::max_element (levels.begin(), levels.end()) - levels.begin());
}

int BlockLevels::decayStart() const
{
    const int top = loudest();
    for (int b = top; b < size(); ++b)
        if (levels[(size_t) b] <= levels[(size_t) top] - directSoundDb)
            return b;
    // No block after the loudest has fallen far enough, so the whole response counts from its
    // first block.
    return 0;
}

int BlockLevels::rangeStart() const
{
    const int start = decayStart();
    const int top = loudest();
    const double level = levels[(size_t) top] - directSoundDb;
    // With the loudest at 0 dB and neighbours at -9.6 and -14 dB, the earlier is 0.4 dB off the
    // level and is chosen.
    const bool beforeIsNearer = start > top + 1 && levels[(size_t) start - 1] - level <
                                                       std::min (1.0, level - levels[(size_t) start]);
    return beforeIsNearer ? start - 1 : start;
}

int BlockLevels::endOfDecay (int start, double level) const
{
    // The last block tested is start + 1, so the result is never below that.
    for (int b = size(); b-- > start + 1;)
        if (levels[(size_t) b] > level)
            return b + 1;
    return start + 1;
}
} // namespace AcousticsAnalysis
