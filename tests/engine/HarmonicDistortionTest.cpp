#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/HarmonicDistortion.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr double sr = 48000.0;

/** Plays the sweep through a memoryless system, records it with 0.5 s to spare and deconvolves it. */
ImpulseResponse measure (const LogSweep& sweep, const std::function<double (double)>& system,
                         double noiseLevel = 0.0)
{
    juce::Random random (11);
    std::vector<float> recording (sweep.sweep.size() + (size_t) (0.5 * sweep.sampleRate), 0.0f);
    for (size_t i = 0; i < recording.size(); ++i)
    {
        const double x = i < sweep.sweep.size() ? sweep.sweep[i] : 0.0;
        recording[i] = (float) (system (x) + noiseLevel * (random.nextDouble() * 2.0 - 1.0));
    }
    return deconvolveSweep (recording, sweep);
}

/** The screens' 2 s sweep with its ends tapered (50 ms at 20 Hz, 1 ms at 20 kHz, on the sweep and on the
   inverse filter). The plain sweep starts and stops abruptly, which leaves a faint copy of the sweep (about
   -84 dB) in the deconvolved response that reads as up to a few percent of distortion at isolated
   frequencies; the tapered one shows what the analysis itself adds to a clean system. */
LogSweep taperedSweep()
{
    auto sweep = makeLogSweep (sr, 2000, 20.0, 20000.0);
    const int n = (int) sweep.sweep.size();
    auto taper = [&] (int length, bool lowEnd)
    {
        for (int i = 0; i < length; ++i)
        {
            const float g =
                0.5f * (1.0f - std::cos (juce::MathConstants<float>::pi * (float) i / (float) length));
            (lowEnd ? sweep.sweep[(size_t) i] : sweep.sweep[(size_t) (n - 1 - i)]) *= g;
            (lowEnd ? sweep.inverse[(size_t) (n - 1 - i)] : sweep.inverse[(size_t) i]) *= g;
        }
    };
    taper (2400, true);
    taper (48, false);
    return sweep;
}

double db (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

bool allFinite (const DistortionSweepResult& r)
{
    for (const auto* v : {&r.freqs, &r.thdPct, &r.h2Pct, &r.h3Pct, &r.h4Pct, &r.h5Pct, &r.rubBuzzPct})
        for (float x : *v)
            if (!std::isfinite (x))
                return false;
    return std::isfinite (r.worstThdPct) && std::isfinite (r.worstRubPct) && std::isfinite (r.noiseFloorPct);
}
} // namespace

TEST (HarmonicDistortion, CleanTwoSecondSweepGives89PointsNearZero)
{
    const auto sweep = makeLogSweep (sr, 2000, 20.0, 20000.0);
    const auto r = analyseHarmonicDistortion (measure (sweep, [] (double x) { return x; }), sweep);
    ASSERT_TRUE (r.valid);
    EXPECT_FALSE (r.tooFewPoints);
    ASSERT_EQ (r.freqs.size(), 89u);
    for (const auto* v : {&r.thdPct, &r.h2Pct, &r.h3Pct, &r.h4Pct, &r.h5Pct, &r.rubBuzzPct})
        ASSERT_EQ (v->size(), 89u);
    EXPECT_NEAR (r.firstHz, 24.0f, 1e-3f);
    EXPECT_NEAR (r.lastHz, 4000.0f, 0.01f);
    EXPECT_FLOAT_EQ (r.freqs.front(), r.firstHz);
    EXPECT_NEAR (r.freqs[12] / r.freqs[0], 2.0f, 0.02f); // twelve points per octave
    EXPECT_GT (r.firstStrongHz, 0.0f);
    EXPECT_TRUE (allFinite (r));

    // The worst values are the largest among the strong points, at their own frequencies.
    const auto at = std::find (r.freqs.begin(), r.freqs.end(), r.worstThdHz);
    ASSERT_NE (at, r.freqs.end());
    EXPECT_EQ (r.thdPct[(size_t) (at - r.freqs.begin())], r.worstThdPct);
    for (size_t i = 0; i < r.freqs.size(); ++i)
        if (r.freqs[i] >= r.firstStrongHz)
        {
            EXPECT_LE (r.thdPct[i], r.worstThdPct) << r.freqs[i];
        }

    // With tapered sweep ends the clean system reads practically no distortion above the taper.
    const auto tapered = taperedSweep();
    const auto clean = analyseHarmonicDistortion (measure (tapered, [] (double x) { return x; }), tapered);
    ASSERT_TRUE (clean.valid);
    EXPECT_EQ (clean.freqs.size(), 89u);
    for (size_t i = 0; i < clean.freqs.size(); ++i)
    {
        if (clean.freqs[i] < 50.0f)
            continue;
        EXPECT_LT (clean.thdPct[i], 0.02f) << clean.freqs[i];
        EXPECT_LT (clean.rubBuzzPct[i], 0.02f) << clean.freqs[i];
    }
    EXPECT_LT (clean.noiseFloorPct, 0.01f);
}

