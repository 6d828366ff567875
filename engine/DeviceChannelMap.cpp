/*
 * Translates device channel numbers into callback positions by counting enabled channels, and
 * words the messages for channels that are not enabled.
 */
#include "engine/DeviceChannelMap.h"

int DeviceChannelMap::callbackIndex (const juce::BigInteger& enabled, int deviceChannel)
{
    if (deviceChannel < 0 || !enabled[deviceChannel])
        return -1;
    int index = 0;
    // Each enabled channel below this one takes a callback slot before it: with channels 0, 2 and
    // 5 enabled, channel 5 has two below it and gets index 2.
    for (int bit = 0; bit < deviceChannel; ++bit)
        if (enabled[bit])
            ++index;
    return index;
}

int DeviceChannelMap::outputIndex (juce::AudioIODevice* device, int deviceChannel)
{
    return device != nullptr ? callbackIndex (device->getActiveOutputChannels(), deviceChannel) : -1;
}

int DeviceChannelMap::inputIndex (juce::AudioIODevice* device, int deviceChannel)
{
    return device != nullptr ? callbackIndex (device->getActiveInputChannels(), deviceChannel) : -1;
}

juce::String DeviceChannelMap::outputNotEnabledText (int deviceChannel)
{
    return "Output " + juce::String (deviceChannel + 1) + " is not enabled on the device screen";
}

juce::String DeviceChannelMap::inputNotEnabledText (int deviceChannel)
{
    return "Input " + juce::String (deviceChannel + 1) + " is not enabled on the device screen";
}
