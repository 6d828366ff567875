#include "panels/response/LiveEQPanel.h"

#include "tests/TestSupport.h"
#include "tests/engine/SteppedSimRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
juce::File toneFile (double seconds, double hz, float amplitude)
{
    auto file = tzo::test::artifactsFolder().getChildFile ("liveeq-tone.wav");
    file.deleteFile();
    const int n = (int) (seconds * 48000.0);
    juce::AudioBuffer<float> buffer (1, n);
    for (int i = 0; i < n; ++i)
        buffer.setSample (
            0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, n);
    return file;
}
} // namespace

// A file played on the live EQ screen reaches the simulated speaker, loops at its end and jumps where the
// seek slider is released.
TEST (LiveEQPanelE2E, e2e_FilePlaybackLoopsAndSeeks)
{
    SimScene scene;
    scene.noiseDb = -90.0;
    scene.input2 = SimScene::Input2::silence;
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.gainDb = -6.0;
    scene.speakers = {speaker};
    tzo::test::SteppedSim sim (scene);
    ASSERT_EQ (sim.error, juce::String());
    ASSERT_NE (sim.device, nullptr);
    auto& engine = sim.engine;

    LiveEQPanel panel (engine);
    panel.setSize (836, 528);
    panel.setVisible (true);
    panel.stopTimer(); // the test drives the transport row itself
    panel.loadAndPlay (toneFile (1.0, 1000.0, 0.5f));
    ASSERT_TRUE (engine.playing.load());
    ASSERT_EQ (engine.source.load(), 2);

    // Play until the position has wrapped back to the start at least once.
    auto step = [&]
    {
        // Play only what the read-ahead thread has decoded, so no block of silence is skipped over.
        const int needed = 2 * sim.device->getCurrentBufferSizeSamples();
        const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (engine.getFileSamplesReady() < needed && std::chrono::steady_clock::now() < ready)
            std::this_thread::yield();
        sim.device->processBlocks (2);
        return engine.filePositionSec.load();
    };
    double previous = 0.0, highest = 0.0;
    bool wrapped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (!wrapped && std::chrono::steady_clock::now() < deadline)
    {
        const auto position = step();
        highest = std::max (highest, position);
        wrapped = position < previous - 0.5;
        previous = position;
    }
    ASSERT_TRUE (wrapped) << "highest position " << highest;
    EXPECT_GT (highest, 0.95);
    EXPECT_LE (highest, 1.0);
    EXPECT_TRUE (engine.playing.load()) << "a file loops, it does not stop";

    // The microphone hears the file's tone: its strongest bin lies at 1 kHz.
    std::vector<float> mic;
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&]
        {
            step();
            return engine.micAnalyser->getSpectrum (mic);
        },
        20000));
    const double binHz = engine.sampleRate / 2.0 / (double) (mic.size() - 1);
    const auto peak = std::max_element (mic.begin() + 10, mic.end()) - mic.begin();
    EXPECT_NEAR (peak * binHz, 1000.0, 30.0); // a late read-ahead on a busy machine smears the tone a little

    // Seek to three quarters: the engine takes the position at its next file block.
    panel.refreshTransportRow();
    EXPECT_EQ (panel.timeLabel.getText().fromFirstOccurrenceOf (" / ", false, false), "0:01");
    panel.seeking = true;
    panel.seekSlider.setValue (0.75, juce::sendNotificationSync);
    panel.seekReleased();
    step();
    EXPECT_EQ (engine.pendingSeekSec.load(), -1.0);
    EXPECT_GE (engine.filePositionSec.load(), 0.75);
    EXPECT_LT (engine.filePositionSec.load(), 0.8);

    panel.deactivate();
    EXPECT_FALSE (engine.playing.load());
}
