#include <gtest/gtest.h>

#include "engine/ImpedanceMeasurement.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
/** Runs a measurement through process() in blocks; `speakerGain` scales input 1 against input 2. */
void runMeasurement (ImpedanceMeasurement& m, int blocks, int block, int numInputs, float speakerGain,
                     float referenceGain)
{
    std::vector<float> out ((size_t) block), in1 ((size_t) block), in2 ((size_t) block);
    float* outs[] = {out.data()};
    for (int b = 0; b < blocks; ++b)
    {
        // Loopback without delay: what the previous block played is heard now.
        for (int i = 0; i < block; ++i)
        {
            in1[(size_t) i] = speakerGain * out[(size_t) i];
            in2[(size_t) i] = referenceGain * out[(size_t) i];
        }
        const float* ins[] = {in1.data(), in2.data()};
        m.process (ins, numInputs, outs, 1, block);
    }
}
} // namespace

TEST (ImpedanceMeasurement, RatioOfTheInputsTimesRRefIsTheImpedance)
{
    ImpedanceMeasurement m;
    m.start (48000.0);
    EXPECT_EQ (m.getStimulus().size(), 96000u);
    EXPECT_EQ (m.getTargetSamples(), 110400);
    runMeasurement (m, 300, 512, 2, 0.8f, 1.0f);
    EXPECT_TRUE (m.isComplete());

    const auto r = m.analyse (10.0f, 48000.0);
    ASSERT_EQ (r.outcome, ImpedanceResult::Outcome::done);
    // n = 96000, M = 262144: bins 110 (20.1 Hz) ... 109226 (19999.9 Hz).
    ASSERT_EQ (r.freqs.size(), (size_t) (109226 - 110 + 1));
    EXPECT_NEAR (r.freqs.front(), 110 * 48000.0 / 262144, 1e-3);
    EXPECT_NEAR (r.freqs.back(), 109226 * 48000.0 / 262144, 1e-2);
    EXPECT_NEAR (r.zMinOhm, 8.0f, 0.01f);
    EXPECT_EQ (juce::String (r.zMinOhm, 1), "8.0");
    for (size_t j = 0; j < r.freqs.size(); j += 997)
    {
        EXPECT_NEAR (r.magnitudeOhm[j], 8.0f, 0.01f) << r.freqs[j];
        EXPECT_NEAR (r.phaseDeg[j], 0.0f, 0.1f) << r.freqs[j];
    }
}

TEST (ImpedanceMeasurement, MissingOrSilentInputsAreReportedNotComputed)
{
    struct Case
    {
        const char* name;
        int numInputs;
        float speakerGain, referenceGain;
        int blocks;
        ImpedanceResult::Outcome outcome;
    };
    const Case cases[] = {
        {"nothing recorded", 2, 1.0f, 1.0f, 0, ImpedanceResult::Outcome::noInput},
        {"mono interface", 1, 1.0f, 1.0f, 300, ImpedanceResult::Outcome::noReference},
        {"nothing across R_ref", 2, 1.0f, 0.0f, 300, ImpedanceResult::Outcome::silentReference},
        {"short circuit speaker", 2, 0.0f, 1.0f, 300, ImpedanceResult::Outcome::done},
    };
    for (const auto& c : cases)
    {
        ImpedanceMeasurement m;
        m.start (48000.0);
        runMeasurement (m, c.blocks, 512, c.numInputs, c.speakerGain, c.referenceGain);
        m.stop();
        EXPECT_EQ (m.analyse (10.0f, 48000.0).outcome, c.outcome) << c.name;
    }
}

TEST (ImpedanceMeasurement, RecordingNeverGrowsPastItsReservedLength)
{
    ImpedanceMeasurement m;
    m.start (44100.0);
    const int capacity = m.getTargetSamples() + 4096;
    runMeasurement (m, 1000, 2048, 2, 0.5f, 1.0f); // far longer than the measurement
    EXPECT_EQ (m.getSpeakerSamples(), capacity);
    EXPECT_EQ (m.getReferenceSamples(), capacity);
    EXPECT_EQ (m.analyse (10.0f, 44100.0).outcome, ImpedanceResult::Outcome::done);
}
