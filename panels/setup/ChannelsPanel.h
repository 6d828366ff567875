#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "panels/setup/ActiveChannelSet.h"
#include "panels/setup/ChannelBtn.h"
#include "panels/setup/ChannelGroup.h"
#include "panels/setup/ChannelGroupBox.h"

#include <functional>
#include <memory>
#include <vector>

class AudioEngine;

/** The "channels" screen: the user switches on the speaker channels the car actually has.

    The screen owns the system's one active channel set and reports every change through onChange
    (exactly once per click, also when nothing changed).
*/
class ChannelsPanel : public juce::Component
{
public:
    explicit ChannelsPanel (AudioEngine& engine);
    ~ChannelsPanel() override;

    /** Called after every change with the panel's own set; copy what you keep. */
    std::function<void (const ActiveChannelSet&)> onChange;

    ActiveChannelSet getActiveChannels() const { return activeChannels; }

    void resized() override;
    void paint (juce::Graphics&) override;

    // Exposed for the screen's tests and the manual's figures.
    juce::TextButton& getAllOnButton() { return allOnButton; }
    juce::TextButton& getAllOffButton() { return allOffButton; }
    const juce::Label& getCountLabel() const { return countLabel; }
    const std::vector<std::unique_ptr<ChannelGroupBox>>& getGroupBoxes() const { return groupBoxes; }
    const std::vector<std::unique_ptr<ChannelBtn>>& getChannelButtons() const { return channelButtons; }

private:
    void handleToggle (const juce::String& id, bool on);
    void setAll (bool on);
    void updateActiveLabel();
    void notifyChange();

    AudioEngine& engine;
    juce::Label descriptionLabel;
    juce::TextButton allOnButton{"All ON"};
    juce::TextButton allOffButton{"All OFF"};
    juce::Label countLabel;
    std::vector<std::unique_ptr<ChannelGroupBox>> groupBoxes;
    std::vector<std::unique_ptr<ChannelBtn>> channelButtons;
    ActiveChannelSet activeChannels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelsPanel)
};
