/*
 * Turns a spectrum in dB, its bins spaced evenly from 0 Hz to half the sample rate, into octave
 * band levels, a total level and a noise rating. process works on the caller's spectrum in place:
 * microphone correction first, then the total and the bands, then smoothing and the offset. Levels
 * are summed as power, not as dB.
 */
#include "engine/RtaAnalysis.h"

#include "engine/MicCalibration.h"
#include "engine/Smoothing.h"

#include <cmath>

const RtaAnalysis::OctaveLevels& RtaAnalysis::octaveCentres()
{
    static const OctaveLevels centres{63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f};
    return centres;
}

const std::array<RtaAnalysis::NcCurve, RtaAnalysis::numNcCurves>& RtaAnalysis::ncCurves()
{
    static const std::array<NcCurve, numNcCurves> curves{{
        {15, {47, 36, 29, 22, 17, 14, 12, 11}},
        {20, {51, 40, 33, 26, 22, 19, 17, 16}},
        {25, {54, 44, 37, 31, 27, 24, 22, 21}},
        {30, {57, 48, 41, 35, 31, 29, 28, 27}},
        {35, {60, 52, 45, 40, 36, 34, 33, 32}},
        {40, {64, 56, 50, 45, 41, 39, 38, 37}},
        {45, {67, 60, 54, 49, 46, 44, 43, 42}},
        {50, {71, 64, 58, 54, 51, 49, 48, 47}},
        {55, {74, 67, 62, 58, 56, 54, 53, 52}},
        {60, {77, 71, 67, 63, 61, 59, 58, 57}},
        {65, {80, 75, 71, 68, 66, 64, 63, 62}},
    }};
    return curves;
}

// Tries the curves from the quietest up and gives the first that no band exceeds, so the table
// must stay in ascending order. With 32 dB at 1 kHz and the other bands low, NC-30 (31 there)
// fails and 35 is returned; 0 means some band exceeds even the highest curve.
int RtaAnalysis::ncRating (const OctaveLevels& bandsDbSpl)
{
    for (const auto& curve : ncCurves())
    {
        bool below = true;
        for (int b = 0; b < numOctaveBands; ++b)
            below = below && bandsDbSpl[(size_t) b] <= curve.levels[(size_t) b];
        if (below)
            return curve.rating;
    }
    return 0;
}

namespace
{
// c[i] holds the power of the bins before i, so bins lo to hi inclusive sum to c[hi + 1] - c[lo].
void cumulativePower (const std::vector<float>& spectrumDb, std::vector<double>& c)
{
    c.assign (spectrumDb.size() + 1, 0.0);
    for (size_t i = 0; i < spectrumDb.size(); ++i)
        c[i + 1] = c[i] + std::pow (10.0, (double) spectrumDb[i] / 10.0);
}
} // namespace

RtaAnalysis::OctaveLevels RtaAnalysis::computeOctaveBands (const std::vector<float>& spectrumDb,
                                                           double sampleRate)
{
    OctaveLevels levels;
    levels.fill (-120.0f);
    const int n = (int) spectrumDb.size();
    if (n < 4 || !(sampleRate > 0.0))
        return levels;

    thread_local std::vector<double> c;
    cumulativePower (spectrumDb, c);
    const double binHz = sampleRate * 0.5 / (double) (n - 1);
    auto binOf = [n, binHz] (double f)
    {
        const double position = f / binHz;
        // Keeps the 0 Hz bin out of the bands; the negated test also catches NaN before the cast
        // to int.
        if (!(position >= 1.0))
            return 1;
        return position >= (double) (n - 1) ? n - 1 : (int) position;
    };

    for (int b = 0; b < numOctaveBands; ++b)
    {
        const double centre = octaveCentres()[(size_t) b];
        const int lo = binOf (centre / std::sqrt (2.0));
        const int hi = binOf (centre * std::sqrt (2.0));
        // A band wholly above half the sample rate has both edges clamped to the last bin and
        // keeps -120. At 48 kHz with 4097 bins, the 63 Hz band sums bins 7 to 15.
        if (hi > lo)
            levels[(size_t) b] = (float) (10.0 * std::log10 (c[(size_t) hi + 1] - c[(size_t) lo] + 1e-20));
    }
    return levels;
}

float RtaAnalysis::totalLevelDb (const std::vector<float>& spectrumDb)
{
    double sum = 0.0;
    for (auto v : spectrumDb)
        sum += std::pow (10.0, (double) v / 10.0);
    return (float) (10.0 * std::log10 (sum + 1e-20));
}

bool RtaAnalysis::hasOffset() const noexcept
{
    return std::abs (calOffsetDb) > 0.001f;
}

void RtaAnalysis::process (std::vector<float>& spectrumDb, double sampleRate)
{
    MicCalibration::instance().applyToSpectrum (spectrumDb, sampleRate);
    // Taken before calOffsetDb is added, so this level stays relative to the input.
    inputLevelDb = totalLevelDb (spectrumDb);

    // Must precede the smoothing, which would carry power across the band edges.
    bandsDb = computeOctaveBands (spectrumDb, sampleRate);
    if (hasOffset())
        for (auto& b : bandsDb)
            b += calOffsetDb;

    smoothFractionalOctave (spectrumDb, sampleRate, smoothingOctaves);
    if (hasOffset())
        for (auto& v : spectrumDb)
            v += calOffsetDb;
}
