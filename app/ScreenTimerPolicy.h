#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Whether a screen's refresh timer has work to do: while the screen is shown, while it measures, or while
    it stands alone outside the main window (driven directly, e.g. by a test harness). A screen hidden behind
    another one in the main window shows nothing, so its timer stops and starts again when it is shown.
*/
inline bool screenTimerShouldRun (const juce::Component& screen, bool measuring)
{
    return measuring || screen.isVisible() || screen.getParentComponent() == nullptr;
}

/** Whether what a screen shows is looked at: while it is shown, or while it stands alone outside the main
    window. A screen hidden in the main window can leave work on its view until it is shown. */
inline bool screenIsLookedAt (const juce::Component& screen)
{
    return screenTimerShouldRun (screen, false);
}
