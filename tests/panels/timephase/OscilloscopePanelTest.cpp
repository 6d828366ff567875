/*
 * Drives the oscilloscope without a sound card: the fixture calls the audio callback itself to
 * fill the recording, then the timer callback to turn the newest samples into a displayed window.
 * That order matters, since a window can show just what earlier blocks recorded. The maths tests
 * use plain vectors, and the last test replaces the direct calls with a simulated device and the
 * panel's real timer. Controls act at once here, so no flush is needed between a click and its
 * check.
 */
#include "panels/timephase/OscilloscopePanel.h"

#include "engine/AudioEngine.h"
#include "tests/TestSupport.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
struct ScopeFixture : ::testing::Test
{
    AudioEngine engine;
    OscilloscopePanel panel{engine};
    // One block long each, matching the 512 samples passed to the callback; after a run they hold
    // the last block.
    std::vector<float> out1 = std::vector<float> (512), out2 = std::vector<float> (512);

    /** Runs the audio callback for a number of 512-sample blocks with the given inputs. */
    void runAudio (int blocks, std::vector<const float*> inputs = {})
    {
        // Two outputs are always offered, while the number of inputs is up to the test: none makes
        // the panel show its generator on both channels, one puts it on CH2.
        float* outs[] = {out1.data(), out2.data()};
        for (int i = 0; i < blocks; ++i)
            panel.audioDeviceIOCallbackWithContext (inputs.data(), (int) inputs.size(), outs, 2, 512, {});
    }

    juce::String measurement() const { return panel.measurementLabel.getText(); }
    void setGenerator (bool on)
    {
        // Clicks only if the state differs, because the button toggles and a second click would
        // undo the first.
        if (panel.generatorButton.getToggleState() != on)
            tzo::test::click (panel.generatorButton);
    }
};

// Includes both end values, so n has to be at least 2 for the division by n - 1.
std::vector<float> ramp (int n, float from, float to)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = from + (to - from) * (float) i / (float) (n - 1);
    return v;
}
} // namespace

TEST (OscilloscopeMaths, WindowLengthAndTrigger)
{
    // The screen is ten divisions wide: 10 ms/div is 100 ms, or 4800 samples at 48 kHz.
    EXPECT_EQ (OscilloscopePanel::windowLength (10.0f, 48000.0), 4800);
    EXPECT_EQ (OscilloscopePanel::windowLength (0.1f, 48000.0), 48);
    EXPECT_EQ (OscilloscopePanel::windowLength (200.0f, 48000.0), 96000);
    EXPECT_EQ (OscilloscopePanel::windowLength (200.0f, 192000.0), 384000);

    // Two rising ramps: the latest crossing that still leaves a whole window wins.
    auto a = ramp (100, -1.0f, 1.0f);
    const auto second = ramp (100, -1.0f, 1.0f);
    a.insert (a.end(), second.begin(), second.end());
    // A ramp climbs from -1 to 1 in 99 steps, so it first reaches 0 at index 50 and the second
    // ramp does so at 150. A window of 50 from there ends exactly at the 200 samples available.
    // The drop between the ramps falls and is no trigger.
    EXPECT_EQ (OscilloscopePanel::triggerStart (a, 50, 0.0f), 150); // the second ramp's crossing
    EXPECT_EQ (OscilloscopePanel::triggerStart (a, 120, 0.0f), 50); // only the first leaves 120 after it
    // The level 0.95 is reached at 97 and 197, and just 3 samples follow the later one.
    EXPECT_EQ (OscilloscopePanel::triggerStart (a, 50, 0.95f), 97); // the second one leaves too little
    // No sample reaches 2.0, so the answer is 200 - 50 = 150.
    EXPECT_EQ (OscilloscopePanel::triggerStart (a, 50, 2.0f), 150); // none: the newest window
    // 200 - 199 leaves a single spare sample, and the window starts at the oldest one without a
    // search.
    EXPECT_EQ (OscilloscopePanel::triggerStart (a, 199, 0.0f), 0);  // r <= 1
}

