#pragma once

#include "engine/ShownText.h"

#include <juce_core/juce_core.h>

/** A speaker channel whose last time-alignment measurement was refused (out of reach, too weak, no signal,
    an output that is not enabled ...): the channel has no ChannelResult, and this says why. A new measurement
    of the channel replaces it, as it replaces a result.
*/
struct ChannelRefusal
{
    juce::String id;
    juce::String name;
    juce::String reason;  // the sentence the time-alignment screen's status line showed
    juce::String rowText; // the short text of the channel's row, e.g. "Out of reach (500 ms)"

    /** How the row text of a channel whose sweep came back later than the screen records begins. */
    static constexpr const char* outOfReachRow = "Out of reach";

    /** Whether the channel was heard, but later than the screen records: the unit is there. */
    bool isOutOfReach() const { return rowText.startsWith (outOfReachRow); }

    /** What the screens show of each text: a saved job may give any of them at any length, and the record
        keeps them whole. */
    juce::String shownName() const { return ShownText::of (name, ShownText::maxNameChars); }
    juce::String shownReason() const { return ShownText::of (reason); }
    juce::String shownRowText() const { return ShownText::of (rowText, ShownText::maxNameChars); }

    /** What a screen that showed the channel's last result says in its place: "No result for FL Tweeter:
        Delay out of reach ...". */
    juce::String noResultText() const { return "No result for " + shownName() + ": " + shownReason(); }

    /** The same in short, for a line too narrow for the reason: "No result for FL Tweeter: Out of reach
        (500 ms)". */
    juce::String shortNoResultText() const { return "No result for " + shownName() + ": " + shownRowText(); }
};
