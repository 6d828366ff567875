/*
 * Paints a dark rounded card with the screen's title and a fixed note below it.
 */
#include "app/PlaceholderPanel.h"

PlaceholderPanel::PlaceholderPanel (const juce::String& id, const juce::String& title)
    : screenId (id), screenTitle (title)
{
    // The component also carries the title as its name.
    setName (title);
}

void PlaceholderPanel::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (area, 16.0f);
    g.setColour (juce::Colour (0xff2e2e34));
    // Half a pixel inwards centres the one-pixel outline on whole pixels.
    g.drawRoundedRectangle (area.reduced (0.5f), 16.0f, 1.0f);

    auto text = getLocalBounds().reduced (24);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    // removeFromTop cuts the title strip off text, so the note starts beneath it.
    g.drawText (screenTitle, text.removeFromTop (34), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xff6e6e76));
    g.setFont (juce::Font (15.0f));
    g.drawText (juce::String::fromUTF8 ("이 화면은 준비 중입니다."), text.removeFromTop (24),
                juce::Justification::centredLeft, true);
}
