#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ChannelBtn;

/** A titled rounded box that stacks channel buttons. It shows the buttons but does not own them. */
class ChannelGroupBox : public juce::Component
{
public:
    explicit ChannelGroupBox (const juce::String& title);

    void addButton (ChannelBtn* button);
    int getPreferredHeight() const;

    void resized() override;
    void paint (juce::Graphics&) override;

    juce::String title;
    std::vector<ChannelBtn*> buttons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelGroupBox)
};
