#pragma once

#include <juce_core/juce_core.h>

#include <set>

/** The speaker channels the user has switched on, as channel ids ("fl_tw", "sub_c", ...).

    Ordered by the ids' code points, so "ce_tw" comes before "fl_mr" and "sub_c" before "sub_l".
    The channel screen owns the authoritative set; every other screen keeps a copy.
*/
using ActiveChannelSet = std::set<juce::String>;
