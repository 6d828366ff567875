/*
 * Stacks channel buttons below a title inside a rounded frame.
 */
#include "panels/setup/ChannelGroupBox.h"

#include "panels/setup/ChannelBtn.h"

ChannelGroupBox::ChannelGroupBox (const juce::String& boxTitle) : title (boxTitle) {}

void ChannelGroupBox::addButton (ChannelBtn* button)
{
    // A null button still takes a slot: it counts in the height and leaves a gap in the stack.
    buttons.push_back (button);
    if (button != nullptr)
        addAndMakeVisible (button);
}

int ChannelGroupBox::getPreferredHeight() const
{
    // Must cover what resized() lays out: with 3 buttons this is 168, and the last button ends at
    // 28 + 42 * 2 + 38 = 150.
    return 36 + 44 * (int) buttons.size();
}

void ChannelGroupBox::resized()
{
    for (size_t k = 0; k < buttons.size(); ++k)
        if (buttons[k] != nullptr)
            buttons[k]->setBounds (6, 28 + 42 * (int) k, juce::jmax (0, getWidth() - 12), 38);
}

void ChannelGroupBox::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff0d1520));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 16.0f);
    g.setColour (juce::Colour (0x9938383a));
    g.drawRoundedRectangle (
        juce::Rectangle<float> (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f), 16.0f,
        1.0f);
    g.setColour (juce::Colour (0xff9a9aa2));
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<int> (10, 6, getWidth() - 20, 18), juce::Justification::centredLeft,
                true);
}
