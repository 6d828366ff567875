#pragma once

#include "engine/RealFft.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace AcousticsAnalysis
{
/** The covariance of a stationary noise between two samples a lag apart, measured on a stretch of it, for
    the variance of weighted sums over a response that carries that noise.

    A low unit's measurement holds its noise mostly where the unit plays, so its noise is strongest at the
    very frequencies its response rings at: a sum over the response's samples weighted by the response itself
    (the energy of a part of it) varies with the noise far more than the noise's power and the number of its
    independent samples tell. Counted through the noise's covariance over every pair of samples (the standard
    propagation of uncertainty for correlated inputs), that variance comes out whole.

    The covariance is the biased estimate over the stretch, tapered by a triangle over lags up to a quarter
    of it, so that it is a covariance (its spectrum nowhere negative) and its far lags, measured on few
    products, weigh little. It keeps one transform and its buffer for every sum: one thread at a time. */
class NoiseCovariance
{
public:
    NoiseCovariance() = default;

    /** Measured on `count` samples of noise, for sums over up to `span` samples. Empty for fewer than
        shortestNoise samples. */
    NoiseCovariance (const float* noise, int count, int span);

    ~NoiseCovariance();

    NoiseCovariance (const NoiseCovariance&) = delete;
    NoiseCovariance& operator= (const NoiseCovariance&) = delete;

    static constexpr int shortestNoise = 64;

    bool empty() const noexcept { return spectrum.empty(); }

    /** The longest sum it was made for. */
    int span() const noexcept { return spanSamples; }

    /** The sum over every pair of samples i, j < n of a[i] a[j] times the covariance at lag i - j, with
        a[i] = value (i) (n at most span()): the variance of the sum of a[i] times the noise on sample i.
        value is called with i = 0 ... n - 1, twice each. */
    template <typename Value> double quadraticForm (int n, Value&& value) const
    {
        if (empty() || n <= 0)
            return 0.0;
        n = std::min (n, spanSamples);
        double largest = 0.0;
        for (int i = 0; i < n; ++i)
            largest = std::max (largest, std::abs (value (i)));
        if (!(largest > 0.0) || !std::isfinite (largest))
            return 0.0;
        for (int i = 0; i < n; ++i)
            buffer[(size_t) i] = (float) (value (i) / largest);
        return formOfBuffer (n) * largest * largest;
    }

    /** The sum over every lag of the square of the covariance. */
    double squaredSum() const noexcept { return squares; }

private:
    /** The form of the first n samples of the buffer (the rest is cleared here). */
    double formOfBuffer (int n) const;

    int order = 0, spanSamples = 0;
    std::vector<double> spectrum; // bins 0 ... 2^order / 2 of the covariance laid out circularly
    double squares = 0.0;
    mutable FftBuffer buffer;
    std::unique_ptr<RealFft> forward;
};
} // namespace AcousticsAnalysis
