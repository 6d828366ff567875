/*
 * Checks the distortion analysis on synthetic signals whose reading follows from the amplitudes
 * put in. Sums of sines from one helper go into the static analyses for harmonics and for
 * intermodulation, and the bars, the outcome and the text made from the result are compared with
 * values worked out by hand. The tests share no state, and all but the last work without a meter
 * object. The last one prepares a meter, lets it generate its own signal and feeds that output
 * back into the analysis.
 */
#include <gtest/gtest.h>

#include "engine/ToneDistortionMeter.h"

#include <cmath>
#include <functional>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

/** Half a second at a rate of a sum of sines (frequency, amplitude). */
std::vector<float> tones (double rate, std::initializer_list<std::pair<double, double>> parts)
{
    // Half a second is 24000 samples at 48 kHz and holds whole cycles of every even frequency in
    // Hz: 1000 Hz makes 500 cycles, while 2401 Hz makes 1200.5 and ends mid-cycle.
    std::vector<float> block ((size_t) (rate * 0.5));
    for (size_t i = 0; i < block.size(); ++i)
    {
        double v = 0.0;
        for (auto [f, a] : parts)
            v += a * std::sin (2.0 * pi * f * (double) i / rate + 0.3);
        block[i] = (float) v;
    }
    return block;
}
} // namespace

TEST (ToneDistortionMeter, OnePercentSecondHarmonicReadsOnePercentAndMinusFortyDb)
{
    // The second harmonic is 0.005 / 0.5 = 1 % of the fundamental, and 20 log10 (0.01) = -40 dB.
    const auto r = ToneDistortionMeter::analyseHarmonics (tones (48000.0, {{1000.0, 0.5}, {2000.0, 0.005}}),
                                                          48000.0, 1000.0f);
    ASSERT_EQ (r.outcome, ToneDistortionResult::Outcome::measured);
    // An assertion that stops the test, because the lines below index the bars.
    ASSERT_EQ (r.bars.size(), 9u); // H2 ... H10 below 24 kHz
    EXPECT_EQ (r.bars[0].order, 2);
    EXPECT_FLOAT_EQ (r.bars[0].freqHz, 2000.0f);
    EXPECT_NEAR (r.bars[0].pct, 1.0f, 0.002f);
    EXPECT_NEAR (r.bars[0].levelDb, -40.0f, 0.02f);
    // The third harmonic is not in the signal, so its bar shows only what the calculation itself
    // leaves behind.
    EXPECT_LT (r.bars[1].levelDb, -100.0f);
    EXPECT_EQ (ToneDistortionMeter::resultText (r, ToneDistortionMeter::thd), "THD = 1.000%  |  -40.0 dB");
}

TEST (ToneDistortionMeter, HarmonicsStopAtHalfTheSampleRate)
{
    struct Case
    {
        float f1;
        size_t bars;
        ToneDistortionResult::Outcome outcome;
    };
    // The limit is 24000 Hz inclusive. 10 x 2401 = 24010 loses the tenth harmonic, 2 x 12000 =
    // 24000 keeps the second, and 2 x 12001 = 24002 leaves none, which has an outcome of its own.
    const Case cases[] = {
        {2400.0f, 9, ToneDistortionResult::Outcome::measured}, // 10 x 2400 = 24000 is still measured
        {2401.0f, 8, ToneDistortionResult::Outcome::measured},
        {12000.0f, 1, ToneDistortionResult::Outcome::measured},
        {12001.0f, 0, ToneDistortionResult::Outcome::noHarmonics},
    };
    for (const auto& c : cases)
    {
        const auto r = ToneDistortionMeter::analyseHarmonics (tones (48000.0, {{c.f1, 0.25}}), 48000.0, c.f1);
        EXPECT_EQ (r.bars.size(), c.bars) << c.f1;
        EXPECT_EQ (r.outcome, c.outcome) << c.f1;
        if (!r.bars.empty())
        {
            // Bars start at the second harmonic, so the last of n bars has order n + 1: nine bars
            // at 2400 Hz end at 24000 Hz.
            EXPECT_FLOAT_EQ (r.bars.back().freqHz, (float) (c.bars + 1) * c.f1) << c.f1;
        }
    }
}

TEST (ToneDistortionMeter, SilenceSaysThereIsNoSignalInsteadOfZeroPercent)
{
    const std::vector<float> silence (24000, 0.0f);
    const auto thd = ToneDistortionMeter::analyseHarmonics (silence, 48000.0, 1000.0f);
    const auto imd = ToneDistortionMeter::analyseIntermod (silence, 48000.0, 1000.0f, 60.0f);
    for (const auto& [r, mode] :
         {std::pair{thd, (int) ToneDistortionMeter::thd}, std::pair{imd, (int) ToneDistortionMeter::imd}})
    {
        EXPECT_EQ (r.outcome, ToneDistortionResult::Outcome::noSignal);
        EXPECT_TRUE (r.bars.empty());
        const auto text = ToneDistortionMeter::resultText (r, mode);
        EXPECT_TRUE (text.contains ("no signal")) << text;
        EXPECT_FALSE (text.contains ("0.000%")) << text;
        EXPECT_FALSE (text.contains ("-240")) << text;
    }
    // The second harmonic of 15 kHz would lie at 30 kHz, above half the rate. There is a signal
    // but nothing to measure, and the text must not pass that off as zero distortion.
    const auto high =
        ToneDistortionMeter::analyseHarmonics (tones (48000.0, {{15000.0, 0.25}}), 48000.0, 15000.0f);
    EXPECT_FALSE (ToneDistortionMeter::resultText (high, ToneDistortionMeter::thd).contains ("0.000%"));
}

