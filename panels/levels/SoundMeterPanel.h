#pragma once

#include "app/PanelActivity.h"
#include "engine/SoundMeterCore.h"
#include "panels/levels/CompactLookAndFeel.h"
#include "panels/levels/SMChart.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class AudioEngine;

/** The "Sound Meter" screen: plays its own pink noise, shows the A-, C- or Z-weighted level of one chosen
    input in dBFS or dB SPL, and draws its own dual-channel transfer analysis (impulse, magnitude, phase,
    coherence, group delay), the microphone spectrum and a spectrogram in up to three charts, with stored
    snapshots and a delay finder. The measurement lives in SoundMeterCore; the screen drives and shows it.

    It measures from construction until the user first stops it or leaves the screen. */
class SoundMeterPanel : public juce::Component,
                        public juce::Timer,
                        public juce::AudioIODeviceCallback,
                        public PanelActivity
{
public:
    /** One stored snapshot of the transfer measurement. */
    struct StoredTrace
    {
        std::vector<float> impulseResponse, magnitudeDb, phaseDeg, coherence, groupDelayMs;
        float latencyMs = 0.0f;
        float peakIndex = 0.0f;
        double sampleRate = 48000.0;
        juce::uint32 colour = 0;
        juce::String name;
        bool visible = true;
    };

    static constexpr juce::uint32 accentColour = 0xff4fc3f7;
    static constexpr std::array<juce::uint32, 6> storePalette{0xfffbbf24, 0xff34d399, 0xfff87171,
                                                              0xffa78bfa, 0xff60a5fa, 0xfffd8c73};
    static constexpr std::array<juce::uint32, 10> swatchPalette{
        0xfffbbf24, 0xff34d399, 0xfff87171, 0xffa78bfa, 0xff60a5fa,
        0xfffd8c73, 0xff2dd4bf, 0xfffca5a5, 0xffff6eb4, 0xffccff00};

    explicit SoundMeterPanel (AudioEngine& engine);
    ~SoundMeterPanel() override;

    // Called by the shell.
    void setCalibration (float offsetDb, bool calibrated);
    /** The calibrated level in dB: the last reading, also after the meter stopped, or, while the meter runs
        behind another screen (its refresh stopped), the level measured now. 0 before the first reading. */
    float getLevelDb() const;

    /** True while the meter runs and its device delivered measurement blocks within the last half second;
        a level read while this is false is stale. */
    bool isLevelLive() const;

    void deactivate() override;

    // The screen's own operations.
    void startMeasurement();
    void toggleRunning();
    void calibrate94();
    void toggleDelayReference();
    void storeTrace();
    void rebuildSourceRows();
    void nextSwatchColour (int index);
    void renameStoredTrace (int index, const juce::String& newText);
    void removeStoredTrace (int index);
    void setShowLiveTrace (bool show);
    void setStoredTraceVisible (int index, bool visible);
    void setReferenceGainDb (float db);

    /** Delay-finder label text and colour for a latency difference in ms. */
    static juce::String delayDifferenceText (float d);
    static juce::Colour delayDifferenceColour (float d);

    /** What the screen says when the analyser found no delay within its reach (in ms), instead of a latency.
     */
    static juce::String delayOutOfReachText (float reachMs);
    static constexpr const char* noDelayText = "---.--ms";

    /** Next colour of the swatch palette after a colour (the first one for a colour not in it). */
    static juce::uint32 nextSwatch (juce::uint32 colour);

    bool isRunning() const noexcept { return running; }

    // Component, Timer, AudioIODeviceCallback
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;
    void timerCallback() override;
    static constexpr int refreshIntervalMs = 66;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    // Reached by the shell's tests and the screen's own tests.
    AudioEngine& engine;
    CompactLookAndFeel compactLook; // outlives every child that draws with it
    SoundMeterCore core;
    std::array<std::unique_ptr<SMChart>, 3> charts;
    int chartCount = 3;

    juce::ComboBox chartCountBox;
    juce::ToggleButton generatorToggle{"Generator"};
    juce::Label gainLabel{{}, "0dB"};
    juce::ComboBox outputBox, averagingModeBox, averagingAmountBox;
    juce::TextButton calibrateButton{"calibrate..."};
    juce::ComboBox weightingBox;
    juce::TextButton magOffsetDown{"-"}, magOffsetUp{"+"};
    juce::Label magOffsetLabel{{}, "0.00dB"};
    juce::TextButton refGainDown{"-"}, refGainUp{"+"};
    juce::Label refGainLabel{{}, "0.00dB"};
    juce::Label levelLabel{{}, "94 dB"};
    juce::TextButton delayButton{noDelayText};
    juce::Label delayDiffLabel{{}, "---"};
    juce::ComboBox fftSizeBox, windowBox, smoothingBox, measurementInputBox, referenceInputBox;
    juce::TextButton referenceButton{"Ref: OFF"};
    juce::TextButton storeButton{"STORE"};
    juce::TextButton startButton{"Start"};
    juce::Label messageLabel;
    juce::Viewport rowsViewport;
    juce::Component rowsContent;
    juce::OwnedArray<juce::Component> rows;

    std::vector<StoredTrace> storedTraces;
    int colourCycle = 0;
    int nameCounter = 0; // stored-trace numbers only grow, so a name is never handed out twice
    bool running = false;
    bool showLiveTrace = true;
    float levelDb = 0.0f;
    float levelOffsetDb = 0.0f; // offset the last reading was computed with is lastReadingOffsetDb
    float lastReadingOffsetDb = 0.0f;
    float magnitudeOffsetDb = 0.0f;
    float refGainDb = 0.0f;
    float referenceDelayMs = -1.0f;

    /** Lowest raw level (dBFS) a 94 dB calibration accepts: below it there is no calibrator signal. */
    static constexpr float minimumCalibrationDbfs = -80.0f;

private:
    void buildControls();
    void styleStepper (juce::TextButton& down, juce::Label& label, juce::TextButton& up);
    void updateLevel();
    void updateTransfer();
    void updateCharts();
    void updateMessage();
    void magnitudeOffsetEdited();
    void referenceGainEdited();
    std::unique_ptr<juce::Component> makeSourceRow (const juce::String& name, juce::uint32 colour,
                                                    float delayMs, bool live, int index);

    void resumeRefresh();
    void pauseRefresh();

    juce::String calibrationMessage; // why the last calibration was refused

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundMeterPanel)
};
