#include <gtest/gtest.h>

#include "panels/levels/LRLevelPanel.h"
#include "panels/levels/LevelMatchPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <cmath>

namespace
{
/** The scene of TZO_SIM_SCENE when it names speakers on outputs 1 to 3 (only those are kept), else three
    speakers above 400 Hz, as midranges and tweeters, at different gains. */
SimScene levelScene()
{
    SimScene scene;
    juce::String error;
    if (juce::SystemStats::getEnvironmentVariable (SimScene::environmentVariable, {}).isNotEmpty() &&
        SimScene::fromEnvironment (scene, error))
    {
        std::vector<SimScene::Speaker> kept;
        for (int output = 0; output < 3; ++output)
            for (auto& s : scene.speakers)
                if (s.output == output)
                {
                    kept.push_back (s);
                    break;
                }
        if (kept.size() == 3)
        {
            scene.speakers = kept;
            return scene;
        }
    }
    scene = SimScene();
    scene.noiseDb = -85.0;
    scene.input2 = SimScene::Input2::silence;
    scene.speakers = {
        {0, 1.0, 0.0, 1, 150.0, 0.0}, {1, 2.0, -2.5, 1, 150.0, 0.0}, {2, 3.0, -6.0, -1, 150.0, 0.0}};
    return scene;
}

/** Blocks of 512 samples that cover the meter's half-second window and a little more. */
constexpr int windowBlocks = 60;

/** A half-second reading of pink noise scatters by about 0.1 dB: the checks use the mean of a few
    successive readings of the screen, as a technician watching the number would. */
constexpr int readingsPerChannel = 4;

template <typename Panel> float meanReading (Panel& panel, SimulatedAudioDevice& device, int row)
{
    float sum = 0.0f;
    for (int k = 0; k < readingsPerChannel; ++k)
    {
        device.processBlocks (windowBlocks);
        panel.timerCallback();
        sum += panel.rows[(size_t) row].measuredDb;
    }
    return sum / (float) readingsPerChannel;
}
} // namespace

// Each channel is played on its own output and saved; the differences to the reference follow the scene's
// gains and carry the colours of their size.
TEST (LevelMatchScreenE2E, e2e_ReadsEachChannelsLevelRelativeToTheReference)
{
    const auto scene = levelScene();
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);

    LevelMatchPanel panel (rig.engine);
    panel.setSize (836, 528);
    const char* ids[] = {"fl_tw", "fr_tw", "sub_c"};
    panel.setChannels ({ids[0], ids[1], ids[2]});
    panel.toggleMicrophone();
    ASSERT_TRUE (panel.micRunning);

    float mean[3];
    for (int i = 0; i < 3; ++i)
    {
        const auto& speaker = scene.speakers[(size_t) i];
        panel.outputBox.setSelectedId (speaker.output + 2, juce::sendNotificationSync);
        panel.togglePlay (ids[i]);
        mean[i] = meanReading (panel, *rig.device, panel.indexOf (ids[i]));
        panel.saveLevel (ids[i]);
    }
    panel.toggleReference (ids[0]);
    panel.deactivate();

    const auto& ref = panel.rows[(size_t) panel.indexOf (ids[0])];
    for (int i = 1; i < 3; ++i)
    {
        const auto& row = panel.rows[(size_t) panel.indexOf (ids[i])];
        const double truth = scene.speakers[(size_t) i].gainDb - scene.speakers[0].gainDb;
        EXPECT_NEAR (mean[i] - mean[0], truth, 0.3) << ids[i];
        EXPECT_NEAR (row.savedDb - ref.savedDb, truth, 0.7) << ids[i]; // a single reading
        const auto d = LevelMatchPanel::differenceFor (row, &ref);
        const double size = std::abs (row.savedDb - ref.savedDb);
        EXPECT_EQ (d.colour, size < 0.5 ? 0xff30d158u : size < 3.0 ? 0xffff9f0au : 0xffff453au) << ids[i];
        EXPECT_EQ (d.text,
                   (row.savedDb >= ref.savedDb ? "+" : "") + juce::String (row.savedDb - ref.savedDb, 1));
    }
}

// Output 3 on a device with two outputs: nothing is heard, and the screen says so.
TEST (LevelMatchScreenE2E, e2e_AnOutputTheDeviceLacksStaysSilent)
{
    auto scene = levelScene();
    AudioEngine engine;
    auto* device = tzo::test::openSimulated (engine.deviceManager, scene, 48000.0, 512, 2, 0.0);
    ASSERT_NE (device, nullptr);
    device->setManualStepping (true);
    engine.deviceManager.addAudioCallback (&engine);

    LevelMatchPanel panel (engine);
    panel.setChannels ({"fl_tw"});
    panel.toggleMicrophone();
    panel.outputBox.setSelectedId (4, juce::sendNotificationSync); // output 3
    panel.togglePlay ("fl_tw");
    device->processBlocks (windowBlocks);
    panel.timerCallback();
    EXPECT_LT (panel.rows[0].measuredDb, (float) scene.noiseDb + 10.0f);
    EXPECT_TRUE (panel.noticeLabel.getText().contains (juce::String::fromUTF8 ("출력 3")))
        << panel.noticeLabel.getText();

    // Output 1 is there: the speaker is heard and the notice goes.
    panel.outputBox.setSelectedId (2, juce::sendNotificationSync);
    device->processBlocks (windowBlocks);
    panel.timerCallback();
    EXPECT_GT (panel.rows[0].measuredDb, (float) scene.noiseDb + 30.0f);
    EXPECT_EQ (panel.noticeLabel.getText(), "");
    panel.deactivate();
    engine.deviceManager.removeAudioCallback (&engine);
}

// Front left and front right on their own outputs: the saved levels give the scene's balance.
TEST (LRLevelScreenE2E, e2e_LeftRightBalanceFollowsTheScene)
{
    const auto scene = levelScene();
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);

    LRLevelPanel panel (rig.engine);
    panel.toggleMicrophone();
    const char* groups[] = {"fl", "fr"};
    float mean[2];
    for (int i = 0; i < 2; ++i)
    {
        panel.togglePlay (groups[i]);
        panel.outputBox.setSelectedId (scene.speakers[(size_t) i].output + 2, juce::sendNotificationSync);
        mean[i] = meanReading (panel, *rig.device, i);
        panel.saveLevel (groups[i]);
    }
    panel.deactivate();

    const double truth = scene.speakers[1].gainDb - scene.speakers[0].gainDb;
    EXPECT_NEAR (mean[1] - mean[0], truth, 0.3);
    EXPECT_NEAR (panel.rows[1].savedDb - panel.rows[0].savedDb, truth, 0.7); // a single reading
    EXPECT_EQ (panel.rows[0].outputIndex, scene.speakers[0].output);
    EXPECT_EQ (panel.rows[1].outputIndex, scene.speakers[1].output);
}
