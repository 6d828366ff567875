/*
 * Tests the log sweep from its making to the levels read off it. makeLogSweep gives a sweep with
 * its inverse filter, a test turns the sweep into a recording by delaying, scaling or distorting
 * it, and deconvolveSweep turns that recording back into an impulse response. An undelayed path
 * peaks at index N - 1 for a sweep of N samples, and the delay checks count from there. Results
 * are held against closed formulas, against excerpts stored as fixtures and, in the last test,
 * against the flatness of third-octave levels from SweepAnalyser.
 */
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "engine/BandLevels.h"
#include "engine/LogSweep.h"
#include "engine/SweepAnalyser.h"

#include <cmath>
#include <fstream>
#include <limits>

namespace
{
juce::File fixture (const char* name)
{
    return juce::File (TZO_SOURCE_DIR).getChildFile ("tests/engine/fixtures").getChildFile (name);
}

// Reads raw floats in the machine's own byte order. A file that cannot be loaded gives an empty
// vector rather than an error, so a caller has to check the count, as the drc test does for its
// 8000 sweep samples.
std::vector<float> readFloats (const char* name)
{
    juce::MemoryBlock block;
    fixture (name).loadFileAsData (block);
    // The division rounds down, so trailing bytes that do not fill a float are dropped and the
    // copy below stays inside the block.
    std::vector<float> v (block.getSize() / sizeof (float));
    std::memcpy (v.data(), block.getData(), v.size() * sizeof (float));
    return v;
}

// First line: two numbers; then one value per line.
struct Excerpt
{
    double first = 0.0, second = 0.0;
    std::vector<double> values;
};

Excerpt readExcerpt (const char* name)
{
    Excerpt e;
    std::ifstream in (fixture (name).getFullPathName().toStdString());
    in >> e.first >> e.second;
    // Stops at the end of the file or at the first text that is not a number. A damaged fixture
    // therefore shows up as a short list, which the callers catch by expecting 432 values.
    for (double v; in >> v;)
        e.values.push_back (v);
    return e;
}

// The system the fixtures were made with: 0.8 at 37 samples, -0.3 at 337 samples, then a tail.
std::vector<float> throughSystem (const std::vector<float>& x, size_t length)
{
    std::vector<float> y (length, 0.0f);
    // Output past length is cut off. With a 48000-sample sweep and a length of 72000 the last
    // reflected sample lands at 47999 + 337 = 48336, so nothing is lost.
    for (auto [delay, gain] : {std::pair{37, 0.8f}, std::pair{337, -0.3f}})
        for (size_t i = 0; i < x.size() && i + (size_t) delay < length; ++i)
            y[i + (size_t) delay] += gain * x[i];
    return y;
}

// Converts the refined peak position to a delay by taking off N - 1, where an undelayed sweep
// peaks. For N = 24000 and a delay of 480 samples at 48 kHz the peak is at 24479, and (24479 -
// 23999) * 1000 / 48000 = 10 ms.
double arrivalMs (const ImpulseResponse& ir, const LogSweep& s)
{
    return (ir.peakPosition - ((double) s.sweep.size() - 1.0)) * 1000.0 / ir.sampleRate;
}
} // namespace

