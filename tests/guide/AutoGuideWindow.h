#pragma once

#include "app/MainComponent.h"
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

/** The program's main component in a 1280 x 800 window on screen, with the AUTO mode started (its guide
   window opens once the messages run). */
struct MainWindowInAutoMode
{
    MainWindowInAutoMode()
    {
        window.setUsingNativeTitleBar (true);
        auto* content = new MainComponent();
        window.setContentOwned (content, true);
        window.centreWithSize (1280, 800);
        window.setVisible (true);
        content->startAutoMode();
    }

    juce::DocumentWindow window{"TZO", juce::Colours::black, juce::DocumentWindow::allButtons, true};
};
