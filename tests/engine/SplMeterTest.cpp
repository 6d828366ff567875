#include "engine/SplMeter.h"

#include <cmath>
#include <gtest/gtest.h>

TEST (SplMeter, LevelOfTheLastSecond)
{
    SplMeter meter;
    float level = 0.0f;
    EXPECT_FALSE (meter.levelDbfs (level));

    // A full-scale sine reads -3.0 dBFS; the window keeps one second at the current rate.
    struct Case
    {
        double rate;
        int seconds;
    };
    for (auto c : {Case{48000.0, 1}, Case{44100.0, 2}})
    {
        SplMeter m;
        m.setSampleRate (c.rate);
        std::vector<float> block (512);
        int t = 0;
        for (int b = 0; b < (int) (c.seconds * c.rate) / 512; ++b)
        {
            for (auto& x : block)
                x = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t++ / c.rate);
            m.push (block.data(), (int) block.size());
            m.collect();
        }
        ASSERT_TRUE (m.levelDbfs (level));
        EXPECT_NEAR (level, -3.01f, 0.02f) << c.rate;
        EXPECT_LE (m.windowCount(), (int) c.rate);
        EXPECT_EQ (m.windowCount(), std::min ((int) c.rate, (int) (c.seconds * c.rate) / 512 * 512))
            << c.rate;
    }

    // Only the most recent second counts: silence after a loud second brings the level down to nothing.
    SplMeter m;
    std::vector<float> loud (48000, 0.5f), quiet (48000, 0.0f);
    m.push (loud.data(), 48000);
    m.collect();
    m.push (quiet.data(), 48000);
    m.collect();
    ASSERT_TRUE (m.levelDbfs (level));
    EXPECT_LT (level, -150.0f);
}
