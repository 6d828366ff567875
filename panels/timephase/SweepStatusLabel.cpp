/*
 * Colours the status text green and works out its height.
 */
#include "panels/timephase/SweepStatusLabel.h"

SweepStatusLabel::SweepStatusLabel()
{
    setColour (juce::Label::textColourId, juce::Colour (0xff34d399));
}

int SweepStatusLabel::getHeightForWidth (int width) const
{
    // The result never drops below rowHeight, however little neededHeight returns.
    return juce::jmax (rowHeight, neededHeight (width));
}
