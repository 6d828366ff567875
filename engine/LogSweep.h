#pragma once

#include <vector>

/** The band of every sweep the program plays, and the part of it that a response measured with such a sweep
    can be trusted in. The deconvolved response falls towards the sweep's ends: 3 dB at 20 Hz and at 20 kHz
    themselves, at the low end over more than half an octave with the shortest sweep (0.5 s: 1 dB down at
    28 Hz, where the sweep spends the fewest periods per third of an octave) and at the top within a sixth of
    an octave. A level read outside the trusted part tells about the sweep, not about the speaker, so no
    score or correction is read from there. */
namespace SweepBand
{
constexpr double startHz = 20.0;
constexpr double endHz = 20000.0;
constexpr float lowestTrustedHz = (float) (startHz * 1.5); // 0.58 octave inside the start
constexpr float highestTrustedHz = (float) (endHz * 0.9);  // 0.15 octave inside the end

constexpr bool isTrusted (float hz) noexcept
{
    return hz >= lowestTrustedHz && hz <= highestTrustedHz;
}
} // namespace SweepBand

/** An exponential sine sweep with its inverse filter, as made by makeLogSweep. */
struct LogSweep
{
    std::vector<float> sweep;   // N samples, peak amplitude 1
    std::vector<float> inverse; // N samples of the inverse filter; empty when the parameters were unusable
    double sampleRate = 48000.0;
    double durationSec = 0.0; // the requested duration, not necessarily N / sampleRate
    double f1 = 0.0;
    double f2 = 0.0;
};

/** The result of deconvolving a sweep recording. Index N - 1 (N the sweep length) is zero delay, so a signal
    arrives (peakPosition - (N - 1)) * 1000 / sampleRate ms after the first sweep sample. */
struct ImpulseResponse
{
    std::vector<float> ir; // empty when not valid
    int peakIndex = 0;
    float peakPosition = 0.0f; // sub-sample peak position
    bool valid = false;
    double sampleRate = 48000.0;
};

/** Builds a sweep from f1 to f2 Hz of durationMs (at least 16 samples) and its inverse filter.
    Unusable parameters (rate or duration not positive, f1 not positive, f2 equal to f1) give empty signals.
 */
LogSweep makeLogSweep (double sampleRate, int durationMs, double f1, double f2);

/** Convolves a recording that starts with the first played sweep sample with the sweep's inverse filter.
    Not valid when the recording is shorter than the sweep, holds samples that are not numbers, or the sweep
    has no inverse filter or no usable sample rate. */
ImpulseResponse deconvolveSweep (const std::vector<float>& recording, const LogSweep& sweep);
