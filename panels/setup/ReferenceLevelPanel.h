#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/PanelActivity.h"
#include "engine/AudioEngine.h"
#include "engine/GeneratorEndWatch.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ReferenceLevels;

/** The reference-level screen: the output reference (test-signal level and target SPL, with the reference
    signal to play), the microphone reference (calibration against a calibrator, a frequency-response
    calibration file, the target input level) and an input monitor with its advice.

    All values live in the ReferenceLevels store, which saves them to the settings file.
*/
class ReferenceLevelPanel : public juce::Component,
                            public juce::Timer,
                            public juce::AudioIODeviceCallback,
                            public PanelActivity
{
public:
    explicit ReferenceLevelPanel (AudioEngine& engine);
    ~ReferenceLevelPanel() override;

    /** Called with the stored offset and flag after every change of the microphone calibration. */
    std::function<void (float offsetDb, bool calibrated)> onCalibrationChanged;

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    void resized() override;
    void timerCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    void deactivate() override;

    /** Loads a microphone calibration file as the "Load Cal File..." dialog does with the chosen file. */
    void loadCalibrationFile (const juce::File& file);

    /** Linear output gain that makes the engine's pink noise leave at refDbfs RMS. */
    static float referenceGainFor (double refDbfs, float pinkNoiseRmsDb);

    bool isReferenceSignalOn() const { return referenceSignalOn; }
    bool isMicMonitorOn() const { return micMonitorOn; }
    bool isCallbackActive() const { return callbackActive; }
    float getInputRmsDb() const { return inputRmsDb.load(); }
    float getInputPeakDb() const { return inputPeakDb.load(); }
    bool isInputClipped() const { return inputClipped.load(); }

    /** False while the device runs without its input 1 (the microphone) enabled: nothing is measured. */
    bool isMicInputEnabled() const { return micInputIndex.load() >= 0; }

private:
    void startReferenceSignal();
    void stopReferenceSignal();
    void updateAudioState();
    void calibrate();
    void clearCalibration();
    void removeCalibrationFile();
    void resetToDefaults();
    void chooseCalibrationFile();
    void refreshCalibrationLabel();
    void refreshCalFileLabel();
    bool saveSettings();
    void setStatus (const juce::String& text);
    float referenceGain() const;

    AudioEngine& engine;
    // The reference signal ended with the device: its button goes back to "Play Reference Signal".
    GeneratorEndWatch generatorWatch{engine, [this]
                                     {
                                         if (referenceSignalOn)
                                             stopReferenceSignal();
                                     }};
    ReferenceLevels* levels;

    juce::Label descriptionLabel;
    juce::Label outputRefHeader, targetSplHeader;
    juce::Slider outputRefSlider, targetSplSlider;
    juce::TextButton playButton{"Play Reference Signal"};
    juce::Label referenceStatusLabel;
    juce::Label howToLabel;
    juce::TextButton micMonitorButton{"Start Mic Monitor"};
    juce::Label inputLevelLabel;
    juce::Label calibratorHeader;
    juce::ComboBox calibratorCombo;
    juce::Slider calibratorSlider;
    juce::TextButton calibrateButton{"Calibrate Mic"};
    juce::TextButton clearCalButton{"Clear"};
    juce::Label calibrationLabel;
    juce::Label calFileHeader;
    juce::TextButton loadCalFileButton{"Load Cal File..."};
    juce::TextButton removeCalFileButton{"Remove"};
    juce::Label calFileLabel;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Label inputTargetHeader;
    juce::Slider inputTargetSlider;
    juce::Label inputAdviceLabel;
    juce::TextButton resetButton{"Reset to Defaults"};
    juce::Label statusLabel;

    juce::Rectangle<int> meterBounds, card1Bounds, card2Bounds;

    bool referenceSignalOn = false;
    bool savedEqEnabled = false, savedXoverEnabled = false;
    bool micMonitorOn = false;
    bool callbackActive = false;
    bool saveFailed = false;
    double sampleRate = 48000.0;

    std::atomic<float> inputRmsDb{-120.0f};
    std::atomic<float> inputPeakDb{-120.0f};
    std::atomic<bool> inputClipped{false};
    // Where the device's input 1 sits among the callback's enabled inputs; -1 when it is not enabled.
    std::atomic<int> micInputIndex{0};
    std::vector<float> rmsRing;
    int rmsWritePos = 0, rmsFillCount = 0;
    double rmsSumSquares = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceLevelPanel)
};
