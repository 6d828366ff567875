#include <gtest/gtest.h>

#include "engine/NoiseCovariance.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using AcousticsAnalysis::NoiseCovariance;

/** Noise of `count` samples, white or through a one-pole low-pass (pole `pole`). */
std::vector<float> noiseOf (int count, double pole, int seed)
{
    juce::Random random (seed);
    std::vector<float> noise ((size_t) count);
    double y = 0.0;
    for (auto& v : noise)
        v = (float) (y = pole * y + random.nextDouble() - 0.5);
    return noise;
}

/** The form as its definition states it: every pair of samples, the biased covariance of the noise tapered
    by a triangle over its first quarter of lags. */
double formByPairs (const std::vector<float>& noise, const std::vector<double>& a)
{
    const int count = (int) noise.size(), lags = count / 4;
    std::vector<double> covariance ((size_t) lags);
    for (int l = 0; l < lags; ++l)
    {
        double sum = 0.0;
        for (int k = 0; k + l < count; ++k)
            sum += (double) noise[(size_t) k] * noise[(size_t) (k + l)];
        covariance[(size_t) l] = sum / count * (1.0 - (double) l / lags);
    }
    double form = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a.size(); ++j)
            if (const auto lag = (size_t) std::abs ((int) i - (int) j); lag < covariance.size())
                form += a[i] * a[j] * covariance[lag];
    return form;
}

double formOf (const NoiseCovariance& covariance, const std::vector<double>& a)
{
    return covariance.quadraticForm ((int) a.size(), [&a] (int i) { return a[(size_t) i]; });
}
} // namespace

TEST (NoiseCovariance, ItsFormIsTheSumOverEveryPairOfSamplesWhicheverCovariancesCameBeforeOnTheThread)
{
    // Sums longer than the noise's lags, and the noise's own length, so that a transform too short for both
    // would fold the far lags onto the near ones; the covariances are made and let go of in turn, as the
    // room screen makes one per update and per band, each on memory the one before let go of.
    std::vector<double> a (1500);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = std::exp (-(double) i / 400.0) * std::sin (0.03 * (double) i);
    const auto white = noiseOf (1200, 0.0, 1), low = noiseOf (3000, 0.99, 2);
    const double whiteForm = formByPairs (white, a), lowForm = formByPairs (low, a);

    auto first = std::make_unique<NoiseCovariance> (white.data(), (int) white.size(), (int) a.size());
    EXPECT_NEAR (formOf (*first, a), whiteForm, 1.0e-4 * whiteForm);
    const NoiseCovariance alongside (low.data(), (int) low.size(), (int) a.size());
    first.reset();
    const NoiseCovariance again (white.data(), (int) white.size(), 4 * (int) a.size());
    EXPECT_NEAR (formOf (alongside, a), lowForm, 1.0e-4 * lowForm);
    EXPECT_NEAR (formOf (again, a), whiteForm, 1.0e-4 * whiteForm);
    EXPECT_NEAR (formOf (alongside, a), lowForm, 1.0e-4 * lowForm);

    EXPECT_TRUE (NoiseCovariance (white.data(), NoiseCovariance::shortestNoise - 1, 100).empty());
    EXPECT_EQ (formOf (again, std::vector<double> (a.size(), 0.0)), 0.0);
}
