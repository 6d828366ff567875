/*
 * Finds a channel by scanning the table for its exact id; the returned pointer refers to the
 * static table itself.
 */
#include "engine/SpeakerChannels.h"

const SpeakerChannel* findSpeakerChannel (const juce::String& id)
{
    for (const auto& channel : speakerChannelTable)
        if (id == channel.id)
            return &channel;
    return nullptr;
}

juce::String speakerChannelName (const juce::String& id)
{
    auto* channel = findSpeakerChannel (id);
    return channel != nullptr ? juce::String (channel->measuredName) : id;
}
