/*
 * Checks how a device's own channel number becomes the index of that channel's buffer in the audio
 * callback, which receives the enabled channels only, and how a disabled channel is named to the
 * user.
 */
#include <gtest/gtest.h>

#include "engine/DeviceChannelMap.h"

TEST (DeviceChannelMap, DeviceChannelsMapToThePackedIndicesOfTheCallback)
{
    struct Case
    {
        const char* enabledBits; // channel 0 first
        int deviceChannel;
        int expected;
    };
    const Case cases[] = {
        {"11", 0, 0},       {"11", 1, 1},       {"11", 2, -1},  // both of two
        {"101", 0, 0},      {"101", 1, -1},     {"101", 2, 1},  // outputs 1 and 3: "Out: 3" is index 1
        {"0001", 3, 0},     {"0001", 0, -1},    {"", 0, -1},    // only output 4; none at all
        {"11111111", 7, 7}, {"10000001", 7, 1}, {"11", -1, -1}, // eight; the first and last; no channel
    };
    for (const auto& c : cases)
    {
        juce::BigInteger mask;
        const juce::String bits (c.enabledBits);
        // "101" sets bits 0 and 2; one enabled channel lies below device channel 2, so its index
        // is 1.
        for (int i = 0; i < bits.length(); ++i)
            mask.setBit (i, bits[i] == '1');
        EXPECT_EQ (DeviceChannelMap::callbackIndex (mask, c.deviceChannel), c.expected)
            << c.enabledBits << " channel " << c.deviceChannel;
    }
    EXPECT_EQ (DeviceChannelMap::outputIndex (nullptr, 0), -1);
    // Channel numbers count from 0, the texts from 1.
    EXPECT_EQ (DeviceChannelMap::outputNotEnabledText (2), "Output 3 is not enabled on the device screen");
    EXPECT_EQ (DeviceChannelMap::inputNotEnabledText (0), "Input 1 is not enabled on the device screen");
}
