/*
 * Does the block work behind a convolver that is fed one sample at a time, and makes decaying
 * noise for it to convolve with. prepare() stores the spectra of the impulse's partitions;
 * process() fills inBlock, and each time that is full processPartition() transforms it, multiplies
 * a ring of past input spectra by the stored ones and leaves the next partition of output in
 * outBlock. Both transforms work in place on `work`, so data is copied in before each perform()
 * and out after it. prepare() must run before the first process(), as it sizes the buffers.
 */
#include "engine/SimReverbTail.h"

#include <cmath>

void SimReverbTail::prepare (const std::vector<float>& impulse, int partitionSize)
{
    jassert (!impulse.empty() && juce::isPowerOfTwo (partitionSize) && partitionSize >= 16);

    partition = partitionSize;
    const int fftSize = 2 * partition;
    numBins = partition + 1;
    // Rounds up, so a partly filled last partition counts: 1000 samples in partitions of 128 give
    // 8, the last holding 104 samples and zeros.
    numParts = juce::jmax (1, ((int) impulse.size() + partition - 1) / partition);

    inBlock.assign ((size_t) partition, 0.0f);
    previousBlock.assign ((size_t) partition, 0.0f);
    outBlock.assign ((size_t) partition, 0.0f);
    const int order = juce::roundToInt (std::log2 (fftSize));
    // The transforms below keep this buffer's address, so it must not be resized without planning
    // them again.
    work.assign (RealFft::bufferSize (order), 0.0f);
    forwardFft = std::make_unique<RealFft> (order, work.data(), RealFft::Direction::forward);
    inverseFft = std::make_unique<RealFft> (order, work.data(), RealFft::Direction::inverse);
    spectra.assign ((size_t) (numParts * numBins * 2), 0.0f);
    filterSpectra.assign ((size_t) (numParts * numBins * 2), 0.0f);
    accumulator.assign ((size_t) (numBins * 2), 0.0f);

    // Overlap-save: each partition of the impulse sits in the first half of a zero-padded frame.
    for (int p = 0; p < numParts; ++p)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        for (int i = 0; i < partition; ++i)
        {
            const auto index = (size_t) (p * partition + i);
            if (index < impulse.size())
                work[(size_t) i] = impulse[index];
        }
        forwardFft->perform();
        std::copy (work.begin(), work.begin() + numBins * 2, filterSpectra.begin() + p * numBins * 2);
    }
    reset();
}

void SimReverbTail::reset() noexcept
{
    std::fill (inBlock.begin(), inBlock.end(), 0.0f);
    std::fill (previousBlock.begin(), previousBlock.end(), 0.0f);
    std::fill (outBlock.begin(), outBlock.end(), 0.0f);
    std::fill (spectra.begin(), spectra.end(), 0.0f);
    position = 0;
    newest = 0;
}

void SimReverbTail::processPartition() noexcept
{
    position = 0;

    // Frame = previous partition followed by the current one.
    std::copy (previousBlock.begin(), previousBlock.end(), work.begin());
    std::copy (inBlock.begin(), inBlock.end(), work.begin() + partition);
    std::fill (work.begin() + 2 * partition, work.end(), 0.0f);
    // Only now may the previous partition be overwritten, as its old content is already in the
    // frame.
    std::copy (inBlock.begin(), inBlock.end(), previousBlock.begin());

    forwardFft->perform();
    newest = (newest + 1) % numParts;
    std::copy (work.begin(), work.begin() + numBins * 2, spectra.begin() + newest * numBins * 2);

    std::fill (accumulator.begin(), accumulator.end(), 0.0f);
    for (int p = 0; p < numParts; ++p)
    {
        // The input of p partitions ago meets partition p of the impulse. Adding numParts keeps
        // the index from going negative: with 4 slots, newest 1 and p 3 it gives slot 2.
        const int slot = (newest - p + numParts) % numParts;
        const float* x = spectra.data() + slot * numBins * 2;
        const float* h = filterSpectra.data() + p * numBins * 2;
        float* acc = accumulator.data();
        for (int b = 0; b < numBins; ++b)
        {
            const float xr = x[2 * b], xi = x[2 * b + 1], hr = h[2 * b], hi = h[2 * b + 1];
            acc[2 * b] += xr * hr - xi * hi;
            acc[2 * b + 1] += xr * hi + xi * hr;
        }
    }

    std::fill (work.begin(), work.end(), 0.0f);
    std::copy (accumulator.begin(), accumulator.end(), work.begin());
    inverseFft->perform();
    // The first half of the frame is spoilt by circular wrap-around; only the second half equals
    // the linear convolution.
    std::copy (work.begin() + partition, work.begin() + 2 * partition, outBlock.begin());
}

int SimReverbTail::impulseLength (double rt60Ms, double sampleRate)
{
    return juce::jmax (1, (int) std::ceil (rt60Ms * sampleRate / 1000.0));
}

// 80 ms at 48 kHz is 3840 samples, so the factor is 10^(-3/3840), about 0.9982.
double SimReverbTail::decayPerSample (double rt60Ms, double sampleRate)
{
    // Amplitude falls by 60 dB (a factor of 1000) over rt60.
    return std::pow (10.0, -3.0 / (rt60Ms * sampleRate / 1000.0));
}

std::vector<float> SimReverbTail::makeImpulse (double rt60Ms, double sampleRate, float startGain,
                                               juce::int64 seed)
{
    std::vector<float> impulse ((size_t) impulseLength (rt60Ms, sampleRate));
    juce::Random random (seed);
    const double decay = decayPerSample (rt60Ms, sampleRate);
    double envelope = startGain;
    for (auto& v : impulse)
    {
        // Box-Muller: unit-variance Gaussian noise.
        const double u1 = juce::jmax (1.0e-12, (double) random.nextDouble());
        const double u2 = random.nextDouble();
        // The floor on u1 keeps the logarithm finite and limits a sample to about 7.4 times the
        // envelope.
        v = (float) (envelope * std::sqrt (-2.0 * std::log (u1)) *
                     std::cos (juce::MathConstants<double>::twoPi * u2));
        envelope *= decay;
    }
    return impulse;
}

// Uses the same length and decay as makeImpulse(), and must change with it. 80 ms at 48 kHz gives
// about 278.
double SimReverbTail::envelopeEnergy (double rt60Ms, double sampleRate)
{
    // A geometric series: the squared envelope falls by decay^2 per sample.
    const double ratio = juce::square (decayPerSample (rt60Ms, sampleRate));
    return (1.0 - std::pow (ratio, impulseLength (rt60Ms, sampleRate))) / (1.0 - ratio);
}

// 48 kHz gives 120 samples, hence 128; the floor of 16 meets prepare()'s precondition at low
// rates.
int SimReverbTail::partitionFor (double sampleRate)
{
    return (int) juce::nextPowerOfTwo (juce::jmax (16, (int) std::ceil (sampleRate * 0.0025)));
}
