#include "engine/ChannelTarget.h"

#include "engine/ChannelTargetEvaluation.h"

#include "engine/BandLevels.h"
#include "engine/Biquad.h"
#include "engine/LogSweep.h"
#include "engine/TargetCurve.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
bool isUsableRate (double sampleRate)
{
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}

constexpr int curvePoints = 240;

float curveFrequency (int i)
{
    return 20.0f * std::pow (1000.0f, (float) i / (float) (curvePoints - 1));
}

float defaultTargetDb (float f)
{
    return inCarTargetDb (f);
}

} // namespace

double biquadMagnitude (double freqHz, double sampleRate, float cornerHz, double q, bool highPass)
{
    if (!(cornerHz > 0.0f) || !std::isfinite (cornerHz) || !isUsableRate (sampleRate) || !(q > 0.0))
        return 0.0;

    const double w0 = juce::MathConstants<double>::twoPi * cornerHz / sampleRate;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
    const double b0 = (highPass ? (1.0 + cw) : (1.0 - cw)) / 2.0 / a0;
    const double b1 = (highPass ? -(1.0 + cw) : (1.0 - cw)) / a0;
    const double b2 = b0;

    const double w = juce::MathConstants<double>::twoPi * freqHz / sampleRate;
    const auto z1 = std::polar (1.0, -w);
    const auto h = (b0 + (b1 + b2 * z1) * z1) / (1.0 + (a1 + a2 * z1) * z1);
    return 20.0 * std::log10 (std::abs (h) + 1e-30);
}

double crossoverMagnitude (double freqHz, double sampleRate, float cornerHz, int slope, int type,
                           bool highPass)
{
    if (!(cornerHz > 0.0f) || !std::isfinite (cornerHz) || !isUsableRate (sampleRate))
        return 0.0;

    const int sections = juce::jlimit (1, 4, slope / 12);
    double db = 0.0;
    for (int i = 0; i < sections; ++i)
        db += biquadMagnitude (freqHz, sampleRate, cornerHz, (double) crossoverSectionQ (type, i, sections),
                               highPass);
    return db;
}

void channelTargetCurve (const std::vector<float>& targetHz, const std::vector<float>& targetDb,
                         const ChannelTarget::Band& band, float tiltDbPerOct, float offsetDb,
                         double sampleRate, std::vector<float>& outHz, std::vector<float>& outDb)
{
    if (!isUsableRate (sampleRate))
        sampleRate = 48000.0;

    const bool hasTarget = !targetDb.empty() && targetDb.size() == targetHz.size();
    outHz.resize (curvePoints);
    outDb.resize (curvePoints);
    for (int i = 0; i < curvePoints; ++i)
    {
        const float f = curveFrequency (i);
        const float target = hasTarget ? interpolateLinear (targetHz, targetDb, f) : defaultTargetDb (f);
        const double filtered =
            crossoverMagnitude (f, sampleRate, band.hpfHz, band.hpfSlope, band.hpfType, true) + target +
            crossoverMagnitude (f, sampleRate, band.lpfHz, band.lpfSlope, band.lpfType, false);
        outHz[(size_t) i] = f;
        outDb[(size_t) i] = (float) (tiltDbPerOct * std::log2 (f / 1000.0f) + filtered + offsetDb);
    }
}

void combinedChannelTargetCurve (const std::vector<float>& targetHz, const std::vector<float>& targetDb,
                                 const std::vector<ChannelTarget::Band>& bands, float tiltDbPerOct,
                                 float offsetDb, double sampleRate, std::vector<float>& outHz,
                                 std::vector<float>& outDb)
{
    outHz.clear();
    outDb.clear();
    if (bands.empty())
        return;
    if (bands.size() == 1)
    {
        channelTargetCurve (targetHz, targetDb, bands.front(), tiltDbPerOct, offsetDb, sampleRate, outHz,
                            outDb);
        return;
    }

    std::vector<double> power (curvePoints, 0.0);
    std::vector<float> hz, db;
    for (const auto& band : bands)
    {
        channelTargetCurve (targetHz, targetDb, band, tiltDbPerOct, offsetDb, sampleRate, hz, db);
        for (int i = 0; i < curvePoints; ++i)
            power[(size_t) i] += std::pow (10.0, db[(size_t) i] / 10.0);
    }

    outHz = hz;
    outDb.resize (curvePoints);
    for (int i = 0; i < curvePoints; ++i)
        outDb[(size_t) i] = (float) (10.0 * std::log10 (power[(size_t) i] + 1e-30));
}

