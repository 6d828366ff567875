/*
 * Makes repeatable noise and measures what comes back: its delay, its energy per band and its RMS
 * level. A test plays the noise, records it, and hands both to the correlation to get the lag. The
 * functions are free and share no state; two of them zero-pad their input to a power of two for
 * the FFT.
 */
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace tzo::test
{
/** Lag (in samples, sub-sample by a parabola through the peak) at which `recorded` best matches `played`,
    from their cross-correlation; the sign of the correlation peak goes to `positive`. */
inline double arrivalByCorrelation (const std::vector<float>& played, const std::vector<float>& recorded,
                                    bool* positive = nullptr)
{
    // Room for both lengths together keeps the circular correlation from wrapping late lags onto
    // early ones.
    int order = 1;
    while ((1 << order) < (int) (played.size() + recorded.size()))
        ++order;
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    // JUCE's real-only transforms work in place and need 2n floats: n samples going in,
    // interleaved real and imaginary parts coming out.
    std::vector<float> a ((size_t) (2 * n), 0.0f), b ((size_t) (2 * n), 0.0f), c ((size_t) (2 * n), 0.0f);
    std::copy (played.begin(), played.end(), a.begin());
    std::copy (recorded.begin(), recorded.end(), b.begin());
    fft.performRealOnlyForwardTransform (a.data(), true);
    fft.performRealOnlyForwardTransform (b.data(), true);
    for (int k = 0; k <= n / 2; ++k)
    {
        // conj(A) * B: correlation of the recording against the played signal
        const float ar = a[(size_t) (2 * k)], ai = -a[(size_t) (2 * k + 1)];
        const float br = b[(size_t) (2 * k)], bi = b[(size_t) (2 * k + 1)];
        c[(size_t) (2 * k)] = ar * br - ai * bi;
        c[(size_t) (2 * k + 1)] = ar * bi + ai * br;
    }
    fft.performRealOnlyInverseTransform (c.data());

    int peak = 0;
    // Negative lags sit at the top end of the buffer, so the search stops at n / 2; an arrival
    // must come earlier than that to be found. Magnitudes are compared so that an inverted speaker
    // peaks too.
    for (int i = 1; i < n / 2; ++i)
        if (std::abs (c[(size_t) i]) > std::abs (c[(size_t) peak]))
            peak = i;
    if (positive != nullptr)
        *positive = c[(size_t) peak] >= 0.0f;

    double where = peak;
    // Lag 0 has no left neighbour here and stays whole. Otherwise magnitudes 0.8, 1.0, 0.6 give d
    // = -0.6 and a shift of 0.5 * 0.2 / -0.6 = -0.17, towards the larger neighbour.
    if (peak > 0)
    {
        const double y0 = std::abs (c[(size_t) peak - 1]), y1 = std::abs (c[(size_t) peak]),
                     y2 = std::abs (c[(size_t) peak + 1]);
        const double d = y0 - 2.0 * y1 + y2;
        if (std::abs (d) > 1.0e-12)
            where += 0.5 * (y0 - y2) / d;
    }
    return where;
}

/** White noise in [-amplitude, amplitude), repeatable. */
inline std::vector<float> whiteNoise (int length, float amplitude, juce::int64 seed = 1234)
{
    juce::Random random (seed);
    std::vector<float> v ((size_t) length);
    for (auto& x : v)
        x = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return v;
}

/** Energy of a signal in frequency bands (from, to in Hz), in dB, from one zero-padded transform. */
inline std::vector<double> bandEnergiesDb (const std::vector<float>& x, double rate,
                                           const std::vector<std::pair<double, double>>& bands)
{
    int order = 1;
    while ((1 << order) < (int) x.size())
        ++order;
    const int n = 1 << order;
    std::vector<float> buffer ((size_t) (2 * n), 0.0f);
    std::copy (x.begin(), x.end(), buffer.begin());
    juce::dsp::FFT (order).performRealOnlyForwardTransform (buffer.data(), true);
    std::vector<double> energies;
    for (const auto& [from, to] : bands)
    {
        double sum = 0.0;
        // Only bins inside the band count, up to Nyquist: with n = 1024 at 48 kHz, 100 to 200 Hz
        // covers bins 3 and 4. The sum is not divided by n, so compare only signals padded to the
        // same length.
        for (int k = (int) std::ceil (from * n / rate); k <= (int) std::floor (to * n / rate) && k <= n / 2;
             ++k)
            sum += (double) buffer[(size_t) (2 * k)] * buffer[(size_t) (2 * k)] +
                   (double) buffer[(size_t) (2 * k + 1)] * buffer[(size_t) (2 * k + 1)];
        energies.push_back (10.0 * std::log10 (sum + 1.0e-30));
    }
    return energies;
}

// RMS level in dB, where a constant 1.0 reads 0 dB. Silence and an empty block both read -300 dB,
// because the small term keeps the logarithm finite.
inline double rmsDb (const float* data, size_t length)
{
    double sum = 0.0;
    for (size_t i = 0; i < length; ++i)
        sum += (double) data[i] * data[i];
    return 10.0 * std::log10 (sum / (double) juce::jmax<size_t> (1, length) + 1.0e-30);
}
} // namespace tzo::test
