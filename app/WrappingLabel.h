#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A label whose text wraps at word boundaries onto as many lines as its height holds, at its own font and
    never squeezed: a long message or reason reads whole once the layout gives it neededHeight. A new text
    lays the parent out again, so that a parent that sizes the label by its text keeps it whole. */
class WrappingLabel : public juce::Label
{
public:
    /** The height the text needs at this font when it wraps within the given width of the label. */
    static int neededHeight (const juce::String& text, const juce::Font& font, int labelWidth);
    int neededHeight (int labelWidth) const { return neededHeight (getText(), getFont(), labelWidth); }

    /** True when the text fits on one line of the given label width. */
    static bool fitsOnOneLine (const juce::String& text, const juce::Font& font, int labelWidth);

    /** Places the label in the rest of its control row when the text fits there on one line, else in a row of
        its own taken from the top of `below`, as high as its lines need. */
    void placeInRowOrBelow (juce::Rectangle<int> restOfRow, juce::Rectangle<int>& below);

    void paint (juce::Graphics&) override;
    void textWasChanged() override;

    /** The part of a label of this size that the text is drawn in (as the look and feel draws labels). */
    static juce::Rectangle<int> textArea (juce::Rectangle<int> labelBounds);
};