TEST (LogSweep, BuildsTheSweepAndItsInverseFilter)
{
    const auto s = makeLogSweep (48000.0, 1000, 20.0, 20000.0);
    ASSERT_EQ (s.sweep.size(), 48000u);
    ASSERT_EQ (s.inverse.size(), 48000u);
    EXPECT_EQ (s.durationSec, 1.0);
    EXPECT_EQ (s.sampleRate, 48000.0);
    EXPECT_EQ (s.f1, 20.0);
    EXPECT_EQ (s.f2, 20000.0);
    EXPECT_EQ (s.sweep[0], 0.0f);
    EXPECT_EQ (s.inverse.back(), 0.0f);

    // The sweep's time constant: duration over ln (f2 / f1), here about 0.145 s. The frequency at
    // time t is f1 * exp (t / L), which runs from 20 Hz at 0 s to 20 kHz at 1 s.
    const double L = 1.0 / std::log (1000.0);
    for (int i : {1, 1000, 24000, 47999})
        EXPECT_NEAR (
            s.sweep[(size_t) i],
            std::sin (2 * juce::MathConstants<double>::pi * 20.0 * L * (std::exp (i / (48000.0 * L)) - 1.0)),
            1e-5)
            << i;

    // The time-reversed sweep weighted from about f2 / f1 / N at its start down to 1 / N at its end.
    for (int i : {0, 2, 30000, 47998})
    {
        // Frequency relative to f1 at the mirrored sample 47999 - i: nearly 1000 at i = 0, falling
        // to 1 at the end. Multiplying by it offsets the sweep's energy, which falls as 1 / f, so
        // that sweep and inverse together come out flat.
        const auto r = std::exp ((47999 - i) / (48000.0 * L));
        EXPECT_NEAR (s.inverse[(size_t) i],
                     std::sin (2 * juce::MathConstants<double>::pi * 20.0 * L * (r - 1.0)) * r / 48000.0,
                     1e-7)
            << i;
    }
    auto envelope = [&] (size_t from, size_t to)
    {
        float m = 0.0f;
        for (auto i = from; i < to; ++i)
            m = std::max (m, std::abs (s.inverse[i]));
        return m;
    };
    // At 20 kHz a period is 2.4 samples, so 50 samples span about 20 periods and one of them falls
    // close to a crest. The expected height is 1000 / 48000, about 0.0208, within 2 %.
    EXPECT_NEAR (envelope (0, 50), 1000.0 / 48000.0, 0.02 * 1000.0 / 48000.0);

    float peak = 0.0f;
    for (auto x : s.sweep)
        peak = std::max (peak, std::abs (x));
    EXPECT_NEAR (peak, 1.0f, 1e-4f);
}

TEST (LogSweep, ShortSweepsHaveSixteenSamplesAndUnusableParametersGiveNoSignal)
{
    // 1 ms at 8 kHz would be 8 samples, so the minimum of 16 applies. The duration still reports
    // the requested 0.001 s and not the 0.002 s that 16 samples last.
    const auto tiny = makeLogSweep (8000.0, 1, 20.0, 20000.0);
    EXPECT_EQ (tiny.sweep.size(), 16u);
    EXPECT_EQ (tiny.inverse.size(), 16u);
    EXPECT_EQ (tiny.durationSec, 0.001);

    constexpr double doubleNan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double rate;
        int ms;
        double f1, f2;
    };
    // Rates and lengths that are zero or negative, NaN, a start at 0 Hz and a band without width.
    // NaN needs its own rows because each ordered comparison with it is false, so a check such as
    // rate <= 0 lets it through.
    for (auto c :
         {Case{0.0, 1000, 20, 20000}, Case{-48000.0, 1000, 20, 20000}, Case{doubleNan, 1000, 20, 20000},
          Case{48000.0, 0, 20, 20000}, Case{48000.0, -10, 20, 20000}, Case{48000.0, 1000, 0, 20000},
          Case{48000.0, 1000, 20, 20}, Case{48000.0, 1000, 20, doubleNan}})
    {
        const auto s = makeLogSweep (c.rate, c.ms, c.f1, c.f2);
        EXPECT_TRUE (s.sweep.empty() && s.inverse.empty())
            << c.rate << " " << c.ms << " " << c.f1 << " " << c.f2;
        // The recording itself is usable here, so the refusal has to come from the empty sweep.
        EXPECT_FALSE (deconvolveSweep (std::vector<float> (48000, 0.1f), s).valid);
    }
}

