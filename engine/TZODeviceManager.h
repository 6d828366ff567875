#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The framework's device manager with the program's device types: the built-in ones, with JACK asked only
    while a JACK server listens (GatedJackDeviceType). Every device manager of the program is one of these,
    so that no scan of the devices can end the process in libjack. */
class TZODeviceManager : public juce::AudioDeviceManager
{
public:
    TZODeviceManager() = default;

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TZODeviceManager)
};
