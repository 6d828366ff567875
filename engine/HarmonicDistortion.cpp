/*
 * Separates a sweep's harmonics by time: in the impulse response, harmonic k arrives L * ln (k)
 * seconds before the main peak. analyseHarmonicDistortion() cuts a window around the peak, around
 * each harmonic that fits and around a noise stretch further ahead, and turns them into spectra
 * with segmentMagnitudeSpectrum(). It then walks up the frequencies, reading harmonic k at k times
 * the frequency with peakLevelAt() and relating it to the fundamental.
 */
#include "engine/HarmonicDistortion.h"

#include "engine/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

std::vector<float> segmentMagnitudeSpectrum (const std::vector<float>& ir, int centre, int halfWidth,
                                             int fftSize)
{
    if (fftSize < 2 || !juce::isPowerOfTwo (fftSize))
        return {};

    // Computed in long long so that centre + halfWidth cannot overflow; the piece is cut to the
    // part that lies inside the response.
    const long long start = std::max (0LL, (long long) centre - halfWidth);
    const long long end = std::min ((long long) centre + halfWidth, (long long) ir.size());
    const long long d = end - start;
    if (d <= 8)
        return {};

    FftBuffer buffer ((size_t) 2 * (size_t) fftSize, 0.0f);
    const int count = (int) std::min ((long long) fftSize, d);
    for (int i = 0; i < count; ++i)
        buffer[(size_t) i] =
            ir[(size_t) (start + i)] * 0.5f *
            (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (d - 1)));

    RealFft (juce::roundToInt (std::log2 (fftSize)), buffer.data(), RealFft::Direction::forward).perform();

    std::vector<float> magnitude ((size_t) fftSize / 2 + 1);
    // The transform leaves real and imaginary parts interleaved, bin k at 2k and 2k + 1.
    for (size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::sqrt (buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1]);
    return magnitude;
}

float peakLevelAt (const std::vector<float>& spectrum, double freqHz, double binHz)
{
    if (spectrum.size() < 2 || !(binHz > 0.0))
        return 0.0f;
    const double position = freqHz / binHz;
    // Checked in double so that a huge or non-numeric frequency never reaches the conversion to int.
    if (!(position >= 1.0) || position >= (double) (spectrum.size() - 1))
        return 0.0f;
    // Position 10.7 reads bins 10 and 11. The check above keeps k + 1 inside the spectrum and
    // leaves out bin 0.
    const auto k = (size_t) position;
    return std::max (spectrum[k], spectrum[k + 1]);
}

