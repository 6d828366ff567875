#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A waterfall as a colour map: one row per time slice (time running downwards), one cell per frequency,
    dark violet at -60 dB and below through teal to green at 0 dB.
*/
class WaterfallDisplay : public juce::Component
{
public:
    void setData (const std::vector<std::vector<float>>& slices, const std::vector<float>& frequencies,
                  float sliceMs);
    void paint (juce::Graphics&) override;

    /** The colour of a level in dB (0 dB at the top of the scale). */
    static juce::Colour colourFor (float dB);

    std::vector<std::vector<float>> slices;
    std::vector<float> frequencies;
    float sliceMs = 10.0f;
};
