#pragma once

#include "app/PanelActivity.h"
#include "app/SpectrumDisplay.h"
#include "app/WrappingLabel.h"
#include "engine/ChannelRefusal.h"
#include "engine/ChannelTargetEvaluation.h"
#include "engine/EqCorrections.h"
#include "engine/PinkNoiseGenerator.h"
#include "panels/response/HarmanGaugeComponent.h"
#include "panels/setup/ActiveChannelSet.h"
#include "panels/setup/ChannelBtn.h"
#include "panels/setup/ChannelGroupBox.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class AudioEngine;

/** The "Channel Target" screen: the user picks one or more speaker channels; play measures the cabin noise
    with silent outputs, then plays pink noise on the channels' outputs and averages the microphone spectrum.
    The average (or, without one, the time-alignment sweeps) is scored against the response the channels'
    bands and the target curve call for, with advice and corrections for the live EQ.
*/
class ChannelTargetPanel : public juce::Component,
                           public juce::AudioIODeviceCallback,
                           public juce::Timer,
                           public PanelActivity
{
public:
    using Measured = ChannelTarget::Measured;
    using LiveCapture = ChannelTarget::LiveCapture;
    using ChannelEntry = ChannelTarget::Entry;
    using Shape = ChannelTarget::Shape; // offsetDb is the chosen target level

    explicit ChannelTargetPanel (AudioEngine& engine);
    ~ChannelTargetPanel() override;

    std::function<std::vector<Measured>()> measuredProvider;
    std::function<bool (const juce::String&, ChannelTarget::Band&)> bandProvider;
    /** The channels whose last sweep was refused: they have no sweep result, and this says why. */
    std::function<std::vector<ChannelRefusal>()> refusalProvider;
    std::function<void (const EqCorrections&)> onApplyToLiveEq;

    // Calls from the host.
    void reloadMeasurements();
    void setTarget (const std::vector<float>& freqs, const std::vector<float>& dB);
    void setChannels (const ActiveChannelSet& channels);
    void deactivate() override;

    // Selection and measurement.
    void rebuildChannels();
    void selectionChanged();
    juce::String selectionKey() const;
    juce::String selectionDisplayName() const;
    int computeOutputMask() const;
    void toggleChannel (const juce::String& id);
    void playClicked();
    void start();
    void stop();
    void refreshResult();
    void applyToLiveEq();
    void outputChanged();
    void tiltChanged();
    void levelChanged();

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    static const std::array<std::pair<const char*, const char*>, 19>& channelDisplayNames();

    // State and controls, reachable for the host's snapshots and for tests.
    AudioEngine& engine;
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<HarmanGaugeComponent> gauge;
    std::vector<std::unique_ptr<ChannelGroupBox>> groupBoxes;
    std::vector<std::unique_ptr<ChannelBtn>> channelButtons;
    int groupRowHeight = 0;
    juce::Label hintLabel, tiltCaption, levelCaption;
    WrappingLabel statusLabel, messageLabel, unitAverageLabel;
    /** In the advice card: the whole reason the selection has no result or no score, which the message line
        may be too short for. */
    WrappingLabel adviceReasonLabel;
    juce::ComboBox tiltCombo, outputCombo;
    juce::Slider levelSlider;
    juce::TextButton playButton{"Play"}, clearButton{"Clear"}, liveEqButton{"Live EQ"};
    std::vector<ChannelEntry> channelEntries;
    std::set<juce::String> selectedIds;
    ActiveChannelSet activeChannels;
    std::vector<Measured> measurements;
    std::vector<ChannelRefusal> refusals;
    std::vector<float> targetFreqs, targetDb;
    std::map<juce::String, LiveCapture> captures;
    std::map<juce::String, Shape> shapes;
    ChannelTarget::Evaluation result;
    std::atomic<bool> playing{false};
    std::atomic<bool> measuringNoise{true};
    std::atomic<int> outputMask{-1};
    bool callbackRegistered = false;
    double sampleRate = 48000.0;

private:
    ChannelTarget::EvaluationInput evaluationInput();
    juce::Rectangle<int> chartRowArea() const;
    void paintAdvice (juce::Graphics& g, juce::Rectangle<int> area);
    void setMessage (const juce::String& text);
    juce::String statusText() const;
    juce::String messageText() const;
    juce::String refusedText() const;
    juce::String refusedShortText() const;
    juce::String refusalLines (juce::String (ChannelRefusal::*lineOf)() const) const;
    juce::String tooNarrowText() const;
    bool refusedWithoutResult() const;
    void layOut();
    void showAdviceReason();
    void placeAdviceReason();
    juce::String unitSourcesText() const;
    juce::String targetText() const;

    std::vector<float> spectrumBuffer;
    std::vector<float> noiseBuffer;
    PinkNoiseGenerator pink;
    // Packed callback channel of each device output (written in audioDeviceAboutToStart).
    std::array<std::atomic<int>, 32> packedOutput{};
    juce::Rectangle<int> chartPart, advicePart;
    static constexpr int controlRowWidth = 150 + 8 + 100 + 8 + 110 + 12 + 36 + 140 + 8 + 36 + 200 + 8 + 180;
    static constexpr int minChartHeight = 140;
};