TEST (ToneDistortionMeter, IntermodulationProductsOfTheSmptePair)
{
    // Carrier 0.05 at 1 kHz, products at 1060/940 of 0.001 each and at 1120/880 of 0.0005 each.
    const auto block = tones (
        48000.0,
        {{60.0, 0.2}, {1000.0, 0.05}, {1060.0, 0.001}, {940.0, 0.001}, {1120.0, 0.0005}, {880.0, 0.0005}});
    const auto r = ToneDistortionMeter::analyseIntermod (block, 48000.0, 1000.0f, 60.0f);
    ASSERT_EQ (r.bars.size(), 4u);
    // Each bar joins the upper and lower product as a root sum of squares, relative to the 1 kHz
    // carrier and not to the louder 60 Hz tone: sqrt (2) x 0.001 / 0.05 = 2.83 %, then 1.41 %.
    const float expected[] = {100.0f * std::sqrt (2.0f) * 0.02f, 100.0f * std::sqrt (2.0f) * 0.01f, 0.0f,
                              0.0f};
    // A bar carries the frequency of its upper product, 1000 + 60 k.
    const float upper[] = {1060.0f, 1120.0f, 1180.0f, 1240.0f};
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ (r.bars[k].order, (int) k + 1);
        EXPECT_FLOAT_EQ (r.bars[k].freqHz, upper[k]);
        EXPECT_NEAR (r.bars[k].pct, expected[k], 0.01f) << k;
    }
    // The total is again a root sum of squares: sqrt (2.83² + 1.41²) = 3.16 %, the figure expected
    // in the text.
    EXPECT_NEAR (r.totalPct, std::hypot (expected[0], expected[1]), 0.01f);
    EXPECT_TRUE (
        ToneDistortionMeter::resultText (r, ToneDistortionMeter::imd).startsWith ("IMD(SMPTE) = 3.16"));

    // With f1 = f2 every lower product lies at or below 0 Hz and counts 0; the bars are still four.
    const auto same =
        ToneDistortionMeter::analyseIntermod (tones (48000.0, {{1000.0, 0.2}}), 48000.0, 1000.0f, 1000.0f);
    ASSERT_EQ (same.bars.size(), 4u);
    // The upper products would lie at 2000 to 5000 Hz, where this single tone has nothing.
    for (const auto& bar : same.bars)
        EXPECT_LT (bar.pct, 0.01f);
}

TEST (ToneDistortionMeter, LevelsTextAndGeneratedSignal)
{
    // Ids 0 and 1 share one amplitude, and 9 gets the same as 4.
    const std::pair<int, float> levels[] = {{0, 0.5f},   {1, 0.5f},   {2, 0.25f},
                                            {3, 0.125f}, {4, 0.063f}, {9, 0.063f}};
    for (auto [id, amplitude] : levels)
        EXPECT_FLOAT_EQ (ToneDistortionMeter::amplitudeForLevelId (id), amplitude) << id;

    // Filled in by hand with no bars added: the text takes its percentage from the total, and 20
    // log10 (0.0025) = -52.04 dB.
    ToneDistortionResult r;
    r.outcome = ToneDistortionResult::Outcome::measured;
    r.totalPct = 0.25f;
    EXPECT_EQ (ToneDistortionMeter::resultText (r, ToneDistortionMeter::thd), "THD = 0.250%  |  -52.0 dB");

    // IMD at level 4: the low tone 0.0504, the high tone 0.0126, never above the amplitude; the ring fills.
    ToneDistortionMeter meter;
    meter.prepare (48000.0);
    meter.mode = ToneDistortionMeter::imd;
    meter.amplitude = ToneDistortionMeter::amplitudeForLevelId (4);
    std::vector<float> out (24000), in (24000);
    // The second of the two output channels is null, and process has to cope with that.
    float* outs[] = {out.data(), nullptr};
    const float* ins[] = {in.data()};
    std::vector<float> block;
    double rate = 0.0;
    // Nothing has been processed yet, so there is no half second to copy; the single call below
    // supplies exactly 24000 samples.
    EXPECT_FALSE (meter.copyLatestHalfSecond (block, rate));
    meter.process (ins, 1, outs, 2, 24000);
    float peak = 0.0f;
    for (float v : out)
        peak = std::max (peak, std::abs (v));
    EXPECT_LE (peak, 0.063f + 1e-6f);
    // The lower bound shows that the two tones really add up to nearly the full amplitude, 0.0504
    // + 0.0126 = 0.063.
    EXPECT_GT (peak, 0.06f);
    const auto played = ToneDistortionMeter::analyseIntermod (out, 48000.0, 1000.0f, 60.0f);
    EXPECT_TRUE (meter.copyLatestHalfSecond (block, rate));
    EXPECT_EQ (block.size(), 24000u);
    EXPECT_DOUBLE_EQ (rate, 48000.0);
    // The generated pair must itself be almost free of the products the meter looks for, or they
    // would be added to each reading.
    EXPECT_LT (played.totalPct, 0.01f);
}