TEST_F (ScopeFixture, GeneratorWithoutInputsShowsOnBothChannels)
{
    setGenerator (true);
    // 20 blocks are 10240 samples, more than two windows of 4800, which leaves the trigger room to
    // search.
    runAudio (20);
    // The generator plays on every output at half scale.
    EXPECT_NEAR (*std::max_element (out1.begin(), out1.end()), 0.5f, 1e-3f);
    EXPECT_EQ (out1, out2);

    panel.timerCallback();
    // A sine of amplitude 0.5 spans 1.000 from peak to peak, and its RMS is 0.5 / sqrt(2) = 0.354.
    EXPECT_EQ (measurement(), "CH1: Vpp=1.000  RMS=0.354  10.0ms/div");
    ASSERT_EQ (panel.lastCh1.size(), 4800u);
    EXPECT_EQ (panel.lastCh2, panel.lastCh1);
    EXPECT_EQ (panel.display->ch1History.size(), 1u);
    EXPECT_EQ (panel.display->ch2History.size(), 1u);

    // Trigger level 0: the window starts at a rising zero crossing.
    EXPECT_GE (panel.lastCh1[0], 0.0f);
    // Near zero, neighbouring samples of this sine lie 0.5 * sin(2 * pi / 48) = 0.065 apart, so a
    // first value below 0.04 is one right at the crossing.
    EXPECT_LT (panel.lastCh1[0], 0.04f);
    EXPECT_GT (panel.lastCh1[1], panel.lastCh1[0]);

    // A level above every sample runs free: the newest samples.
    panel.triggerSlider.setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (panel.triggerLabel.getText(), "T:0.90");
    for (int mode : {1, 2}) // AUTO, NORMAL
    {
        panel.triggerModeCombo.setSelectedId (mode, juce::sendNotificationSync);
        runAudio (1);
        panel.timerCallback();
        // The window's last sample is the last one played, so nothing newer was left out.
        EXPECT_EQ (panel.lastCh1.back(), out1.back());
    }

    // The generator off silences the outputs and records nothing more.
    setGenerator (false);
    runAudio (2);
    EXPECT_EQ (*std::max_element (out1.begin(), out1.end()), 0.0f);
}

TEST_F (ScopeFixture, WaveformsHaveTheirShapes)
{
    struct Case
    {
        int id;
        float first;
        int direction; // sign of the change over the first samples
    };
    // At 1 kHz and 48 kHz one period is 48 samples.
    const Case cases[] = {{1, 0.0f, 1},  {2, 0.5f, 0},  {3, 0.5f, -1},
                          {4, 0.5f, -1}, {5, -0.5f, 1}, {10, -0.5f, 1}};
    for (const auto& c : cases)
    {
        // A new panel for each shape makes the generator start at phase 0, which the expected
        // first samples depend on.
        OscilloscopePanel fresh (engine);
        fresh.waveformCombo.setSelectedId (c.id, juce::sendNotificationSync);
        std::vector<float> v (96);
        fresh.renderGenerator (v.data(), (int) v.size());
        EXPECT_NEAR (v[0], c.first, 1e-5f) << c.id;
        const float change = v[4] - v[0];
        // The two comparisons give +1, 0 or -1. The small threshold keeps float rounding from
        // counting as a slope in the flat case.
        EXPECT_EQ ((change > 1e-6f) - (change < -1e-6f), c.direction) << c.id;
        // Sample 52 is sample 4 one period of 48 later.
        EXPECT_NEAR (v[52], v[4], 1e-3f) << c.id; // periodic
    }

    // Every waveform stays near the output level (Ocean and Volcano overshoot it a little).
    for (int id = 1; id <= 10; ++id)
    {
        panel.waveformCombo.setSelectedId (id, juce::sendNotificationSync);
        // 4800 samples are 100 periods at 1 kHz. The phase carries over from the shape before,
        // which does not matter for the extremes.
        std::vector<float> v (4800);
        panel.renderGenerator (v.data(), (int) v.size());
        const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
        EXPECT_LE (*hi, 0.65f) << id;
        EXPECT_GE (*lo, -0.65f) << id;
        // A shape that stays silent would pass the two limits above, so some movement is required
        // as well.
        EXPECT_GT (*hi - *lo, 0.1f) << id;
    }
}

