#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/LiveEqMeasurement.h"

#include <cmath>

TEST (LiveEqMeasurement, HoldsAtMostOneTransferUserAndGivesItBackOnce)
{
    AudioEngine engine;
    engine.acquireTransferAnalyser(); // another screen's count
    {
        LiveEqMeasurement m (engine);
        m.holdTransferAnalyser();
        m.holdTransferAnalyser();
        EXPECT_EQ (engine.transferUsers, 2);
        EXPECT_TRUE (m.holdsTransferAnalyser());
        m.releaseTransferAnalyser();
        m.releaseTransferAnalyser();
        EXPECT_EQ (engine.transferUsers, 1);
        EXPECT_TRUE (engine.transferAnalyser->enabled.load());
        m.holdTransferAnalyser();
        EXPECT_EQ (engine.transferUsers, 2);
    } // the destructor gives back what it holds
    EXPECT_EQ (engine.transferUsers, 1);
    engine.releaseTransferAnalyser();
    EXPECT_FALSE (engine.transferAnalyser->enabled.load());
}

TEST (LiveEqMeasurement, ScoreOfTheTargetPlusAnOffsetIsFullAndSmoothed)
{
    AudioEngine engine;
    LiveEqMeasurement m (engine);
    const int bins = 8193;
    const double rate = 48000.0;
    std::vector<float> onTarget (bins), tilted (bins);
    for (int k = 0; k < bins; ++k)
    {
        const auto f = (float) (k * rate / 2.0 / (bins - 1));
        onTarget[(size_t) k] = m.targetDbAt (f) - 12.0f;
        tilted[(size_t) k] = onTarget[(size_t) k] + 3.0f * std::log2 (std::max (f, 1.0f) / 1000.0f);
    }
    EXPECT_NEAR (m.rawScore (onTarget, rate), 100.0f, 0.05f);
    EXPECT_LT (m.rawScore (tilted, rate), 90.0f);
    EXPECT_EQ (m.rawScore ({}, rate), 0.0f);

    // An applied curve replaces the built-in target.
    m.setTarget ({20.0f, 20000.0f}, {6.0f, 6.0f});
    EXPECT_FLOAT_EQ (m.targetDbAt (10000.0f), 6.0f);
    EXPECT_LT (m.rawScore (onTarget, rate), 99.0f);
    m.setTarget ({}, {});
    EXPECT_NEAR (m.targetDbAt (8000.0f), -6.0f, 1e-5f);
}

// The origin trace is drawn from the newest spectrum at least the graph delay old; right after start (or a
// change of delay) the newest one, and the history keeps nothing older than 400 ms but its last frame.
TEST (LiveEqMeasurement, GraphDelayShowsAnOlderOriginSpectrum)
{
    AudioEngine engine;
    LiveEqMeasurement m (engine);
    LiveEqMeasurement::Settings settings;
    settings.smoothingOctaves = 0.0f;
    LiveEqMeasurement::Frame frame;

    const int n = engine.originAnalyser->getSize();
    auto pushLevel = [&] (float amplitude)
    {
        std::vector<float> sine ((size_t) n);
        for (int i = 0; i < n; ++i)
            sine[(size_t) i] =
                amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0);
        engine.originAnalyser->pushSamples (sine.data(), n);
    };
    // The level at 1 kHz on the display grid, relative to the first frame's.
    auto shownLevel = [&]
    {
        const auto& grid = liveEqDisplayGrid();
        size_t k = 0;
        while (grid[k] < 1000.0f)
            ++k;
        return std::max (frame.originGrid[k - 1], frame.originGrid[k]);
    };

    struct Step
    {
        std::int64_t timeMs;
        int delayMs;
        int expectedFrame; // frame k is pushed at k x 100 ms with amplitude 0.01 (k + 1)
    };
    const Step steps[] = {{0, 300, 0},   {100, 300, 1}, {200, 300, 2}, {300, 300, 0},  {400, 300, 1},
                          {600, 300, 3}, {700, 0, 7},   {800, 300, 4}, {1300, 300, 13}};
    float frame0Level = 0.0f;
    for (auto step : steps)
    {
        pushLevel (0.01f * (float) (step.timeMs / 100 + 1));
        settings.graphDelayMs = step.delayMs;
        m.tick (step.timeMs, settings, frame);
        ASSERT_TRUE (frame.hasOrigin);
        if (step.timeMs == 0)
            frame0Level = shownLevel();
        EXPECT_NEAR (shownLevel() - frame0Level, 20.0f * std::log10 ((float) (step.expectedFrame + 1)), 0.2f)
            << step.timeMs;
    }
}
