#include "panels/timephase/SweepStatusLabel.h"

#include <cmath>

SweepStatusLabel::SweepStatusLabel()
{
    setColour (juce::Label::textColourId, juce::Colour (0xff34d399));
    setMinimumHorizontalScale (1.0f);
}

juce::GlyphArrangement SweepStatusLabel::wrapped (float width) const
{
    juce::GlyphArrangement lines;
    const auto textFont = getFont();
    lines.addJustifiedText (textFont, getText(), 0.0f, textFont.getAscent(), juce::jmax (1.0f, width),
                            juce::Justification::left);
    return lines;
}

int SweepStatusLabel::getHeightForWidth (int width) const
{
    const auto textHeight =
        wrapped ((float) (width - 2 * sideInset)).getBoundingBox (0, -1, true).getHeight();
    return juce::jmax (rowHeight, (int) std::ceil (textHeight) + 2);
}

juce::Rectangle<int> SweepStatusLabel::getTextArea() const
{
    return getLocalBounds().reduced (sideInset, 0);
}

void SweepStatusLabel::paint (juce::Graphics& g)
{
    const auto area = getTextArea().toFloat();
    auto lines = wrapped (area.getWidth());
    const auto box = lines.getBoundingBox (0, -1, true);
    // One line sits in the middle of its row; more lines fill the room the screen gave them from the top.
    const float top = juce::jmax (area.getY(), area.getCentreY() - box.getHeight() * 0.5f);
    lines.moveRangeOfGlyphs (0, -1, area.getX() - box.getX(), top - box.getY());
    g.setColour (findColour (juce::Label::textColourId));
    lines.draw (g);
}

void SweepStatusLabel::textWasChanged()
{
    if (onTextShown != nullptr)
        onTextShown();
}
