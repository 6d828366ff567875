#pragma once

#include "engine/DistortionSweepMeasurement.h"
#include "panels/verify/DistortionChart.h"
#include "panels/verify/MeasurementScreen.h"
#include "session/SessionData.h"

#include <memory>

/** The "Distortion Sweep" screen: one exponential sweep on all outputs or one, recorded by the measurement
    microphone, gives THD, H2 ... H5, rub & buzz and the noise floor over the speaker's band, shown in a
    chart, a headline, an octave table and notes. Playback, capture and analysis live in
    DistortionSweepMeasurement.

    Hand-over: the audio thread only raises a flag when the recording is complete; the 200 ms timer sees it,
    removes the callback and posts the analysis, tagged with the measurement's generation, so an analysis
    still pending when a new measurement starts is dropped instead of touching the new one. */
class DistortionPanel : public MeasurementScreen
{
public:
    explicit DistortionPanel (AudioEngine& engine);
    ~DistortionPanel() override;

    void resized() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;

    void deactivate() override;

    /** The start button: starts a measurement, or stops the running one. */
    void startSweep();

    /** Analyses a finished recording of the given generation and shows the result. */
    void analyseSweep (unsigned generation, const std::vector<float>& recording);

    /** Writes the headline, the octave table and the notes for the current result. */
    void refreshSummary();

    /** The three texts of a result: headline, octave table and notes. */
    struct Summary
    {
        juce::String headline, table, notes;
    };
    static Summary summarise (const DistortionSweepResult& r);

    /** The distortion part of the job record: the latest result with the output it was played on; not
        present while there is no valid result. */
    Session::Distortion sessionRecord() const;

    /** The latest analysis; `valid` clear while there is none (also from the start of a measurement). */
    DistortionSweepResult result;

    /** The output choice; its text ("Out: All", "Out: 3") names the measured channel in the job record. */
    juce::ComboBox outputBox;

    bool isRunning() const noexcept { return running; }
    DistortionSweepMeasurement& getMeasurement() noexcept { return measurement; }
    DistortionChart& getChart() noexcept { return *chart; }
    juce::TextButton& getStartButton() noexcept { return startButton; }
    juce::ComboBox& getLengthBox() noexcept { return lengthBox; }
    juce::ComboBox& getLevelBox() noexcept { return levelBox; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getHeadlineText() const { return headlineLabel.getText(); }
    juce::String getTableText() const { return tableLabel.getText(); }

    static constexpr int notesHeight = 64;

private:
    void timerCallback() override;
    void handOver();
    void resetStartButton();
    juce::AudioIODevice* openDevice() const;

    std::unique_ptr<DistortionChart> chart;
    juce::TextButton startButton{"Start Sweep"};
    juce::ComboBox lengthBox, levelBox;
    juce::Label statusLabel, headlineLabel, tableLabel;
    DistortionSweepMeasurement measurement;
    double sampleRate = 48000.0;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionPanel)
};
