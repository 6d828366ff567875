/*
 * Builds one row of widgets per channel inside a scrolling viewport and forwards clicks to the
 * owner's callbacks, each of which may be unset. rebuild creates the rows and records raw pointers
 * to their widgets by channel id; the setters and getRowWidgets work through that map. Those
 * pointers live only as long as the rows, so widgets fetched before a rebuild must not be used
 * after it.
 */
#include "panels/timephase/SweepChannelList.h"

class SweepChannelList::Row : public juce::Component
{
public:
    juce::TextButton swatch, measure{"Measure"}, show{"Show"};
    juce::Label name, state;
};

SweepChannelList::SweepChannelList()
{
    // The false leaves ownership with this class, because content is a member and must not be
    // deleted by the viewport.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    allOnButton.onClick = [this]
    {
        if (onAllShown)
            onAllShown (true);
    };
    allOffButton.onClick = [this]
    {
        if (onAllShown)
            onAllShown (false);
    };
}

SweepChannelList::~SweepChannelList()
{
    // content is declared after viewport and so is destroyed first; detaching it here ends the
    // viewport's use of it before that.
    viewport.setViewedComponent (nullptr, false);
}

void SweepChannelList::rebuild (const std::vector<Channel>& channels)
{
    // The children are detached before their rows are deleted, and the map is emptied because its
    // pointers would dangle. This also takes out the two All buttons, which are added again at the
    // end.
    content.removeAllChildren();
    rows.clear();
    rowWidgets.clear();

    int y = 4;
    for (const auto& channel : channels)
    {
        const auto id = channel.id;
        auto row = std::make_unique<Row>();
        row->setBounds (4, y, 152, 58);
        // A row is 58 px high with a gap of 4 px.
        y += 62;

        row->swatch.setColour (juce::TextButton::buttonColourId, channel.colour);
        row->swatch.setBounds (4, 2, 14, 14);
        // The captured pointer stays valid when the unique_ptr moves into rows, because the Row
        // itself stays where it is on the heap.
        row->swatch.onClick = [this, id, swatch = &row->swatch]
        {
            if (onPickColour)
                onPickColour (id, *swatch);
        };

        row->name.setText (channel.name, juce::dontSendNotification);
        row->name.setColour (juce::Label::textColourId, juce::Colour (0xffc0d0e8));
        row->name.setFont (juce::Font (10.0f));
        row->name.setBounds (18, 2, 130, 16);

        row->state.setText ("Idle", juce::dontSendNotification);
        row->state.setColour (juce::Label::textColourId, juce::Colour (0xff4a6a90));
        row->state.setFont (juce::Font (9.0f));
        row->state.setBounds (18, 18, 80, 12);

        row->measure.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff30d158));
        row->measure.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff30d158));
        row->measure.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        row->measure.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        row->measure.setBounds (4, 32, 70, 22);
        row->measure.onClick = [this, id]
        {
            if (onMeasure)
                onMeasure (id);
        };

        auto& show = row->show;
        // The click handler below flips the state itself, so that the toggle state, the text and
        // the value passed to onShowChanged agree.
        show.setClickingTogglesState (false);
        show.setToggleState (true, juce::dontSendNotification);
        show.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a2a1a));
        show.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff0a1a0a));
        show.setColour (juce::TextButton::textColourOffId, channel.colour);
        show.setBounds (78, 32, 76, 22);
        show.onClick = [this, id, button = &show]
        {
            const bool shown = !button->getToggleState();
            button->setToggleState (shown, juce::dontSendNotification);
            button->setButtonText (shown ? "Show" : "Hide");
            if (onShowChanged)
                onShowChanged (id, shown);
        };

        for (juce::Component* c :
             {(juce::Component*) &row->swatch, (juce::Component*) &row->name, (juce::Component*) &row->state,
              (juce::Component*) &row->measure, (juce::Component*) &row->show})
            row->addAndMakeVisible (c);

        // With a repeated id both rows appear, but the map refers to the later one only.
        rowWidgets[id] = {&row->state, &row->measure, &row->show, &row->swatch};
        content.addAndMakeVisible (row.get());
        rows.push_back (std::move (row));
    }

    // y is now just below the last row: two channels give 4 + 2 * 62 = 128 and a content height of
    // 158.
    allOnButton.setBounds (4, y, 72, 22);
    allOffButton.setBounds (80, y, 76, 22);
    content.addAndMakeVisible (allOnButton);
    content.addAndMakeVisible (allOffButton);
    content.setSize (160, y + 30);
}

// An unknown id gives a RowWidgets whose pointers are all null, so callers test before use.
SweepChannelList::RowWidgets SweepChannelList::getRowWidgets (const juce::String& id) const
{
    if (auto it = rowWidgets.find (id); it != rowWidgets.end())
        return it->second;
    return {};
}

void SweepChannelList::setRowColour (const juce::String& id, juce::Colour colour)
{
    if (auto widgets = getRowWidgets (id); widgets.swatch != nullptr)
    {
        widgets.swatch->setColour (juce::TextButton::buttonColourId, colour);
        widgets.showButton->setColour (juce::TextButton::textColourOffId, colour);
    }
}

// Sets the toggle states without notification, so onShowChanged is not called for the rows.
void SweepChannelList::setAllShown (bool shown)
{
    for (auto& [id, widgets] : rowWidgets)
        widgets.showButton->setToggleState (shown, juce::dontSendNotification);
}

void SweepChannelList::setAllStates (const juce::String& text)
{
    for (auto& [id, widgets] : rowWidgets)
        widgets.stateLabel->setText (text, juce::dontSendNotification);
}
