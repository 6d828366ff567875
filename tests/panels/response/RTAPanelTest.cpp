#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "panels/response/RTAPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"

#include <cmath>

namespace
{
/** Publishes one microphone spectrum of a sine of the given amplitude into the engine's analyser. */
void feedSine (AudioEngine& engine, float amplitude, double frequency = 1000.0)
{
    std::vector<float> block ((size_t) engine.micAnalyser->getSize());
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency *
                                                 (double) i / 48000.0);
    engine.micAnalyser->pushSamples (block.data(), (int) block.size());
}

struct RtaFixture : ::testing::Test
{
    AudioEngine engine;
    RTAPanel panel{engine};

    RtaFixture() { panel.setSize (836, 528); }

    juce::String calibrationText() const { return panel.calibrationLabel.getText(); }
    juce::String ncText() const { return panel.ncLabel.getText(); }
    const SpectrumDisplay::Trace& slot (int i) const { return panel.display->traces[(size_t) i]; }
};
} // namespace

TEST_F (RtaFixture, CalibrationTextsAndRanges)
{
    EXPECT_EQ (calibrationText(), "Not calibrated  (dBFS)");
    EXPECT_EQ (panel.calibrateButton.getButtonText(), "Calibrate");

    // No signal: stopped, then running below -80 dB.
    panel.calibrateClicked();
    EXPECT_EQ (calibrationText(), "Play a reference signal first (no input level)");
    EXPECT_FALSE (panel.calibrated);
    panel.togglePlay();
    panel.analysis.inputLevelDb = -80.01f;
    panel.calibrateClicked();
    EXPECT_FALSE (panel.calibrated);

    // 94 dB at -30 dBFS: offset 124.0, the range jumps to "20 ~ 100 dBSPL".
    panel.rangeBox.setSelectedId (3, juce::sendNotificationSync);
    panel.analysis.inputLevelDb = -30.0f;
    panel.calibrateClicked();
    EXPECT_TRUE (panel.calibrated);
    EXPECT_FLOAT_EQ (panel.analysis.calOffsetDb, 124.0f);
    EXPECT_EQ (calibrationText(), "Cal offset: 124.0 dB  (dBSPL)");
    EXPECT_EQ (panel.calibrateButton.getButtonText(), "Clear Cal");
    EXPECT_EQ (panel.rangeBox.getSelectedId(), 7);
    EXPECT_EQ (panel.display->minDb, 20.0f);
    EXPECT_EQ (panel.display->maxDb, 100.0f);

    // "Clear Cal" goes back to dBFS and the first range.
    panel.calibrateClicked();
    EXPECT_FALSE (panel.calibrated);
    EXPECT_EQ (panel.analysis.calOffsetDb, 0.0f);
    EXPECT_EQ (panel.rangeBox.getSelectedId(), 1);
    EXPECT_EQ (panel.display->minDb, -90.0f);

    // Exactly -80 dB calibrates.
    panel.analysis.inputLevelDb = -80.0f;
    panel.calibrateClicked();
    EXPECT_TRUE (panel.calibrated);
    EXPECT_EQ (calibrationText(), "Cal offset: 174.0 dB  (dBSPL)");

    // From outside: a dB SPL range the user chose stays.
    panel.setCalibration (false, 0.0f);
    panel.rangeBox.setSelectedId (6, juce::sendNotificationSync);
    panel.setCalibration (true, 101.26f);
    EXPECT_EQ (panel.rangeBox.getSelectedId(), 6);
    EXPECT_EQ (calibrationText(), "Cal offset: 101.3 dB  (dBSPL)");
    panel.deactivate();
}