TEST (SweepDeconvolution, PeakMarksTheDelayAndPolarity)
{
    const auto s = makeLogSweep (48000.0, 500, 20.0, 20000.0);
    const auto N = (int) s.sweep.size();
    auto recording = s.sweep;
    // The silence leaves room for the delays below: shifting by up to 7001 samples pushes out
    // zeros from the end and no part of the sweep.
    recording.resize (s.sweep.size() + 24000, 0.0f);

    const auto direct = deconvolveSweep (recording, s);
    ASSERT_TRUE (direct.valid);
    EXPECT_EQ (direct.ir.size(), 131072u); // 24000 + 24000 + 24000 - 1 rounded up to a power of two
    EXPECT_EQ (direct.peakIndex, N - 1);
    EXPECT_NEAR (arrivalMs (direct, s), 0.0, 1e-3);
    EXPECT_GT (direct.ir[(size_t) N - 1], 0.0f);
    EXPECT_EQ (direct.sampleRate, 48000.0);

    for (int d : {1, 480, 7001})
    {
        std::vector<float> delayed ((size_t) d, 0.0f);
        // Dropping d samples from the end keeps the length at 48000, so the response has the same
        // size for each delay.
        delayed.insert (delayed.end(), recording.begin(), recording.end() - d);
        for (float polarity : {1.0f, -1.0f})
        {
            auto signal = delayed;
            for (auto& x : signal)
                x *= polarity;
            const auto ir = deconvolveSweep (signal, s);
            ASSERT_TRUE (ir.valid);
            EXPECT_EQ (ir.peakIndex, N - 1 + d) << d;
            EXPECT_NEAR (arrivalMs (ir, s), d * 1000.0 / 48000.0, 1e-3) << d;
            // The peak is picked by magnitude, while the response keeps its sign. An inverted path
            // thus peaks at the same index with a negative value.
            EXPECT_EQ (ir.ir[(size_t) ir.peakIndex] > 0.0f, polarity > 0.0f) << d;
        }
    }
}

TEST (SweepDeconvolution, HarmonicsAppearBeforeTheMainPeak)
{
    const auto s = makeLogSweep (48000.0, 2000, 20.0, 20000.0);
    auto recording = s.sweep;
    for (auto& x : recording)
        x = x + 0.1f * x * x; // second harmonic at -26 dB (plus DC)
    recording.resize (recording.size() + 24000, 0.0f);
    const auto ir = deconvolveSweep (recording, s);
    ASSERT_TRUE (ir.valid);

    const auto N = (int) s.sweep.size();
    const double L = 2.0 / std::log (1000.0);
    // The second harmonic passes a frequency ln (2) * L seconds before the sweep itself reaches
    // it, so its response comes out that much early. Here that is about 9633 samples, which puts
    // it at 95999 - 9633 = 86366.
    const auto h2 = N - 1 - (int) std::lround (std::log (2.0) * L * 48000.0);
    // The search stays within 50 samples of the predicted place, because the main peak is far
    // larger and would win a search over the whole response.
    int best = h2 - 50;
    for (int i = h2 - 50; i <= h2 + 50; ++i)
        if (std::abs (ir.ir[(size_t) i]) > std::abs (ir.ir[(size_t) best]))
            best = i;
    EXPECT_NEAR (best, h2, 2);
    EXPECT_EQ (ir.peakIndex, N - 1);
}

TEST (SweepDeconvolution, RejectsUnusableRecordings)
{
    const auto s = makeLogSweep (48000.0, 500, 20.0, 20000.0);
    // One sample less than the sweep is too short. A recording exactly as long as the sweep is
    // accepted, as the silent one below shows.
    EXPECT_FALSE (deconvolveSweep (std::vector<float> (s.sweep.size() - 1, 0.5f), s).valid);
    EXPECT_TRUE (deconvolveSweep (std::vector<float> (s.sweep.size() - 1, 0.5f), s).ir.empty());
    EXPECT_FALSE (deconvolveSweep ({}, s).valid);

    auto withNan = s.sweep;
    // A single NaN is enough to refuse the recording, since a Fourier transform would spread it
    // over the whole response.
    withNan[1000] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (deconvolveSweep (withNan, s).valid);

    auto noRate = s;
    noRate.sampleRate = 0.0;
    EXPECT_FALSE (deconvolveSweep (s.sweep, noRate).valid);

    // Silence still yields a response: its peak is the first sample.
    const auto silent = deconvolveSweep (std::vector<float> (s.sweep.size(), 0.0f), s);
    EXPECT_TRUE (silent.valid);
    EXPECT_EQ (silent.peakIndex, 0);
    EXPECT_EQ (silent.peakPosition, 0.0f);
}

