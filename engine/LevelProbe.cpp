/*
 * Plays pink noise on the chosen outputs while metering the first input. prepare() builds the map
 * from output numbers to callback channels and sizes the noise buffer, so it comes before
 * process(). play(), setOutput() and stop() only store atomics, which process() reads once per
 * block.
 */
#include "engine/LevelProbe.h"

#include "engine/CallbackOutputs.h"

#include <juce_audio_devices/juce_audio_devices.h>

void LevelProbe::prepare (juce::AudioIODevice* device)
{
    const double rate =
        device != nullptr && device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 48000.0;
    sampleRate = rate;
    micLevel.reset (rate, windowSeconds);
    const int block = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    noiseBuffer.assign ((size_t) juce::jmax (block, 1024), 0.0f);

    // Cleared first, so that outputs enabled at an earlier start do not keep their channel.
    for (auto& p : packedOutput)
        p.store (-1);
    if (device != nullptr)
    {
        // Enabled outputs are numbered without gaps: with 0, 2 and 3 active, output 2 maps to
        // channel 1, output 3 to channel 2, and output 1 stays -1.
        const auto active = device->getActiveOutputChannels();
        int packed = 0;
        for (int ch = 0; ch < maxDeviceOutputs; ++ch)
            if (active[ch])
                packedOutput[(size_t) ch].store (packed++);
    }
    deviceKnown.store (device != nullptr);
}

void LevelProbe::play (int deviceOutput) noexcept
{
    outputIndex.store (deviceOutput);
    playing.store (true);
}

bool LevelProbe::isOutputAvailable (int deviceOutput) const noexcept
{
    if (deviceOutput < 0 || !deviceKnown.load())
        return true;
    return deviceOutput < maxDeviceOutputs && packedOutput[(size_t) deviceOutput].load() >= 0;
}

void LevelProbe::process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                          int numSamples) noexcept
{
    clearCallbackOutputs (outputs, numOutputs, numSamples);

    if (playing.load() && !noiseBuffer.empty())
    {
        const int output = outputIndex.load();
        // A target of -1 matches no channel, so an output that is not enabled stays silent.
        // Without a known device the output number itself is the channel.
        int target = -1;
        if (output >= 0)
            target = !deviceKnown.load()         ? output
                     : output < maxDeviceOutputs ? packedOutput[(size_t) output].load()
                                                 : -1;

        // Rendered in pieces of the prepared buffer, so that a longer block allocates nothing.
        for (int done = 0; done < numSamples;)
        {
            // With a 1024-sample buffer, a block of 2500 is rendered as 1024, 1024 and 452.
            const int n = juce::jmin (numSamples - done, (int) noiseBuffer.size());
            pink.renderBlock (noiseBuffer.data(), n, noiseGain);
            for (int ch = 0; ch < numOutputs; ++ch)
                if (outputs[ch] != nullptr && (output < 0 || ch == target))
                    juce::FloatVectorOperations::copy (outputs[ch] + done, noiseBuffer.data(), n);
            done += n;
        }
    }

    if (numInputs > 0 && inputs[0] != nullptr)
        micLevel.push (inputs[0], numSamples);
}
