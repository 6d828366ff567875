/*
 * Sets a channel-target panel's inputs and reads its state and label texts back. The steps follow
 * one pattern: change the channel list, the selection or a control, run the handler that belongs
 * to it, then compare. One test covers how the list, the selection and the output choices act on
 * each other across rebuilds; the other starts and stops a measurement, then shows a sweep result.
 * Each test keeps a single panel throughout, so later steps build on the state earlier ones left
 * and cannot be reordered freely.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "panels/response/ChannelTargetPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

struct TargetFixture : ::testing::Test
{
    // The engine must stay declared above the panel: the panel is built from a reference to it,
    // and members are destroyed in reverse order, so the engine outlives the panel.
    AudioEngine engine;
    ChannelTargetPanel panel{engine};
    TargetFixture() { panel.setSize (836, 528); }
};
} // namespace

TEST_F (TargetFixture, ChannelListAndSelectionNames)
{
    EXPECT_EQ (panel.messageLabel.getText(), "");
    panel.measuredProvider = []
    {
        std::vector<ChannelTargetPanel::Measured> m;
        m.push_back ({"custom_x", "X", 0xff112233, std::vector<float> (100, 0.0f), 48000.0, 20.0f});
        m.push_back ({"fr_tw", "FR", 0xff445566, std::vector<float> (100, 0.0f), 48000.0, 20.0f});
        return m;
    };
    // Only these two ids are listed although a provider is already set; measured channels join
    // when reloadMeasurements asks it.
    panel.setChannels ({"fl_tw", "fl_wf"});
    EXPECT_EQ (panel.channelEntries.size(), 2u);
    ASSERT_EQ (panel.selectedIds.size(), 1u); // an empty selection becomes the first channel
    EXPECT_EQ (*panel.selectedIds.begin(), panel.channelEntries[0].id);

    // A measured channel is shown even when switched off; an unknown id goes to "기타" under its id.
    panel.reloadMeasurements();
    ASSERT_EQ (panel.channelEntries.size(), 4u);
    EXPECT_EQ (panel.groupBoxes.back()->title, utf8 ("기타"));
    EXPECT_EQ (panel.channelEntries.back().id, "custom_x");
    EXPECT_EQ (panel.channelEntries.back().name, "custom_x");
    EXPECT_EQ (panel.channelEntries.back().colour, 0xff112233u);

    for (auto& e : panel.channelEntries)
        panel.selectedIds.insert (e.id);
    // Three ids remain: the display name spells out two and counts the rest (3 - 2 = 1), while the
    // key joins all three with plus signs.
    panel.selectedIds.erase ("custom_x");
    panel.selectionChanged();
    const auto& names = panel.channelEntries;
    EXPECT_EQ (panel.selectionDisplayName(), names[0].name + " + " + names[1].name + utf8 (" 외 1개"));
    EXPECT_EQ (panel.selectionKey(), "fl_tw+fl_wf+fr_tw");
    EXPECT_FALSE (panel.outputCombo.isEnabled());
    EXPECT_EQ (panel.computeOutputMask(), -1);

    // One channel set to output 2, then two selected: the combo says so and the noise goes to output 2 only.
    panel.selectedIds = {"fl_wf"};
    panel.selectionChanged();
    EXPECT_TRUE (panel.outputCombo.isEnabled());
    // Combo id 3 is the output at index 1, so the mask becomes 1 << 1 = 0b10. fl_tw, selected with
    // it next, has no output chosen and adds no bit.
    panel.outputCombo.setSelectedId (3, juce::sendNotificationSync);
    panel.selectedIds = {"fl_wf", "fl_tw"};
    panel.selectionChanged();
    EXPECT_EQ (panel.outputCombo.getText(), utf8 ("출력 1개"));
    EXPECT_EQ (panel.computeOutputMask(), 0b10);
    EXPECT_EQ (panel.outputMask.load(), 0b10);

    // Output choices survive a rebuild; a selection whose channels vanish becomes the first channel.
    panel.setChannels ({"fl_wf"});
    panel.selectedIds = {"fl_wf"};
    panel.selectionChanged();
    EXPECT_EQ (panel.outputCombo.getSelectedId(), 3);
    // Reloading without a provider drops custom_x and fr_tw, so that sub_c is the one channel left
    // to fall back to.
    panel.measuredProvider = nullptr;
    panel.reloadMeasurements();
    panel.setChannels ({"sub_c"});
    EXPECT_EQ (panel.selectedIds, (std::set<juce::String>{"sub_c"}));

    panel.clearButton.triggerClick();
    // triggerClick posts a message instead of clicking at once, so the queue has to run before the
    // selection changes. Unlike a rebuild, the button leaves the selection empty.
    tzo::test::pumpMessagesUntil ([&] { return panel.selectedIds.empty(); }, 2000);
    EXPECT_TRUE (panel.selectedIds.empty());
    EXPECT_EQ (panel.messageLabel.getText(),
               utf8 ("잴 채널을 하나 이상 눌러 주세요. 두 개 이상 고르면 함께 울려서 잽니다."));
}

TEST_F (TargetFixture, PlayWithoutSelectionAndLeaving)
{
    panel.setChannels ({});
    EXPECT_EQ (panel.messageLabel.getText(), utf8 ("Channels 화면에서 채널을 먼저 선택해 주세요."));
    // The toggle is set silently so that playClicked runs once, from the call below, and finds the
    // button on. With nothing selected it switches the button off again.
    panel.playButton.setToggleState (true, juce::dontSendNotification);
    panel.playClicked();
    EXPECT_FALSE (panel.playButton.getToggleState());
    EXPECT_FALSE (panel.playing.load());

    panel.setChannels ({"fl_mw"});
    panel.playButton.setToggleState (true, juce::dontSendNotification);
    panel.playClicked();
    EXPECT_TRUE (panel.playing.load());
    EXPECT_TRUE (panel.measuringNoise.load());
    EXPECT_TRUE (panel.callbackRegistered);
    EXPECT_EQ (panel.captures.count ("fl_mw"), 1u);
    panel.refreshResult();
    EXPECT_EQ (panel.messageLabel.getText(), utf8 ("차 안 소음을 먼저 재고 있습니다. 조용히 해주세요..."));

    panel.deactivate();
    EXPECT_FALSE (panel.playing.load());
    EXPECT_FALSE (panel.callbackRegistered);
    EXPECT_EQ (panel.messageLabel.getText(), utf8 ("'핑크노이즈 재생'을 눌러 고른 채널을 측정하세요."));

    // The level slider moves the drawn target and adds the target level to the status line.
    panel.measurements = {{"fl_mw", "M", 0, std::vector<float> (8193, -20.0f), 48000.0, 0.0f}};
    // The synchronous notification updates the status line before the checks read it. The capture
    // left over from playing does not displace the sweep assigned above.
    panel.levelSlider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_TRUE (panel.statusLabel.getText().endsWith (utf8 ("   ·  목표 레벨 +3.0 dB")))
        << panel.statusLabel.getText();
    EXPECT_TRUE (panel.statusLabel.getText().startsWith (utf8 ("스윕 측정값")))
        << panel.statusLabel.getText();
    tzo::test::saveSnapshot (panel, "channel_target_836");
    panel.setSize (1656, 900);
    tzo::test::saveSnapshot (panel, "channel_target_1656");
}
