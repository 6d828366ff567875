#include <gtest/gtest.h>

#include "engine/LevelProbe.h"
#include "tests/engine/EngineTestDevice.h"

#include <cmath>

namespace
{
/** A device with a chosen set of enabled outputs. */
class OutputsDevice : public tzo::test::EngineTestDevice
{
public:
    OutputsDevice (int outputMask, int bufferSize) : EngineTestDevice (48000.0, bufferSize), mask (outputMask)
    {
    }
    juce::BigInteger getActiveOutputChannels() const override { return mask; }
    int mask;
};

double rms (const std::vector<float>& v)
{
    double s = 0.0;
    for (auto x : v)
        s += (double) x * x;
    return std::sqrt (s / (double) v.size());
}
} // namespace

// Device outputs 1 and 3 enabled: the callback sees them packed as channels 0 and 1.
TEST (LevelProbe, NoiseGoesToTheChosenDeviceOutputOnly)
{
    struct Case
    {
        int output;
        bool available, ch0, ch1;
    };
    const Case cases[] = {
        {-1, true, true, true},   // every output
        {0, true, true, false},   // device output 1
        {2, true, false, true},   // device output 3 is the second packed channel
        {1, false, false, false}, // device output 2 is not enabled: silence, never another speaker
        {7, false, false, false}, // beyond the device
    };
    for (const auto& c : cases)
    {
        OutputsDevice device (0b101, 512);
        LevelProbe probe;
        probe.prepare (&device);
        EXPECT_EQ (probe.isOutputAvailable (c.output), c.available) << c.output;

        std::vector<float> a (512, 5.0f), b (512, 5.0f);
        float* outs[] = {a.data(), b.data()};
        probe.process (nullptr, 0, outs, 2, 512);
        EXPECT_EQ (rms (a), 0.0) << "silent until played";
        probe.play (c.output);
        probe.process (nullptr, 0, outs, 2, 512);
        EXPECT_EQ (rms (a) > 0.0, c.ch0) << c.output;
        EXPECT_EQ (rms (b) > 0.0, c.ch1) << c.output;
        if (c.ch0 && c.ch1)
        {
            EXPECT_EQ (a, b);
        }
        probe.stop();
        probe.process (nullptr, 0, outs, 2, 512);
        EXPECT_EQ (rms (a) + rms (b), 0.0);
    }
}

TEST (LevelProbe, LongBlocksAreFilledAndTheLevelIsAHalfSecondRms)
{
    OutputsDevice device (0b11, 256);
    LevelProbe probe;
    probe.prepare (&device);
    EXPECT_EQ (probe.levelDb(), -120.0f);

    // A block four times the prepared buffer is rendered whole, at the probe's gain.
    std::vector<float> out (4096, 0.0f);
    float* outs[] = {out.data()};
    probe.play (-1);
    probe.process (nullptr, 0, outs, 1, 4096);
    std::vector<float> lastQuarter (out.begin() + 3072, out.end());
    EXPECT_GT (rms (lastQuarter), 0.0);
    EXPECT_LT (std::abs (*std::max_element (out.begin(), out.end())), 0.2f);

    // A sine of amplitude 0.5 over more than the window reads -9.03 dBFS.
    std::vector<float> sine (512);
    const float* ins[] = {sine.data()};
    int phase = 0;
    for (int block = 0; block < 60; ++block)
    {
        for (auto& s : sine)
            s = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * phase++ / 48000.0);
        probe.process (ins, 1, outs, 1, 512);
    }
    EXPECT_NEAR (probe.levelDb(), 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 0.01);
    EXPECT_EQ (probe.micLevel.ring.size(), 24000u);

    // A new device start empties the window.
    probe.prepare (&device);
    EXPECT_EQ (probe.levelDb(), -120.0f);
}
