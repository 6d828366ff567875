#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Stands in for a screen that is not built yet: shows the screen's title and a short note. */
class PlaceholderPanel : public juce::Component
{
public:
    PlaceholderPanel (const juce::String& screenId, const juce::String& screenTitle);

    const juce::String& getScreenId() const noexcept { return screenId; }

    void paint (juce::Graphics&) override;

private:
    juce::String screenId, screenTitle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaceholderPanel)
};