TEST (HarmonicDistortion, KnownPolynomialGivesItsHarmonicLevels)
{
    // y = x + 0.25 x^2 + 0.125 x^3 driven by cos: fundamental 1 + 0.125 * 3/4, second 0.25 / 2,
    // third 0.125 / 4.
    const double fundamental = 1.0 + 0.125 * 0.75;
    const double h2 = 0.125 / fundamental, h3 = 0.03125 / fundamental;
    EXPECT_NEAR (db (h2), -18.84, 0.01);
    EXPECT_NEAR (db (h3), -30.88, 0.01);

    const auto sweep = taperedSweep();
    const auto r = analyseHarmonicDistortion (
        measure (sweep, [] (double x) { return x + 0.25 * x * x + 0.125 * x * x * x; }), sweep);
    ASSERT_TRUE (r.valid);
    int checked = 0;
    for (size_t i = 0; i < r.freqs.size(); ++i)
    {
        if (r.freqs[i] < 50.0f || r.freqs[i] > 3000.0f)
            continue;
        ++checked;
        EXPECT_NEAR (db (r.h2Pct[i] / 100.0), -18.84, 0.2) << r.freqs[i];
        EXPECT_NEAR (db (r.h3Pct[i] / 100.0), -30.88, 0.2) << r.freqs[i];
        EXPECT_LT (r.h4Pct[i], 0.05f) << r.freqs[i];
        EXPECT_LT (r.rubBuzzPct[i], 0.05f) << r.freqs[i];
        EXPECT_NEAR (r.thdPct[i], 100.0 * std::hypot (h2, h3), 0.3) << r.freqs[i];
    }
    EXPECT_GT (checked, 60);
}

TEST (HarmonicDistortion, HarmonicsBeforeTheStartOfTheResponseStayZero)
{
    // Cut the response so that only the windows of H2 and H3 fit in front of the main peak.
    const auto sweep = makeLogSweep (sr, 2000, 20.0, 20000.0);
    auto ir =
        measure (sweep, [] (double x) { return x + 0.1 * x * x + 0.05 * x * x * x + 0.05 * x * x * x * x; });
    const double samplesPerLn = sweep.durationSec / std::log (1000.0) * sr;
    const int q = 1440;
    const int keepBefore = (int) std::round (std::log (3.0) * samplesPerLn) + q + 10;
    ASSERT_LT (keepBefore, (int) std::round (std::log (4.0) * samplesPerLn) + q);
    const int cut = ir.peakIndex - keepBefore;
    ir.ir.erase (ir.ir.begin(), ir.ir.begin() + cut);
    ir.peakIndex -= cut;

    const auto r = analyseHarmonicDistortion (ir, sweep);
    ASSERT_TRUE (r.valid);
    for (size_t i = 0; i < r.freqs.size(); ++i)
    {
        EXPECT_GT (r.h2Pct[i], 1.0f) << r.freqs[i];
        EXPECT_GT (r.h3Pct[i], 0.5f) << r.freqs[i];
        EXPECT_EQ (r.h4Pct[i], 0.0f) << r.freqs[i];
        EXPECT_EQ (r.h5Pct[i], 0.0f) << r.freqs[i];
        EXPECT_EQ (r.rubBuzzPct[i], 0.0f) << r.freqs[i];
    }

    // A peak closer to the start than the window half-width still gives a fundamental spectrum, but the noise
    // window (held at one half-width from the start) then holds the direct sound too, so every point is gated.
    ImpulseResponse early;
    early.valid = true;
    early.ir.assign (20000, 0.0f);
    early.ir[100] = 1.0f;
    early.peakIndex = 100;
    EXPECT_EQ (segmentMagnitudeSpectrum (early.ir, 100, 1440, 8192).size(), 4097u);
    const auto e = analyseHarmonicDistortion (early, sweep);
    EXPECT_FALSE (e.valid);
    EXPECT_TRUE (e.tooFewPoints);
}

TEST (HarmonicDistortion, WeakPointsAreDroppedNotZeroed)
{
    // A system that is 50 dB weaker between 400 and 700 Hz: those points leave a gap in the frequency list.
    const auto sweep = makeLogSweep (sr, 2000, 20.0, 20000.0);
    std::vector<float> recording (sweep.sweep.size() + 24000, 0.0f);
    {
        // Band-stop through the spectrum: zero the band in the frequency domain of the played signal.
        const int order = 18;
        juce::dsp::FFT fft (order);
        std::vector<float> buffer ((size_t) 2 << order, 0.0f);
        std::copy (sweep.sweep.begin(), sweep.sweep.end(), buffer.begin());
        fft.performRealOnlyForwardTransform (buffer.data());
        const double binHz = sr / (1 << order);
        for (int k = 0; k <= (1 << (order - 1)); ++k)
            if (k * binHz > 400.0 && k * binHz < 700.0)
                buffer[(size_t) (2 * k)] *= 0.003f, buffer[(size_t) (2 * k) + 1] *= 0.003f;
        fft.performRealOnlyInverseTransform (buffer.data());
        std::copy_n (buffer.begin(), recording.size(), recording.begin());
    }
    const auto r = analyseHarmonicDistortion (deconvolveSweep (recording, sweep), sweep);
    ASSERT_TRUE (r.valid);
    EXPECT_LT (r.freqs.size(), 89u);
    EXPECT_TRUE (
        std::none_of (r.freqs.begin(), r.freqs.end(), [] (float f) { return f > 450.0f && f < 650.0f; }));
    EXPECT_TRUE (std::any_of (r.freqs.begin(), r.freqs.end(), [] (float f) { return f > 1000.0f; }));

    // Noise 12 dB or less below a weak fundamental also drops the point.
    const auto noisy = analyseHarmonicDistortion (measure (
                                                      sweep, [] (double x) { return 0.02 * x; }, 0.05),
                                                  sweep);
    EXPECT_LT (noisy.freqs.size(), 89u);
    EXPECT_TRUE (allFinite (noisy));
}

