// Screenshots of the setup screens for people to look at (left in the artifacts folder).

#include <gtest/gtest.h>

#include "tests/TestSupport.h"

#include "engine/AudioEngine.h"
#include "engine/ReferenceLevels.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "panels/setup/DevicePanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "tests/panels/setup/SetupPanelTestSupport.h"

using tzo::test::findById;

TEST (SetupScreensSnapshot, DeviceScreenWhileMonitoring)
{
    AudioEngine engine;
    // The simulated type has to be registered before reopenDevice, which can then pick it.
    SimulatedAudioDeviceType::addTo (engine.deviceManager).setSpeed (4.0);
    engine.reopenDevice(); // no sound card here: the Simulated car opens
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);

    DevicePanel panel (engine);
    panel.setBounds (0, 0, 836, 700);
    findById<juce::Button> (panel, "loopbackToggle")->triggerClick();
    // triggerClick only posts a message, so the toggle's click is delivered here before the
    // monitor button is pressed.
    tzo::test::flushMessages();
    findById<juce::Button> (panel, "monitorButton")->triggerClick();
    tzo::test::pumpMessagesUntil ([&] { return panel.isMonitoring(); }, 60000);
    ASSERT_TRUE (panel.isMonitoring());
    // Monitoring can be on before a level has been measured; waiting for one above -100 dB puts a
    // real reading in the picture.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel.getLoopbackLevelDb() > -100.0f; }, 60000));
    panel.timerCallback();
    auto file = tzo::test::saveSnapshot (panel, "setup-device");
    EXPECT_TRUE (file.existsAsFile());
    panel.deactivate();
    engine.shutdownAudio();
}

TEST (SetupScreensSnapshot, ReferenceLevelScreenCalibrated)
{
    AudioEngine engine;
    auto& levels = ReferenceLevels::instance();
    // ReferenceLevels is shared by the whole process, so the calibration set here lasts until the
    // reset at the end of the test.
    levels.micCalibrated = true;
    levels.micCalOffset = 124.0f;

    ReferenceLevelPanel panel (engine);
    panel.setBounds (0, 0, 1100, 640);
    findById<juce::Button> (panel, "micMonitorButton")->triggerClick();
    tzo::test::flushMessages();
    tzo::test::EngineTestDevice device (48000.0, 512);
    panel.audioDeviceAboutToStart (&device);
    // The panel is called directly as an audio callback, with no running device. 24000 samples at
    // 48 kHz are half a second, and a constant 0.1 has an RMS of 20 * log10(0.1) = -20 dBFS, which
    // the 124 dB offset turns into 104 dB SPL.
    tzo::test::feedConstantInputs (panel, {0.1f}, 24000);
    panel.timerCallback();
    EXPECT_TRUE (tzo::test::saveSnapshot (panel, "setup-reflevel").existsAsFile());

    // The narrow layout stacks the two cards.
    panel.setBounds (0, 0, 836, 1000);
    EXPECT_TRUE (tzo::test::saveSnapshot (panel, "setup-reflevel-narrow").existsAsFile());
    panel.deactivate();

    // Saving after the reset keeps the defaults, not the test's calibration, in the stored
    // settings.
    levels.resetToDefaults();
    levels.save();
}