void channelTargetCurve (const std::vector<float>& targetHz, const std::vector<float>& targetDb,
                         const ChannelTarget::Band& band, ChannelTarget::Shape shape, double sampleRate,
                         std::vector<float>& outHz, std::vector<float>& outDb)
{
    channelTargetCurve (targetHz, targetDb, band, shape.tiltDbPerOct, shape.offsetDb, sampleRate, outHz,
                        outDb);
}

void combinedChannelTargetCurve (const std::vector<float>& targetHz, const std::vector<float>& targetDb,
                                 const std::vector<ChannelTarget::Band>& bands, ChannelTarget::Shape shape,
                                 double sampleRate, std::vector<float>& outHz, std::vector<float>& outDb)
{
    combinedChannelTargetCurve (targetHz, targetDb, bands, shape.tiltDbPerOct, shape.offsetDb, sampleRate,
                                outHz, outDb);
}

float ChannelTarget::lowestScoredHz (MeasuredBy by) noexcept
{
    return by == MeasuredBy::sweep ? SweepBand::lowestTrustedHz : 20.0f;
}

float ChannelTarget::highestScoredHz (MeasuredBy by) noexcept
{
    return by == MeasuredBy::sweep ? SweepBand::highestTrustedHz : 20000.0f;
}

ChannelTarget::Band defaultBandForChannel (const juce::String& channelId)
{
    ChannelTarget::Band band;
    if (channelId.endsWith ("_tw"))
        band.hpfHz = 2500.0f;
    else if (channelId.endsWith ("_mr"))
        band.hpfHz = 300.0f, band.lpfHz = 5000.0f;
    else if (channelId.endsWith ("_mw"))
        band.hpfHz = 70.0f, band.lpfHz = 3000.0f;
    else if (channelId.startsWith ("sub"))
        band.lpfHz = 80.0f;
    else if (channelId.endsWith ("_wf"))
        band.hpfHz = 50.0f, band.lpfHz = 2000.0f;
    return band;
}

