/*
 * Brings two measured responses onto one log-frequency grid and adds them as complex numbers, so
 * that phase decides how they combine. resample makes the curves, overlapBand picks the range
 * where both matter, and findBestAlignment scores its candidates over that range through
 * summedLevel. sumCurves turns a delay and polarity into chart levels with the same phase
 * convention.
 */
#include "engine/CrossoverAlignment.h"

#include <cmath>
#include <complex>

namespace CrossoverAlignment
{
namespace
{
    constexpr float pi = 3.1415927f;

    float toDb (float x)
    {
        // The small offset keeps the logarithm finite: a magnitude of 0 comes out as -180 dB.
        return 20.0f * std::log10 (x + 1.0e-9f);
    }

    float maxOf (const std::vector<float>& v)
    {
        float m = 0.0f;
        for (auto x : v)
            m = std::max (m, x);
        return m;
    }
} // namespace

Curve resample (const std::vector<float>& magDb, const std::vector<float>& phaseDeg, double sampleRate)
{
    Curve curve;
    const auto count = std::min (magDb.size(), phaseDeg.size());
    if (count <= 3)
        return curve;

    const int last = (int) count - 1;
    // The last bin sits at half the sample rate: 4097 bins at 48 kHz are 5.86 Hz apart, so 1 kHz
    // falls on bin 171.
    const double binHz = sampleRate * 0.5 / std::max (last, 1);

    curve.freqs.reserve (gridPoints);
    curve.magLin.reserve (gridPoints);
    curve.phaseRad.reserve (gridPoints);
    for (int i = 0; i < gridPoints; ++i)
    {
        const float f = std::pow (1000.0f, (float) i / (float) (gridPoints - 1)) * 20.0f;
        // Limited while still a double: the rate of a damaged file can put the position beyond any int.
        const double position = std::round (f / binHz);
        // A NaN position fails both comparisons and lands on bin 1.
        const int k = position >= (double) last ? last : position > 1.0 ? (int) position : 1;
        curve.freqs.push_back (f);
        curve.magLin.push_back (std::pow (10.0f, magDb[(size_t) k] / 20.0f));
        curve.phaseRad.push_back (phaseDeg[(size_t) k] * pi / 180.0f);
    }
    return curve;
}

float summedLevel (const Curve& a, const Curve& b, float delayMs, bool invert, float lowHz, float highHz)
{
    const auto n = a.freqs.size();
    if (n == 0 || n != b.freqs.size() || a.magLin.size() != n || b.magLin.size() != n ||
        a.phaseRad.size() != n || b.phaseRad.size() != n)
        return -1.0e9f;

    const float sign = invert ? -1.0f : 1.0f;
    double sum = 0.0;
    int points = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const float f = a.freqs[i];
        if (f < lowHz || f > highHz)
            continue;
        const auto ca = std::polar (a.magLin[i], a.phaseRad[i]);
        // A delay turns the phase back in proportion to frequency: 0.5 ms at 1 kHz is half a turn,
        // so equal in-phase signals cancel unless b is inverted.
        const auto cb = std::polar (b.magLin[i], b.phaseRad[i] - 2.0f * pi * f * delayMs * 0.001f);
        sum += std::abs (ca + sign * cb);
        ++points;
    }
    return points > 0 ? (float) (sum / points) : -1.0e9f;
}

Band overlapBand (const Curve& a, const Curve& b)
{
    Band band;
    const float maxA = maxOf (a.magLin) + 1.0e-20f;
    const float maxB = maxOf (b.magLin) + 1.0e-20f;
    bool first = true;
    const auto n = std::min (a.freqs.size(), b.freqs.size());
    for (size_t j = 0; j < n; ++j)
    {
        const float la = 20.0f * std::log10 (a.magLin[j] / maxA + 1.0e-20f);
        const float lb = 20.0f * std::log10 (b.magLin[j] / maxB + 1.0e-20f);
        // Levels of -4 and -12 dB match; -2 and -13 dB do not, being 11 dB apart. The band runs
        // from the first match to the last, and mismatches between them stay inside it. A single
        // match leaves lowHz equal to highHz, for which exists() is false.
        if (la > -15.0f && lb > -15.0f && std::abs (la - lb) < 10.0f)
        {
            if (first)
                band.lowHz = a.freqs[j];
            first = false;
            band.highHz = a.freqs[j];
        }
    }
    return band;
}

Alignment findBestAlignment (const Curve& a, const Curve& b, const Band& band)
{
    Alignment best;
    for (int k = 0; k < 2; ++k)
    {
        for (int l = -300; l <= 300; ++l)
        {
            const float tau = (float) l * 0.01f;
            const float v = summedLevel (a, b, tau, k == 1, band.lowHz, band.highHz);
            // With no grid point in the band every candidate scores -1e9, which does not beat the
            // starting value, so no delay and no inversion is returned.
            if (v > best.summedLevel)
                best = {tau, k == 1, v};
        }
    }
    return best;
}

SumCurves sumCurves (const Curve& a, const Curve& b, float delayMs, bool invert)
{
    const float sign = invert ? -1.0f : 1.0f;
    const auto n = std::min (a.freqs.size(), b.freqs.size());
    SumCurves c;
    c.dbA.resize (n);
    c.dbB.resize (n);
    c.dbSum.resize (n);
    c.dbBefore.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        const float f = a.freqs[i];
        const auto ca = std::polar (a.magLin[i], a.phaseRad[i]);
        const auto cb = std::polar (b.magLin[i], b.phaseRad[i]);
        const auto shift = std::polar (1.0f, -2.0f * pi * f * delayMs / 1000.0f);
        c.dbA[i] = toDb (a.magLin[i]);
        c.dbB[i] = toDb (b.magLin[i]);
        c.dbSum[i] = toDb (std::abs (ca + sign * cb * shift));
        c.dbBefore[i] = toDb (std::abs (ca + cb));
    }
    return c;
}
} // namespace CrossoverAlignment
