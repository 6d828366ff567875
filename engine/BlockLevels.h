#pragma once

#include <cstddef>
#include <vector>

namespace AcousticsAnalysis
{
/** A power (a mean square, or a ratio of energies) in dB; -300 dB for none. */
double toDb (double power);

/** The mean square of samples from ... to - 1 of x. */
double meanSquare (const float* x, int from, int to);

/** The mean power of a response's 10 ms blocks in dB, over its first `limit` samples: what the noise search,
    the window check and the decay's range read a decay by, its single samples scattering too much. */
class BlockLevels
{
public:
    BlockLevels (const float* x, int limit, double sampleRate);

    /** A line fitted through the levels of some of the blocks. */
    struct Line
    {
        double slope = 0.0, intercept = 0.0; // dB per block, dB at the centre of block 0
        double slopeError = 0.0;             // standard error of the slope, from the scatter about the line
        bool valid = false;                  // fitted, and falling

        double at (double x) const { return intercept + slope * x; }

        /** Whether the line falls for certain: its slope lies over four standard errors below zero. The
            blocks of a noise floor scatter about one level, and a line through them slopes a little either
            way at random. */
        bool fallsBeyondScatter() const;
    };

    int size() const noexcept { return (int) levels.size(); }
    double operator[] (int b) const { return levels[(size_t) b]; }

    /** Samples per block. */
    int blockLength() const noexcept { return block; }

    /** The least-squares line through blocks from ... to - 1 (within the levels); not valid below 3 blocks.
     */
    Line regress (int from, int to) const;

    /** The mean power of blocks from ... to - 1, in dB. */
    double meanLevel (int from, int to) const;

    /** The loudest block (the first of them). */
    int loudest() const;

    /** The first block of the room's decay: past the direct sound, whose fall from the loudest block is far
        steeper than the room's. A low unit's direct sound fills the first 10 ms blocks and stands some 15 to
        20 dB above its room; a line through both would read the direct sound's fall as the decay and meet
        the noise far too early. A full-range unit's direct sound is too short to lift a block above its room,
        so there the decay simply starts where the level has fallen directSoundDb from the loudest block. */
    int decayStart() const;

    /** The decay's start as its range is counted from: decayStart, or the block before it (past the loudest)
        where that lies within a dB above directSoundDb below the loudest, nearer it than decayStart. A low
        unit's blocks hold less than a cycle of its sound and fall in steps; where a step lies at that level,
        the first block below it moves to the next step with each update's noise, and the range counted from
        it by up to 18 dB. */
    int rangeStart() const;

    /** The block after the decay's last above `level`: where it has sunk to that level for good. A low unit's
        tail is irregular, its 10 ms blocks holding less than a cycle of its sound: it dips to the level and
        rises out of it again, and where it first dips says nothing of where the decay meets the noise. */
    int endOfDecay (int start, double level) const;

    /** How far below the loudest block the direct sound ends (see decayStart). */
    static constexpr double directSoundDb = 10.0;

private:
    int block;
    std::vector<double> levels;
};
} // namespace AcousticsAnalysis
