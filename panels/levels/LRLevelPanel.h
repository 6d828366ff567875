#pragma once

#include "app/PanelActivity.h"
#include "app/SpectrumDisplay.h"
#include "engine/LevelProbe.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class AudioEngine;

/** The "L/R Level" screen: six speaker groups (front left and right, rear left and right, centre,
    subwoofer), each played on its own remembered output, with the microphone level of each as a bar and a
    number that "Save" keeps. A chart above the rows shows the microphone spectrum.
*/
class LRLevelPanel : public juce::Component,
                     public juce::Timer,
                     public juce::AudioIODeviceCallback,
                     public PanelActivity
{
public:
    explicit LRLevelPanel (AudioEngine& engine);
    ~LRLevelPanel() override;

    struct GroupInfo
    {
        const char* id;
        const char* name;
        juce::uint32 colour;
    };
    static const std::array<GroupInfo, 6>& lrLevelGroupTable();

    struct GroupRow
    {
        juce::String id, name;
        juce::uint32 colour = 0;
        float measuredDb = -120.0f;
        float savedDb = -120.0f;
        bool hasSaved = false;
        int outputIndex = -1;
        std::unique_ptr<juce::TextButton> playButton, saveButton;
        std::unique_ptr<juce::Label> levelLabel;
    };

    void togglePlay (const juce::String& id);
    void saveLevel (const juce::String& id);
    void toggleMicrophone();
    void outputChanged();
    void clearLevels();
    void updatePlayButtons();
    float displayLevel (int index) const;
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
    std::vector<GroupRow> rows;
    bool micRunning = false;
    int playingIndex = -1;
    LevelProbe probe;
    std::unique_ptr<SpectrumDisplay> spectrumDisplay;
    juce::TextButton startMicButton{"Start Mic"}, clearButton{"Clear"};
    juce::ComboBox outputBox;
    juce::Label noticeLabel;

private:
    static constexpr int minChartHeight = 90;
    int chartHeight() const;
    int rowTop (int index) const;
    std::vector<float> scratch;
};
