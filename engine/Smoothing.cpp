/*
 * Smooths magnitude and phase curves over a width that grows with frequency, and adds or removes a
 * delay in a phase curve. Both smoothers use running sums, so the cost of a bin does not depend on
 * how wide its window is. Unusable widths or rates and curves too short to work on return
 * unchanged.
 */
#include "engine/Smoothing.h"

#include <algorithm>
#include <cmath>

namespace
{
bool isUsableRate (double sampleRate)
{
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}

bool isUsableWidth (float widthOct)
{
    return std::isfinite (widthOct) && widthOct > 0.0f;
}

constexpr double pi = 3.14159265358979323846;
} // namespace

void smoothFractionalOctave (std::vector<float>& spectrumDb, double sampleRate, float widthOct)
{
    const auto n = (int) spectrumDb.size();
    if (!isUsableWidth (widthOct) || n < 4 || !isUsableRate (sampleRate))
        return;

    // Running sum of bin powers; a bin that is not a number adds no power, so it cannot spoil its neighbours.
    std::vector<double> cumulative ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
    {
        const auto power = std::pow (10.0, (double) spectrumDb[(size_t) i] / 10.0);
        // Entry i + 1 holds the power of bins 0 to i, so the sum over lo to hi is one subtraction.
        cumulative[(size_t) i + 1] = cumulative[(size_t) i] + (std::isfinite (power) ? power : 0.0);
    }

    // The edges lie half a width either side of the bin: for one octave, bin 100 averages bins 70
    // to 141.
    const auto lowFactor = std::pow (2.0, -(double) widthOct / 2.0);
    const auto highFactor = std::pow (2.0, (double) widthOct / 2.0);
    auto bandEdge = [n] (double position)
    {
        // Starting at 1 keeps bin 0 out of the averages.
        if (!(position >= 1.0))
            return 1;
        return position >= (double) (n - 1) ? n - 1 : (int) position;
    };

    std::vector<float> smoothed (spectrumDb);
    for (int i = 1; i < n; ++i)
    {
        const auto lo = bandEdge (lowFactor * i);
        const auto hi = bandEdge (highFactor * i);
        // When both edges fall on the same bin, as for bin 1 at a third of an octave, the value
        // stays as it was.
        if (lo < hi)
        {
            const auto meanPower = (cumulative[(size_t) hi + 1] - cumulative[(size_t) lo]) / (hi - lo + 1);
            // The small offset turns zero power into -200 dB instead of the logarithm of zero.
            smoothed[(size_t) i] = (float) (10.0 * std::log10 (meanPower + 1e-20));
        }
    }
    spectrumDb.swap (smoothed);
}

void removeDelayFromPhase (std::vector<float>& phaseDeg, double sampleRate, double delayMs)
{
    const auto n = phaseDeg.size();
    if (n < 2 || !isUsableRate (sampleRate) || !std::isfinite (delayMs))
        return;

    const auto binHz = sampleRate * 0.5 / (double) (n - 1);
    const auto tau = delayMs / 1000.0;
    for (size_t i = 0; i < n; ++i)
    {
        // A delay of 1 ms adds 90 degrees at 250 Hz. Shifting by 180 around the fmod wraps the
        // result: 350 becomes 530, then 170, then -10. fmod keeps the sign, so negative remainders
        // need another turn.
        auto phi = std::fmod ((double) i * binHz * 360.0 * tau + (double) phaseDeg[i] + 180.0, 360.0);
        if (phi < 0.0)
            phi += 360.0;
        phaseDeg[i] = (float) (phi - 180.0);
    }
}

