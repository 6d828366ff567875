#pragma once

#include "engine/LogSweep.h"
#include "engine/SimScene.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

/** What the simulated car must give, computed from the scene alone (not with the car model's code): the
    truth the end-to-end tests check the measurements against. */
namespace tzo::test
{
/** One second-order Butterworth section of a speaker's band, the cookbook design the car model uses:
    y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2]. */
struct BandSection
{
    double b0, b1, b2, a1, a2;
};

inline BandSection bandSection (bool highPass, double corner, double rate)
{
    const double w0 = juce::MathConstants<double>::twoPi * corner / rate;
    const double cosW = std::cos (w0), alpha = std::sin (w0) / std::sqrt (2.0), a0 = 1.0 + alpha;
    const double b0 = (highPass ? (1.0 + cosW) : (1.0 - cosW)) / 2.0 / a0;
    const double b1 = (highPass ? -(1.0 + cosW) : (1.0 - cosW)) / a0;
    return {b0, b1, b0, -2.0 * cosW / a0, (1.0 - alpha) / a0};
}

/** Runs a signal through a speaker's band: high-pass then low-pass (a corner of 0 is no filter). */
inline void applyBand (const SimScene::Speaker& s, double rate, std::vector<double>& signal)
{
    auto apply = [&] (bool highPass, double corner)
    {
        if (corner <= 0.0)
            return;
        const auto c = bandSection (highPass, corner, rate);
        double z1 = 0, z2 = 0;
        for (auto& x : signal)
        {
            const double y = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * y + z2;
            z2 = c.b2 * x - c.a2 * y;
            x = y;
        }
    };
    apply (true, s.hpHz);
    apply (false, s.lpHz);
}

/** Delays a signal by a fraction of a sample (0 <= fraction < 1), exactly: a linear phase over frequency. The
    signal must end in silence long enough for the transform's wrap-around. */
inline void delayByFraction (std::vector<double>& signal, double fraction)
{
    if (fraction <= 0.0)
        return;
    const int order = (int) std::ceil (std::log2 ((double) signal.size())) + 1;
    const int size = 1 << order;
    std::vector<float> buffer ((size_t) (2 * size), 0.0f);
    std::copy (signal.begin(), signal.end(), buffer.begin());
    juce::dsp::FFT fft (order);
    fft.performRealOnlyForwardTransform (buffer.data(), true);
    for (int k = 0; k <= size / 2; ++k)
    {
        const double w = -juce::MathConstants<double>::twoPi * k * fraction / size;
        const std::complex<double> bin (buffer[(size_t) (2 * k)], buffer[(size_t) (2 * k) + 1]);
        // The Nyquist bin of a real signal stays real.
        const auto shifted = k == size / 2 ? bin * std::cos (w) : bin * std::polar (1.0, w);
        buffer[(size_t) (2 * k)] = (float) shifted.real();
        buffer[(size_t) (2 * k) + 1] = (float) shifted.imag();
    }
    fft.performRealOnlyInverseTransform (buffer.data()); // scales by 1 / size
    std::copy (buffer.begin(), buffer.begin() + (long) signal.size(), signal.begin());
}

struct SweepTruth
{
    double arrivalMs; // acoustic delay plus the peak time of the band
    bool positive;    // the response's largest lobe has the sign the speaker's wiring gives
};

/** Where the measurement must find a speaker: the whole samples of its delay, plus the peak time of the
    sweep delayed by the rest of its delay and then run through the band filter (as in the car: the fraction
    of a sample moves the filter's lobes against the sample grid, and with it which lobe is the largest),
    deconvolved without noise. */
inline SweepTruth sweepTruthFor (const SimScene::Speaker& s, double rate, int sweepMs)
{
    const auto sweep = makeLogSweep (rate, sweepMs, 20.0, 20000.0);
    const int n = (int) sweep.sweep.size();
    std::vector<double> signal ((size_t) n + (size_t) (rate * 0.5), 0.0);
    std::copy (sweep.sweep.begin(), sweep.sweep.end(), signal.begin());
    const double delay = SimScene::delaySamples (s, rate);
    const double whole = std::floor (delay);
    delayByFraction (signal, delay - whole);
    applyBand (s, rate, signal);
    const std::vector<float> recording (signal.begin(), signal.end());
    const auto response = deconvolveSweep (recording, sweep);
    const double peakMs = (whole + response.peakPosition - (n - 1)) * 1000.0 / rate;
    const bool peakPositive = response.ir[(size_t) response.peakIndex] >= 0.0f;
    return {peakMs, peakPositive == (s.polarity > 0)};
}
} // namespace tzo::test