namespace
{
/** The grid band edges are read on: 160 points from 20 Hz to 20 kHz, evenly spaced in log-frequency. */
constexpr int bandGridPoints = 160;

float bandGridHz (int i)
{
    return 20.0f * std::pow (1000.0f, (float) i / (float) (bandGridPoints - 1));
}

/** Where a level curve on a log-frequency grid crosses a threshold between points a (below it) and b. */
float crossingFrequency (const std::vector<float>& freq, const std::vector<float>& level, size_t a, size_t b,
                         float threshold)
{
    const float span = level[b] - level[a];
    const float t =
        std::abs (span) > 1.0e-6f ? juce::jlimit (0.0f, 1.0f, (threshold - level[a]) / span) : 0.5f;
    return freq[a] * std::pow (freq[b] / freq[a], t);
}

/** The typical level of the pass band: the upper quartile of the levels within 12 dB of the loudest. A
   resonance covers a small part of the band and moves it little, unlike the loudest level itself. */
float passBandLevel (const std::vector<float>& level)
{
    const float top = *std::max_element (level.begin(), level.end());
    std::vector<float> near;
    for (float l : level)
        if (l >= top - 12.0f)
            near.push_back (l);
    std::sort (near.begin(), near.end());
    const float position = 0.75f * (float) (near.size() - 1);
    const auto below = (size_t) position;
    const auto above = std::min (below + 1, near.size() - 1);
    return near[below] + (near[above] - near[below]) * (position - (float) below);
}

/** The coefficients c0, c1, c2 of the least-squares quadratic y = c0 + c1 x + c2 x^2 through the points,
    false when the points do not determine one. */
bool fitQuadratic (const std::vector<std::pair<double, double>>& points, double (&c)[3])
{
    double m[3][4] = {};
    for (auto [x, y] : points)
        for (int r = 0; r < 3; ++r)
        {
            for (int k = 0; k < 3; ++k)
                m[r][k] += std::pow (x, r + k);
            m[r][3] += y * std::pow (x, r);
        }
    for (int p = 0; p < 3; ++p)
    {
        if (!(std::abs (m[p][p]) > 1.0e-9))
            return false;
        for (int r = 0; r < 3; ++r)
            if (r != p)
            {
                const double f = m[r][p] / m[p][p];
                for (int k = 0; k < 4; ++k)
                    m[r][k] -= f * m[p][k];
            }
    }
    for (int r = 0; r < 3; ++r)
        c[r] = m[r][3] / m[r][r];
    return true;
}

/** How many octaves a band edge read from a measured spectrum may be off where the curve around it is
    rough. A quadratic in log-frequency follows a filter's knee and fall closely from half an octave inside
    the edge to an octave outside it; what it leaves over is ripple (reflections, a reverberant tail), which
    moves the level at the edge by its RMS, and so the edge by that RMS over the fall's slope there. Only the
    part of the range the measurement can be trusted in is looked at, on the grid the edges were read on. */
float edgeUncertaintyOctaves (const std::vector<float>& spectrumDb, double binHz, float edgeHz, bool lowPass,
                              ChannelTarget::MeasuredBy by)
{
    const float trustedLow = ChannelTarget::lowestScoredHz (by),
                trustedHigh = ChannelTarget::highestScoredHz (by);
    const float lowest = edgeHz / (lowPass ? std::sqrt (2.0f) : 2.0f);
    const float highest = edgeHz * (lowPass ? 2.0f : std::sqrt (2.0f));
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < bandGridPoints; ++i)
    {
        const float hz = bandGridHz (i);
        if (hz >= lowest && hz <= highest && hz >= trustedLow && hz <= trustedHigh)
            points.emplace_back (std::log2 (hz / edgeHz), bandLevelDb (spectrumDb, binHz, hz, 1.0f / 6.0f));
    }
    double c[3];
    if (points.size() < 8 || !fitQuadratic (points, c))
        return 0.0f;
    double squares = 0.0;
    for (auto [x, y] : points)
        squares += juce::square (y - (c[0] + c[1] * x + c[2] * x * x));
    const double ripple = std::sqrt (squares / (double) (points.size() - 3));
    const double slope = std::abs (c[1]);
    return std::isfinite (ripple) && slope > 1.0 ? (float) (ripple / slope) : 0.0f;
}
} // namespace

bool detectBandFromSpectrum (const std::vector<float>& spectrumDb, double sampleRate,
                             ChannelTarget::Band& out)
{
    out = {};
    if (spectrumDb.size() < 16 || !isUsableRate (sampleRate))
        return false;

    constexpr int points = bandGridPoints;
    const double binHz = sampleRate * 0.5 / (double) (spectrumDb.size() - 1);
    std::vector<float> freq (points), level (points);
    for (int i = 0; i < points; ++i)
    {
        freq[(size_t) i] = bandGridHz (i);
        level[(size_t) i] = bandLevelDb (spectrumDb, binHz, freq[(size_t) i], 1.0f / 6.0f);
        // A level that is not a number would hide the edges.
        if (!std::isfinite (level[(size_t) i]))
            return false;
    }

    // An edge is where the level falls below the pass band's by edgeDropDb and stays there to the end of the
    // range, reaching at least stopDropDb below it: a resonance's flank or a dip inside the band is no edge.
    // Between the -3 dB of a Butterworth corner and the -6 dB of a Linkwitz-Riley one, so that corners of
    // Butterworth and Linkwitz-Riley filters of 12 to 48 dB/oct are read within a fifth of an octave.
    constexpr float edgeDropDb = 4.0f, stopDropDb = 10.0f;
    const float passLevel = passBandLevel (level);
    const float threshold = passLevel - edgeDropDb;

    size_t below = 0;
    float deepest = passLevel;
    while (below < level.size() && level[below] < threshold)
        deepest = std::min (deepest, level[below++]);
    if (below > 0 && below < level.size() && deepest <= passLevel - stopDropDb)
        out.hpfHz = crossingFrequency (freq, level, below - 1, below, threshold);

    size_t above = level.size();
    deepest = passLevel;
    while (above > 0 && level[above - 1] < threshold)
        deepest = std::min (deepest, level[--above]);
    if (above < level.size() && above > 0 && deepest <= passLevel - stopDropDb)
        out.lpfHz = crossingFrequency (freq, level, above, above - 1, threshold);

    if (out.hpfHz < 22.0f)
        out.hpfHz = 0.0f;
    if (out.lpfHz > 19000.0f)
        out.lpfHz = 0.0f;

    return !(out.hpfHz > 0.0f && out.lpfHz > 0.0f && out.lpfHz < 2.0f * out.hpfHz);
}

