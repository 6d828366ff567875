#include "engine/LogSweep.h"

#include "engine/SweepDeconvolver.h"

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
    SweepDeconvolver deconvolver;
    return deconvolver.process (recording.data(), recording.size(), sweep);
}
