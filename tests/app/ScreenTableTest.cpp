/*
 * Pins the table of screens and checks that the creation order, sidebar, tab groups and help texts
 * agree with it. One test fixes the ids and their order, another walks the table and looks each id
 * up in the other lists, and the last holds a few rows to literal texts. Those literals matter
 * because a text changed in the table and its readers alike would still pass the walk.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/PanelFactory.h"
#include "app/ScreenTable.h"
#include "app/SidebarComponent.h"
#include "app/TabBar.h"
#include "guide/MenuInfoPanel.h"

#include <set>

TEST (ScreenTable, CreationOrderIsTheTableOrder)
{
    const char* expected[] = {"liveeq",     "rta",          "scope",          "sweep",      "levelmatch",
                              "device",     "reflevel",     "session",        "waterfall",  "thd",
                              "impedance",  "distortion",   "target",         "xover",      "spl",
                              "delay_calc", "eq_recommend", "channel_target", "pinknoise",  "lr_level",
                              "channels",   "soundmeter",   "acoustics",      "xoveralign", "manual"};
    // Must stop the test on a mismatch: the loop below indexes the table by the length of the
    // expected list and would read past the end of a shorter one.
    ASSERT_EQ (screenTable().size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_STREQ (screenTable()[i].id, expected[i]);
        EXPECT_STREQ (MainComponent::panelCreationOrder()[i], expected[i]);
    }
}

TEST (ScreenTable, EveryListOfTheShellReadsTheScreensRow)
{
    SidebarComponent sidebar;
    // A set drops duplicates, so the size check after the loop fails as soon as two screens claim
    // the same sidebar position.
    std::set<int> positions;
    for (auto& row : screenTable())
    {
        positions.insert (row.sidebarPosition);

        auto* info = MainComponent::findPanelInfo (row.id);
        ASSERT_NE (info, nullptr) << row.id;
        EXPECT_STREQ (info->title, row.title);
        EXPECT_STREQ (info->group, row.group);

        auto* sidebarRow = sidebar.rowForId (row.id);
        ASSERT_NE (sidebarRow, nullptr) << row.id;
        EXPECT_EQ (sidebarRow->getButtonText(), juce::String (row.sidebarLabel));

        // A row with tab -1, such as "channel_target", must be found in no group; a row with tab 0
        // or higher must be found in exactly one, the group of that index.
        int tabsHoldingIt = 0;
        for (size_t t = 0; t < TabBar::panelGroups().size(); ++t)
            if (TabBar::panelGroups()[t].contains (row.id))
            {
                ++tabsHoldingIt;
                EXPECT_EQ ((int) t, row.tab) << row.id;
            }
        EXPECT_EQ (tabsHoldingIt, row.tab < 0 ? 0 : 1) << row.id;

        auto* help = findMenuInfo (row.id);
        ASSERT_NE (help, nullptr) << row.id;
        EXPECT_EQ (help->title, juce::String (row.helpTitle));
        EXPECT_NE (row.make, nullptr);
    }
    EXPECT_EQ (positions.size(), screenTable().size());
}

TEST (ScreenTable, RowsOfTheShellKeepTheirTexts)
{
    struct Case
    {
        const char* id;
        const char* title;
        const char* group;
        const char* sidebarLabel;
        int tab;
        const char* helpTitle;
    };
    const Case cases[] = {
        {"device", "Device Settings", "1. Setup", "Device", 0, "Device"},
        {"delay_calc", "Delay Calculator", "3. Time & Phase", "Delay Calc", 2, "Delay Calculator"},
        {"waterfall", "Waterfall / Phase", "4. Response & EQ", "Waterfall/Phase", 3, "Waterfall / Phase"},
        {"channel_target", "Channel Target", "4. Response & EQ", "Channel Target", -1, "Channel Target"},
        {"manual", "User Manual", "Help", "User Manual", 5, "User Manual"},
    };
    for (const auto& c : cases)
    {
        auto* row = findScreen (c.id);
        ASSERT_NE (row, nullptr) << c.id;
        EXPECT_STREQ (row->title, c.title);
        EXPECT_STREQ (row->group, c.group);
        EXPECT_STREQ (row->sidebarLabel, c.sidebarLabel);
        EXPECT_EQ (row->tab, c.tab) << c.id;
        EXPECT_STREQ (row->helpTitle, c.helpTitle);
    }
    // "auto" is a row of the sidebar but not a screen of the table, and the lookup is
    // case-sensitive: the id is "sweep".
    EXPECT_EQ (findScreen ("auto"), nullptr);
    EXPECT_EQ (findScreen ("Sweep"), nullptr);
}
