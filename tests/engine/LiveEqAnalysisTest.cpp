#include "engine/LiveEqAnalysis.h"

#include "engine/BandLevels.h"
#include "engine/GraphicEqBand.h"
#include "engine/TargetCurve.h"
#include "tests/engine/SceneTruth.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int bins = 8193;
constexpr double binHz = rate / 2.0 / (bins - 1);

std::vector<float> spectrumOf (const std::function<float (float)>& dBAt)
{
    std::vector<float> v (bins);
    for (int k = 0; k < bins; ++k)
        v[(size_t) k] = dBAt ((float) (k * binHz));
    return v;
}
} // namespace

TEST (LiveEqAnalysis, LogGridResamplingKeepsLevelsAndMarksEmptySpectra)
{
    const auto& grid = liveEqDisplayGrid();
    ASSERT_EQ (grid.size(), 100u);
    EXPECT_FLOAT_EQ (grid.front(), 20.0f);
    EXPECT_NEAR (grid.back(), 20000.0f, 0.1f);

    for (auto v : resampleToLogGrid ({}, rate))
        EXPECT_FLOAT_EQ (v, -200.0f);
    for (auto v : resampleToLogGrid (std::vector<float> (bins, -30.0f), rate))
        EXPECT_NEAR (v, -30.0f, 1e-3f);

    // A slope of -3 dB per octave reads back on the grid within a fraction of a dB (power means).
    auto sloped = resampleToLogGrid (
        spectrumOf ([] (float f) { return -3.0f * std::log2 (std::max (f, 1.0f) / 1000.0f); }), rate);
    for (size_t i = 30; i < 100; ++i)
        EXPECT_NEAR (sloped[i], -3.0f * std::log2 (grid[i] / 1000.0f), 0.2f) << grid[i];
}

TEST (LiveEqAnalysis, BandDeviationsMeasureTheShapeAgainstTheTarget)
{
    // The target itself plus any offset deviates nowhere.
    auto onTarget = spectrumOf ([] (float f) { return inCarTargetDb (f) + 7.0f; });
    for (auto d : bandDeviations (onTarget, binHz, inCarTargetDb))
        EXPECT_NEAR (d, 0.0f, 0.1f); // bands averaged across the 2 kHz knee read a little low

    // A flat response against the in-car target is too loud above 2 kHz by 3 dB per octave.
    auto flat = bandDeviations (std::vector<float> (bins, -20.0f), binHz, inCarTargetDb);
    struct Case
    {
        int band;
        float dev;
    };
    for (auto c : {Case{17, 0.0f}, Case{20, 0.0f}, Case{23, 3.0f}, Case{26, 6.0f}, Case{5, 0.0f}})
        EXPECT_NEAR (flat[(size_t) c.band], c.dev, 0.05f) << c.band;

    // A bump confined to the 250 Hz band shows there only.
    auto bump =
        bandDeviations (spectrumOf ([] (float f) { return std::abs (f - 250.0f) < 40.0f ? 4.0f : 0.0f; }),
                        binHz, [] (float) { return 0.0f; });
    EXPECT_NEAR (bump[11], 4.0f, 1e-4f);
    EXPECT_NEAR (bump[17], 0.0f, 1e-4f);
    EXPECT_NEAR (bump[14], 0.0f, 1e-4f);

    for (auto d : bandDeviations ({1.0f, 2.0f, 3.0f}, binHz, inCarTargetDb))
        EXPECT_EQ (d, 0.0f);
    for (auto d : bandDeviations (onTarget, 0.0, inCarTargetDb))
        EXPECT_EQ (d, 0.0f);
}

