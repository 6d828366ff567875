#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The outputs and inputs a user picks are the device's own channels ("Out: 3" is the device's third
    output). An audio callback, though, receives only the enabled channels, packed in order: with outputs
    1 and 3 enabled, the callback's second output is the device's output 3. These functions map a device
    channel (counted from 0) to the index a callback sees.

    Work out the index on the message thread or in audioDeviceAboutToStart and hand it to the audio thread
    as a plain number.
*/
struct DeviceChannelMap
{
    /** The callback index of a device channel in a mask of enabled channels; -1 when it is not enabled. */
    static int callbackIndex (const juce::BigInteger& enabled, int deviceChannel);

    /** The same for the device's current output / input channels; -1 without a device. */
    static int outputIndex (juce::AudioIODevice* device, int deviceChannel);
    static int inputIndex (juce::AudioIODevice* device, int deviceChannel);

    /** "Output 3 is not enabled on the device screen" for device channel 2. */
    static juce::String outputNotEnabledText (int deviceChannel);
    static juce::String inputNotEnabledText (int deviceChannel);
};
