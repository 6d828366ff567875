#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

/** The scrolling list of channel rows on the time-alignment screen: per channel a colour swatch, its name,
    its state, "Measure" and "Show"/"Hide"; "All ON" and "All OFF" under the rows. What the buttons do is
    the screen's, through the function members. */
class SweepChannelList : public juce::Component
{
public:
    struct RowWidgets
    {
        juce::Label* stateLabel = nullptr;
        juce::TextButton* measureButton = nullptr;
        juce::TextButton* showButton = nullptr;
        juce::TextButton* swatch = nullptr;
    };

    struct Channel
    {
        juce::String id, name;
        juce::Colour colour;
    };

    SweepChannelList();
    ~SweepChannelList() override;

    /** Replaces the rows, in the order given; every row starts "Idle" and shown. */
    void rebuild (const std::vector<Channel>& channels);

    RowWidgets getRowWidgets (const juce::String& id) const;
    void setRowColour (const juce::String& id, juce::Colour colour);
    void setAllShown (bool shown);
    void setAllStates (const juce::String& text);

    std::function<void (const juce::String& id)> onMeasure;
    std::function<void (const juce::String& id, bool shown)> onShowChanged;
    std::function<void (bool shown)> onAllShown;
    std::function<void (const juce::String& id, juce::Component& swatch)> onPickColour;

    void resized() override { viewport.setBounds (getLocalBounds()); }

private:
    class Row;

    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Row>> rows;
    std::map<juce::String, RowWidgets> rowWidgets;
    juce::TextButton allOnButton{"All ON"}, allOffButton{"All OFF"};
};
