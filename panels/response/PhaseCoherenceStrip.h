#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A small chart under a spectrum: the phase (degrees) on a logarithmic frequency axis and, below it, the
    coherence (0 ... 1) with its 0.7 threshold. Draws what it is given and nothing else.
*/
class PhaseCoherenceStrip : public juce::Component
{
public:
    /** Copies the curves (one value per FFT bin from 0 Hz to half the rate; the coherence may be empty).
        A rate that is not positive counts as 48 kHz. */
    void setData (const std::vector<float>& phase, const std::vector<float>& coherenceValues, double rate);

    /** Empties both curves. */
    void clear();

    void paint (juce::Graphics& g) override;

    /** The two plot areas for the current size (the coherence area is empty when it is not shown). */
    juce::Rectangle<int> phaseArea() const;
    juce::Rectangle<int> coherenceArea() const;

    float frequencyToX (float frequency, juce::Rectangle<int> area) const;

    std::vector<float> phaseDeg;
    std::vector<float> coherence;
    double sampleRate = 48000.0;
    float minFreq = 20.0f;
    float maxFreq = 20000.0f;
    bool showCoherence = true;

    static constexpr int leftMargin = 42;

private:
    void drawFrequencyGrid (juce::Graphics& g, juce::Rectangle<int> area, bool drawLabels) const;
    double binHz (size_t count) const;
};
