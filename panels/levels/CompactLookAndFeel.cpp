/*
 * Draws button and combo box text at sizes and margins that still fit very small controls, in
 * place of the base look's versions. drawComboBox() paints the box and its arrow, and
 * positionComboBoxText() has to keep the text clear of that arrow.
 */
#include "panels/levels/CompactLookAndFeel.h"

juce::Font CompactLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A 16-pixel button gets 11.2; from 18 pixels up the size stays at 12.
    return juce::Font (juce::jmin (12.0f, (float) buttonHeight * 0.7f), juce::Font::bold);
}

void CompactLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 115);
    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawFittedText (button.getButtonText(), 1, 0, juce::jmax (0, button.getWidth() - 2), button.getHeight(),
                      juce::Justification::centred, 1, 0.8f);
}

void CompactLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    juce::ignoreUnused (box);
    g.setColour (juce::Colour (0xff1c2838));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, juce::jmin (6.0f, height * 0.5f));
    // The arrow spans width - 10 to width - 4. A change here must be matched in
    // positionComboBoxText(), whose label ends at width - 11.
    const auto cx = (float) width - 7.0f, cy = (float) height * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (cx - 3.0f, cy - 1.5f, cx + 3.0f, cy - 1.5f, cx, cy + 2.5f);
    g.setColour (juce::Colour (0xffb8cce0));
    g.fillPath (arrow);
}

juce::Font CompactLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (11.5f);
}

void CompactLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (3, 0, juce::jmax (0, box.getWidth() - 14), box.getHeight());
    label.setFont (juce::Font (11.5f));
    label.setMinimumHorizontalScale (0.85f);
}
