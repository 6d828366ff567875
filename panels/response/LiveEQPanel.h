#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/PanelActivity.h"
#include "app/SpectrumDisplay.h"
#include "engine/EqCorrections.h"
#include "engine/LiveEqMeasurement.h"
#include "panels/response/EQ31Display.h"
#include "panels/response/HarmanGaugeComponent.h"
#include "panels/response/PhaseCoherenceStrip.h"
#include "panels/setup/ActiveChannelSet.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

class AudioEngine;

/** The live EQ screen: plays pink noise or a looping audio file through the engine's 31-band EQ, shows
    what is sent ("Origin") and what the microphone hears ("Mic", or the transfer function "Mic (H1)"),
    scores the response against the target, and lets the user edit, store per channel, receive or let
    Auto EQ find the band gains.

    The measuring lives in LiveEqMeasurement; this screen drives it from its 33 ms timer, which runs for
    the screen's whole life. Auto EQ only changes the engine's EQ while this screen is shown.
*/
class LiveEQPanel : public juce::Component, public juce::Timer, public PanelActivity
{
public:
    explicit LiveEQPanel (AudioEngine& engine);
    ~LiveEQPanel() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    static constexpr int refreshIntervalMs = 33;
    void deactivate() override;

    //==============================================================================
    // Operations other screens reach through MainComponent.
    void setTarget (const std::vector<float>& freqs, const std::vector<float>& dB);
    void setXoverCurve (const std::vector<float>& freqs, const std::vector<float>& dB);
    void setChannels (const ActiveChannelSet& channels);
    void applyEqCorrections (const EqCorrections& corrections);

    //==============================================================================
    // The controls' handlers.
    void toggleTransfer();
    void sourceChanged();
    void volumeChanged();
    void togglePlay();
    void seekMoved();
    void seekReleased();
    void delayChanged();
    void smoothingChanged();
    void toggleBars();
    void toggleXover();
    void toggleEq();
    void toggleAutoEq();
    void resetEq();
    void channelChanged();
    void bandChanged (int band, float dB);

    void browseForFile();

    /** What the file chooser does with a chosen file: load it and play it, or say that it failed. */
    void loadAndPlay (const juce::File& file);

    /** What the file chooser does when closed without a file. */
    void fileChoiceCancelled();

    void refreshTransportRow();
    void applyOutputGain();
    void saveChannelEq();
    void rebuildChannelCombo();

    /** "1:15" for 75.9 s; negative or non-finite values count as 0. */
    static juce::String formatTime (double seconds);

    /** The output gain of a volume percentage (0.0625 at 25 %). */
    static float gainForPercent (double percent);

    struct ChannelRow
    {
        const char* id;
        const char* text;
    };
    static const std::array<ChannelRow, 19>& channelTable();

    bool isPlaying() const;
    bool holdsTransferAnalyser() const { return measurement.holdsTransferAnalyser(); }

    //==============================================================================
    AudioEngine& engine;
    LiveEqMeasurement measurement;
    EqBandGains& eqGains; // the band gains in dB, kept by the measurement (Auto EQ moves them)
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<HarmanGaugeComponent> gauge;
    juce::TextButton transferButton{"Transfer Fn"};
    bool transferOn = false;
    std::unique_ptr<PhaseCoherenceStrip> phaseStrip;
    std::vector<float> targetCurveFreqs, targetCurveDb;

    juce::ComboBox sourceCombo;
    juce::TextButton browseButton{"..."};
    juce::Label fileLabel;
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    juce::TextButton playButton{"Play"};
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Slider seekSlider;
    juce::Label positionCaption;
    juce::Label timeLabel;
    bool seeking = false;
    juce::ComboBox delayCombo;
    juce::Label delayCaption;
    int graphDelayMs = 0;
    juce::ComboBox smoothingCombo;
    float smoothingOctaves = 1.0f / 6.0f;
    juce::TextButton barsButton{"Bars"};
    juce::TextButton xoverButton{"Xover"};
    bool xoverOn = false;
    std::vector<float> xoverFreqs, xoverDb;

    juce::ComboBox channelCombo;
    juce::String currentChannel;
    std::map<juce::String, std::array<float, 31>> channelEq;
    ActiveChannelSet activeChannels;
    std::unique_ptr<EQ31Display> eqDisplay;
    juce::TextButton eqButton{"EQ: OFF"};
    juce::TextButton autoEqButton{"Auto EQ"};
    juce::TextButton resetEqButton{"Reset"};
    bool eqOn = false;
    bool autoEqOn = false;

private:
    void setUpControls();
    void setUpTransportRow();
    void startPlayback (int sourceId);
    void showXoverOverlay();
    void setEqSwitch (bool on);
    void pushGains();
    void showFrame (const LiveEqMeasurement::Frame& frame);

    std::vector<juce::String> comboChannels; // channel id of each combo item after "(No Channel)"
    LiveEqMeasurement::Frame frame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveEQPanel)
};
