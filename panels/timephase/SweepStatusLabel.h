#pragma once

#include "app/WrappingLabel.h"

/** The time-alignment screen's status line: a wrapping label that keeps at least one row of the status bar,
    so that a short status sits where it always has and a long sentence gets the lines it needs. */
class SweepStatusLabel : public WrappingLabel
{
public:
    SweepStatusLabel();

    /** The height the current text needs at a width: its wrapped lines, never less than one row. */
    int getHeightForWidth (int width) const;

    /** The area inside the label that the text is laid out in. */
    juce::Rectangle<int> getTextArea() const { return textArea (getLocalBounds()); }

    static constexpr int rowHeight = 18;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepStatusLabel)
};
