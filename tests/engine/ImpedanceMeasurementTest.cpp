/*
 * Feeds ImpedanceMeasurement a simulated loopback and checks the impedance curve it derives, then
 * tests its resonance search on computed curves. The measurement tests call start, push blocks
 * through process with runMeasurement, and hand analyse the reference resistance and sample rate.
 * The resonance tests need no recording: modelCurve fills matching frequency and magnitude lists,
 * which go straight to the static findResonance.
 */
#include <gtest/gtest.h>

#include "engine/ImpedanceMeasurement.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
/** Runs a measurement through process() in blocks; `speakerGain` scales input 1 against input 2. */
void runMeasurement (ImpedanceMeasurement& m, int blocks, int block, int numInputs, float speakerGain,
                     float referenceGain)
{
    // The buffers start at zero and out keeps its content between passes, so both inputs hear
    // silence first and then the stimulus one block late. The delay is the same on both, so it
    // cancels in their ratio.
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
    // 300 blocks of 512 are 153600 samples, more than the 110400 wanted. The gains give 0.8 / 1.0
    // * 10 ohm = 8 ohm with no phase shift.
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
    // One input leaves only the reference missing. A silent reference would be the divisor, so it
    // has its own outcome; a silent speaker input is a valid reading of zero ohm.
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
    // 2.3 s at 44100 Hz is 101430 samples, so 105526 with the 4096 spare. The 2048000 samples
    // offered must stop exactly there.
    const int capacity = m.getTargetSamples() + 4096;
    runMeasurement (m, 1000, 2048, 2, 0.5f, 1.0f); // far longer than the measurement
    EXPECT_EQ (m.getSpeakerSamples(), capacity);
    EXPECT_EQ (m.getReferenceSamples(), capacity);
    EXPECT_EQ (m.analyse (10.0f, 44100.0).outcome, ImpedanceResult::Outcome::done);
}

namespace
{
/** |Z| of a voice coil Re + s Le in series with a motional resonance at fs (Res = Re Qms / Qes), on the bins
   a measurement at `rate` gives (a 2.3 s recording, transformed at twice its length). */
void modelCurve (double rate, double re, double fs, double qms, double qes, double leMh,
                 std::vector<float>& freqs, std::vector<float>& z, double noise = 0.0)
{
    // Next power of two at or above twice the recording: at 48000 Hz, 220800 becomes 262144, so
    // bins lie 0.183 Hz apart.
    int size = 1;
    while (size < 2 * (int) (2.3 * rate))
        size *= 2;
    const double binHz = rate / size;
    juce::Random random (42);
    freqs.clear();
    z.clear();
    for (int j = (int) std::ceil (20.0 / binHz); j * binHz <= 20000.0; ++j)
    {
        const double f = j * binHz;
        // x is zero at fs, where the motional part is real and largest, re * qms / qes. With 6
        // ohm, 5 and 0.5 that is 60 ohm, 66 ohm with re.
        const double x = f / fs - fs / f;
        const std::complex<double> motional = re * qms / qes / std::complex<double> (1.0, qms * x);
        const auto zz =
            re + std::complex<double> (0.0, 2.0 * juce::MathConstants<double>::pi * f * leMh / 1000.0) +
            motional;
        freqs.push_back ((float) f);
        z.push_back ((float) (std::abs (zz) * (1.0 + noise * (2.0 * random.nextDouble() - 1.0))));
    }
}
} // namespace

TEST (ImpedanceMeasurement, ResonanceIsTheMotionalPeakNotTheInductiveRise)
{
    struct Case
    {
        double re, fs, qms, qes, leMh, noise;
    };
    // With 1 mH the coil alone reaches about 126 ohm at 20 kHz, above the 66 ohm peak at 50 Hz, so
    // simply taking the largest magnitude would fail there.
    const Case cases[] = {
        {6.0, 50.0, 5.0, 0.5, 0.0, 0.0},  {6.0, 50.0, 5.0, 0.5, 0.25, 0.0},
        {6.0, 50.0, 5.0, 0.5, 0.5, 0.0},  {6.0, 50.0, 5.0, 0.5, 1.0, 0.0},
        {3.2, 28.0, 3.0, 0.4, 1.0, 0.0},  {3.4, 80.0, 8.0, 0.6, 0.3, 0.0},
        {6.0, 250.0, 2.0, 1.5, 0.1, 0.0}, {4.0, 35.0, 4.0, 0.45, 0.8, 0.05},
        {6.0, 50.0, 5.0, 0.5, 1.0, 0.05}, {6.0, 1200.0, 2.5, 2.0, 0.05, 0.0},
    };
    for (double rate : {44100.0, 48000.0, 96000.0})
        for (const auto& c : cases)
        {
            std::vector<float> freqs, z;
            modelCurve (rate, c.re, c.fs, c.qms, c.qes, c.leMh, freqs, z, c.noise);
            const float found = ImpedanceMeasurement::findResonance (freqs, z);
            EXPECT_NEAR (found, c.fs, std::max (1.0, 0.02 * c.fs))
                << "fs " << c.fs << " Le " << c.leMh << " mH noise " << c.noise << " at " << rate;
        }
}

TEST (ImpedanceMeasurement, ResonanceBelowTheSweepOrNoneAtAllGivesNoFs)
{
    std::vector<float> freqs, z;
    // The curve already falls at 20 Hz and later rises only with the inductance, so neither high
    // end may be taken for a peak.
    modelCurve (48000.0, 6.0, 12.0, 5.0, 0.5, 0.5, freqs, z); // resonance below 20 Hz
    EXPECT_EQ (ImpedanceMeasurement::findResonance (freqs, z), 0.0f);
    z.assign (freqs.size(), 8.0f); // a resistor
    EXPECT_EQ (ImpedanceMeasurement::findResonance (freqs, z), 0.0f);
    EXPECT_EQ (ImpedanceMeasurement::findResonance ({}, {}), 0.0f);
}