TEST_F (ScopeFixture, ControlsFollowTheirConventions)
{
    EXPECT_EQ (panel.generatorButton.getButtonText(), "Gen: OFF");
    tzo::test::click (panel.generatorButton);
    // The texts set by a click have no space after the colon, unlike the one shown at the start,
    // and the comparison is exact.
    EXPECT_EQ (panel.generatorButton.getButtonText(), "Gen:ON");
    EXPECT_TRUE (panel.generatorOn.load());
    tzo::test::click (panel.generatorButton);
    EXPECT_EQ (panel.generatorButton.getButtonText(), "Gen:OFF");

    EXPECT_EQ (panel.frequencyLabel.getText(), "1000 Hz");
    panel.frequencySlider.setValue (440.0, juce::sendNotificationSync);
    EXPECT_EQ (panel.frequencyLabel.getText(), "440Hz");
    panel.frequencySlider.setValue (1000.0, juce::sendNotificationSync);
    // From 1000 Hz on, the label changes to kHz with one decimal, while the text at the start
    // still reads 1000 Hz.
    EXPECT_EQ (panel.frequencyLabel.getText(), "1.0kHz");
    panel.frequencySlider.setValue (12345.0, juce::sendNotificationSync);
    EXPECT_EQ (panel.frequencyLabel.getText(), "12.3kHz");
    // The slider is skewed so that 1 kHz sits in the middle of its travel.
    EXPECT_NEAR (panel.frequencySlider.valueToProportionOfLength (1000.0), 0.5, 1e-9);

    EXPECT_EQ (panel.timeDivCombo.getText(), "10 ms/div");
    EXPECT_EQ (panel.ch1VoltsCombo.getText(), "0.50 V");
    panel.ch1VoltsCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel.display->ch1VoltsPerDiv, 0.05f);

    // More clicks than there are steps, so the index has to stop at 0 and, in the loop below, at
    // 9.
    for (int i = 0; i < 12; ++i)
        tzo::test::click (panel.prevTimeButton);
    EXPECT_EQ (panel.timeDivIndex, 0);
    EXPECT_EQ (panel.timeDivCombo.getText(), "100 us/div");
    EXPECT_EQ (panel.timeDivMs, 0.1f);
    for (int i = 0; i < 12; ++i)
        tzo::test::click (panel.nextTimeButton);
    EXPECT_EQ (panel.timeDivIndex, 9);
    EXPECT_EQ (panel.timeDivCombo.getText(), "200 ms/div");
    EXPECT_EQ (panel.timeDivMs, 200.0f);

    // Start and stop.
    tzo::test::click (panel.startButton);
    EXPECT_TRUE (panel.isRunning());
    EXPECT_EQ (panel.startButton.getButtonText(), "Stop");
    EXPECT_TRUE (panel.startButton.getToggleState());
    // Puts a frame in by hand, so that clearing the history on stop can be seen.
    panel.display->pushFrames ({1.0f}, {1.0f});
    panel.deactivate();
    EXPECT_FALSE (panel.isRunning());
    EXPECT_EQ (panel.startButton.getButtonText(), "Start");
    EXPECT_FALSE (panel.startButton.getToggleState());
    EXPECT_TRUE (panel.display->ch1History.empty());
    panel.deactivate(); // stopping twice is harmless
}

TEST_F (ScopeFixture, SingleShotFreezesUntilRearmed)
{
    setGenerator (true);
    // Item 3 is the single-shot mode.
    panel.triggerModeCombo.setSelectedId (3, juce::sendNotificationSync);
    runAudio (20);
    panel.timerCallback();
    const auto frozen = panel.lastCh1;
    const auto label = measurement();
    EXPECT_FALSE (frozen.empty());

    // Records a clearly different signal, so an unfrozen display could not show the same samples
    // by chance.
    panel.frequencySlider.setValue (250.0, juce::sendNotificationSync);
    runAudio (20);
    panel.timerCallback();
    EXPECT_EQ (panel.lastCh1, frozen);
    EXPECT_EQ (measurement(), label);
    EXPECT_EQ (panel.display->ch1History.size(), 1u);

    // Rearming needs the detour through another mode: choosing the item that is already selected
    // sends no change from a JUCE combo box.
    panel.triggerModeCombo.setSelectedId (1, juce::sendNotificationSync);
    panel.triggerModeCombo.setSelectedId (3, juce::sendNotificationSync);
    panel.timerCallback();
    EXPECT_NE (panel.lastCh1, frozen);
    // One frame from before and one from after the rearming; the frozen timer call added none.
    EXPECT_EQ (panel.display->ch1History.size(), 2u);
}

TEST_F (ScopeFixture, SnapshotsCycleFourColours)
{
    // No window has been captured yet, so there is nothing to keep and the click does nothing.
    tzo::test::click (panel.snapButton);
    EXPECT_TRUE (panel.snapshots.empty());

    setGenerator (true);
    runAudio (20);
    panel.timerCallback();
    for (int i = 0; i < 5; ++i)
        tzo::test::click (panel.snapButton);
    ASSERT_EQ (panel.display->snapshots.size(), 5u);
    EXPECT_EQ (panel.display->snapshots[0].colour, 0xfff59e0bu);
    EXPECT_EQ (panel.display->snapshots[3].colour, 0xffc084fcu);
    // With four colours, the fifth snapshot gets the first one again.
    EXPECT_EQ (panel.display->snapshots[4].colour, panel.display->snapshots[0].colour);
    EXPECT_EQ (panel.display->snapshots[4].ch1, panel.lastCh1);

    tzo::test::click (panel.clearSnapButton);
    EXPECT_TRUE (panel.display->snapshots.empty());
    // The running count is set back together with the list.
    EXPECT_EQ (panel.snapshotCount, 0);
}

