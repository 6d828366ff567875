#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** One of the 19 speaker channels of a car, with the names and colours each screen gives it.

    The channel screen's columns (name, colour, band text) are used by the channel picker and the setup
    screens; the time-alignment screen shows its own longer names in its own colours; the crossover editor
    labels its buttons with short texts in its own button order.
*/
struct SpeakerChannel
{
    const char* id;           // "fl_tw", "sub_c", ...
    const char* group;        // the position group on the channel screen ("Front Left", ...)
    const char* name;         // channel screen: "Ctr Tweeter"
    juce::uint32 colour;      // channel screen colour (ARGB)
    const char* bandText;     // nominal band shown beside the name on the channel screen
    const char* measuredName; // time-alignment screen: "Center Tweeter"
    juce::uint32 measuredColour;
    const char* shortName;  // crossover editor button: "Ctr Tweet"
    int shortOrder;         // position of the button on the crossover editor
    const char* koreanName; // verdict and advice texts: "센터 트위터" (UTF-8)
};

/** The 19 channels in channel-screen order: Front Left, Center (Dash), Front Right, Rear Left, Subwoofer,
    Rear Right, each group's channels from the highest driver down. */
inline constexpr std::array<SpeakerChannel, 19> speakerChannelTable{{
    {"fl_tw", "Front Left", "FL Tweeter", 0xff5eead4, "1k-20kHz", "FL Tweeter", 0xff00ffc8, "FL Tweet", 0,
     "프론트 좌측 트위터"},
    {"fl_mr", "Front Left", "FL Midrange", 0xff22d3ee, "150-8kHz", "FL Midrange", 0xff00b4d8, "FL Mid", 1,
     "프론트 좌측 미드레인지"},
    {"fl_mw", "Front Left", "FL Midwoofer", 0xff34d399, "50-4kHz", "FL Midwoofer", 0xff0077b6, "FL MidW", 2,
     "프론트 좌측 미드우퍼"},
    {"fl_wf", "Front Left", "FL Woofer", 0xff10b981, "30-2kHz", "FL Woofer", 0xff3b6fe0, "FL Woof", 3,
     "프론트 좌측 우퍼"},
    {"ce_tw", "Center (Dash)", "Ctr Tweeter", 0xfff9a8d4, "1k-20kHz", "Center Tweeter", 0xffff6eb4,
     "Ctr Tweet", 17, "센터 트위터"},
    {"ce_wf", "Center (Dash)", "Ctr Woofer", 0xfff472b6, "60-4kHz", "Center Woofer", 0xffc2185b, "Ctr Woof",
     18, "센터 우퍼"},
    {"fr_tw", "Front Right", "FR Tweeter", 0xfffbbf24, "1k-20kHz", "FR Tweeter", 0xffffe600, "FR Tweet", 4,
     "프론트 우측 트위터"},
    {"fr_mr", "Front Right", "FR Midrange", 0xfffb923c, "150-8kHz", "FR Midrange", 0xffff8c00, "FR Mid", 5,
     "프론트 우측 미드레인지"},
    {"fr_mw", "Front Right", "FR Midwoofer", 0xfff87171, "50-4kHz", "FR Midwoofer", 0xffff3300, "FR MidW", 6,
     "프론트 우측 미드우퍼"},
    {"fr_wf", "Front Right", "FR Woofer", 0xffef4444, "30-2kHz", "FR Woofer", 0xffe53935, "FR Woof", 7,
     "프론트 우측 우퍼"},
    {"rl_tw", "Rear Left", "RL Tweeter", 0xffa78bfa, "1k-20kHz", "RL Tweeter", 0xffd4aaff, "RL Tweet", 8,
     "리어 좌측 트위터"},
    {"rl_mr", "Rear Left", "RL Midrange", 0xff8b5cf6, "150-8kHz", "RL Midrange", 0xff9b30ff, "RL Mid", 9,
     "리어 좌측 미드레인지"},
    {"rl_wf", "Rear Left", "RL Woofer", 0xff7c3aed, "30-2kHz", "RL Woofer", 0xff7c3aed, "RL Woof", 10,
     "리어 좌측 우퍼"},
    {"sub_l", "Subwoofer", "Sub Left", 0xff60a5fa, "20-200Hz", "Sub Left", 0xffffffff, "Sub L", 14,
     "서브우퍼 좌"},
    {"sub_c", "Subwoofer", "Sub Center", 0xff3b82f6, "20-200Hz", "Sub Center", 0xffb0bec5, "Sub C", 15,
     "서브우퍼 중앙"},
    {"sub_r", "Subwoofer", "Sub Right", 0xff818cf8, "20-200Hz", "Sub Right", 0xff607d8b, "Sub R", 16,
     "서브우퍼 우"},
    {"rr_tw", "Rear Right", "RR Tweeter", 0xffc084fc, "1k-20kHz", "RR Tweeter", 0xffccff00, "RR Tweet", 11,
     "리어 우측 트위터"},
    {"rr_mr", "Rear Right", "RR Midrange", 0xffd8b4fe, "150-8kHz", "RR Midrange", 0xff66ff44, "RR Mid", 12,
     "리어 우측 미드레인지"},
    {"rr_wf", "Rear Right", "RR Woofer", 0xffa855f7, "30-2kHz", "RR Woofer", 0xff43a047, "RR Woof", 13,
     "리어 우측 우퍼"},
}};

/** The channel of an id, or null. */
const SpeakerChannel* findSpeakerChannel (const juce::String& id);

/** The name a status text gives a channel: its time-alignment name, or the id itself when unknown. */
juce::String speakerChannelName (const juce::String& id);
