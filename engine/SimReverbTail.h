#pragma once

#include "engine/RealFft.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Convolution of a signal with a reverberation tail, by uniformly partitioned FFT convolution.

    The output is delayed by one partition: sample t of the output is sum_j impulse[j] * x[t - partition - j],
    so the tail starts one partition after the direct sound. prepare() allocates; process() never does.
*/
class SimReverbTail
{
public:
    /** Sets the impulse response (not empty) and the partition size (a power of two, at least 16). */
    void prepare (const std::vector<float>& impulse, int partitionSize);

    /** Clears the signal history; the impulse response stays. */
    void reset() noexcept;

    /** Feeds one input sample and returns one output sample. */
    float process (float x) noexcept
    {
        const float y = outBlock[(size_t) position];
        inBlock[(size_t) position] = x;
        if (++position == partition)
            processPartition();
        return y;
    }

    int getPartitionSize() const noexcept { return partition; }

    /** A decaying noise tail: white Gaussian noise of RMS `startGain` under an envelope that falls by 60 dB
       over rt60Ms, rt60Ms long. The seed makes it repeatable. */
    static std::vector<float> makeImpulse (double rt60Ms, double sampleRate, float startGain,
                                           juce::int64 seed);

    /** The expected energy (sum of squares) of makeImpulse's tail for a startGain of 1: what a signal run
       through the tail gains in energy, on average, against the signal itself. */
    static double envelopeEnergy (double rt60Ms, double sampleRate);

    /** The partition size used for a sample rate: about 2.5 ms, rounded up to a power of two. */
    static int partitionFor (double sampleRate);

private:
    void processPartition() noexcept;

    static int impulseLength (double rt60Ms, double sampleRate);
    static double decayPerSample (double rt60Ms, double sampleRate);

    std::unique_ptr<RealFft> forwardFft, inverseFft; // planned on work: no allocation per transform
    int partition = 0, numParts = 0, numBins = 0, position = 0, newest = 0;
    std::vector<float> inBlock, previousBlock, outBlock, work;
    std::vector<float> spectra;       // numParts input spectra, a ring, interleaved complex
    std::vector<float> filterSpectra; // numParts impulse partitions, interleaved complex
    std::vector<float> accumulator;
};
