#pragma once

#include "engine/SpeakerChannels.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <span>
#include <vector>

/** One speaker channel of the channel screen: its row of the speaker-channel table. */
using ChannelGroupItem = SpeakerChannel;

/** A group of speaker channels by position ("Front Left", "Subwoofer", ...). */
struct ChannelGroup
{
    const char* name;
    std::span<const ChannelGroupItem> items;
};

/** The six channel groups in on-screen order: upper row left, centre, right, then the lower row. */
extern const std::array<ChannelGroup, 6> channelGroupTable;

/** The same table with JUCE strings and colours, for screens that build their own channel pickers. */
struct ChannelGroupInfo
{
    struct Item
    {
        juce::String id;
        juce::String name;
        juce::Colour colour;
        juce::String bandText;
    };

    juce::String name;
    std::vector<Item> items;
};

/** Process-wide copy of channelGroupTable, built on first use. */
const std::vector<ChannelGroupInfo>& channelGroups();
