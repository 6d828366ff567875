#pragma once

#include "guide/AutoGuideContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The AUTO guide's window on the desktop, or nullptr while none is open. */
inline juce::DialogWindow* openGuideWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (dynamic_cast<AutoGuideContent*> (dialog->getContentComponent()) != nullptr)
                return dialog;
    return nullptr;
}
