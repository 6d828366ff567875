/*
 * Checks the channel table, its JUCE copy, and the button and group box that show channels, from
 * the data up to the layout. The copy holds the table's C strings and colour numbers as
 * juce::String and juce::Colour in the same order, so an index into one is valid in the other.
 * Button and box are used without a panel: presses are made by hand and passed to mouseDown, and
 * the callbacks and bounds are read straight back.
 */
#include <gtest/gtest.h>

#include "panels/setup/ActiveChannelSet.h"
#include "panels/setup/ChannelBtn.h"
#include "panels/setup/ChannelGroup.h"
#include "panels/setup/ChannelGroupBox.h"

#include <set>

namespace
{
// Builds a single, undragged press at (5, 5) in the component. Passed to mouseDown directly, it
// needs no window and no message loop, so its effect can be checked at once.
juce::MouseEvent pressOn (juce::Component& c, juce::ModifierKeys mods)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> pos (5.0f, 5.0f);
    return juce::MouseEvent (source, pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (ChannelGroup, TableHoldsNineteenDistinctChannelsInSixGroups)
{
    const std::vector<std::pair<const char*, size_t>> expected = {
        {"Front Left", 4}, {"Center (Dash)", 2}, {"Front Right", 4},
        {"Rear Left", 3},  {"Subwoofer", 3},     {"Rear Right", 3},
    };
    ASSERT_EQ (channelGroupTable.size(), expected.size());
    // A set drops repeats, so 19 ids left from 4 + 2 + 4 + 3 + 3 + 3 = 19 items means that no id
    // occurs twice.
    std::set<juce::String> ids;
    for (size_t g = 0; g < expected.size(); ++g)
    {
        EXPECT_STREQ (channelGroupTable[g].name, expected[g].first);
        EXPECT_EQ (channelGroupTable[g].items.size(), expected[g].second);
        for (const auto& item : channelGroupTable[g].items)
            ids.insert (item.id);
    }
    EXPECT_EQ (ids.size(), 19u);
    EXPECT_STREQ (channelGroupTable[0].items[0].id, "fl_tw");
    EXPECT_EQ (channelGroupTable[2].items[2].colour, 0xfff87171u);
    EXPECT_STREQ (channelGroupTable[1].items[1].bandText, "60-4kHz");

    // The set orders ids by code point, not by table order.
    ActiveChannelSet set (ids.begin(), ids.end());
    EXPECT_EQ (*set.begin(), "ce_tw");
    EXPECT_EQ (*set.rbegin(), "sub_r");
}

TEST (ChannelGroup, JuceCopyMirrorsTheTable)
{
    const auto& groups = channelGroups();
    ASSERT_EQ (groups.size(), channelGroupTable.size());
    // Both calls must return the same object: the copy is not made anew for each caller.
    EXPECT_EQ (&groups, &channelGroups());
    for (size_t g = 0; g < groups.size(); ++g)
    {
        EXPECT_EQ (groups[g].name, juce::String (channelGroupTable[g].name));
        ASSERT_EQ (groups[g].items.size(), channelGroupTable[g].items.size());
        for (size_t i = 0; i < groups[g].items.size(); ++i)
        {
            const auto& a = groups[g].items[i];
            const auto& b = channelGroupTable[g].items[i];
            EXPECT_EQ (a.id, juce::String (b.id));
            EXPECT_EQ (a.name, juce::String (b.name));
            EXPECT_EQ (a.colour.getARGB(), b.colour);
            EXPECT_EQ (a.bandText, juce::String (b.bandText));
        }
    }
}

TEST (ChannelGroup, AnyMousePressTogglesAndReports)
{
    ChannelBtn button ("fl_tw", "FL Tweeter", juce::Colour (0xff5eead4), "1k-20kHz");
    button.setBounds (0, 0, 200, 38);
    EXPECT_FALSE (button.on);
    std::vector<std::pair<juce::String, bool>> calls;
    button.onToggle = [&] (const juce::String& id, bool on) { calls.emplace_back (id, on); };

    button.mouseDown (pressOn (button, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    button.mouseDown (pressOn (button, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    button.mouseDown (pressOn (button, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));

    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0], std::make_pair (juce::String ("fl_tw"), true));
    EXPECT_EQ (calls[1].second, false);
    EXPECT_EQ (calls[2].second, true);
    EXPECT_TRUE (button.on);

    // Without a listener a press still toggles.
    button.onToggle = nullptr;
    button.mouseDown (pressOn (button, {}));
    EXPECT_FALSE (button.on);
}

TEST (ChannelGroup, BoxStacksButtonsAndReportsItsHeight)
{
    ChannelGroupBox box ("Front Left");
    EXPECT_EQ (box.getPreferredHeight(), 36);
    ChannelBtn a ("fl_tw", "FL Tweeter", juce::Colours::red, "x"),
        b ("fl_mr", "FL Midrange", juce::Colours::red, "y");
    box.addButton (&a);
    box.addButton (&b);
    box.addButton (nullptr); // tolerated: kept in the list, nothing shown
    // The null entry still takes a row of 44: 36 for the empty box plus 3 x 44 gives 168.
    EXPECT_EQ (box.getPreferredHeight(), 36 + 44 * 3);
    EXPECT_TRUE (a.isVisible());
    EXPECT_EQ (a.getParentComponent(), &box);

    box.setBounds (0, 0, 352, 212);
    // 6 px stay free on either side, so the width is 352 - 12 = 340, and rows step by 38 + 4 = 42,
    // from y 28 to 70. In a box 8 px wide the same sum gives -4, which is held at 0.
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (6, 28, 340, 38));
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (6, 70, 340, 38));
    box.setBounds (0, 0, 8, 100);
    EXPECT_EQ (a.getWidth(), 0);
}
