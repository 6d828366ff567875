/*
 * Lets the user pick the active speaker channels and keeps them in one set. The constructor builds
 * a box per channel group and a button per channel from channelGroupTable; the panel owns both,
 * while the boxes hold plain pointers to the buttons. A click on a channel button reaches
 * handleToggle, the two bulk buttons reach setAll, and both paths end in notifyChange, which
 * updates the count and then calls onChange.
 */
#include "panels/setup/ChannelsPanel.h"

ChannelsPanel::ChannelsPanel (AudioEngine& audioEngine) : engine (audioEngine)
{
    descriptionLabel.setText ("Enable only the speakers actually installed in your car.\n"
                              "Active channels will be used for all measurements, EQ, and pink noise.",
                              juce::dontSendNotification);
    descriptionLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    descriptionLabel.setFont (juce::Font (13.0f));
    addAndMakeVisible (descriptionLabel);

    allOnButton.onClick = [this] { setAll (true); };
    allOffButton.onClick = [this] { setAll (false); };
    addAndMakeVisible (allOnButton);
    addAndMakeVisible (allOffButton);

    countLabel.setText ("Active: 0 / 19", juce::dontSendNotification);
    countLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ff));
    countLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    countLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (countLabel);

    for (const auto& group : channelGroupTable)
    {
        auto box = std::make_unique<ChannelGroupBox> (group.name);
        for (const auto& item : group.items)
        {
            auto button =
                std::make_unique<ChannelBtn> (item.id, item.name, juce::Colour (item.colour), item.bandText);
            button->onToggle = [this] (const juce::String& id, bool on) { handleToggle (id, on); };
            // The box gets its plain pointer before the move below empties the local one; the
            // button object itself stays at the same address.
            box->addButton (button.get());
            channelButtons.push_back (std::move (button));
        }
        addAndMakeVisible (box.get());
        groupBoxes.push_back (std::move (box));
    }

    updateActiveLabel();
}

ChannelsPanel::~ChannelsPanel()
{
    // The boxes show the buttons without owning them: delete the buttons first.
    channelButtons.clear();
    groupBoxes.clear();
}

void ChannelsPanel::handleToggle (const juce::String& id, bool on)
{
    if (on)
        activeChannels.insert (id);
    else
        activeChannels.erase (id);
    notifyChange();
}

void ChannelsPanel::setAll (bool on)
{
    // Writes the buttons' state directly instead of going through onToggle, so that switching 19
    // buttons leads to one onChange call and not to 19.
    for (auto& button : channelButtons)
    {
        button->on = on;
        button->repaint();
        if (on)
            activeChannels.insert (button->id);
    }
    if (!on)
        activeChannels.clear();
    notifyChange();
}

void ChannelsPanel::notifyChange()
{
    // The count comes first, so a listener that looks at the label already finds the new number.
    updateActiveLabel();
    if (onChange)
        onChange (activeChannels);
}

void ChannelsPanel::updateActiveLabel()
{
    countLabel.setText ("Active: " + juce::String ((int) activeChannels.size()) + " / 19",
                        juce::dontSendNotification);
}

void ChannelsPanel::resized()
{
    auto area = getLocalBounds().reduced (10);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    descriptionLabel.setBounds (area.removeFromTop (46));
    area.removeFromTop (6);

    auto row = area.removeFromTop (34);
    allOnButton.setBounds (row.removeFromLeft (90).reduced (2));
    allOffButton.setBounds (row.removeFromLeft (90).reduced (2));
    countLabel.setBounds (row.reduced (2));
    area.removeFromTop (8);

    // Three columns: a panel 620 wide leaves an area of 600 and columns of 200, so a box is 192
    // wide with 4 pixels free on either side.
    const int columnWidth = area.getWidth() / 3;
    int upperHeight = 0, lowerHeight = 0;
    for (size_t i = 0; i < groupBoxes.size(); ++i)
    {
        // Boxes in one row share the height of the tallest: with 4, 2 and 4 buttons the upper row
        // is 36 + 44 * 4 = 212 high.
        auto& rowHeight = i < 3 ? upperHeight : lowerHeight;
        rowHeight = juce::jmax (rowHeight, groupBoxes[i]->getPreferredHeight());
    }

    for (size_t i = 0; i < groupBoxes.size(); ++i)
    {
        const int column = (int) i % 3;
        const int x = area.getX() + 4 + columnWidth * column;
        if (i < 3)
            groupBoxes[i]->setBounds (x, area.getY(), columnWidth - 8, upperHeight);
        else
            groupBoxes[i]->setBounds (x, area.getY() + upperHeight + 10, columnWidth - 8, lowerHeight);
    }
}

void ChannelsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}
