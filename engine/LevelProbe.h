#pragma once

#include "engine/PinkNoiseGenerator.h"
#include "engine/RmsMeter.h"

#include <array>
#include <atomic>
#include <vector>

namespace juce
{
class AudioIODevice;
}

/** The audio side of the level screens: pink noise (gain 0.1) on every output or on one device output
    while playing, and a 0.5-second sliding RMS of the first input.

    Output numbers are the device's own (0 = its first output), whichever outputs are enabled: the probe
    maps them onto the callback's packed channels when the device starts. A chosen output that the device
    has not enabled plays nothing (isOutputAvailable tells the screen).
*/
class LevelProbe
{
public:
    static constexpr double noiseGain = 0.1;
    static constexpr double windowSeconds = 0.5;
    static constexpr int maxDeviceOutputs = 64;

    /** Device start: sample rate, output map, an empty level window (-120 dB) and the noise buffer. */
    void prepare (juce::AudioIODevice* device);

    /** One audio block: clears the outputs, adds the noise where it belongs and measures input 1. */
    void process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                  int numSamples) noexcept;

    /** Starts the noise on a device output (-1: every output); the output is set before playing. */
    void play (int deviceOutput) noexcept;
    void setOutput (int deviceOutput) noexcept { outputIndex.store (deviceOutput); }
    void stop() noexcept { playing.store (false); }

    /** True for -1 (every output) and for a device output the running device has enabled. */
    bool isOutputAvailable (int deviceOutput) const noexcept;

    float levelDb() const noexcept { return micLevel.levelDb.load(); }
    bool isPlaying() const noexcept { return playing.load(); }

    std::atomic<bool> playing{false};
    std::atomic<int> outputIndex{-1};
    double sampleRate = 48000.0;
    RmsMeter micLevel;

private:
    /** Packed callback channel of each device output, -1 when not enabled. Written only in prepare(). */
    std::array<std::atomic<int>, maxDeviceOutputs> packedOutput{};
    std::atomic<bool> deviceKnown{false};
    PinkNoiseGenerator pink;
    std::vector<float> noiseBuffer;
};
