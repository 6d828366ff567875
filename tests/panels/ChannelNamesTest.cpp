/*
 * Pins the order and the labels of the speaker channels on two screens. The sweep table is
 * compared with the entries that findSpeakerChannel returns, while the crossover editor is checked
 * through the buttons of a constructed panel.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/SpeakerChannels.h"
#include "panels/setup/XoverPanel.h"
#include "panels/timephase/SweepPanel.h"

// Each screen lists the speaker channels of the one channel table in its own order and with its own names.

TEST (ChannelNames, TimeAlignmentListsPositionGroupsAlphabetically)
{
    const char* expected[] = {"ce_tw", "ce_wf", "fl_tw", "fl_mr", "fl_mw", "fl_wf", "fr_tw",
                              "fr_mr", "fr_mw", "fr_wf", "rl_tw", "rl_mr", "rl_wf", "rr_tw",
                              "rr_mr", "rr_wf", "sub_l", "sub_c", "sub_r"};
    // The loop indexes expected by the table's size, so a difference in length has to stop the
    // test here.
    ASSERT_EQ (sweepChannelTable.size(), std::size (expected));
    for (size_t i = 0; i < sweepChannelTable.size(); ++i)
    {
        EXPECT_STREQ (sweepChannelTable[i].id, expected[i]) << i;
        auto* channel = findSpeakerChannel (expected[i]);
        ASSERT_NE (channel, nullptr);
        EXPECT_STREQ (sweepChannelTable[i].name, channel->measuredName);
        EXPECT_EQ (sweepChannelTable[i].colour, channel->measuredColour);
    }
    EXPECT_STREQ (sweepChannelTable[0].name, "Center Tweeter");
    EXPECT_EQ (sweepChannelTable[16].colour, 0xffffffffu);
}

TEST (ChannelNames, CrossoverEditorButtonsInTheirOwnOrder)
{
    AudioEngine engine;
    XoverPanel panel (engine);
    juce::StringArray ids, texts;
    // The ids are collected in the panel's child order; text buttons whose component id is not a
    // speaker channel are left out.
    for (auto* child : panel.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (findSpeakerChannel (button->getComponentID()) != nullptr)
            {
                ids.add (button->getComponentID());
                texts.add (button->getButtonText());
            }
    EXPECT_EQ (ids.joinIntoString (" "), "fl_tw fl_mr fl_mw fl_wf fr_tw fr_mr fr_mw fr_wf rl_tw rl_mr rl_wf "
                                         "rr_tw rr_mr rr_wf sub_l sub_c sub_r ce_tw ce_wf");
    EXPECT_EQ (texts[0], "FL Tweet");
    // Index 14 comes after 4 + 4 front and 3 + 3 rear buttons.
    EXPECT_EQ (texts[14], "Sub L");
    EXPECT_EQ (texts[18], "Ctr Woof");
}