DistortionSweepResult analyseHarmonicDistortion (const ImpulseResponse& ir, const LogSweep& sweep)
{
    DistortionSweepResult result;
    // Returns before the analysis leave both valid and tooFewPoints false, which tells them apart
    // from an analysis that kept too few points.
    if (!ir.valid || ir.ir.empty())
        return result;

    const double sr = sweep.sampleRate;
    // The sweep's time constant: 5 s from 20 Hz to 20 kHz gives 5 / ln (1000) = 0.724 s.
    const double L = sweep.durationSec / std::log (sweep.f2 / sweep.f1);
    // A sweep without a usable rate or time constant, or a response holding values that are not numbers,
    // gives no analysis rather than NaN curves.
    if (!std::isfinite (sr) || sr <= 0.0 || !std::isfinite (L) || L <= 0.0 || !(sweep.f1 > 0.0))
        return result;
    if (!std::all_of (ir.ir.begin(), ir.ir.end(), [] (float x) { return std::isfinite (x); }))
        return result;

    // The half width is 45 % of the gap between the second and third harmonic, L * ln (1.5), held
    // within 2 to 30 ms. For L = 0.724 s at 48 kHz the upper limit applies: about 1440 samples,
    // which makes n 8192.
    const int q = (int) (sr * juce::jlimit (0.002, 0.03, 0.45 * L * std::log (1.5)));
    int n = 2048;
    if (4 * q >= 1)
    {
        n = 2;
        while (n < 4 * q)
            n *= 2;
        n = juce::jlimit (2048, 32768, n);
    }
    const double binHz = sr / n;

    const auto fundamental = segmentMagnitudeSpectrum (ir.ir, ir.peakIndex, q, n);
    if (fundamental.empty())
        return result;

    std::vector<float> harmonics[11];
    for (int k = 2; k <= 10; ++k)
    {
        // With L = 0.724 s at 48 kHz the second harmonic lies about 24082 samples before the peak.
        // Higher ones lie further ahead, so the first window that starts before the response ends
        // the loop; the spectra left empty count as 0 %.
        const int centre = ir.peakIndex - (int) std::round (std::log ((double) k) * L * sr);
        if (centre - q < 0)
            break;
        harmonics[k] = segmentMagnitudeSpectrum (ir.ir, centre, q, n);
    }
    // Noise is taken where a twelfth harmonic would lie, ahead of the ten analysed, but never so
    // early that the window starts before the response.
    const auto noise = segmentMagnitudeSpectrum (
        ir.ir, std::max (q, ir.peakIndex - (int) std::round (std::log (12.0) * L * sr)), q, n);

    const double fLow = std::max (20.0, 1.2 * sweep.f1);
    const double fTop = std::min (sr / 2.0, sweep.f2);
    float fMax = 0.0f;
    for (int i = 0; i <= 200; ++i)
        fMax = std::max (fMax, peakLevelAt (fundamental, fLow * std::pow (fTop / fLow, i / 200.0), binHz));

    // A fifth of the top frequency keeps the fifth harmonic within the sweep: 20 kHz gives 4 kHz.
    const double fHigh = std::min (sr / 2.0, sweep.f2) / 5.0;
    if (fLow * 1.05 >= fHigh)
        return result;

    // Twelve steps per octave: 24 Hz to 4 kHz is 7.38 octaves, so 88 steps.
    const int points = std::max (8, (int) (12.0 * std::log2 (fHigh / fLow)));
    double noiseSum = 0.0;
    int noiseCount = 0;
    for (int l = 0; l <= points; ++l)
    {
        const double f = fLow * std::pow (fHigh / fLow, (double) l / points);
        const float g = peakLevelAt (fundamental, f, binHz);
        // Skips points more than about 35 dB below the strongest fundamental, where the ratios
        // would blow up; the first test also keeps the divisor above zero.
        if (g <= 1e-9f || g < 0.0178f * fMax)
            continue;
        // The fundamental must stand at least 12 dB (four times) above the noise.
        if (!noise.empty() && g < 4.0f * peakLevelAt (noise, f, binHz))
            continue;

        float h[11] = {};
        for (int k = 2; k <= 10; ++k)
            if (!harmonics[k].empty())
                h[k] = peakLevelAt (harmonics[k], k * f, binHz) / g * 100.0f;

        const float thd = std::sqrt (h[2] * h[2] + h[3] * h[3] + h[4] * h[4] + h[5] * h[5]);
        const float rub = std::sqrt (h[6] * h[6] + h[7] * h[7] + h[8] * h[8] + h[9] * h[9] + h[10] * h[10]);

        if (!noise.empty())
        {
            // Noise is read at 3f, where the third harmonic is read too, and given as a percentage
            // of the fundamental like the distortion.
            noiseSum += peakLevelAt (noise, 3.0 * f, binHz) / g * 100.0;
            ++noiseCount;
        }

        if (result.firstHz <= 0.0f)
            result.firstHz = (float) f;
        result.lastHz = (float) f;
        result.freqs.push_back ((float) f);
        result.thdPct.push_back (thd);
        result.h2Pct.push_back (h[2]);
        result.h3Pct.push_back (h[3]);
        result.h4Pct.push_back (h[4]);
        result.h5Pct.push_back (h[5]);
        result.rubBuzzPct.push_back (rub);

        // The worst values come from points within 10 dB of the strongest fundamental, and
        // readings above 100 % are passed over; the curves keep both.
        if (g >= 0.3162f * fMax)
        {
            if (result.firstStrongHz <= 0.0f)
                result.firstStrongHz = (float) f;
            if (thd > result.worstThdPct && thd <= 100.0f)
            {
                result.worstThdPct = thd;
                result.worstThdHz = (float) f;
            }
            if (rub > result.worstRubPct && rub <= 100.0f)
            {
                result.worstRubPct = rub;
                result.worstRubHz = (float) f;
            }
        }
    }

    result.noiseFloorPct = noiseCount > 0 ? (float) (noiseSum / noiseCount) : 0.0f;
    result.valid = result.freqs.size() > 4;
    result.tooFewPoints = !result.valid;
    return result;
}
