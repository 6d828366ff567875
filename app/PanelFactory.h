#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainComponent;

/** Builds the screen of one screen id for the host; MainComponent calls it once per screen, in its
    declaration order. To put a real screen in place of its placeholder, change that screen's one line
    in PanelFactory.cpp. */
std::unique_ptr<juce::Component> createPanel (const juce::String& id, MainComponent& host);

/** The screen ids of the factory's rows, in row order (each id has exactly one row). */
juce::StringArray panelFactoryIds();
