/*
 * Supplies a two-channel audio device without hardware, for code that reads its settings from a
 * juce::AudioIODevice. The constructor's sample rate and block size come back from the getters, as
 * the current values and as the only ones on offer. Opening, starting, stopping and closing change
 * nothing, and the callback given to start() is not kept.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace tzo::test
{
/** A device that never runs: it only reports a sample rate and a block size to audioDeviceAboutToStart. */
class EngineTestDevice : public juce::AudioIODevice
{
public:
    EngineTestDevice (double sampleRate, int bufferSize)
        : juce::AudioIODevice ("Test", "Test"), rate (sampleRate), blockSize (bufferSize)
    {
    }

    juce::StringArray getOutputChannelNames() override { return {"Out 1", "Out 2"}; }
    juce::StringArray getInputChannelNames() override { return {"In 1", "In 2"}; }
    juce::Array<double> getAvailableSampleRates() override { return {rate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {blockSize}; }
    int getDefaultBufferSize() override { return blockSize; }
    // The requested channels, rate and block size are ignored.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    // 3 is binary 11: bits 0 and 1 are set, one for each name listed above, so names and mask must
    // change together.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double rate;
    int blockSize;
};
} // namespace tzo::test
