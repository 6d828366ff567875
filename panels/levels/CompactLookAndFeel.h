#pragma once

#include "app/TZOLookAndFeel.h"

/** The program's look with small text and narrow margins, for screens whose toolbars pack many small buttons
    and combo boxes (the sound meter's 16-pixel zoom buttons and 52-pixel combo boxes). */
class CompactLookAndFeel : public TZOLookAndFeel
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool, int, int, int, int,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
};
