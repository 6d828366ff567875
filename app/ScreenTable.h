#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class MainComponent;

/** One screen of the program: everything the shell needs to build, list, title and explain it.

    The rows live in PanelFactory.cpp in the order the screens are created (and destroyed in reverse);
    the sidebar lists them by sidebarPosition. Adding a real screen changes its row's factory only.
*/
struct ScreenInfo
{
    using Factory = std::unique_ptr<juce::Component> (*) (MainComponent&);

    const char* id;           // "sweep", "delay_calc", ...
    const char* title;        // the big title above the screen
    const char* group;        // the sidebar group, also the subtitle's first half ("3. Time & Phase")
    const char* sidebarLabel; // the sidebar row's text
    juce::uint32 accent;      // the sidebar row's badge colour
    int sidebarPosition;      // rows are listed by this, 0 first
    int tab;                  // the tab of the bottom tab bar (0-5), -1 for none
    const char* helpTitle;    // heading of the help card; its text is the help entry of the id
    Factory make;             // builds the screen for the host
};

/** Every screen, in creation order. */
const std::vector<ScreenInfo>& screenTable();

/** The rows of screenTable() ordered as the sidebar lists them. */
const std::vector<const ScreenInfo*>& screensInSidebarOrder();

/** The row of an id, or null. */
const ScreenInfo* findScreen (const juce::String& id);