TEST_F (RtaFixture, TickShowsTheCalibratedSpectrumAndRatesIt)
{
    panel.smoothingBox.setSelectedId (5, juce::sendNotificationSync); // "Full FFT"
    panel.togglePlay();
    ASSERT_TRUE (panel.isRunning());

    // Before any spectrum nothing changes.
    panel.timerCallback();
    EXPECT_TRUE (panel.latestSpectrum.empty());

    feedSine (engine, 0.1f);
    std::vector<float> raw;
    ASSERT_TRUE (engine.micAnalyser->getSpectrum (raw));
    panel.timerCallback();
    ASSERT_EQ (panel.latestSpectrum, raw);
    EXPECT_EQ (slot (0).name, "RTA");
    EXPECT_NEAR (panel.analysis.inputLevelDb, RtaAnalysis::totalLevelDb (raw), 1e-4);
    EXPECT_EQ (ncText(), "Measured NC: --");
    EXPECT_FALSE (slot (5).active);

    // Any curve switches the rating and the octave trace on; uncalibrated it asks for a calibration.
    panel.ncBox.setSelectedId (5, juce::sendNotificationSync); // NC-30
    EXPECT_EQ (slot (1).name, "NC-30");
    EXPECT_EQ (slot (1).freqs.size(), 8u);
    panel.timerCallback();
    EXPECT_EQ (ncText(), "Measured: -- (calibrate first)");
    EXPECT_EQ (slot (5).name, "Measured (oct)");

    // A 1 kHz band 2 dB above NC-45 (46 dB) and below NC-50 (51 dB) rates NC-50.
    const float band1k = RtaAnalysis::computeOctaveBands (raw, 48000.0)[4];
    panel.setCalibration (true, 48.0f - band1k);
    panel.timerCallback();
    EXPECT_EQ (ncText(), "Measured: NC-50");
    EXPECT_NEAR (slot (5).dB[4], 48.0f, 1e-3);
    EXPECT_NEAR (panel.latestSpectrum[100], raw[100] + 48.0f - band1k, 1e-3); // offset on every bin

    panel.setCalibration (true, 80.0f - band1k);
    panel.timerCallback();
    EXPECT_EQ (ncText(), "Measured: > NC-65");

    panel.ncBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (slot (1).active);
    panel.timerCallback();
    EXPECT_EQ (ncText(), "Measured NC: --");
    EXPECT_FALSE (slot (5).active);
    panel.deactivate();
}

TEST_F (RtaFixture, AveragingSnapshotsAndPeakHold)
{
    // A snapshot before anything was measured.
    panel.takeSnapshot (true);
    EXPECT_EQ (ncText(), "Press Play first -- nothing to snapshot");
    EXPECT_TRUE (slot (3).dB.empty());

    panel.smoothingBox.setSelectedId (5, juce::sendNotificationSync);
    panel.averagingBox.setSelectedId (1, juce::sendNotificationSync); // "1s": 30 frames
    panel.toggleAverage();
    panel.togglePeakHold();
    panel.togglePlay();

    // 60 ticks (two seconds) of alternating levels: the average holds the last 30.
    for (int k = 0; k < 60; ++k)
    {
        feedSine (engine, k % 2 == 0 ? 0.5f : 0.05f);
        panel.timerCallback();
    }
    EXPECT_EQ (panel.analysis.averager.getCount(), 30);
    std::vector<float> loud, quiet;
    feedSine (engine, 0.5f);
    engine.micAnalyser->getSpectrum (loud);
    feedSine (engine, 0.05f);
    engine.micAnalyser->getSpectrum (quiet);
    const size_t peakBin = (size_t) std::round (1000.0 / (48000.0 / 16384.0));
    EXPECT_NEAR (panel.averagedSpectrum[peakBin], 0.5f * (loud[peakBin] + quiet[peakBin]), 1e-3);
    EXPECT_EQ (slot (2).name, "Avg");

    // Peak hold keeps the loud reading.
    ASSERT_EQ (panel.display->peakHoldDb.size(), loud.size());
    EXPECT_NEAR (panel.display->peakHoldDb[peakBin], loud[peakBin], 1e-3);
    panel.resetPeak();
    EXPECT_EQ (panel.display->peakHoldDb[peakBin], -200.0f);

    // Snapshots take the average, also after averaging was switched off.
    panel.toggleAverage();
    EXPECT_FALSE (slot (2).active);
    panel.takeSnapshot (true);
    EXPECT_EQ (panel.snapshotA, panel.averagedSpectrum);
    EXPECT_EQ (slot (3).name, "Snap A");

    // A calibration change empties the average: the snapshot freezes the live spectrum again.
    panel.setCalibration (false, 0.0f);
    panel.takeSnapshot (false);
    EXPECT_EQ (panel.snapshotB, panel.latestSpectrum);
    EXPECT_EQ (slot (4).name, "Snap B");
    panel.deactivate();
}

