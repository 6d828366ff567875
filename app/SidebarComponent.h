#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The left navigation column: artwork on top, then a scrolling list of numbered workflow groups, one
    row per screen. A click reports the row's screen id through onSelect ("auto" for the last row, which
    starts the AUTO mode); the highlight changes only through setSelected, which the host calls for
    every screen it shows.
*/
class SidebarComponent : public juce::Component
{
public:
    struct Item
    {
        juce::String id;
        juce::String label;
        bool isHeader = false;
        juce::uint32 accent = 0;
    };

    SidebarComponent();
    ~SidebarComponent() override;

    void setSelected (const juce::String& id);
    const juce::String& getSelected() const noexcept { return selectedId; }

    const std::vector<Item>& getItems() const noexcept { return items; }

    /** The row button of a screen id, or null. */
    juce::Button* rowForId (const juce::String& id) const;

    /** Height of the list content for the current item table. */
    int contentHeight() const noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (const juce::String& id)> onSelect;

    class NavRow;
    class ListContent;

private:
    struct Band
    {
        int y = 0;
        int height = 0;
    };

    std::vector<Item> items;
    juce::String selectedId;
    std::vector<std::unique_ptr<NavRow>> rows;
    juce::Viewport viewport;
    std::unique_ptr<ListContent> content;
    juce::Image logo;
    std::vector<Band> groupBands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarComponent)
};
