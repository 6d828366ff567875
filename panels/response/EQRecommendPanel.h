#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/SpectrumDisplay.h"
#include "app/WrappingLabel.h"
#include "engine/EqRecommendation.h"

#include <functional>
#include <memory>
#include <vector>

class AudioEngine;

/** The EQ recommendation screen: parametric bands that move the latest time-alignment measurement towards
    a target, shown as a table and a predicted curve, copied as CSV or sent to the live EQ. Plays and
    records nothing.

    The chart draws the measurement and the prediction on one scale, the target's: the measurement is
    shifted onto the target over the unit's pass band (where the bands are worked out from), so that the
    prediction differs from it by the bands alone and a subwoofer's or tweeter's pass band stays on the chart.
*/
class EQRecommendPanel : public juce::Component
{
public:
    using EQBand = EqRecommendation::Band;

    explicit EQRecommendPanel (AudioEngine& engine);

    /** Called by "Apply" with the band list. */
    std::function<void (const std::vector<EQBand>& bands)> onApply;

    /** The crossover band of a channel; true when the crossover screen has one for it. */
    std::function<bool (const juce::String& channelId, ChannelTarget::Band& band)> bandProvider;

    void updateChart (const std::vector<float>& freqs, const std::vector<float>& dB);
    /** The same for a curve on a bin grid: bin i at i * binHz, measured on the channel of that id (empty when
        not known), whose band limits the bands proposed. */
    void updateChart (const std::vector<float>& dB, float binHz, const juce::String& channelId = {});
    void setTarget (const std::vector<float>& freqs, const std::vector<float>& dB);
    /** The channel's new measurement was refused: when the measurement held is that channel's, the screen
        drops it, its curves and the bands worked out from it, and shows why in the status line. */
    void dropMeasurement (const juce::String& channelId, const juce::String& why);

    void calculate();
    void copyToClipboard();
    void apply();

    /** The target on the measurement's bin grid for the target box's choice. */
    std::vector<float> targetOnGrid (double binHz, size_t n) const;

    /** A table row: "999  -3.0dB  Q1.5", "1.0k -3.0dB  Q1.5". */
    static juce::String rowText (const EQBand& band);

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    AudioEngine& engine;
    std::unique_ptr<SpectrumDisplay> chart;
    juce::ComboBox bandCountBox, targetBox;
    juce::Slider minSlider, maxSlider;
    juce::Label minLabel, maxLabel;
    WrappingLabel statusLabel;
    juce::TextButton calcButton{"Auto Calc EQ"}, copyButton{"Copy"}, applyButton{"Apply"};
    bool hasMeasurement = false;    // measuredDb holds it
    std::vector<float> measuredDb;  // as received: referred to its own 1 kHz level
    bool measuredShown = false;     // the chart's "Measured" curve is this measurement's
    float measuredBinHz = 0.0f;     // 0: not known
    juce::String measuredChannelId; // empty: not known
    juce::String droppedWhy;        // why the last measurement held was dropped; empty once another came
    std::vector<float> targetFreqs, targetDb;
    std::vector<EQBand> bands;

private:
    double binHzForCalculation() const;
    /** The shift that puts a measured curve onto the chosen target over the unit's pass band. */
    EqRecommendation::Alignment alignmentOf (const std::vector<float>& dB) const;
    /** Draws the measurement, shifted by shiftDb, as the chart's "Measured" curve. */
    void showMeasured (float shiftDb);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQRecommendPanel)
};
