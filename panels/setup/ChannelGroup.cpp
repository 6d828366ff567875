/*
 * Splits the speaker-channel table into six consecutive groups without copying its rows, and on
 * first request builds a second form of them with JUCE strings and colours.
 */
#include "panels/setup/ChannelGroup.h"

namespace
{
/** A position group: channels that stand side by side in the speaker-channel table. */
constexpr ChannelGroup groupOf (size_t first, size_t count)
{
    return {speakerChannelTable[first].group,
            std::span<const ChannelGroupItem> (speakerChannelTable).subspan (first, count)};
}
} // namespace

// The runs must follow the table's row order without gap or overlap: 4 + 2 + 4 + 3 + 3 + 3 = 19
// rows, the last run starting at 16.
constinit const std::array<ChannelGroup, 6> channelGroupTable = {
    {groupOf (0, 4), groupOf (4, 2), groupOf (6, 4), groupOf (10, 3), groupOf (13, 3), groupOf (16, 3)}};

const std::vector<ChannelGroupInfo>& channelGroups()
{
    static const std::vector<ChannelGroupInfo> groups = []
    {
        std::vector<ChannelGroupInfo> result;
        for (const auto& group : channelGroupTable)
        {
            ChannelGroupInfo info;
            info.name = group.name;
            for (const auto& item : group.items)
                info.items.push_back ({item.id, item.name, juce::Colour (item.colour), item.bandText});
            result.push_back (std::move (info));
        }
        return result;
    }();
    return groups;
}
