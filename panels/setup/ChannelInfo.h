#pragma once

#include <juce_core/juce_core.h>

/** One row of a screen's speaker-channel table: id, display name and colour (ARGB).

    The texts are plain literals so that channel tables can be constant data.
*/
struct ChannelInfo
{
    const char* id;
    const char* name;
    juce::uint32 colour;
};
