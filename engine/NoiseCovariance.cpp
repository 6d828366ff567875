/*
 * Measures the covariance of a stretch of noise by Fourier transform and keeps its spectrum, so
 * that a quadratic form over all pairs of samples costs one transform instead of a double loop.
 * The constructor estimates, tapers and transforms the covariance; quadraticForm() then fills the
 * shared buffer and formOfBuffer() weights its power spectrum. The forward transform is built on
 * the buffer's memory, so the buffer must not be reallocated while the object lives.
 */
#include "engine/NoiseCovariance.h"

#include "engine/RealFft.h"
#include "engine/ThreadSpare.h"

#include <algorithm>
#include <cmath>

namespace AcousticsAnalysis
{
namespace
{
    int orderHolding (int samples)
    {
        int order = 1;
        while ((1 << order) < samples)
            ++order;
        return order;
    }

    /** The covariance at lags 0 ... lags - 1 of count samples: the sum of their products a lag apart over
        count (the biased estimate), from the power spectrum of the samples padded to twice their length, in
        `work` (at least RealFft::bufferSize (orderHolding (2 * count)) floats, all zero). */
    std::vector<double> covarianceOf (const float* noise, int count, int lags, FftBuffer& work)
    {
        // Padding to twice the length keeps products from wrapping round from the end of the
        // stretch to its start.
        const int order = orderHolding (2 * count);
        std::copy (noise, noise + count, work.begin());
        RealFft (order, work.data(), RealFft::Direction::forward).perform();
        const int half = 1 << (order - 1);
        for (int k = 0; k <= half; ++k)
        {
            const float re = work[(size_t) (2 * k)], im = work[(size_t) (2 * k) + 1];
            work[(size_t) (2 * k)] = re * re + im * im;
            work[(size_t) (2 * k) + 1] = 0.0f;
        }
        RealFft (order, work.data(), RealFft::Direction::inverse).perform();
        std::vector<double> covariance ((size_t) lags);
        for (int l = 0; l < lags; ++l)
            covariance[(size_t) l] = work[(size_t) l] / count;
        return covariance;
    }
} // namespace

NoiseCovariance::NoiseCovariance (const float* noise, int count, int span)
{
    // Returning here leaves the spectrum empty, which empty() reports and quadraticForm() answers
    // with 0.
    if (noise == nullptr || count < shortestNoise || span < 1)
        return;
    const int lags = count / 4;
    spanSamples = span;
    // Room for the lags beyond the span keeps the first and last samples of a sum from meeting
    // round the circle: span 10000 with 1200 lags needs 11200, so 16384.
    order = orderHolding (span + lags);
    const int N = 1 << order;
    // The buffer serves both the estimate and the later sums, so it takes the larger of the two
    // sizes.
    buffer = ThreadSpare<FftBuffer, NoiseCovariance>::take (
        RealFft::bufferSize (std::max (order, orderHolding (2 * count))));
    auto covariance = covarianceOf (noise, count, lags, buffer);
    for (int l = 0; l < lags; ++l)
        covariance[(size_t) l] *= 1.0 - (double) l / lags;

    std::fill (buffer.begin(), buffer.end(), 0.0f);
    forward = std::make_unique<RealFft> (order, buffer.data(), RealFft::Direction::forward);
    squares = covariance[0] * covariance[0];
    buffer[0] = (float) covariance[0];
    for (int l = 1; l < lags; ++l)
    {
        // Lag -l sits at N - l; this symmetry makes the transform real.
        buffer[(size_t) l] = buffer[(size_t) (N - l)] = (float) covariance[(size_t) l];
        squares += 2.0 * covariance[(size_t) l] * covariance[(size_t) l];
    }
    forward->perform();
    spectrum = ThreadSpare<std::vector<double>, NoiseCovariance>::take ((size_t) N / 2 + 1);
    // Rounding can leave a bin slightly below zero, which could make a variance negative.
    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = std::max (0.0, (double) buffer[2 * k]);
}

NoiseCovariance::~NoiseCovariance()
{
    ThreadSpare<FftBuffer, NoiseCovariance>::giveBack (buffer);
    ThreadSpare<std::vector<double>, NoiseCovariance>::giveBack (spectrum);
}

double NoiseCovariance::formOfBuffer (int n) const
{
    const int N = 1 << order;
    // Clears what an earlier sum or transform left beyond the first n samples.
    std::fill (buffer.begin() + n, buffer.begin() + (ptrdiff_t) RealFft::bufferSize (order), 0.0f);
    forward->perform();
    // Parseval over the whole circle: bins 1 ... N / 2 - 1 stand for their mirror images too.
    double sum = 0.0;
    for (int k = 0; k <= N / 2; ++k)
    {
        const double re = buffer[(size_t) (2 * k)], im = buffer[(size_t) (2 * k) + 1];
        sum += (k == 0 || k == N / 2 ? 1.0 : 2.0) * spectrum[(size_t) k] * (re * re + im * im);
    }
    // Dividing by N completes Parseval: a flat spectrum c gives c times the sum of the squared
    // samples.
    return sum / N;
}
} // namespace AcousticsAnalysis
