#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A speaker channel's on/off toggle: a rounded card with a dot, the name, the band text and an "ON" badge.

    Any mouse press toggles it and reports the new state through onToggle. Owners may set `on` directly
    (and repaint) to show a state without reporting it.
*/
class ChannelBtn : public juce::Component
{
public:
    ChannelBtn (const juce::String& id, const juce::String& name, juce::Colour colour,
                const juce::String& bandText);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::String id, name, bandText;
    juce::Colour colour;
    bool on = false;
    std::function<void (const juce::String& id, bool on)> onToggle;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelBtn)
};
