#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "panels/levels/PinkNoisePanel.h"
#include "tests/MeasuredScatter.h"
#include "tests/SnapshotSupport.h"

#include <algorithm>
#include <cmath>

namespace
{
struct PinkFixture : ::testing::Test
{
    AudioEngine engine;
    PinkNoisePanel panel{engine};

    PinkFixture() { panel.setSize (836, 528); }

    void feedLevel (float amplitude)
    {
        juce::Random random (7);
        std::vector<float> block ((size_t) engine.micAnalyser->getSize());
        for (auto& s : block)
            s = amplitude * (random.nextFloat() * 2.0f - 1.0f);
        engine.micAnalyser->pushSamples (block.data(), (int) block.size());
    }
    const SpectrumDisplay::Trace& slot (int i) const { return panel.display->traces[(size_t) i]; }
    juce::String status() const { return panel.statusLabel.getText(); }
};
} // namespace

TEST_F (PinkFixture, VolumeGivesGainAndText)
{
    struct Case
    {
        double percent;
        float gain;
        const char* text;
    };
    EXPECT_EQ (panel.volumeSlider.getValue(), 32.0);
    EXPECT_FLOAT_EQ (panel.gain.load(), 0.1024f);
    for (auto c : {Case{5, 0.0025f, "5%  -52.0 dB"}, Case{32, 0.1024f, "32%  -19.8 dB"},
                   Case{100, 1.0f, "100%  0.0 dB"}})
    {
        panel.volumeSlider.setValue (c.percent, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (panel.gain.load(), c.gain) << c.percent;
        EXPECT_EQ (panel.volumeLabel.getText(), c.text);
    }
}

TEST_F (PinkFixture, EveryOutputCarriesTheSameNoiseAtTheGain)
{
    panel.volumeSlider.setValue (100.0, juce::sendNotificationSync);
    std::vector<float> a (512, 9.0f), b (512, 9.0f);
    float* outs[] = {nullptr, a.data(), b.data()};
    panel.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 3, 512, {});
    EXPECT_EQ (a, b);
    EXPECT_NE (a[100], 9.0f);

    // At full volume the output has the generator's own level. One block is too short to tell (its level
    // scatters by several dB with the random seed): read 64 stretches of 4,096 samples, each far longer than
    // the pink filter's memory, and allow four sigmas of their own scatter beside the 0.25 dB the generator's
    // level is known to (it is read once from a fixed seed; the mean of 300 runs here lay 0.11 dB below it).
    // Pink noise's slow swings tie the stretches together, so their scatter reads low: across those 300 runs
    // the level scattered by 0.12 dB, and four of that are the least allowed.
    constexpr int stretches = 64, blocksPerStretch = 8;
    std::vector<double> powers;
    for (int s = 0; s < stretches; ++s)
    {
        double sum = 0.0;
        for (int k = 0; k < blocksPerStretch; ++k)
        {
            panel.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 3, 512, {});
            for (auto v : a)
                sum += (double) v * v;
        }
        powers.push_back (sum / (512.0 * blocksPerStretch));
    }
    double mean = 0.0, variance = 0.0;
    for (auto p : powers)
        mean += p / stretches;
    for (auto p : powers)
        variance += (p - mean) * (p - mean) / (stretches - 1);
    const double sigmaDb = 10.0 / std::log (10.0) * std::sqrt (variance / stretches) / mean;
    EXPECT_NEAR (10.0 * std::log10 (mean), AudioEngine::pinkNoiseRmsDb(),
                 0.25 + std::max (4.0 * 0.12, tzo::test::fourSigmaOf ({{sigmaDb, stretches - 1.0}})));
    float* none[] = {nullptr, nullptr};
    panel.audioDeviceIOCallbackWithContext (nullptr, 0, none, 2, 512, {}); // nothing to write, no crash
}

TEST_F (PinkFixture, InstantAverageAndStartStop)
{
    panel.timerCallback(); // no spectrum yet: nothing happens
    EXPECT_EQ (panel.frameCount, 0);

    panel.toggleRunning();
    EXPECT_EQ (status(), "Measuring...");
    EXPECT_EQ (panel.startButton.getButtonText(), "Stop");

    panel.averageBox.setSelectedId (1, juce::dontSendNotification); // "Instant"
    feedLevel (0.3f);
    panel.timerCallback();
    EXPECT_EQ (panel.average, panel.lastSpectrum);
    EXPECT_EQ (panel.history.getCount(), 0);
    EXPECT_EQ (slot (0).dB, slot (1).dB);
    EXPECT_EQ (status(), "Measuring... (1 frames)");

    // Avg x10 then Avg x3: the three newest readings.
    panel.averageBox.setSelectedId (4, juce::dontSendNotification);
    std::vector<std::vector<float>> readings;
    for (int k = 0; k < 10; ++k)
    {
        feedLevel (0.01f * (float) (k + 1));
        panel.timerCallback();
        readings.push_back (panel.lastSpectrum);
    }
    EXPECT_EQ (panel.history.getCount(), 10);
    panel.averageBox.setSelectedId (2, juce::dontSendNotification);
    feedLevel (0.5f);
    panel.timerCallback();
    readings.push_back (panel.lastSpectrum);
    EXPECT_EQ (panel.history.getCount(), 3);
    const size_t bin = 700;
    EXPECT_NEAR (panel.average[bin], (readings[8][bin] + readings[9][bin] + readings[10][bin]) / 3.0f, 1e-3);

    panel.deactivate();
    EXPECT_EQ (status(), "Stopped  (12 frames)");
    EXPECT_EQ (panel.startButton.getButtonText(), "Start");

    // Start again: the count restarts, the last reading and its snapshot stay.
    const auto last = panel.lastSpectrum;
    panel.toggleRunning();
    EXPECT_EQ (panel.frameCount, 0);
    panel.takeSnapshot();
    ASSERT_EQ (panel.snapshots.size(), 1u);
    EXPECT_EQ (panel.snapshots[0], last);
    panel.deactivate();
}

// The chart shows four snapshots: each new one replaces the oldest shown, and every one is kept.
TEST_F (PinkFixture, SnapshotsBeyondFourReplaceTheOldestShown)
{
    panel.takeSnapshot();
    EXPECT_TRUE (panel.snapshots.empty());
    EXPECT_EQ (status(), "");

    panel.toggleRunning();
    for (int n = 1; n <= 6; ++n)
    {
        feedLevel (0.05f * (float) n);
        panel.timerCallback();
        panel.takeSnapshot();
        EXPECT_EQ (status(), "Snapshot " + juce::String (n) + " saved");
    }
    panel.deactivate();
    EXPECT_EQ (panel.snapshots.size(), 6u);
    const char* shown[] = {"Snap 5", "Snap 6", "Snap 3", "Snap 4"};
    const juce::uint32 colours[] = {0xffc084fc, 0xfff87171, 0xff6bcb77, 0xff60a5fa};
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ (slot (2 + s).name, shown[s]);
        EXPECT_EQ (slot (2 + s).colour, colours[s]);
        EXPECT_TRUE (slot (2 + s).active);
    }
    EXPECT_EQ (slot (3).dB, panel.snapshots[5]);
    tzo::test::saveSnapshot (panel, "pinknoise_836");
    panel.setSize (1656, 900);
    tzo::test::saveSnapshot (panel, "pinknoise_1656");
}
