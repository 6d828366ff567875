#pragma once

#include "app/PanelActivity.h"
#include "app/SpectrumDisplay.h"
#include "engine/LevelProbe.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class AudioEngine;

/** What the two level screens (channel level match, left/right level) share: rows that each play pink noise
    through a LevelProbe one at a time, the microphone level of the playing row and a level each row keeps
    with "Save", the top bar ("Start Mic", "Clear", the output choice and a notice) and the microphone
    spectrum.

    A screen keeps its own rows (a vector of a type derived from Row) and lends them through numRows() and
    rowAt(); it says what its play buttons read, which output a row plays on and what else a refresh shows.
*/
class LevelProbeScreen : public juce::Component,
                         public juce::Timer,
                         public juce::AudioIODeviceCallback,
                         public PanelActivity
{
public:
    explicit LevelProbeScreen (AudioEngine& engine);
    ~LevelProbeScreen() override;

    /** What every row has: its channel, the live and the stored level, and its "Play" and "Save" buttons. */
    struct Row
    {
        juce::String id, name;
        juce::uint32 colour = 0;
        float measuredDb = -120.0f;
        float savedDb = -120.0f;
        bool hasSaved = false;
        std::unique_ptr<juce::TextButton> playButton, saveButton;
    };

    /** Plays the row's noise, or stops it when that row is playing; starts the microphone if it is off. */
    void togglePlay (const juce::String& id);
    /** Keeps the row's live level as its stored one. */
    void saveLevel (const juce::String& id);
    void toggleMicrophone();
    /** The output box has changed. */
    virtual void outputChanged() = 0;
    void updatePlayButtons();
    void deactivate() override;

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
    bool micRunning = false;
    int playingIndex = -1;
    LevelProbe probe;
    std::unique_ptr<SpectrumDisplay> spectrumDisplay;
    juce::TextButton startMicButton{"Start Mic"}, clearButton{"Clear"};
    juce::ComboBox outputBox;
    juce::Label noticeLabel;

protected:
    virtual int numRows() const = 0;
    virtual Row& rowAt (int index) = 0;
    const Row& rowAt (int index) const { return const_cast<LevelProbeScreen*> (this)->rowAt (index); }

    /** What a row's play button reads while it plays or not. */
    virtual juce::String playButtonText (const Row& row, bool isPlaying) const = 0;
    /** The device output a row is about to play on (-1: every output). */
    virtual int outputToPlay (int index) = 0;
    /** What a refresh shows beyond the live level, the notice and the spectrum. */
    virtual void refreshRows() {}
    /** Repaints whatever shows the rows. */
    virtual void repaintRows() { repaint(); }

    /** Fills a row's channel and makes its "Play" and "Save" buttons, shown in `parent`. */
    void initRow (Row& row, const char* id, const char* name, juce::uint32 colour, Component& parent);

    /** Places "Start Mic", "Clear" and the output box at the top; returns the rest of the bar. */
    juce::Rectangle<int> layOutTopBar();

private:
    std::vector<float> scratch;
};
