#pragma once

#include "app/PanelActivity.h"
#include "app/SpectrumDisplay.h"
#include "engine/PinkNoiseGenerator.h"
#include "engine/SpectrumAverager.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class AudioEngine;

/** The "Pink Noise" screen: plays pink noise on every output while it runs and shows the calibrated
    microphone spectrum ("Live"), its average over the last 1, 3, 5 or 10 readings ("Avg") and frozen
    snapshots of it. The chart shows the four newest snapshots.
*/
class PinkNoisePanel : public juce::Component,
                       public juce::Timer,
                       public juce::AudioIODeviceCallback,
                       public PanelActivity
{
public:
    explicit PinkNoisePanel (AudioEngine& engine);
    ~PinkNoisePanel() override;

    void toggleRunning();
    void takeSnapshot();
    void volumeChanged();
    void deactivate() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    static constexpr int refreshIntervalMs = 33;
    void visibilityChanged() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    bool isRunning() const noexcept { return running; }

    static constexpr std::array<int, 4> averageFrameCounts{1, 3, 5, 10};
    static constexpr std::array<juce::uint32, 5> snapshotColours{0xfff87171, 0xfffbbf24, 0xff6bcb77,
                                                                 0xff60a5fa, 0xffc084fc};
    /** Chart slots 2 ... 5 carry the newest snapshots. */
    static constexpr int firstSnapshotSlot = 2;
    static constexpr int snapshotSlots = 4;

    // State and controls, reachable for the host's snapshots and for tests.
    AudioEngine& engine;
    std::unique_ptr<SpectrumDisplay> display;
    juce::TextButton startButton{"Start"}, snapshotButton{"Snapshot"};
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    juce::ComboBox averageBox;
    juce::Label statusLabel;
    std::atomic<double> sampleRate{48000.0};
    std::atomic<float> gain{0.1f};
    std::vector<float> average;
    SpectrumAverager history;
    int frameCount = 0;
    std::vector<float> lastSpectrum;
    std::vector<std::vector<float>> snapshots;

private:
    bool running = false;
    PinkNoiseGenerator pink;
    std::vector<float> scratch;
};