TEST_F (RtaFixture, ModeSwitchAndLeavingGiveTheTransferAnalyserBack)
{
    const int usersBefore = engine.transferUsers;
    panel.modeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (panel.transferMode);
    EXPECT_FALSE (panel.calibrateButton.isVisible());
    EXPECT_TRUE (panel.phaseStrip->isVisible());

    panel.togglePlay();
    EXPECT_EQ (engine.transferUsers, usersBefore + 1);
    EXPECT_TRUE (engine.playing.load());
    EXPECT_EQ (engine.source.load(), 1);
    panel.togglePlay();
    EXPECT_EQ (engine.transferUsers, usersBefore);
    EXPECT_FALSE (engine.playing.load());

    // A mode change while running stops, clears every trace and does not start again.
    panel.togglePlay();
    panel.display->setTraces (3, {1.0f, 2.0f}, 0xffffffff, "x", false, false);
    panel.modeBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (panel.isRunning());
    EXPECT_EQ (engine.transferUsers, usersBefore);
    for (auto& t : panel.display->traces)
        EXPECT_FALSE (t.active);
    EXPECT_FALSE (panel.phaseStrip->isVisible());

    // Leaving while running in Transfer Function mode.
    panel.modeBox.setSelectedId (2, juce::sendNotificationSync);
    panel.togglePlay();
    panel.deactivate();
    EXPECT_EQ (engine.transferUsers, usersBefore);
    EXPECT_FALSE (engine.playing.load());
}

TEST_F (RtaFixture, ResetViewAndAveragingLengths)
{
    EXPECT_EQ (panel.analysis.averager.getMaxFrames(), 150);
    struct Case
    {
        int id, frames;
    };
    for (auto c : {Case{1, 30}, Case{2, 60}, Case{4, 300}, Case{6, 1800}, Case{7, 100000}})
    {
        panel.averagingBox.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (panel.analysis.averager.getMaxFrames(), c.frames) << c.id;
    }

    panel.rangeBox.setSelectedId (8, juce::sendNotificationSync);
    panel.display->setFreqRange (100.0f, 1000.0f);
    panel.resetView();
    EXPECT_EQ (panel.display->minDb, -90.0f);
    EXPECT_EQ (panel.display->maxDb, 15.0f);
    EXPECT_EQ (panel.display->minHz, 20.0f);
    EXPECT_EQ (panel.display->maxHz, 20000.0f);
    EXPECT_EQ (panel.rangeBox.getSelectedId(), 8);
}

// Every control lies inside the screen at the smallest content size and at full HD, and none overlaps
// another.
TEST_F (RtaFixture, ControlsFitAndScreenshots)
{
    for (int mode : {1, 2})
        for (auto size : {juce::Point<int> (836, 528), juce::Point<int> (1656, 900)})
        {
            panel.modeBox.setSelectedId (mode, juce::sendNotificationSync);
            panel.setSize (size.x, size.y);
            std::vector<juce::Rectangle<int>> boxes;
            for (auto* child : panel.getChildren())
                if (child->isVisible() && child != panel.display.get() && child != panel.phaseStrip.get())
                {
                    EXPECT_TRUE (panel.getLocalBounds().contains (child->getBounds()))
                        << child->getName() << " " << size.x;
                    EXPECT_GT (child->getWidth(), 40);
                    for (auto& other : boxes)
                        EXPECT_FALSE (other.intersects (child->getBounds()));
                    boxes.push_back (child->getBounds());
                }
            EXPECT_GT (panel.display->getHeight(), 200);
            tzo::test::saveSnapshot (panel, "rta_mode" + juce::String (mode) + "_" + juce::String (size.x));
        }
}
