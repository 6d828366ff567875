#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/PanelActivity.h"
#include "engine/AudioEngine.h"
#include "engine/RmsMeter.h"

#include <atomic>
#include <memory>

/** The audio-device screen: the framework's device selector on the engine's device manager, and a
    loopback level monitor that shows the level of one input channel, either of the engine's own device
    or of a capture device opened on a private device manager.
*/
class DevicePanel : public juce::Component,
                    public juce::Timer,
                    public juce::AudioIODeviceCallback,
                    public PanelActivity,
                    private juce::ChangeListener
{
public:
    /** The most outputs the device selector enables: the largest output number a screen offers. */
    static constexpr int maxOutputs = 8;

    explicit DevicePanel (AudioEngine& engine);
    ~DevicePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    void deactivate() override;

    bool isMonitoring() const { return monitoring; }
    bool isUsingPrivateDevice() const { return usesPrivateDevice; }

    /** The monitored channel's sliding one-second RMS level in dBFS. */
    float getLoopbackLevelDb() const { return loopbackMeter.levelDb.load(); }

    /** The private device manager the monitor uses for a chosen capture device. */
    juce::AudioDeviceManager& getLoopbackDeviceManager() { return loopbackDeviceManager; }

    /** Why no device runs (the engine's device problem), shown above the selector; empty otherwise. */
    juce::String getProblemText() const { return problemLabel.getText(); }

    /** Fill of the level bar (0..1) for a level in dBFS: -60 dBFS and below is empty, 0 dBFS full. */
    static float levelBarFraction (float levelDb);

    /** Colour of the level bar for a fill fraction: green below 0.6, orange below 0.85, else red. */
    static juce::Colour levelBarColour (float fraction);

private:
    void startLoopbackMonitor();
    void stopLoopbackMonitor();
    void showStopped();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshProblem();
    void updateLoopbackIndex();

    AudioEngine& engine;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    // The selector makes itself as tall as its rows need: on a short screen it scrolls instead of running
    // under the loopback controls.
    juce::Viewport selectorViewport;
    juce::ToggleButton loopbackToggle{"Enable Loopback (Level Monitor)"};
    juce::ComboBox loopbackDeviceCombo;
    juce::ComboBox loopbackChannelCombo;
    juce::TextButton monitorButton{"Monitor Loopback"};
    juce::Label loopbackInfoLabel;
    juce::Label loopbackLevelLabel;
    juce::Label problemLabel;

    bool loopbackEnabled = false;
    std::atomic<int> loopbackChannel{0}; // the device's own input, counted from 0
    std::atomic<int> loopbackIndex{-1};  // where the callback finds it; -1: not enabled
    bool monitoring = false;
    double sampleRate = 48000.0;
    TZODeviceManager loopbackDeviceManager;
    bool usesPrivateDevice = false;
    RmsMeter loopbackMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DevicePanel)
};
