/*
 * Tests the help texts that findMenuInfo looks up and the card that shows them. The lookup is
 * checked against the ids in MainComponent::panelTable, the card on its own for layout, scrolling
 * and mouse handling, and the card inside MainComponent for the bounds it gets from its text
 * height.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/TZOLookAndFeel.h"
#include "guide/MenuInfoPanel.h"

TEST (MenuInfo, EveryScreenHasItsHelpText)
{
    EXPECT_EQ (findMenuInfo ("sweep")->title, "Time Alignment");
    EXPECT_EQ (findMenuInfo ("auto"), nullptr);
    EXPECT_EQ (findMenuInfo (""), nullptr);
    EXPECT_EQ (findMenuInfo ("Sweep"), nullptr);

    for (auto& row : MainComponent::panelTable())
    {
        auto* info = findMenuInfo (row.id);
        ASSERT_NE (info, nullptr) << row.id;
        EXPECT_EQ (info->id, row.id);
        EXPECT_FALSE (info->title.isEmpty());
        // The size is counted in UTF-8 bytes, not characters, so one Hangul syllable counts as
        // three.
        auto bytes = (int) info->body.getNumBytesAsUTF8();
        EXPECT_GE (bytes, 740) << row.id;
        EXPECT_LE (bytes, 5240) << row.id;
        EXPECT_TRUE (info->body.startsWith ("[")) << row.id;
        EXPECT_FALSE (info->body.containsChar (juce::juce_wchar (0xfffd))) << row.id; // no broken UTF-8
    }
}

TEST (MenuInfoPanel, ScrollsOnlyWhenTheTextDoesNotFit)
{
    TZOLookAndFeel::installDefaultTypefaces();
    MenuInfoPanel card;
    card.setInfo ("Short", "[개요]");
    card.setBounds (0, 0, 600, 200);
    // The margins are 16 on both sides, 46 above and 14 below: 600 - 32 = 568 and 200 - 60 = 140.
    EXPECT_EQ (card.getViewport().getBounds(), juce::Rectangle<int> (16, 46, 568, 140));
    EXPECT_EQ (card.getBodyView().getWidth(), 568);
    EXPECT_EQ (card.getBodyView().getHeight(), card.bodyHeightFor (568));
    bool self = true, children = true;
    card.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    auto* longest = findMenuInfo ("channel_target");
    card.setInfo (longest->title, longest->body);
    EXPECT_GT (card.bodyHeightFor (568), 140);
    // Text that overflows gives up 568 - 558 = 10 pixels of width, so its height has to be taken
    // at 558, not 568.
    EXPECT_EQ (card.getBodyView().getWidth(), 558);
    EXPECT_EQ (card.getBodyView().getHeight(), card.bodyHeightFor (558));
    card.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    // A new text starts at the top again.
    card.getViewport().setViewPosition (0, 300);
    EXPECT_GT (card.getViewport().getViewPositionY(), 0);
    card.setInfo (longest->title, longest->body);
    EXPECT_EQ (card.getViewport().getViewPositionY(), 0);

    // Narrow widths are measured at 40 pixels; more width never needs more height.
    EXPECT_EQ (card.bodyHeightFor (10), card.bodyHeightFor (40));
    EXPECT_GE (card.bodyHeightFor (300), card.bodyHeightFor (900));
    EXPECT_EQ (MenuInfoPanel().bodyHeightFor (500), 0);
}

TEST (MenuInfoPanel, HostSizesTheCardToItsText)
{
    MainComponent mc;
    mc.setSize (1440, 900);
    for (auto* id : {"manual", "channel_target", "auto"})
    {
        mc.showPanel (id);
        auto* card = mc.getMenuInfo();
        auto area = mc.contentArea();
        // The 60 is the 46 above and 14 below the text, the 32 the two side margins. A text height
        // of 0 gives 60, raised to 70; a long text stops 40 short of the content area.
        auto expected = juce::jlimit (70, juce::jmax (70, area.getHeight() - 40),
                                      card->bodyHeightFor (area.getWidth() - 32) + 60);
        EXPECT_EQ (card->getBounds(), juce::Rectangle<int> (248, 80, area.getWidth(), expected)) << id;
    }
    EXPECT_EQ (mc.getMenuInfo()->getTitle(), "auto");
}
