/*
 * Builds the framework's device types, then replaces the one named JACK with a GatedJackDeviceType
 * that is handed the original.
 */
#include "engine/TZODeviceManager.h"

#include "engine/GatedJackDeviceType.h"

void TZODeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);
    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName() == "JACK")
        {
            std::unique_ptr<juce::AudioIODeviceType> jack (types.removeAndReturn (i));
            // Inserted at the old index, so the order of the types stays.
            types.insert (i, new GatedJackDeviceType (std::move (jack)));
        }
}
