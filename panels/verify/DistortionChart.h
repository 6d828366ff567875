#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/HarmonicDistortion.h"

/** Distortion in percent against frequency, both axes logarithmic (20 Hz - 5 kHz, 0.01 - 100 %): THD,
    H2 ... H5 and rub & buzz as curves, the noise floor dashed, a legend, and a hint without a result. */
class DistortionChart : public juce::Component
{
public:
    void setResult (const DistortionSweepResult& newResult);
    const DistortionSweepResult& getResult() const noexcept { return result; }

    void paint (juce::Graphics&) override;

    float xForFrequency (float hz) const noexcept;
    float yForPercent (float pct) const noexcept;

    /** Horizontal advance of a legend entry: 9 px per character, the swatch and the gaps. */
    static int legendAdvance (const juce::String& name) noexcept { return 9 * name.length() + 18 + 14; }

private:
    void drawCurve (juce::Graphics&, const std::vector<float>& values, juce::uint32 colour,
                    float width) const;

    float x0() const noexcept { return 46.0f; }
    float y0() const noexcept { return 14.0f; }
    float plotWidth() const noexcept { return (float) juce::jmax (0, getWidth() - 92); }
    float plotHeight() const noexcept
    {
        return (float) juce::jmax (0, juce::jmax (0, getHeight() - 28) - 20);
    }

    DistortionSweepResult result;
};
