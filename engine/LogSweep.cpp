#include "engine/LogSweep.h"

#include "engine/RealFft.h"

#include <algorithm>

#include <cmath>
#include <limits>

namespace
{
constexpr double twoPi = 6.283185307179586476925;

// Longest sweep accepted: keeps every size and FFT length well inside int range.
constexpr double maxSweepSamples = (double) (1 << 26);
} // namespace

LogSweep makeLogSweep (double sampleRate, int durationMs, double f1, double f2)
{
    LogSweep s;
    s.sampleRate = sampleRate;
    s.durationSec = durationMs / 1000.0;
    s.f1 = f1;
    s.f2 = f2;

    const auto T = s.durationSec;
    const auto logRatio = std::log (f2 / f1);
    const auto usable = std::isfinite (sampleRate) && sampleRate > 0.0 && T > 0.0 && std::isfinite (f1) &&
                        f1 > 0.0 && std::isfinite (f2) && f2 > 0.0 && std::isfinite (logRatio) &&
                        logRatio != 0.0 && T * sampleRate <= maxSweepSamples;
    if (!usable)
        return s;

    auto N = (int) (T * sampleRate);
    if (N <= 16)
        N = 16;

    const auto L = T / logRatio; // time constant: instantaneous frequency f1 * e^(t / L)
    const auto phaseScale = twoPi * f1 * L;
    const auto rateL = sampleRate * L;

    s.sweep.resize ((size_t) N);
    s.inverse.resize ((size_t) N);
    for (int i = 0; i < N; ++i)
        s.sweep[(size_t) i] = (float) std::sin (phaseScale * (std::exp (i / rateL) - 1.0));

    // The time-reversed sweep, weighted by its instantaneous frequency over f1 (+6 dB per octave) and by 1 /
    // N.
    for (int i = 0; i < N; ++i)
    {
        const auto r = std::exp ((N - 1 - i) / rateL);
        s.inverse[(size_t) i] = (float) (std::sin (phaseScale * (r - 1.0)) * r / N);
    }
    return s;
}

ImpulseResponse deconvolveSweep (const std::vector<float>& recording, const LogSweep& sweep)
{
    ImpulseResponse result;
    result.sampleRate = sweep.sampleRate;

    if (recording.size() < sweep.sweep.size() || sweep.inverse.empty() || recording.empty() ||
        !(std::isfinite (sweep.sampleRate) && sweep.sampleRate > 0.0) ||
        recording.size() + sweep.inverse.size() > (size_t) std::numeric_limits<int>::max() / 4)
        return result;

    for (auto x : recording)
        if (!std::isfinite (x))
            return result;

    const auto M = recording.size() + sweep.inverse.size() - 1;
    int order = 0;
    while (((size_t) 1 << order) < M)
        ++order;
    const auto t = (size_t) 1 << order;

    // Two working buffers of t + 2 floats (the bins 0 ... t/2 of a real transform); the product goes into the
    // first, which then becomes the response, so the whole deconvolution holds one transform's worth of
    // memory.
    const auto bufferSize = RealFft::bufferSize (order);
    std::vector<float> spectrum (bufferSize, 0.0f);
    std::copy_n (recording.begin(), std::min (recording.size(), t), spectrum.begin());
    RealFft inverseTransform (order, spectrum.data(), RealFft::Direction::inverse);
    {
        std::vector<float> filter (bufferSize, 0.0f);
        std::copy (sweep.inverse.begin(), sweep.inverse.end(), filter.begin());

        const RealFft forward (order, spectrum.data(), RealFft::Direction::forward);
        forward.perform();
        forward.perform (filter.data());

        for (size_t k = 0; k < t; k += 2)
        {
            const auto rRe = spectrum[k], rIm = spectrum[k + 1];
            const auto iRe = filter[k], iIm = filter[k + 1];
            spectrum[k] = rRe * iRe - rIm * iIm;
            spectrum[k + 1] = rRe * iIm + rIm * iRe;
        }
    }
    // The Nyquist bin takes no part.
    spectrum[t] = spectrum[t + 1] = 0.0f;

    inverseTransform.perform();
    spectrum.resize (t);
    result.ir = std::move (spectrum);
    const auto& h = result.ir;

    size_t peak = 0;
    float best = std::abs (h[0]);
    for (size_t k = 1; k < t; ++k)
    {
        const auto m = std::abs (h[k]);
        if (m > best)
        {
            best = m;
            peak = k;
        }
    }

    result.peakIndex = (int) peak;
    result.peakPosition = (float) peak;
    if (peak > 0 && peak + 1 < t)
    {
        const auto a = std::abs (h[peak - 1]), b = std::abs (h[peak]), c = std::abs (h[peak + 1]);
        const auto d = a - 2.0f * b + c;
        if (std::abs (d) > 1e-12f)
            result.peakPosition = (float) peak + 0.5f * (a - c) / d;
    }
    result.valid = true;
    return result;
}
