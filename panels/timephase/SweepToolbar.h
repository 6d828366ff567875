#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The row of controls at the top of the time-alignment screen: reset, loopback calibration, sweep length,
    smoothing, phase mode, output choice and the zero offset of the impulse chart. The screen gives the
    controls their actions. */
class SweepToolbar : public juce::Component
{
public:
    SweepToolbar();

    /** The sweep length chosen, in milliseconds. */
    int getLengthMs() const;

    void resized() override;

    juce::TextButton resetButton{"Reset"}, calibrateButton{"Calibrate Loopback"};
    juce::ComboBox lengthBox, smoothingBox, phaseModeBox, outputBox;
    juce::Label zeroOffsetLabel;
    juce::Slider zeroOffsetSlider{juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft};
    juce::TextButton autoButton{"Auto"}, zeroButton{"0"};
};