std::pair<ChannelTarget::Band, int> bandUnitPlays (const juce::String& channelId,
                                                   const ChannelTarget::Band* crossover,
                                                   const std::vector<float>* spectrumDb, double sampleRate)
{
    if (crossover != nullptr)
        return {*crossover, ChannelTarget::crossoverBand};
    ChannelTarget::Band band;
    if (spectrumDb != nullptr && detectBandFromSpectrum (*spectrumDb, sampleRate, band))
        return {band, ChannelTarget::measuredBand};
    return {defaultBandForChannel (channelId), ChannelTarget::defaultBand};
}

ChannelTarget::Band bandToScore (const ChannelTarget::Band& band, int source,
                                 const std::vector<float>& spectrumDb, double sampleRate,
                                 ChannelTarget::MeasuredBy by)
{
    if (source != ChannelTarget::measuredBand || spectrumDb.size() < 16 || !isUsableRate (sampleRate))
        return band;

    // Twice the uncertainty, at most half an octave: on the rough curve of a reverberant car a low-pass read
    // from the measurement scatters by about a fifth of an octave.
    constexpr float factor = 2.0f, largestOctaves = 0.5f;
    const double binHz = sampleRate * 0.5 / (double) (spectrumDb.size() - 1);
    auto inside = [&] (float edgeHz, bool lowPass)
    {
        if (!(edgeHz > 0.0f))
            return edgeHz;
        const auto octaves = std::min (
            largestOctaves, factor * edgeUncertaintyOctaves (spectrumDb, binHz, edgeHz, lowPass, by));
        return edgeHz * std::exp2 (lowPass ? -octaves : octaves);
    };
    auto scored = band;
    scored.hpfHz = inside (band.hpfHz, false);
    scored.lpfHz = inside (band.lpfHz, true);
    return scored;
}

bool tooNarrowToScore (const ChannelTarget::Score& score)
{
    return !score.valid && score.highHz > 0.0f && score.highHz < 2.0f * score.lowHz;
}

juce::String narrowBandReason (const ChannelTarget::Band& band, const ChannelTarget::Band& scored)
{
    if (scored.hpfHz == band.hpfHz && scored.lpfHz == band.lpfHz)
        return juce::String (juce::CharPointer_UTF8 (")이 한 옥타브보다 좁습니다"));
    return juce::String (juce::CharPointer_UTF8 (
        ") 끝 부근의 측정 곡선이 거칠어(반사음·잔향) 끝을 안쪽으로 잡았더니, 채점할 부분이 한 옥타브보다 "
        "좁습니다"));
}

juce::String narrowBandReason (const ChannelTarget::Band& band, const ChannelTarget::Band& scored,
                               const ChannelTarget::Score& score)
{
    const auto third = std::exp2 (1.0f / 3.0f);
    const float low = juce::jlimit (20.0f, 20000.0f, scored.hpfHz > 0.0f ? scored.hpfHz * third : 20.0f);
    const float high = juce::jlimit (20.0f, 20000.0f, scored.lpfHz > 0.0f ? scored.lpfHz / third : 20000.0f);
    const bool cutBySweep = high >= 2.0f * low && score.highHz < 2.0f * score.lowHz;
    if (!cutBySweep)
        return narrowBandReason (band, scored);
    using ChannelTarget::formatHz;
    // A band of an octave always reaches into the trusted range, so the part left is never empty.
    const auto trusted =
        formatHz (SweepBand::lowestTrustedHz) + " ~ " + formatHz (SweepBand::highestTrustedHz);
    return juce::String (juce::CharPointer_UTF8 (") 중 스윕이 믿을 만하게 재는 ")) + trusted +
           juce::String (juce::CharPointer_UTF8 ("Hz 안의 부분(")) + formatHz (score.lowHz) + " ~ " +
           formatHz (score.highHz) + juce::String (juce::CharPointer_UTF8 ("Hz)이 한 옥타브보다 좁습니다"));
}