TEST (LiveEqAnalysis, AutoEqStepLimitsAndWeights)
{
    struct Case
    {
        float gain, dev, coherence;
        bool useCoherence;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0.79f, 1.0f, false, 0.0f},  // below the threshold
        {0.0f, 0.8f, 1.0f, false, -0.56f}, // at the threshold
        {0.0f, -1.0f, 1.0f, false, 0.7f},
        {0.0f, 10.0f, 1.0f, false, -1.5f}, // at most 1.5 dB per step
        {0.0f, -10.0f, 1.0f, false, 1.5f},
        {11.5f, -10.0f, 1.0f, false, 12.0f}, // never beyond +-12 dB
        {-11.9f, 5.0f, 1.0f, false, -12.0f},
        {0.0f, 10.0f, 0.3f, true, 0.0f},   // coherence 0.3 or less: no change
        {0.0f, 10.0f, 0.5f, true, -0.75f}, // half way: half the step
        {0.0f, 10.0f, 0.7f, true, -1.5f},  // 0.7 and above: the full step
        {0.0f, 10.0f, 0.95f, true, -1.5f},
    };
    for (const auto& c : cases)
    {
        EqBandGains gains{}, dev{}, coh{};
        gains[4] = c.gain;
        dev[4] = c.dev;
        coh.fill (c.coherence);
        const bool changed = autoEqStep (gains, dev, c.useCoherence ? &coh : nullptr, 48000.0);
        EXPECT_NEAR (gains[4], c.expected, 1e-5f) << c.gain << " " << c.dev << " " << c.coherence;
        EXPECT_EQ (changed, gains[4] != c.gain);
        for (size_t i = 0; i < gains.size(); ++i)
            if (i != 4)
            {
                EXPECT_EQ (gains[i], 0.0f);
            }
    }
}

TEST (LiveEqAnalysis, BandCoherenceAveragesAroundEachCentre)
{
    auto coh = spectrumOf ([] (float f) { return f < 500.0f ? 0.2f : 0.9f; });
    auto bands = bandCoherence (coh, binHz);
    EXPECT_NEAR (bands[10], 0.2f, 1e-5f); // 200 Hz
    EXPECT_NEAR (bands[20], 0.9f, 1e-5f); // 2 kHz
}

// Auto EQ on a model of its loop without measurement noise: what the microphone hears is the speaker's peaks
// with the EQ's bands on top, read as the analysis reads a measurement. Broad deviations, which several
// overlapping bands correct at once, and a bump at the reference band among them: every car comes to rest,
// with the corrected response on the target within 1 dB per band over 63 Hz - 10 kHz.
TEST (LiveEqAnalysis, AutoEqComesToRestWhereTheBandsOverlap)
{
    using Peaks = std::vector<SimScene::Peak>;
    const Peaks cars[] = {
        {{1600.0, 6.0, 4.0}, {200.0, -8.0, 2.0}, {5000.0, 4.0, 1.0}},
        {{9214.0, -1.9, 0.7}, {49.0, 0.6, 2.0}, {1036.0, 7.4, 1.0}, {40.0, -1.2, 0.7}},
        {{59.0, 1.3, 1.0}, {294.0, 0.9, 0.7}, {928.0, 2.1, 4.0}},
        {{3317.0, -0.6, 4.0}, {275.0, -4.5, 1.0}, {2077.0, -4.6, 2.0}, {734.0, 6.8, 4.0}, {177.0, 8.6, 0.7}},
    };
    const auto heard = [] (const Peaks& peaks, const EqBandGains& gains)
    {
        std::vector<tzo::test::BandSection> sections;
        for (const auto& p : peaks)
            sections.push_back (tzo::test::peakSection (p, rate));
        for (size_t b = 0; b < gains.size(); ++b)
        {
            Biquad eq;
            GraphicEqBand::design (eq, (int) b, gains[b], rate);
            if (!eq.isPassThrough())
                sections.push_back ({eq.b0, eq.b1, eq.b2, eq.a1, eq.a2});
        }
        return spectrumOf (
            [&] (float f)
            {
                double dB = 0.0;
                for (const auto& section : sections)
                    dB += 20.0 * std::log10 (std::abs (section.responseAt (f, rate)));
                return (float) dB;
            });
    };
    for (const auto& car : cars)
    {
        SCOPED_TRACE (car.front().hz);
        EqBandGains gains{};
        constexpr int steps = 60, quietSteps = 10;
        int step = 0, lastChange = -1;
        for (; step < steps && step - lastChange <= quietSteps; ++step)
            if (autoEqStep (gains, bandDeviations (heard (car, gains), binHz, inCarTargetDb), nullptr, rate))
                lastChange = step;
        EXPECT_GT (step - lastChange, quietSteps) << "still moving after " << steps << " steps";
        const auto rest = bandDeviations (heard (car, gains), binHz, inCarTargetDb);
        for (size_t band = 5; band <= 27; ++band)
            EXPECT_NEAR (rest[band], 0.0f, 1.0f) << isoThirdOctaveFrequencies()[band] << " Hz";
    }
}
