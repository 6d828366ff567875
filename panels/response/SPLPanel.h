#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/PanelActivity.h"
#include "app/SpectrumDisplay.h"
#include "engine/GeneratorEndWatch.h"
#include "engine/SplMeter.h"
#include "panels/response/HarmanGaugeComponent.h"

#include <cstdint>
#include <memory>
#include <vector>

class AudioEngine;

/** The SPL / Harman screen: plays the engine's pink noise through the flat path (EQ and crossover off
    while it measures, restored afterwards), shows the calibrated level of the last second of microphone
    signal, the averaged microphone spectrum (or the transfer function) against the target at its level,
    and the score of how well it follows the target.

    Its audio callback only hands the microphone samples to an SplMeter; the 200 ms timer does the rest.
*/
class SPLPanel : public juce::Component,
                 public juce::Timer,
                 public juce::AudioIODeviceCallback,
                 public PanelActivity
{
public:
    explicit SPLPanel (AudioEngine& engine);
    ~SPLPanel() override;

    void setCalibration (float offsetDb, bool calibrated);
    void setTarget (const std::vector<float>& freqs, const std::vector<float>& dB);

    void startMeasurement();
    void deactivate() override;
    void calibrate();
    void toggleTransfer();
    void timerCallback() override;
    static constexpr int refreshIntervalMs = 200;
    void visibilityChanged() override;

    float calcHarmanScore (const std::vector<float>& spectrumDb) const;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The level line: "SPL: 97.0 dBSPL  (-3.0 dBFS)". */
    static juce::String levelText (float levelDbfs, float calOffsetDb);

    static constexpr float noSignalDbfs = -80.0f;

    AudioEngine& engine;
    // The measuring noise ended with the device: the measurement stops with it.
    GeneratorEndWatch generatorWatch{engine, [this] { deactivate(); }};
    std::unique_ptr<SpectrumDisplay> chart;
    std::unique_ptr<HarmanGaugeComponent> gauge;
    juce::Slider refSplSlider;
    juce::Label refSplLabel, levelLabel, calLabel, scoreLabel;
    juce::TextButton startButton{"Start"}, calibrateButton{"Calibrate"}, barsButton{"Bars"},
        transferButton{"Transfer Fn"};
    bool useTransfer = false;
    juce::Slider targetLevelSlider;
    juce::Label targetLevelLabel;
    bool targetLevelSet = false;
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    juce::ComboBox smoothingCombo;
    float smoothingOctaves = 1.0f / 6.0f;
    bool running = false;
    float calOffsetDb = 0.0f;
    float levelDbfs = -120.0f;
    float score = 0.0f;
    std::atomic<double> sampleRate{48000.0};
    SplMeter meter;
    std::vector<float> targetFreqs, targetDb;
    std::vector<float> averagedDb;
    bool savedEqEnabled = false, savedXoverEnabled = false;

private:
    void setUpControls();
    bool takeSpectrum (std::vector<float>& spectrum);
    void showTarget();

    bool holdsTransfer = false;
    std::uint64_t transferSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SPLPanel)
};