TEST (SweepDeconvolution, PeakRefinementAndTies)
{
    // A one-tap inverse filter makes the response the recording without its Nyquist component, which these
    // recordings do not have (their alternating sums are 0).
    LogSweep identity;
    // With a sweep of one sample no recording here is too short, and the full convolution is as
    // long as the recording. Those lengths are powers of two already, so the response gets no
    // padding.
    identity.sweep = {0.0f};
    identity.inverse = {1.0f};

    struct Case
    {
        std::vector<float> recording;
        int peak;
        float position;
    };
    // The pair {1, 3} loses its Nyquist part and becomes {2, 2}, which makes the tie. In the last
    // row a parabola through 1, 2 and 1.5 puts the top at 2 + 0.5 * (-0.5) / (-1.5), about 2.167.
    // In the flat row the same formula would give 1.167, but its curvature of -3e-13 is too small
    // to be used.
    for (const auto& c : {Case{{5, 1, 0, 0, 0, 0, 0, 4}, 0, 0.0f},     // first sample: not refined
                          Case{{4, 0, 0, 0, 0, 0, 1, 5}, 7, 7.0f},     // last sample: not refined
                          Case{{1, 3}, 0, 0.0f},                       // equal maxima: the first wins
                          Case{{0, 2e-13f, 1e-13f, -1e-13f}, 1, 1.0f}, // flat top: not refined
                          Case{{0, 1, 2, 1.5f, 0.5f, 0, 0, 0}, 2, 2.0f + 0.5f * (1 - 1.5f) / (1 - 4 + 1.5f)}})
    {
        const auto ir = deconvolveSweep (c.recording, identity);
        ASSERT_TRUE (ir.valid);
        ASSERT_EQ (ir.ir.size(), c.recording.size());
        EXPECT_EQ (ir.peakIndex, c.peak);
        EXPECT_NEAR (ir.peakPosition, c.position, 1e-4f);
    }
}

TEST (SweepDeconvolution, MatchesScipyOnTheSameSweep)
{
    const auto expected = readExcerpt ("sweep_scipy_ir.txt");
    ASSERT_EQ (expected.values.size(), 432u);

    const auto s = makeLogSweep (48000.0, 1000, 20.0, 20000.0);
    const auto ir = deconvolveSweep (throughSystem (s.sweep, s.sweep.size() + 24000), s);
    ASSERT_TRUE (ir.valid);
    // In this excerpt the first header number is the peak's index and the second its refined
    // position.
    EXPECT_EQ (ir.peakIndex, (int) expected.first);
    EXPECT_EQ (ir.peakIndex, 48000 - 1 + 37);
    EXPECT_NEAR (ir.peakPosition, expected.second, 1e-3);

    double maxError = 0.0;
    // The excerpt starts 32 samples before the peak, so values[32] is the peak. Its 432 values
    // reach 399 samples past it, which takes in the reflection 337 - 37 = 300 samples later.
    for (size_t i = 0; i < expected.values.size(); ++i)
        maxError = std::max (maxError, std::abs (ir.ir[(size_t) ir.peakIndex - 32 + i] - expected.values[i]));
    EXPECT_LT (maxError, 1e-3 * std::abs (expected.values[32]));
}

