#include <gtest/gtest.h>

#include "engine/MeasuredNoise.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace
{
using AcousticsAnalysis::MeasuredNoise;

constexpr double twoPi = 6.283185307179586476925;

/** A ringing decay (a sine of `cycles` per sample falling 40 dB over decaySamples) followed by twice as many
    samples of silence, with a noise of `power` on every sample: white, with `share` of its power through a
    resonance of `noiseCycles` per sample (pole radius 0.995). */
struct NoisyRing
{
    static constexpr int decaySamples = 4000, length = 3 * decaySamples;
    static constexpr double cycles = 0.002, power = 1.0e-4;

    static std::vector<double> noise (juce::Random& random, double noiseCycles, double share)
    {
        const auto gaussian = [&random]
        {
            const double u = std::max (1.0e-300, random.nextDouble()), v = random.nextDouble();
            return std::sqrt (-2.0 * std::log (u)) * std::cos (twoPi * v);
        };
        constexpr int settle = 4000;
        std::vector<double> white ((size_t) (length + settle)), rung (white.size());
        const double r = 0.995, c = 2.0 * r * std::cos (twoPi * noiseCycles);
        double y1 = 0.0, y2 = 0.0;
        for (size_t k = 0; k < white.size(); ++k)
        {
            white[k] = gaussian();
            rung[k] = c * y1 - r * r * y2 + gaussian();
            y2 = y1;
            y1 = rung[k];
        }
        const auto scaled = [] (std::vector<double> x, double to)
        {
            x.erase (x.begin(), x.begin() + settle);
            double mean = 0.0;
            for (auto v : x)
                mean += v * v / (double) x.size();
            for (auto& v : x)
                v *= std::sqrt (to / mean);
            return x;
        };
        auto n = scaled (white, (1.0 - share) * power);
        const auto inBand = scaled (rung, share * power);
        for (size_t k = 0; k < n.size(); ++k)
            n[k] += inBand[k];
        return n;
    }

    static std::vector<float> tail (const std::vector<double>& noise)
    {
        std::vector<float> x ((size_t) length);
        for (int k = 0; k < length; ++k)
        {
            const double ring = k < decaySamples
                                    ? std::pow (10.0, -2.0 * k / decaySamples) * std::sin (twoPi * cycles * k)
                                    : 0.0;
            x[(size_t) k] = (float) (ring + noise[(size_t) k]);
        }
        return x;
    }
};
} // namespace

// The energy of a ringing decay's late part varies with the noise as the noise's covariance between its
// samples says. A noise confined to the band the decay rings in varies it far more than its power and its
// independent samples tell, one confined elsewhere far less; the variance counted through the covariance
// measured on the noise alone matches the scatter of that energy over many draws of the noise, within 4 times
// the scatter of that scatter (3.5 % over 400 draws) and the few per cent the covariance's taper takes off.
TEST (MeasuredNoise, TheEnergyOfAPartVariesWithTheNoiseAsItsMeasuredCovarianceSays)
{
    struct Case
    {
        const char* noise;
        double noiseCycles, share;
    };
    constexpr int draws = 400, from = 1500, to = NoisyRing::decaySamples;
    std::vector<double> weights ((size_t) to, 0.0);
    std::fill (weights.begin() + from, weights.end(), 1.0);
    for (const auto& c : {Case{"white", 0.0, 0.0}, Case{"in the decay's band", NoisyRing::cycles, 1.0},
                          Case{"a fifth in the decay's band", NoisyRing::cycles, 0.2},
                          Case{"in another band", 10.0 * NoisyRing::cycles, 1.0}})
    {
        SCOPED_TRACE (c.noise);
        juce::Random random (11);
        double sum = 0.0, squares = 0.0, counted = 0.0;
        for (int d = 0; d < draws; ++d)
        {
            const auto tail = NoisyRing::tail (NoisyRing::noise (random, c.noiseCycles, c.share));
            double energy = 0.0, noisePower = 0.0;
            for (int k = to; k < NoisyRing::length; ++k)
                noisePower += (double) tail[(size_t) k] * tail[(size_t) k] / (NoisyRing::length - to);
            for (int k = from; k < to; ++k)
                energy += (double) tail[(size_t) k] * tail[(size_t) k] - noisePower;
            sum += energy;
            squares += energy * energy;
            const auto noise =
                MeasuredNoise::measure (tail.data(), to, NoisyRing::length, noisePower, true, to);
            counted += noise.weightedEnergyVariance (tail.data(), (int) weights.size(),
                                                     [&weights] (int k) { return weights[(size_t) k]; }) /
                       draws;
        }
        const double mean = sum / draws, scatter = std::sqrt (squares / draws - mean * mean);
        EXPECT_NEAR (std::sqrt (counted) / scatter, 1.0, 0.2);
    }
}
