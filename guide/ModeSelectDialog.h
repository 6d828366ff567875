#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The start-up question: AUTO mode (true) or manual mode (false). A borderless, always-on-top window of
    900 x 620 with two cards. The choice is delivered once, after the window has been deleted; closing the
    window without a choice asks the application to quit.
*/
class ModeSelectDialog
{
public:
    static void show (std::function<void (bool autoMode)> onChosen);

    /** The open mode window, or null (for tests). */
    static juce::DocumentWindow* currentWindow();
};
