/*
 * Exercises the loopback level monitor by clicking controls found by component id and by calling
 * the panel's audio callback by hand. For a measurement, audioDeviceAboutToStart comes first, then
 * blocks of constant input, and then the level is read directly or brought to the label by
 * timerCallback. The toggle only enables the controls; starting the monitor is a separate click,
 * which opens no private device while none is chosen in the list.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "panels/setup/DevicePanel.h"
#include "tests/panels/setup/SetupPanelTestSupport.h"

using tzo::test::findById;

namespace
{
// Each test gets a new engine and panel; the panel refers to the engine, so the engine is declared
// first. The getters search again on each call and dereference the result, so they need the ids to
// exist.
struct DeviceFixture : public ::testing::Test
{
    AudioEngine engine;
    DevicePanel panel{engine};

    void SetUp() override { panel.setBounds (0, 0, 836, 528); }

    juce::TextButton& monitorButton() { return *findById<juce::TextButton> (panel, "monitorButton"); }
    juce::ComboBox& deviceCombo() { return *findById<juce::ComboBox> (panel, "loopbackDeviceCombo"); }
    juce::ComboBox& channelCombo() { return *findById<juce::ComboBox> (panel, "loopbackChannelCombo"); }
    juce::ToggleButton& toggle() { return *findById<juce::ToggleButton> (panel, "loopbackToggle"); }
    juce::String levelText() { return findById<juce::Label> (panel, "loopbackLevelLabel")->getText(); }

    void click (juce::Button& b) { tzo::test::click (b); }
};
} // namespace

TEST (DevicePanelBar, FillAndColourFollowTheLevel)
{
    struct Case
    {
        float levelDb, fraction;
        juce::uint32 colour;
    };
    // The fraction is (level + 60) / 60, held to 0..1: -24 gives 36 / 60 = 0.6 and -9 gives 51 /
    // 60 = 0.85. At 0.6 the bar is already orange, and at 0.85 already red.
    const Case cases[] = {
        {-120.0f, 0.0f, 0xff30d158}, {-60.0f, 0.0f, 0xff30d158}, {-30.0f, 0.5f, 0xff30d158},
        {-24.0f, 0.6f, 0xffff9f0a},  {-12.0f, 0.8f, 0xffff9f0a}, {-9.0f, 0.85f, 0xffff453a},
        {0.0f, 1.0f, 0xffff453a},    {6.0f, 1.0f, 0xffff453a},
    };
    for (const auto& c : cases)
    {
        const float t = DevicePanel::levelBarFraction (c.levelDb);
        EXPECT_NEAR (t, c.fraction, 1e-6f) << c.levelDb;
        EXPECT_EQ (DevicePanel::levelBarColour (t).getARGB(), c.colour) << c.levelDb;
    }
}

TEST_F (DeviceFixture, StartsIdleWithTheMonitorControlsDisabled)
{
    EXPECT_EQ (monitorButton().getButtonText(), "Monitor Loopback");
    EXPECT_EQ (toggle().getButtonText(), "Enable Loopback (Level Monitor)");
    EXPECT_FALSE (deviceCombo().isEnabled());
    EXPECT_FALSE (channelCombo().isEnabled());
    EXPECT_FALSE (monitorButton().isEnabled());
    // No engine device is open here: only the placeholder is listed.
    EXPECT_EQ (deviceCombo().getNumItems(), 1);
    EXPECT_EQ (deviceCombo().getItemText (0), "(Select loopback device)");
    EXPECT_EQ (channelCombo().getNumItems(), 8);
    EXPECT_EQ (channelCombo().getText(), "Channel 1");
    EXPECT_EQ (levelText(), "Loopback: -- dBFS");
    EXPECT_FALSE (panel.isMonitoring());
}

TEST_F (DeviceFixture, ToggleEnablesTheControlsWithoutStoppingARunningMonitor)
{
    click (toggle());
    EXPECT_TRUE (deviceCombo().isEnabled());
    EXPECT_TRUE (channelCombo().isEnabled());
    EXPECT_TRUE (monitorButton().isEnabled());

    click (monitorButton());
    ASSERT_TRUE (panel.isMonitoring());
    EXPECT_FALSE (panel.isUsingPrivateDevice());
    EXPECT_EQ (monitorButton().getButtonText(), "Stop Monitor");
    EXPECT_TRUE (monitorButton().getToggleState());

    // Switching the toggle off disables the monitor button but leaves the monitor running; here it
    // is deactivate that ends it and restores the button's text.
    click (toggle());
    EXPECT_FALSE (monitorButton().isEnabled());
    EXPECT_TRUE (panel.isMonitoring());

    panel.deactivate();
    EXPECT_FALSE (panel.isMonitoring());
    EXPECT_EQ (monitorButton().getButtonText(), "Monitor Loopback");
    EXPECT_FALSE (monitorButton().getToggleState());
}

TEST_F (DeviceFixture, ChosenChannelIsMeasuredAndAnInputTheDeviceLacksIsNot)
{
    tzo::test::EngineTestDevice device (48000.0, 512);
    panel.audioDeviceAboutToStart (&device);

    struct Case
    {
        int channelId;
        float expectedDb;
    };
    // Input 1 carries 0.5 (-6.02 dBFS), input 2 carries 0.1 (-20 dBFS); input 5 is not enabled on the
    // device, so nothing is measured (the meter stays empty) instead of another input's level.
    for (auto c : {Case{1, -6.02f}, Case{2, -20.0f}, Case{5, -120.0f}})
    {
        channelCombo().setSelectedId (c.channelId, juce::sendNotificationSync);
        // The device is started again after each channel change, before samples come. Nothing of
        // the earlier reading may remain: input 5 expects -120 dB right after the case that read
        // -20 dB.
        panel.audioDeviceAboutToStart (&device);
        tzo::test::feedConstantInputs (panel, {0.5f, 0.1f}, 4800);
        EXPECT_NEAR (panel.getLoopbackLevelDb(), c.expectedDb, 0.01f) << "channel " << c.channelId;
    }

    // A device without inputs leaves the meter alone.
    panel.audioDeviceAboutToStart (&device);
    tzo::test::feedConstantInputs (panel, {}, 480);
    EXPECT_EQ (panel.getLoopbackLevelDb(), -120.0f);
}

TEST_F (DeviceFixture, CallbackAddsNothingToTheOutputs)
{
    tzo::test::EngineTestDevice device (48000.0, 512);
    panel.audioDeviceAboutToStart (&device);
    // The outputs start at 1.0, so the zeros found below must have been written by the callback.
    // JUCE does not promise cleared output buffers, so a callback with nothing to play still has
    // to silence them.
    std::vector<float> in (256, 0.25f), out1 (256, 1.0f), out2 (256, 1.0f);
    const float* ins[] = {in.data()};
    float* outs[] = {out1.data(), out2.data()};
    panel.audioDeviceIOCallbackWithContext (ins, 1, outs, 2, 256, {});
    for (size_t i = 0; i < 256; ++i)
        ASSERT_TRUE (out1[i] == 0.0f && out2[i] == 0.0f);
}

TEST_F (DeviceFixture, UnknownCaptureDeviceIsReportedInsteadOfMonitoringAnotherOne)
{
    // The list is made once; a device unplugged since then is no longer found.
    deviceCombo().addItem ("Vanished Capture Device", 50);
    // The toggle comes first because it enables the monitor button.
    click (toggle());
    deviceCombo().setSelectedId (50, juce::sendNotificationSync);
    click (monitorButton());

    EXPECT_FALSE (panel.isMonitoring());
    EXPECT_EQ (monitorButton().getButtonText(), "Monitor Loopback");
    EXPECT_FALSE (monitorButton().getToggleState());
    EXPECT_TRUE (levelText().startsWith ("Loopback: failed to open ")) << levelText();
    EXPECT_TRUE (levelText().contains ("Vanished Capture Device")) << levelText();
    EXPECT_EQ (panel.getLoopbackDeviceManager().getCurrentAudioDevice(), nullptr);
}

TEST_F (DeviceFixture, StoppedMonitorKeepsTheLastLevelText)
{
    click (toggle());
    click (monitorButton());
    tzo::test::EngineTestDevice device (48000.0, 512);
    panel.audioDeviceAboutToStart (&device);
    tzo::test::feedConstantInputs (panel, {0.1f}, 4800);
    // Called by hand in place of the running timer, this brings the measured level to the label:
    // an input of 0.1 is -20 dBFS.
    panel.timerCallback();
    EXPECT_EQ (levelText(), "Loopback: -20.0 dBFS");

    click (monitorButton());
    EXPECT_FALSE (panel.isMonitoring());
    EXPECT_EQ (levelText(), "Loopback: -20.0 dBFS");
}
