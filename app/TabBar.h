#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The strip of six numbered workflow tabs along the bottom of the content column. A click reports the
    tab's first screen through onSelect; the highlight follows the screen shown (setActiveForPanel).
*/
class TabBar : public juce::Component
{
public:
    struct Tab
    {
        juce::String panelId;
        juce::String label;
        juce::String number;
        juce::uint32 colour = 0;
    };

    TabBar();

    /** The screen ids that belong to each tab, in tab order. */
    static const std::vector<juce::StringArray>& panelGroups();

    /** Highlights the first tab whose group holds id; an id in no group changes nothing. */
    void setActiveForPanel (const juce::String& id);

    int getActiveIndex() const noexcept { return activeIndex; }
    int getHoverIndex() const noexcept { return hoverIndex; }
    const std::vector<Tab>& getTabs() const noexcept { return tabs; }

    /** Index of the tab under a point, or -1. */
    int tabAt (juce::Point<int> point) const;
    juce::Rectangle<int> tabBounds (int index) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (const juce::String& id)> onSelect;

private:
    std::vector<Tab> tabs;
    int activeIndex = 0;
    int hoverIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabBar)
};
