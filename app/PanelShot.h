#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

/** A snapshot of one screen with the bounds of named buttons, in the image's pixel coordinates. */
struct PanelShot
{
    juce::Image image; // null when no snapshot was taken
    std::map<juce::String, juce::Rectangle<int>> areas;
};
