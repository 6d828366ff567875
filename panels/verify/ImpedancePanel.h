#pragma once

#include "engine/ImpedanceMeasurement.h"
#include "panels/verify/ImpedanceDisplay.h"
#include "panels/verify/MeasurementScreen.h"

#include <atomic>
#include <memory>

/** The "Impedance" screen: a speaker in series with a reference resistor R_ref, input 1 across the speaker
    and input 2 across R_ref. One 2 s sweep gives the impedance curve, the resonance Fs (largest |Z|) and
    the smallest impedance Z_min. Playback, recording and analysis live in ImpedanceMeasurement. */
class ImpedancePanel : public MeasurementScreen
{
public:
    explicit ImpedancePanel (AudioEngine& engine);
    ~ImpedancePanel() override;

    void resized() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;

    void deactivate() override;

    void startMeasurement();
    void finishMeasurement();

    bool isRunning() const noexcept { return measurement.running.load(); }
    ImpedanceMeasurement& getMeasurement() noexcept { return measurement; }
    ImpedanceDisplay& getDisplay() noexcept { return *display; }
    juce::Slider& getRRefSlider() noexcept { return rRefSlider; }
    juce::TextButton& getMeasureButton() noexcept { return measureButton; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getResultText() const { return resultLabel.getText(); }
    juce::String getRRefText() const { return rRefLabel.getText(); }

private:
    void timerCallback() override;

    std::unique_ptr<ImpedanceDisplay> display;
    juce::Slider rRefSlider{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
    juce::Label rRefLabel, statusLabel, resultLabel;
    juce::TextButton measureButton{"Measure"}, stopButton{"Stop"};
    ImpedanceMeasurement measurement;
    std::atomic<double> sampleRate{48000.0}; // written by the device's about-to-start
    float rRef = 10.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpedancePanel)
};
