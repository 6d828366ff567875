#pragma once

#include "engine/PinkNoiseGenerator.h"

#include <juce_core/juce_core.h>

#include <atomic>

/** The oscilloscope's signal generator: ten waveforms at a frequency, optionally with a slow vibrato, at
    half scale.

    The settings are written on the message thread and read by the audio thread; render() belongs to the
    audio thread and neither allocates nor waits.
*/
class WaveformGenerator
{
public:
    enum Waveform
    {
        sine,
        square,
        triangle,
        sawUp,
        sawDown,
        whiteNoise,
        pinkNoise,
        mountain,
        ocean,
        volcano,
        numWaveforms
    };

    static constexpr float outputLevel = 0.5f;

    /** Renders n samples. */
    void render (float* out, int n) noexcept;

    std::atomic<int> waveform{sine};
    std::atomic<bool> vibratoOn{false};
    std::atomic<float> frequencyHz{1000.0f};
    std::atomic<double> sampleRate{48000.0};

private:
    float shapeAt (int shape, float phase) noexcept;

    float vibratoPhase = 0.0f;
    float phase = 0.0f;
    juce::Random random;
    PinkNoiseGenerator pink;
};