// Averaging cosines and sines instead of angles handles the wrap: 179 and -179 degrees average to
// 180, not 0.
void smoothPhase (std::vector<float>& phaseDeg, double sampleRate, float widthOct,
                  const std::vector<float>* weights)
{
    const auto n = (int) phaseDeg.size();
    if (!isUsableWidth (widthOct) || n < 4 || !isUsableRate (sampleRate))
        return;

    const auto r = (double) (n - 1);
    const auto octaves = std::log2 (r);
    // Counts how many widths fit between bin 1 and the last bin. For n = 1025 and one octave that
    // is 10, so the grid takes its minimum of 64 points, 6.4 per width, and halfWindow is 3.
    const auto pointsPerWidth = octaves / (double) widthOct;
    // The cap only keeps absurdly small widths from exhausting memory; real widths stay far below it.
    const auto gridSize = std::max (64, (int) std::min (pointsPerWidth, (double) (1 << 20)));
    const auto halfWindow = std::max (1, (int) ((double) gridSize / pointsPerWidth * 0.5));

    std::vector<double> re ((size_t) gridSize), im ((size_t) gridSize);
    for (int g = 0; g < gridSize; ++g)
    {
        // Grid points are evenly spaced in octaves, so low bins are read several times and high
        // bins are skipped. Bins beyond the end of weights count fully.
        const auto b = std::clamp ((int) std::pow (r, (double) g / (gridSize - 1)), 0, n - 1);
        double w = 1.0;
        if (weights != nullptr && b < (int) weights->size())
        {
            const auto given = (*weights)[(size_t) b];
            w = std::isfinite (given) ? std::clamp ((double) given, 0.0, 1.0) : 0.0;
        }
        const auto phase = (double) phaseDeg[(size_t) b];
        if (!std::isfinite (phase))
            w = 0.0;
        // Zero weight bypasses the product, since 0 times NaN is NaN and would spoil each later
        // running sum.
        re[(size_t) g] = w == 0.0 ? 0.0 : w * std::cos (phase * pi / 180.0);
        im[(size_t) g] = w == 0.0 ? 0.0 : w * std::sin (phase * pi / 180.0);
    }

    // Moving average with a running sum; the window is shortened at both ends.
    std::vector<double> sumRe ((size_t) gridSize + 1, 0.0), sumIm ((size_t) gridSize + 1, 0.0);
    for (int g = 0; g < gridSize; ++g)
    {
        sumRe[(size_t) g + 1] = sumRe[(size_t) g] + re[(size_t) g];
        sumIm[(size_t) g + 1] = sumIm[(size_t) g] + im[(size_t) g];
    }
    std::vector<double> avgRe ((size_t) gridSize), avgIm ((size_t) gridSize);
    for (int g = 0; g < gridSize; ++g)
    {
        const auto first = std::max (0, g - halfWindow);
        const auto last = std::min (gridSize - 1, g + halfWindow);
        const auto count = (double) (last - first + 1);
        // Dividing by the count rather than the summed weights is enough, because atan2 ignores a
        // scale shared by both parts.
        avgRe[(size_t) g] = (sumRe[(size_t) last + 1] - sumRe[(size_t) first]) / count;
        avgIm[(size_t) g] = (sumIm[(size_t) last + 1] - sumIm[(size_t) first]) / count;
    }

    const auto logR = std::log (r);
    for (int k = 1; k < n; ++k)
    {
        const auto p = std::log ((double) k) / logR * (gridSize - 1);
        // Stopping at gridSize - 2 leaves a right-hand neighbour for interpolation; the last bin
        // gets t = 1 and so takes the last grid point.
        const auto j = std::clamp ((int) p, 0, gridSize - 2);
        const auto t = p - j;
        const auto x = (1.0 - t) * avgRe[(size_t) j] + t * avgRe[(size_t) j + 1];
        const auto y = (1.0 - t) * avgIm[(size_t) j] + t * avgIm[(size_t) j + 1];
        // A vector this short has no meaningful direction, so the bin keeps its original phase.
        if (std::abs (x) >= 1e-12 || std::abs (y) >= 1e-12)
            phaseDeg[(size_t) k] = (float) (std::atan2 (y, x) * 180.0 / pi);
    }
}
