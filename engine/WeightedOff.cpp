#include "engine/WeightedOff.h"

#include "engine/RealFft.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925;

/** Samples first ... first + count - 1 (modulo the frame) of the real inverse transform of bins 0 ... N / 2
    of a frame of N samples, scaled by 1 / N as RealFft's inverse is. One sample is summed over the bins
    directly; for more, one inverse transform of the whole frame costs less (about as much as one and a half
    such sums). */
template <typename Bin>
std::vector<double> inverseAt (const std::vector<Bin>& bins, int frameLength, int first, int count)
{
    const int N = frameLength, half = N / 2;
    std::vector<double> out ((size_t) count);
    const auto wrap = [N] (int t) { return ((t % N) + N) % N; };
    int order = 0;
    while ((1 << order) < N)
        ++order;
    if (count == 1)
    {
        const int t = wrap (first);
        const std::complex<double> step = std::polar (1.0, twoPi * t / N);
        std::complex<double> turn = step;
        double sum = 0.0;
        for (int b = 1; b < half; ++b, turn *= step)
            sum += std::real (std::complex<double> (bins[(size_t) b]) * turn);
        const double nyquist = std::real (std::complex<double> (bins[(size_t) half]));
        out[0] =
            (std::real (std::complex<double> (bins[0])) + 2.0 * sum + (t % 2 == 0 ? nyquist : -nyquist)) / N;
        return out;
    }
    FftBuffer buffer (RealFft::bufferSize (order), 0.0f);
    for (int b = 0; b <= half; ++b)
    {
        const std::complex<double> x (bins[(size_t) b]);
        buffer[(size_t) (2 * b)] = (float) x.real();
        buffer[(size_t) (2 * b) + 1] = b == 0 || b == half ? 0.0f : (float) x.imag();
    }
    RealFft (order, buffer.data(), RealFft::Direction::inverse).perform();
    for (int i = 0; i < count; ++i)
        out[(size_t) i] = buffer[(size_t) wrap (first + i)];
    return out;
}
} // namespace

WeightedOff::WeightedOff (std::vector<std::complex<float>> leftOut, std::vector<float> noise, int length,
                          int first, int fade, float responseScale)
    : bins (std::move (leftOut)), binNoise (std::move (noise)), frameLength (length), firstSample (first),
      fadeIn (fade), scale (responseScale)
{
    if (frameLength < 4 || (frameLength & (frameLength - 1)) != 0 || !(scale > 0.0f) ||
        (int) bins.size() != frameLength / 2 + 1 || binNoise.size() != bins.size())
        bins.clear();
}

std::vector<double> WeightedOff::part (int first, int last) const
{
    if (empty() || last < first)
        return {};
    auto out = inverseAt (bins, frameLength, firstSample + first, last - first + 1);
    for (auto& x : out)
        x /= scale;
    for (int k = first; k <= last && k < fadeIn; ++k)
        out[(size_t) (k - first)] *= k < 0 ? 0.0 : 0.5 * (1.0 - std::cos (twoPi * 0.5 * k / fadeIn));
    return out;
}

std::vector<double> WeightedOff::noiseCovariance (int lags) const
{
    if (empty() || lags < 1)
        return {};
    return inverseAt (binNoise, frameLength, 0, lags);
}