bool partInsideBand (const ChannelTarget::Band& band, float lowHz, float highHz, float& partLowHz,
                     float& partHighHz)
{
    partLowHz = band.hpfHz > 0.0f ? std::max (lowHz, band.hpfHz) : lowHz;
    partHighHz = band.lpfHz > 0.0f ? std::min (highHz, band.lpfHz) : highHz;
    return partHighHz > partLowHz;
}

ChannelTarget::Score scoreChannelResponse (const std::vector<float>& spectrumDb, double sampleRate,
                                           const std::vector<float>& targetHz,
                                           const std::vector<float>& targetDb,
                                           const ChannelTarget::Band& band, ChannelTarget::MeasuredBy by)
{
    ChannelTarget::Score result;
    if (spectrumDb.empty() || targetHz.empty() || targetHz.size() != targetDb.size() ||
        !isUsableRate (sampleRate))
        return result;

    // Nothing is scored or corrected where the measurement cannot be trusted (a sweep's own fall at its
    // ends): the band is scored on its part inside that range, and that part must span an octave.
    const float low =
        std::max (ChannelTarget::lowestScoredHz (by),
                  juce::jlimit (20.0f, 20000.0f, band.hpfHz > 0.0f ? band.hpfHz * 1.259921f : 20.0f));
    const float high =
        std::min (ChannelTarget::highestScoredHz (by),
                  juce::jlimit (20.0f, 20000.0f, band.lpfHz > 0.0f ? band.lpfHz / 1.259921f : 20000.0f));
    result.lowHz = low;
    result.highHz = high;
    if (!(high >= 2.0f * low))
        return result;

    const double binHz = sampleRate * 0.5 / (double) std::max<size_t> (spectrumDb.size() - 1, 1);
    constexpr int points = 49;
    float measured[points], target[points];
    double meanMeasured = 0.0, meanTarget = 0.0;
    for (int i = 0; i < points; ++i)
    {
        const float g = low * std::pow (high / low, (float) i / (float) (points - 1));
        measured[i] = bandLevelDb (spectrumDb, binHz, g, 1.0f / 6.0f);
        target[i] = interpolateLinear (targetHz, targetDb, g);
        meanMeasured += measured[i];
        meanTarget += target[i];
    }
    meanMeasured /= points;
    meanTarget /= points;

    double sumSquares = 0.0;
    for (int i = 0; i < points; ++i)
    {
        const double d = (measured[i] - meanMeasured) - (target[i] - meanTarget);
        sumSquares += d * d;
    }
    const double rms = std::sqrt (sumSquares / points);
    // Values that are not numbers in the spectrum or the target give no score rather than a NaN one.
    if (!std::isfinite (rms))
        return result;

    result.rmsDeviationDb = (float) rms;
    result.score = (float) juce::jlimit (0.0, 100.0, 100.0 - 8.333333 * rms);

    for (float f : isoThirdOctaveFrequencies())
    {
        if (f < low || f > high)
            continue;
        const float dev = (bandLevelDb (spectrumDb, binHz, f, 1.0f / 3.0f) - (float) meanMeasured) -
                          (interpolateLinear (targetHz, targetDb, f) - (float) meanTarget);
        if (!(std::abs (dev) >= 1.0f))
            continue;
        result.corrections.push_back ({f, std::round (-2.0f * dev) * 0.5f, dev});
    }

    std::stable_sort (result.corrections.begin(), result.corrections.end(),
                      [] (const auto& a, const auto& b)
                      { return std::abs (a.deviationDb) > std::abs (b.deviationDb); });
    if (result.corrections.size() > 5)
        result.corrections.resize (5);
    result.valid = true;
    return result;
}
