#pragma once

#include "guide/AutoFlow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The "전체 단계" window: every AUTO step with its verdict colour; a click on a row closes the list and
   hands the row's index to the callback. */
class AutoStepList
{
public:
    /** Opens the list (modal in look, asynchronous: returns at once). */
    static void show (int current, const std::vector<AutoFlow::Verdict::State>& states,
                      std::function<void (int)> onPick);

    /** The component that holds the rows, as show() puts it into the window (for tests and snapshots). */
    static std::unique_ptr<juce::Component> createRows (int current,
                                                        const std::vector<AutoFlow::Verdict::State>& states,
                                                        std::function<void (int)> onPick);
};
