/*
 * Measures, places and paints wrapped text. neededHeight and paint share the same text area and
 * the same wrapping, so the height a layout reserves matches the lines drawn; change them
 * together.
 */
#include "app/WrappingLabel.h"

#include <cmath>

namespace
{
juce::GlyphArrangement wrapped (const juce::String& text, const juce::Font& font, float width)
{
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, 0.0f, width, juce::Justification::left);
    return glyphs;
}
} // namespace

juce::Rectangle<int> WrappingLabel::textArea (juce::Rectangle<int> labelBounds)
{
    // The origin is dropped because painting uses the label's own coordinates.
    return labelBounds.withZeroOrigin().reduced (2, 0);
}

int WrappingLabel::neededHeight (const juce::String& text, const juce::Font& font, int labelWidth)
{
    // Blank text takes no height.
    if (text.trim().isEmpty())
        return 0;
    const auto width = (float) textArea ({labelWidth, 0}).getWidth();
    const auto box = wrapped (text, font, width).getBoundingBox (0, -1, false);
    // The box height is turned back into whole lines: three lines at font height 15.4 need ceil
    // (46.2) + 2 = 49 pixels.
    const int lines = juce::jmax (1, juce::roundToInt (box.getHeight() / font.getHeight()));
    return (int) std::ceil ((float) lines * font.getHeight()) + 2;
}

bool WrappingLabel::fitsOnOneLine (const juce::String& text, const juce::Font& font, int labelWidth)
{
    // A line break forces a second line however short the text is.
    return !text.containsAnyOf ("\r\n") &&
           font.getStringWidthFloat (text.trim()) <= (float) textArea ({labelWidth, 0}).getWidth();
}

void WrappingLabel::placeInRowOrBelow (juce::Rectangle<int> restOfRow, juce::Rectangle<int>& below)
{
    if (fitsOnOneLine (getText(), getFont(), restOfRow.reduced (2).getWidth()))
        setBounds (restOfRow.reduced (2));
    else
        setBounds (below.removeFromTop (neededHeight (below.getWidth() - 4) + 4).reduced (2));
}

void WrappingLabel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));
    const auto area = textArea (getLocalBounds()).toFloat();
    auto glyphs = wrapped (getText(), getFont(), area.getWidth());
    const auto box = glyphs.getBoundingBox (0, -1, false);
    // Centred like a one-line label when the text fits, from the top when it does not.
    const float spare = juce::jmax (0.0f, area.getHeight() - box.getHeight());
    const auto placement = getJustificationType();
    const float dy = placement.testFlags (juce::Justification::top)      ? 0.0f
                     : placement.testFlags (juce::Justification::bottom) ? spare
                                                                         : spare * 0.5f;
    // Moves the block as a whole to its place; lines always start at the left, whatever the
    // label's horizontal justification.
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY() + dy, area.getWidth(),
                          box.getHeight(), juce::Justification::topLeft);
    g.setColour (findColour (textColourId));
    glyphs.draw (g);
}

void WrappingLabel::textWasChanged()
{
    // resized() is called directly because the parent's size hasn't changed. A parent without a
    // size yet is skipped.
    if (auto* parent = getParentComponent(); parent != nullptr && !parent->getLocalBounds().isEmpty())
        parent->resized();
}
