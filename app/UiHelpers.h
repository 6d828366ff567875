#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Start/stop convention: green while idle (a click starts), red while running (a click stops).
    The button toggles its own state when clicked. */
void styleStartStopButton (juce::TextButton& button);

/** A button that only starts something: green, white text, whatever its state. */
void styleGreenButton (juce::Component& button);

/** A button that only stops something: red, white text, whatever its state. */
void styleRedButton (juce::Component& button);

/** Volume slider percentage to dB: the percentage acts as an amplitude squared (50 % is about -12 dB);
    0 % and below give -100 dB, above 100 % counts as 100 %. */
float volumePercentToDb (double percent);

/** The text beside a volume slider: "50%  -12.0 dB", or "0%  mute" at -99 dB and below. */
juce::String volumePercentText (double percent);

/** The size a dialog's content gets: the size it asks for, made smaller where the screen's usable area
    (userArea, without the room a title bar takes) has less. Contents that scroll stay usable at any size. */
juce::Rectangle<int> dialogContentSizeWithin (int width, int height, juce::Rectangle<int> userArea);

/** The same for the main display of the machine (the size as asked for when there is none). */
juce::Rectangle<int> dialogContentSizeOnScreen (int width, int height);