TEST (HarmonicDistortion, UnusableInputGivesTheEmptyResult)
{
    const auto sweep = makeLogSweep (sr, 2000, 20.0, 20000.0);
    const auto clean = measure (sweep, [] (double x) { return x; });

    auto withNaN = clean;
    withNaN.ir[1000] = std::numeric_limits<float>::quiet_NaN();
    auto notValid = clean;
    notValid.valid = false;
    auto silent = clean;
    std::fill (silent.ir.begin(), silent.ir.end(), 0.0f);

    auto lowSweep = makeLogSweep (sr, 2000, 20.0, 100.0); // ends below 5 * 1.05 * 24 Hz
    auto zeroRate = sweep;
    zeroRate.sampleRate = 0.0;
    auto nanRate = sweep;
    nanRate.sampleRate = std::numeric_limits<double>::quiet_NaN();
    auto noDuration = sweep;
    noDuration.durationSec = 0.0;
    auto flatSweep = sweep;
    flatSweep.f2 = flatSweep.f1;

    struct Case
    {
        const char* name;
        const ImpulseResponse& ir;
        const LogSweep& sweep;
        bool tooFew;
    };
    const Case cases[] = {
        {"not valid", notValid, sweep, false},          {"NaN in response", withNaN, sweep, false},
        {"sweep ends too low", clean, lowSweep, false}, {"zero sample rate", clean, zeroRate, false},
        {"NaN sample rate", clean, nanRate, false},     {"zero duration", clean, noDuration, false},
        {"f1 equals f2", clean, flatSweep, false},      {"silent response", silent, sweep, true},
    };
    for (const auto& c : cases)
    {
        const auto r = analyseHarmonicDistortion (c.ir, c.sweep);
        EXPECT_FALSE (r.valid) << c.name;
        EXPECT_EQ (r.tooFewPoints, c.tooFew) << c.name;
        EXPECT_TRUE (r.freqs.empty() && r.thdPct.empty()) << c.name;
        EXPECT_EQ (r.noiseFloorPct, 0.0f) << c.name;
    }
}

TEST (HarmonicDistortion, SegmentSpectrumAndLineLevel)
{
    // A sine on bin 100 of a 1024-point transform, windowed over the whole segment.
    std::vector<float> ir (2000);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = (float) std::sin (juce::MathConstants<double>::twoPi * 100.0 * (double) i / 1024.0);

    const auto spectrum = segmentMagnitudeSpectrum (ir, 1000, 512, 1024);
    ASSERT_EQ (spectrum.size(), 513u);
    EXPECT_NEAR (spectrum[100], 1024 / 4.0, 3.0); // Hann window: half the amplitude, times N / 2
    EXPECT_LT (spectrum[110], 0.01f * spectrum[100]);
    EXPECT_EQ (peakLevelAt (spectrum, 100.5, 1.0), std::max (spectrum[100], spectrum[101]));
    EXPECT_EQ (peakLevelAt (spectrum, 99.9, 1.0), spectrum[100]);

    struct Case
    {
        const char* name;
        double freq, binHz;
    };
    for (auto c : {Case{"bin 0", 0.5, 1.0}, Case{"last bin", 512.0, 1.0}, Case{"beyond", 1e12, 1.0},
                   Case{"negative", -5.0, 1.0}, Case{"NaN", std::numeric_limits<double>::quiet_NaN(), 1.0},
                   Case{"zero bin width", 100.0, 0.0}})
        EXPECT_EQ (peakLevelAt (spectrum, c.freq, c.binHz), 0.0f) << c.name;
    EXPECT_EQ (peakLevelAt ({1.0f}, 0.0, 1.0), 0.0f);

    // Segments of 8 samples or fewer, outside the response, or of a transform size that is no power of two.
    EXPECT_TRUE (segmentMagnitudeSpectrum (ir, 0, 4, 1024).empty());
    EXPECT_TRUE (segmentMagnitudeSpectrum (ir, 5000, 100, 1024).empty());
    EXPECT_TRUE (segmentMagnitudeSpectrum (ir, 1000, 100, 1000).empty());
    EXPECT_EQ (segmentMagnitudeSpectrum (ir, 5, 100, 1024).size(), 513u); // cut at index 0
}
