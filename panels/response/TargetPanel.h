#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/SpectrumDisplay.h"
#include "panels/response/EQ31Display.h"

#include <functional>
#include <memory>
#include <vector>

class AudioEngine;

/** The target-curve screen: one of eleven target curves, tilted around 1 kHz, or a free 31-band curve,
    previewed on a chart. "Apply Curve" hands the curve to the screens that compare against it; nothing
    reaches them before that. Plays and records nothing.
*/
class TargetPanel : public juce::Component
{
public:
    explicit TargetPanel (AudioEngine& engine);

    /** Called by "Apply Curve" with the grid frequencies and the curve. */
    std::function<void (const std::vector<float>& freqs, const std::vector<float>& dB)> onApplyCurve;

    /** Recomputes the curve from the preset, the tilt and the custom editor and shows it. */
    void updateCurve();

    /** The grid and the curve shown now, applied or not. */
    void getCurve (std::vector<float>& freqsOut, std::vector<float>& dBOut) const;

    void applyCurve();
    void resetCustomCurve();

    void resized() override;
    void paint (juce::Graphics&) override;

    static constexpr int customPresetId = 11;

    AudioEngine& engine;
    std::unique_ptr<SpectrumDisplay> chart;
    juce::ComboBox presetBox;
    juce::Slider tiltSlider;
    juce::Label tiltLabel;
    juce::Label statusLabel;
    juce::TextButton applyButton{"Apply Curve"};
    std::unique_ptr<EQ31Display> customEditor;
    juce::TextButton resetButton{"Reset"};
    std::vector<float> freqs;
    std::vector<float> targetDb;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TargetPanel)
};
