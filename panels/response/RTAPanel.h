#pragma once

#include "app/PanelActivity.h"
#include "app/SpectrumDisplay.h"
#include "engine/GeneratorEndWatch.h"
#include "engine/RtaAnalysis.h"
#include "engine/TransferFunctionAnalyser.h"
#include "panels/response/PhaseCoherenceStrip.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class AudioEngine;

/** The "RTA Spectrum" screen.

    "RTA" mode shows the engine's microphone spectrum, smoothed, optionally calibrated to dB SPL, averaged,
    peak-held, frozen into two snapshots and rated against the NC curves in octave bands; while it runs the
    screen is an audio callback that writes silence and learns the device's sample rate.
    "Transfer Function" mode plays the engine's pink noise, holds a user count on the engine's shared
    transfer analyser and shows its H1 magnitude with the phase and coherence below.
*/
class RTAPanel : public juce::Component,
                 public juce::Timer,
                 public juce::AudioIODeviceCallback,
                 public PanelActivity
{
public:
    explicit RTAPanel (AudioEngine& engine);
    ~RTAPanel() override;

    /** Calibration flag first, then the offset (dB added to read dB SPL). */
    void setCalibration (bool isCalibrated, float offsetDb);

    /** The target curve drawn on the chart. */
    void setTarget (const std::vector<float>& freqs, const std::vector<float>& dB);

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

    // Control actions.
    void togglePlay();
    void modeChanged();
    void smoothingChanged();
    void rangeChanged();
    void togglePeakHold();
    void resetPeak();
    void toggleAverage();
    void averagingLengthChanged();
    void takeSnapshot (bool a);
    void resetView();
    void refSplChanged();
    void calibrateClicked();
    void ncCurveChanged();

    /** Items of the range box: id - 1 indexes this table. */
    struct Range
    {
        const char* text;
        float bottom, top;
    };
    static const std::array<Range, 8>& ranges();

    bool isRunning() const noexcept { return running; }

    // State and controls, reachable for the host's snapshots and for tests.
    AudioEngine& engine;
    // The transfer mode's noise ended with the device: the screen stops with it.
    GeneratorEndWatch generatorWatch{engine, [this]
                                     {
                                         if (running && transferMode)
                                             deactivate();
                                     }};
    double sampleRate = 48000.0;
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<PhaseCoherenceStrip> phaseStrip;
    juce::ComboBox modeBox, smoothingBox, rangeBox;
    bool transferMode = false;
    juce::TextButton playButton{"Play"}, peakHoldButton{"Peak Hold"}, resetPeakButton{"Reset Peak"},
        averageButton{"Average"}, snapAButton{"Snap A"}, snapBButton{"Snap B"}, resetViewButton{"Reset View"};
    juce::Slider refSplSlider;
    juce::Label refSplLabel, calibrationLabel;
    juce::TextButton calibrateButton{"Calibrate"};
    bool calibrated = false;
    std::vector<float> latestSpectrum;
    juce::ComboBox ncBox;
    juce::Label ncLabel;
    juce::ComboBox averagingBox;
    bool running = false, peakHoldOn = false, averagingOn = false;
    std::vector<float> averagedSpectrum;
    std::vector<float> snapshotA, snapshotB;

    /** Smoothing width, calibration offset, total level, octave bands and the frame average. */
    RtaAnalysis analysis;

    /** In "Transfer Function" mode: why no transfer function is shown (the delay was not found). */
    juce::Label transferMessage;

    /** What the screen says when the analyser found no delay within its reach (in ms). */
    static juce::String delayOutOfReachText (float reachMs);

    /** The transfer results last shown in "Transfer Function" mode. */
    TransferFunctionAnalyser::Results transferResults;

private:
    void tickSpectrum();
    void tickTransfer();
    void showTransferMessage (const juce::String& text);
    void updateNcRating();
    void startRunning();
    /** Lays the visible controls out in rows of the given height, wrapping when the width runs out;
        returns the height used. */
    static int layoutRows (juce::Rectangle<int> area, int rowHeight,
                           std::initializer_list<std::pair<juce::Component*, int>> cells);

    std::vector<float> scratch;
};
