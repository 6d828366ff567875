#pragma once

#include <juce_core/juce_core.h>

/** The X server's part of running without a window manager.

    JUCE looks up some atoms of the window-manager protocols only "if they exist" and then names them in
    the properties it sets on every window. A window manager creates them when it starts; on an X server
    without one (a kiosk, a remote session, a virtual display) they are missing, and setting such a
    property makes Xlib end the program with "BadAtom (X_ChangeProperty)". ensureExist() creates them.
*/
struct XServerAtoms
{
    /** The atoms JUCE names in the properties of its windows. */
    static const juce::StringArray& names();

    /** Creates every atom of names() on the display in $DISPLAY (which keeps them while the program's own
        connection is open); true when they exist now. Without an X display or Xlib, does nothing and
        returns false. Call it early at start-up, before the first window opens. */
    static bool ensureExist();

    /** How many atoms of names() the display in $DISPLAY does not know (-1 without a display). */
    static int countMissing();
};
