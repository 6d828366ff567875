#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The impedance chart: |Z| in Ohm on a linear axis against a logarithmic 20 Hz - 20 kHz axis, with lines at
    4, 8 and 16 Ohm, and the phase as a second trace (+-90 degrees at 45 % of the plot height around the
    middle). Shows a prompt until the first curve arrives. */
class ImpedanceDisplay : public juce::Component
{
public:
    void setCurve (const std::vector<float>& frequencies, const std::vector<float>& magnitudes,
                   const std::vector<float>& phases);

    void paint (juce::Graphics&) override;

    const std::vector<float>& getFreqs() const noexcept { return freqs; }
    const std::vector<float>& getMagnitudes() const noexcept { return magnitudeOhm; }

    /** The top of the Ohm scale for a largest magnitude: max (32, 1.1 x largest). */
    static float scaleTop (float largestOhm) noexcept
    {
        return juce::jmax (32.0f, 1.1f * juce::jmin (largestOhm, largestScaleOhm));
    }

    /** Magnitudes above this (an open circuit) are drawn at the top of a scale for it. */
    static constexpr float largestScaleOhm = 1.0e6f;

    /** The Ohm grid step for a scale top: max (4, 4 x round (top / 32)). */
    static int gridStep (float top) noexcept { return juce::jmax (4, 4 * (int) std::round (top / 32.0f)); }

private:
    std::vector<float> freqs;
    std::vector<float> magnitudeOhm;
    std::vector<float> phaseDeg;
};