TEST (SweepDeconvolution, MatchesDrcWithItsOwnSweep)
{
    // The sweep, its inverse filter and the recording come from drc's glsweep; lsconv made the response.
    LogSweep drc;
    drc.sweep = readFloats ("drc_sweep.f32");
    drc.inverse = readFloats ("drc_inverse.f32");
    // Raw samples carry no rate, so it is set by hand; a rate of 0 would make the deconvolution
    // refuse the sweep.
    drc.sampleRate = 16000.0;
    const auto recording = readFloats ("drc_recording.f32");
    // Here the two header numbers are peak indices: the sweep's own response first, then the
    // recording's. Their difference is the delay that drc's tools found.
    const auto expected = readExcerpt ("drc_ir.txt");
    ASSERT_EQ (drc.sweep.size(), 8000u);
    ASSERT_EQ (expected.values.size(), 432u);

    // Deconvolving the sweep with its own inverse gives our zero point, so the delay does not
    // depend on where either tool places time zero.
    const auto self = deconvolveSweep (drc.sweep, drc);
    const auto ir = deconvolveSweep (recording, drc);
    ASSERT_TRUE (self.valid && ir.valid);

    // Same delay from each tool's own zero point.
    EXPECT_EQ (ir.peakIndex - self.peakIndex, (int) expected.second - (int) expected.first);
    EXPECT_EQ (ir.peakIndex - self.peakIndex, 37);

    // Same shape once both are scaled to their peak (lsconv scales its output differently).
    const auto ours = ir.ir[(size_t) ir.peakIndex];
    const auto theirs = expected.values[32];
    double maxError = 0.0;
    for (size_t i = 0; i < expected.values.size(); ++i)
        maxError = std::max (
            maxError, std::abs (ir.ir[(size_t) ir.peakIndex - 32 + i] / ours - expected.values[i] / theirs));
    EXPECT_LT (maxError, 2e-3);

    // The reflection at 300 samples after the direct sound keeps its relative level of -0.3 / 0.8.
    EXPECT_NEAR (ir.ir[(size_t) ir.peakIndex + 300] / ours, expected.values[332] / theirs, 2e-3);
}

// A path without colour measured by every sweep length the program plays, at every rate: inside the trusted
// part of the sweep's band each third-octave level lies within 1 dB (the smallest correction the program
// advises) of their mean, while the sweep's own ends read about 3 dB low.
TEST (SweepBand, AFlatPathReadsFlatInsideTheTrustedPart)
{
    SweepAnalyser analyser;
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (int lengthMs : {500, 1000, 2000, 4000})
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (lengthMs) + " ms");
            const auto sweep = makeLogSweep (rate, lengthMs, SweepBand::startHz, SweepBand::endHz);
            std::vector<float> recording (sweep.sweep.size() + (size_t) (rate / 2), 0.0f);
            // The gain of 0.7 moves each level by about -3.1 dB and so drops out of the comparison
            // with the mean. The half second of extra length holds the 100-sample delay.
            for (size_t i = 0; i < sweep.sweep.size(); ++i)
                recording[i + 100] = 0.7f * sweep.sweep[i];
            const auto outcome =
                analyser.analyse ("fl_mw", recording.data(), (int) recording.size(), sweep, 0.0f);
            ASSERT_EQ (outcome.kind, SweepOutcome::Kind::channel) << outcome.statusText;
            const auto& magDb = outcome.result.magDb.values();
            // The bins run from 0 Hz to half the rate inclusive, so there is one interval fewer
            // than there are values.
            const double binHz = rate * 0.5 / (double) (magDb.size() - 1);
            auto level = [&] (float hz) { return bandLevelDb (magDb, binHz, hz, 1.0f / 3.0f); };

            std::vector<std::pair<float, float>> trusted;
            double mean = 0.0;
            for (float hz : isoThirdOctaveFrequencies())
                if (SweepBand::isTrusted (hz))
                {
                    trusted.emplace_back (hz, level (hz));
                    mean += trusted.back().second;
                }
            mean /= (double) trusted.size();
            for (auto [hz, db] : trusted)
                EXPECT_NEAR (db, mean, 1.0) << hz << " Hz";
            // About half of a third-octave band centred on the sweep's first or last frequency
            // lies outside the sweep. Half the energy reads about 3 dB low, and 2 dB leaves a
            // margin.
            EXPECT_LT (level ((float) SweepBand::startHz), mean - 2.0);
            EXPECT_LT (level ((float) SweepBand::endHz), mean - 2.0);
        }
}
