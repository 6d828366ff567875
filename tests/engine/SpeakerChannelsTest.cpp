/*
 * Checks a fixed table of speaker channels and two lookups by id. One gives a pointer to the
 * entry, or null when no entry matches; the other gives the measured name, or the id it was passed
 * when there is no match. The first test walks the whole table, the second looks up sample ids.
 */
#include <gtest/gtest.h>

#include "engine/SpeakerChannels.h"

#include <set>

TEST (SpeakerChannels, NineteenChannelsEachWithOneIdAndOneButtonPlace)
{
    // A set keeps a repeated value once, so two of the 19 channels sharing an id would leave 18
    // and fail the count.
    std::set<juce::String> ids;
    std::set<int> places;
    for (const auto& channel : speakerChannelTable)
    {
        ids.insert (channel.id);
        places.insert (channel.shortOrder);
        EXPECT_TRUE (juce::String (channel.id)
                         .startsWith (juce::String (channel.id).upToFirstOccurrenceOf ("_", false, false)));
        EXPECT_NE (juce::String (channel.name), "") << channel.id;
        EXPECT_NE (juce::String (channel.measuredName), "") << channel.id;
        EXPECT_EQ ((channel.colour >> 24), 0xffu) << channel.id;
        EXPECT_EQ ((channel.measuredColour >> 24), 0xffu) << channel.id;
    }
    EXPECT_EQ (ids.size(), 19u);
    EXPECT_EQ (places.size(), 19u);
    // Nineteen different whole numbers from 0 to 18 leave no gap in the order.
    EXPECT_EQ (*places.begin(), 0);
    EXPECT_EQ (*places.rbegin(), 18);
}

TEST (SpeakerChannels, LookUpByIdGivesTheNamesOfEachScreen)
{
    struct Case
    {
        const char* id;
        const char* name;
        const char* measuredName;
        const char* shortName;
    };
    const Case cases[] = {
        {"ce_tw", "Ctr Tweeter", "Center Tweeter", "Ctr Tweet"},
        {"fr_mw", "FR Midwoofer", "FR Midwoofer", "FR MidW"},
        {"sub_c", "Sub Center", "Sub Center", "Sub C"},
        {"rr_wf", "RR Woofer", "RR Woofer", "RR Woof"},
    };
    for (const auto& c : cases)
    {
        auto* channel = findSpeakerChannel (c.id);
        // Ends the test on null, since the lines below dereference the pointer.
        ASSERT_NE (channel, nullptr) << c.id;
        EXPECT_STREQ (channel->name, c.name);
        EXPECT_STREQ (channel->measuredName, c.measuredName);
        EXPECT_STREQ (channel->shortName, c.shortName);
        EXPECT_EQ (speakerChannelName (c.id), juce::String (c.measuredName));
    }
    EXPECT_EQ (findSpeakerChannel ("FL_TW"), nullptr);
    EXPECT_EQ (findSpeakerChannel (""), nullptr);
    EXPECT_EQ (speakerChannelName ("unknown_id"), "unknown_id");
}