TEST_F (ScopeFixture, OneInputDeviceRecordsTheGeneratorOnChannelTwo)
{
    std::vector<float> input (512);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.25f * std::sin (0.05f * (float) i);

    // Math is switched on first, so an empty math history below is due to the missing CH2 and not
    // to the button.
    tzo::test::click (panel.mathButton);
    runAudio (20, {input.data()});
    panel.timerCallback();
    EXPECT_EQ (panel.lastCh1.size(), 4800u);
    EXPECT_TRUE (panel.lastCh2.empty());
    EXPECT_TRUE (panel.display->mathHistory.empty());

    // Right after the generator starts, CH2 is shorter than the window: no math frame yet.
    setGenerator (true);
    // Two blocks are 1024 samples, far fewer than the 4800 of a window, while CH1 already has
    // enough from the 20 blocks before.
    runAudio (2, {input.data()});
    panel.timerCallback();
    EXPECT_LT (panel.lastCh2.size(), 4800u);
    EXPECT_TRUE (panel.display->mathHistory.empty());
}

TEST_F (ScopeFixture, Screenshot)
{
    panel.setSize (1230, 700);
    setGenerator (true);
    panel.waveformCombo.setSelectedId (8, juce::sendNotificationSync); // Mountain
    tzo::test::click (panel.persistButton);
    tzo::test::click (panel.cursorButton);
    tzo::test::click (panel.mathButton);
    // Several frames give the persistence mode earlier traces to draw.
    for (int i = 0; i < 4; ++i)
    {
        runAudio (20);
        panel.timerCallback();
    }
    tzo::test::click (panel.snapButton);
    tzo::test::saveSnapshot (panel, "oscilloscope");
    // At this size the display leaves 24 pixels on either side (24 + 1182 + 24 = 1230).
    EXPECT_EQ (panel.display->getBounds(), juce::Rectangle<int> (24, 114, 1182, 564));
}

TEST (OscilloscopeE2E, e2e_GeneratorComesBackThroughTheSimulatedCar)
{
    // One speaker on output 1, a reference tap of output 1 on input 2: the truth comes from the scene.
    SimScene scene;
    scene.noiseDb = -110.0;
    scene.speakers = {{0, 1.0, -6.0, 1, 0.0, 0.0, 0.0, 0.0, 0.0}};
    scene.input2 = SimScene::Input2::reference;
    // Outputs count from 0 here, so this is output 1, the same one that feeds the speaker.
    scene.input2Output = 0;
    scene.input2GainDb = -3.0;

    AudioEngine engine;
    auto* device = tzo::test::openSimulated (engine.deviceManager, scene, 48000.0, 512, 2, 4.0);
    ASSERT_NE (device, nullptr);

    OscilloscopePanel panel (engine);
    tzo::test::click (panel.generatorButton);
    tzo::test::click (panel.startButton);
    ASSERT_TRUE (panel.isRunning());

    // Let the 25 ms timer show windows that were recorded with the generator running for a while.
    const auto startBlocks = device->getBlocksProcessed();
    // More than 40 blocks of 512 samples are at least 20992, over 0.4 s at 48 kHz. A window is 0.1
    // s, so nothing from before the start is left in it.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&] { return device->getBlocksProcessed() > startBlocks + 40; }, 60000));
    // Serves just as the message if the wait below fails.
    const int shown = (int) panel.display->ch1History.size();
    // Pumping the messages is what lets the panel's timer run; a full window of 4800 samples shows
    // that it has captured a complete frame.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&] { return panel.display->ch1History.size() > 0 && panel.lastCh1.size() == 4800; }, 60000))
        << shown;

    auto vpp = [] (const std::vector<float>& v)
    {
        const auto [lo, hi] = std::minmax_element (v.begin(), v.end());
        return *hi - *lo;
    };
    // The generator spans 1.0 from peak to peak, so what comes back spans exactly the gain of its
    // path: -6 dB gives 0.501 and -3 dB gives 0.708. The noise at -110 dB is far below the
    // tolerance.
    const float expected1 = juce::Decibels::decibelsToGain ((float) scene.speakers[0].gainDb);
    const float expected2 = juce::Decibels::decibelsToGain ((float) scene.input2GainDb);
    EXPECT_NEAR (vpp (panel.lastCh1), expected1, 0.005f);
    ASSERT_EQ (panel.lastCh2.size(), 4800u);
    EXPECT_NEAR (vpp (panel.lastCh2), expected2, 0.005f);
    // The label shows three decimals; comparing two of them as a prefix leaves room for the noise.
    EXPECT_TRUE (panel.measurementLabel.getText().startsWith ("CH1: Vpp=" + juce::String (expected1, 2)))
        << panel.measurementLabel.getText();

    // The window starts on a rising zero crossing of what came back.
    EXPECT_GE (panel.lastCh1[0], 0.0f);
    EXPECT_GT (panel.lastCh1[1], panel.lastCh1[0]);

    // Stops the panel while its device is still open, then closes the device.
    panel.deactivate();
    EXPECT_TRUE (panel.display->ch1History.empty());
    engine.deviceManager.closeAudioDevice();
}
