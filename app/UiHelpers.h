#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Start/stop convention: green while idle (a click starts), red while running (a click stops).
    The button toggles its own state when clicked. */
void styleStartStopButton (juce::TextButton& button);

/** A button that only starts something: green, white text, whatever its state. */
void styleGreenButton (juce::Component& button);

/** A button that only stops something: red, white text, whatever its state. */
void styleRedButton (juce::Component& button);

/** Places a control at the left of a row of controls, at most `width` wide, with a 2-pixel margin, and
    takes its width off the row. */
void placeLeft (juce::Rectangle<int>& row, juce::Component& c, int width);

/** Opens a window that owns `content` and is sized by it (made smaller where the screen is, see
    dialogContentSizeOnScreen): black, resizable, with the native title bar, closed by Escape. It does not
    block: the call returns at once. */
void launchDarkWindow (juce::Component* content, const juce::String& title);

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

/** Gives a window its size and centres it on the main display; where no display is known (no X server
    reached), it only gets its size. */
void centreOnScreen (juce::Component& window, int width, int height);
