#include "panels/setup/ChannelGroup.h"

namespace
{
constexpr ChannelGroupItem frontLeft[] = {
    {"fl_tw", "FL Tweeter", 0xff5eead4, "1k-20kHz"},
    {"fl_mr", "FL Midrange", 0xff22d3ee, "150-8kHz"},
    {"fl_mw", "FL Midwoofer", 0xff34d399, "50-4kHz"},
    {"fl_wf", "FL Woofer", 0xff10b981, "30-2kHz"},
};

constexpr ChannelGroupItem centre[] = {
    {"ce_tw", "Ctr Tweeter", 0xfff9a8d4, "1k-20kHz"},
    {"ce_wf", "Ctr Woofer", 0xfff472b6, "60-4kHz"},
};

constexpr ChannelGroupItem frontRight[] = {
    {"fr_tw", "FR Tweeter", 0xfffbbf24, "1k-20kHz"},
    {"fr_mr", "FR Midrange", 0xfffb923c, "150-8kHz"},
    {"fr_mw", "FR Midwoofer", 0xfff87171, "50-4kHz"},
    {"fr_wf", "FR Woofer", 0xffef4444, "30-2kHz"},
};

constexpr ChannelGroupItem rearLeft[] = {
    {"rl_tw", "RL Tweeter", 0xffa78bfa, "1k-20kHz"},
    {"rl_mr", "RL Midrange", 0xff8b5cf6, "150-8kHz"},
    {"rl_wf", "RL Woofer", 0xff7c3aed, "30-2kHz"},
};

constexpr ChannelGroupItem subwoofers[] = {
    {"sub_l", "Sub Left", 0xff60a5fa, "20-200Hz"},
    {"sub_c", "Sub Center", 0xff3b82f6, "20-200Hz"},
    {"sub_r", "Sub Right", 0xff818cf8, "20-200Hz"},
};

constexpr ChannelGroupItem rearRight[] = {
    {"rr_tw", "RR Tweeter", 0xffc084fc, "1k-20kHz"},
    {"rr_mr", "RR Midrange", 0xffd8b4fe, "150-8kHz"},
    {"rr_wf", "RR Woofer", 0xffa855f7, "30-2kHz"},
};
} // namespace

constinit const std::array<ChannelGroup, 6> channelGroupTable = {{
    {"Front Left", frontLeft},
    {"Center (Dash)", centre},
    {"Front Right", frontRight},
    {"Rear Left", rearLeft},
    {"Subwoofer", subwoofers},
    {"Rear Right", rearRight},
}};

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
