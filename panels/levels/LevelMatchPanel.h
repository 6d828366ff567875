#pragma once

#include "app/PanelActivity.h"
#include "app/SpectrumDisplay.h"
#include "engine/LevelProbe.h"
#include "panels/setup/ActiveChannelSet.h"
#include "panels/setup/ChannelInfo.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class AudioEngine;

/** The "Channel Level Match" screen: one row per active speaker channel. The user plays pink noise on a row
    (on the output chosen in the top bar), reads the microphone level of that row, stores it and compares
    every stored row with a reference row. A chart below shows the microphone spectrum.
*/
class LevelMatchPanel : public juce::Component,
                        public juce::Timer,
                        public juce::AudioIODeviceCallback,
                        public PanelActivity
{
public:
    explicit LevelMatchPanel (AudioEngine& engine);
    ~LevelMatchPanel() override;

    static const std::array<ChannelInfo, 19>& levelMatchChannelTable();

    struct ChannelRow
    {
        juce::String id, name;
        juce::uint32 colour = 0;
        float measuredDb = -120.0f;
        float savedDb = -120.0f;
        bool hasSaved = false;
        std::unique_ptr<juce::TextButton> playButton, saveButton, refButton;
    };

    /** The areas of one row of the list, from the row's rectangle. */
    struct RowLayout
    {
        juce::Rectangle<int> swatch, name, bar, level, difference, buttons;
    };
    static RowLayout rowLayout (juce::Rectangle<int> row);
    static constexpr int rowPitch = 56;
    static constexpr int rowHeight = 52;

    /** What the difference column of a row shows: its text and colour (empty text: nothing). */
    struct Difference
    {
        juce::String text;
        juce::uint32 colour = 0;
        bool monospaced = false;
    };
    static Difference differenceFor (const ChannelRow& row, const ChannelRow* reference);

    /** The list inside the viewport; it only paints the rows. */
    class ListContent : public juce::Component
    {
    public:
        explicit ListContent (LevelMatchPanel& owner) : panel (owner) {}
        void paint (juce::Graphics&) override;

    private:
        LevelMatchPanel& panel;
    };

    void setChannels (const ActiveChannelSet& channels);
    void rebuildChannelList();
    void togglePlay (const juce::String& id);
    void saveLevel (const juce::String& id);
    void toggleReference (const juce::String& id);
    void toggleMicrophone();
    void outputChanged();
    void clearSaved();
    void updatePlayButtons();
    void deactivate() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    static constexpr int refreshIntervalMs = 100;
    void visibilityChanged() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    int indexOf (const juce::String& id) const;

    // State and controls, reachable for the host's snapshots and for tests.
    AudioEngine& engine;
    ActiveChannelSet activeChannels;
    std::vector<ChannelRow> rows;
    bool micRunning = false;
    int playingIndex = -1;
    int referenceIndex = -1;
    int outputIndex = -1;
    LevelProbe probe;
    std::unique_ptr<SpectrumDisplay> spectrumDisplay;
    juce::Viewport viewport;
    std::unique_ptr<ListContent> listContent;
    juce::TextButton startMicButton{"Start Mic"}, clearButton{"Clear"};
    juce::Label referenceLabel, noticeLabel;
    juce::ComboBox outputBox;

private:
    std::vector<float> scratch;
};
