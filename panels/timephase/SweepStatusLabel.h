#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The time-alignment screen's status line. A sentence longer than the label's width is wrapped at word
    boundaries onto as many lines as it needs, in its font at full width (never squeezed or cut off); the
    screen asks how high the label must be for a width and gives it that room. */
class SweepStatusLabel : public juce::Label
{
public:
    SweepStatusLabel();

    /** The height the current text needs at a width: its wrapped lines, never less than one row. */
    int getHeightForWidth (int width) const;

    /** The area inside the label that the text is laid out in. */
    juce::Rectangle<int> getTextArea() const;

    /** Called whenever the text changes: the room it needs may have changed with it. */
    std::function<void()> onTextShown;

    void paint (juce::Graphics&) override;

    static constexpr int rowHeight = 18;
    static constexpr int sideInset = 2;

private:
    juce::GlyphArrangement wrapped (float width) const;
    void textWasChanged() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepStatusLabel)
};
