#pragma once

#include "app/PanelActivity.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;

/** What the verification screens (THD / IMD, impedance, distortion sweep) share: a black screen that drives
    one measurement, its audio callback added to the engine's device while it measures, and a timer that
    watches the measurement.

    A screen removes its callback (stopListening) in its own destructor, before its measurement goes. */
class MeasurementScreen : public juce::Component,
                          protected juce::Timer,
                          public juce::AudioIODeviceCallback,
                          public PanelActivity
{
public:
    explicit MeasurementScreen (AudioEngine& engine);
    ~MeasurementScreen() override;

    void paint (juce::Graphics&) override;
    void audioDeviceStopped() override {}

protected:
    /** Adds the screen's audio callback to the device, unless it is there already. */
    void startListening();
    /** Removes the screen's audio callback, if it is there. */
    void stopListening();
    bool isListening() const noexcept { return listening; }

    /** A start button while measuring ("Stop", lit) or idle (`idleText`). */
    static void showRunning (juce::TextButton& button, bool running, const juce::String& idleText);

    void addAndMakeVisibleAll (std::initializer_list<juce::Component*> components);

    AudioEngine& engine;

private:
    bool listening = false;
};
