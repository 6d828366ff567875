/*
 * Measures the noise in the last part of a tail and turns it into variances for energies counted
 * over that tail. measure() sets the power, correlation, uncertainty and covariance, and the short
 * queries then combine those fields. findDecayLeft() compares blocks with the stored power, so the
 * power has to be set before it is called.
 */
#include "engine/MeasuredNoise.h"

#include "engine/BlockLevels.h"
#include "engine/RealFft.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace AcousticsAnalysis
{
namespace
{
    /** How far the mean square of samples from ... to - 1 of a tail lies above that of their second half. */
    double aboveSecondHalf (const float* tail, int from, int to)
    {
        const int middle = (from + to) / 2;
        // The mean of the whole is the average of its halves, so its distance above the second is
        // half their difference: halves of 3 and 1 give 1. Negative when the second half is
        // louder.
        return (meanSquare (tail, from, middle) - meanSquare (tail, middle, to)) / 2.0;
    }
} // namespace

MeasuredNoise MeasuredNoise::measure (const float* tail, int from, int to, double power, bool subtracted,
                                      int span)
{
    MeasuredNoise noise;
    noise.power = power;
    noise.subtracted = subtracted;
    noise.correlation = correlationSamples (tail + from, to - from);
    noise.measuredOn = std::max (0, to - from);
    // With power 1, correlation 1 and 200 samples the first term is sqrt (2 / 200) = 0.1; a larger
    // disagreement between the halves replaces it.
    noise.powerUncertainty = std::max (power * std::sqrt (2.0 * noise.correlation / std::max (1, to - from)),
                                       std::abs (aboveSecondHalf (tail, from, to)));
    // A shorter stretch leaves the pointer null, and weightedEnergyVariance() then counts each
    // sample by energyVariance().
    if (to - from >= NoiseCovariance::shortestNoise)
        noise.covariance =
            std::make_shared<const NoiseCovariance> (tail + from, to - from, std::max (span, to));
    return noise;
}

double MeasuredNoise::energyVariance (float x) const
{
    const double signal = std::max (0.0, (double) x * x - power);
    return correlation * (2.0 * power * power + 4.0 * power * signal);
}

double MeasuredNoise::degreesOfFreedom() const
{
    return measuredOn > 0 ? measuredOn / std::max (1.0, correlation)
                          : std::numeric_limits<double>::infinity();
}

int MeasuredNoise::energySpan (int count) const
{
    return subtracted ? std::max (count, measuredPastTo) : count;
}

double MeasuredNoise::pastEndPerPower (int count) const
{
    // carriedOn is proportional to the power, so its rate is carriedOn / power: 100 / 0.5 less 50
    // samples past the cut gives 150.
    return power > 0.0 ? carriedOn / power - std::max (0, measuredPastTo - count) : 0.0;
}

void MeasuredNoise::findDecayLeft (const float* tail, int from, int to, double sampleRate)
{
    const BlockLevels levels (tail + from, to - from, sampleRate);
    const int block = levels.blockLength();
    const int blocks = levels.size();
    if (blocks < 8)
        return;
    double mean = 0.0, squares = 0.0;
    for (int b = blocks / 2; b < blocks; ++b)
    {
        const double p = std::pow (10.0, levels[b] / 10.0);
        mean += p;
        squares += p * p;
    }
    const int half = blocks - blocks / 2;
    mean /= half;
    const double scatter = std::sqrt (std::max (0.0, squares / half - mean * mean));
    double excess = 0.0;
    for (int b = 0; b < blocks / 2; ++b)
    {
        excess += std::pow (10.0, levels[b] / 10.0) - power;
        // The scatter of a sum of b + 1 blocks grows with the square root of their number; block
        // turns summed mean powers into energy.
        const double significant = (excess - 2.0 * scatter * std::sqrt (b + 1.0)) * block;
        if (significant > decayLeft)
        {
            decayLeft = significant;
            decayLeftAt = from + (b + 1) * block / 2;
        }
    }
    // A part whose level falls beyond the scatter of its blocks is no stationary noise: the noise lies no
    // higher than its second half, and what the part holds above that, as much as the noise's power is
    // uncertain by on each of its samples, is decay.
    if (levels.regress (0, blocks).fallsBeyondScatter())
        if (const double held = aboveSecondHalf (tail, from, to) * (to - from); held > decayLeft)
        {
            decayLeft = held;
            decayLeftAt = from + (to - from) / 4;
        }
}

double MeasuredNoise::correlationSamples (const float* noise, int count)
{
    int order = 0;
    // Ends with the largest power of two that fits: 100 samples give order 6, so the last 64 are
    // used.
    while ((2 << order) <= count)
        ++order;
    if (order < 6)
        return 1.0;
    const int n = 1 << order;
    FftBuffer buffer (RealFft::bufferSize (order), 0.0f);
    std::copy (noise + count - n, noise + count, buffer.begin());
    RealFft (order, buffer.data(), RealFft::Direction::forward).perform();
    double sum = 0.0, squares = 0.0;
    for (int k = 1; k < n / 2; ++k)
    {
        const double p = (double) buffer[(size_t) (2 * k)] * buffer[(size_t) (2 * k)] +
                         (double) buffer[(size_t) (2 * k + 1)] * buffer[(size_t) (2 * k + 1)];
        sum += p;
        squares += p * p;
    }
    // Gaussian noise with a flat spectrum comes out near 1, and noise filling half the band near
    // 2.
    return sum > 0.0 ? std::max (1.0, n * squares / (4.0 * sum * sum)) : 1.0;
}
} // namespace AcousticsAnalysis
