/*
 * Feeds known blocks to a sliding-window RMS meter and compares the published level in dB. reset()
 * sizes the ring from sample rate and window length, and push() then updates the level.
 */
#include <gtest/gtest.h>

#include "engine/RmsMeter.h"

#include <cmath>

namespace
{
// A 1 kHz tone at 48 kHz repeats every 48 samples, so 480 samples hold ten whole periods with a
// mean square of 0.5, or -3.01 dB.
std::vector<float> sine (int n, double amplitude = 1.0)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * 3.141592653589793 * 1000.0 * i / 48000.0));
    return x;
}
} // namespace

TEST (RmsMeter, AveragesOverWhatItHasSoFar)
{
    RmsMeter meter;
    EXPECT_EQ (meter.levelDb.load(), -120.0f);
    // Pushing before reset(), even a null block, must be harmless.
    meter.push (nullptr, 10);
    meter.reset (48000.0, 0.5);
    EXPECT_EQ (meter.ring.size(), 24000u);
    EXPECT_EQ (meter.levelDb.load(), -120.0f);

    const auto block = sine (480);
    meter.push (block.data(), (int) block.size());
    EXPECT_NEAR (meter.levelDb.load(), -3.01f, 0.01f) << "from the first block on";
}

TEST (RmsMeter, LoudSamplesCountUntilTheyLeaveTheWindow)
{
    RmsMeter meter;
    meter.reset (48000.0, 0.01); // 480 samples
    const auto loud = sine (480);
    const std::vector<float> silence (240, 0.0f);
    meter.push (loud.data(), 480);
    meter.push (silence.data(), 240);
    // Half of 0.5 is 0.25, or -6.02 dB.
    EXPECT_NEAR (meter.levelDb.load(), -6.02f, 0.05f) << "half the window is still loud";
    meter.push (silence.data(), 240);
    EXPECT_LT (meter.levelDb.load(), -150.0f) << "after a whole window the loud samples are gone";

    // A block longer than the ring: only its last window counts.
    std::vector<float> block (2000, 0.0f);
    // The ones stop at 2000 - 480 = 1520, exactly where the last window begins.
    std::fill (block.begin(), block.begin() + 1520, 1.0f);
    meter.push (block.data(), (int) block.size());
    EXPECT_LT (meter.levelDb.load(), -150.0f);
}

TEST (RmsMeter, AWindowOfOneSampleReadsTheLastSample)
{
    RmsMeter meter;
    // A zero-length window still gets one sample.
    meter.reset (48000.0, 0.0);
    ASSERT_EQ (meter.ring.size(), 1u);
    const float samples[] = {1.0f, 0.5f};
    meter.push (samples, 2);
    EXPECT_NEAR (meter.levelDb.load(), -6.02f, 0.01f);
}
