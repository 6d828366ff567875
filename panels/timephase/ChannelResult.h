#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** One speaker channel measured on the time-alignment screen, as the rest of the program sees it.

    The curves are the raw ones (not the smoothed display curves): magnitude in dB and phase in degrees
    over the linear FFT bins from 0 Hz to half the sample rate.
*/
struct ChannelResult
{
    juce::String id;
    juce::String name;
    juce::Colour colour;
    std::vector<float> ir;       // windowed impulse response, peak normalised to +-1
    std::vector<float> magDb;    // raw magnitude response, dB
    std::vector<float> phaseDeg; // raw phase response, degrees
    double sampleRate = 48000.0;
    float delayMs = 0.0f;
    float snrDb = 0.0f;
    bool polarityPositive = true;
    bool polarityCertain = false; // the polarity confidence was above 0.25
    float levelDb = 0.0f;         // absolute level of the channel, dBFS
    bool levelKnown = false;      // levelDb holds a measured value
};
