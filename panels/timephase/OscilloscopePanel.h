#pragma once

#include "app/PanelActivity.h"
#include "engine/WaveformGenerator.h"
#include "panels/timephase/ScopeCapture.h"
#include "panels/timephase/ScopeDisplay.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class AudioEngine;

/** Two-channel oscilloscope with a built-in ten-waveform signal generator.

    While running it is an audio callback of its own: it plays the generator on
   every output and records inputs 1 and 2 (a missing input records the
   generator instead, while it is on). A 25 ms timer cuts one triggered window
   out of the newest samples and hands it to the display.
*/
class OscilloscopePanel : public juce::Component,
                          public juce::Timer,
                          public juce::AudioIODeviceCallback,
                          public PanelActivity
{
public:
    explicit OscilloscopePanel (AudioEngine& engine);
    ~OscilloscopePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    static constexpr int refreshIntervalMs = 25;
    void visibilityChanged() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    /** Stops the scope: timer, audio callback and the display's history. */
    void deactivate() override;

    bool isRunning() const { return running; }

    /** Renders n generator samples (audio thread while running). */
    void renderGenerator (float* out, int n) noexcept;

    /** Samples in one screen-wide window (ten divisions) at a time base and
     * sample rate. */
    static int windowLength (float timeDivMs, double sampleRate);

    /** Start of the window: the latest rising crossing of the level that still
       leaves a whole window after it, else the newest window. */
    static int triggerStart (const std::vector<float>& samples, int window, float level);

    static constexpr std::array<float, 6> voltsPerDivTable{0.05f, 0.1f, 0.2f, 0.5f, 1.0f, 2.0f};
    static constexpr std::array<float, 10> timeDivTable{0.1f,  0.5f,  1.0f,  2.0f,   5.0f,
                                                        10.0f, 20.0f, 50.0f, 100.0f, 200.0f};
    static constexpr std::array<juce::uint32, 4> snapshotColours{0xfff59e0b, 0xff34d399, 0xfff87171,
                                                                 0xffc084fc};

    // Controls, reachable for the host's screen snapshots and for tests.
    std::unique_ptr<ScopeDisplay> display;
    juce::TextButton ch1Button{"CH1"}, ch2Button{"CH2"}, mathButton{"Math"};
    juce::ComboBox mathOpCombo, ch1VoltsCombo, ch2VoltsCombo;
    juce::Slider ch1OffsetSlider, ch2OffsetSlider;
    juce::ComboBox timeDivCombo;
    juce::TextButton prevTimeButton{"<"}, nextTimeButton{">"};
    juce::ComboBox triggerModeCombo;
    juce::Slider triggerSlider;
    juce::Label triggerLabel;
    juce::TextButton cursorButton{"Cursor"}, persistButton{"Persist"};
    juce::TextButton snapButton{"Snap"}, clearSnapButton{"Clr Snap"}, startButton{"Start"};
    juce::ComboBox waveformCombo;
    juce::TextButton generatorButton{"Gen: OFF"}, vibratoButton{"Vibrato"};
    juce::Slider frequencySlider;
    juce::Label frequencyLabel;
    juce::Label measurementLabel;

    // Message-thread state.
    float timeDivMs = 10.0f;
    int timeDivIndex = 5;
    float triggerLevel = 0.0f;
    int triggerMode = 0; // 0 AUTO, 1 NORMAL, 2 SINGLE
    bool singleShotDone = false;
    std::vector<ScopeDisplay::Snapshot> snapshots;
    std::vector<float> lastCh1, lastCh2;
    int snapshotCount = 0;

    // The generator and its settings, written on the message thread and read by
    // the audio thread.
    WaveformGenerator generator;
    std::atomic<bool> generatorOn{false};
    std::atomic<int> ch1Index{0}, ch2Index{1}; // where the callback finds the device's inputs 1 and 2
    std::atomic<int>& waveform = generator.waveform;
    std::atomic<bool>& vibratoOn = generator.vibratoOn;
    std::atomic<float>& frequencyHz = generator.frequencyHz;
    std::atomic<double>& sampleRate = generator.sampleRate;
    static constexpr float outputLevel = WaveformGenerator::outputLevel;

private:
    void start();
    void takeSnapshot();
    void clearSnapshots();

    AudioEngine& engine;
    bool running = false;

    std::array<float, 1024> renderChunk{}; // audio thread only

    ScopeCapture capture;
    std::vector<float> copyA, copyB; // message-thread scratch for the timer

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscilloscopePanel)
};
