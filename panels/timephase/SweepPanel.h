#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "app/PanelActivity.h"
#include "engine/LogSweep.h"
#include "panels/setup/ActiveChannelSet.h"
#include "panels/setup/ChannelInfo.h"
#include "panels/timephase/ChannelResult.h"
#include "panels/timephase/SweepChart.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace juce::dsp
{
class FFT;
}

class AudioEngine;

/** The 19 speaker channels of the time-alignment screen, in the order of its channel rows. */
extern const std::array<ChannelInfo, 19> sweepChannelTable;

/** The "Time Alignment" screen: measures one speaker channel at a time with an exponential sweep and shows
    its impulse response, arrival time, the delay to set in the car's DSP, polarity, SNR and the frequency
    and phase response; a loopback measurement calibrates the system latency.

    Audio hand-over: while measuring, the panel is an audio callback of the engine's device manager. The
    audio thread plays the sweep and writes input 1 into a buffer that was sized before registering; it
    never locks, allocates or posts messages. When the recording is complete it clears `measuring` and
    raises a hand-over flag; a short message-thread timer sees the flag, removes the callback and only
    then reads the recording, analyses it and clears the flag. A measurement cannot start while a
    hand-over is pending.
*/
class SweepPanel : public juce::Component,
                   private juce::Timer,
                   public juce::AudioIODeviceCallback,
                   public juce::ChangeListener,
                   public PanelActivity
{
public:
    static constexpr const char* loopbackId = "__loopback_cal__";

    struct Measurement
    {
        std::vector<float> ir;
        std::vector<float> dispMagDb;
        std::vector<float> dispPhaseDeg;
        std::vector<float> magDb;
        std::vector<float> phaseDeg;
        float peakInWindowMs = 0.0f;
        float delayMs = 0.0f;
        float snrDb = 0.0f;
        bool polarityPositive = true;
        float confidence = 0.0f;
        double sampleRate = 48000.0;
        bool visible = true;
    };

    class TableModel : public juce::TableListBoxModel
    {
    public:
        struct Row
        {
            juce::String id, name, delayText, relativeText, snrText, polarityText;
            juce::uint32 colour = 0xffffffff;
            bool isRef = false;
            bool polarityPositive = true;
            bool polarityCertain = false;
        };

        int getNumRows() override { return (int) rows.size(); }
        void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height,
                                 bool rowIsSelected) override;
        void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height,
                        bool rowIsSelected) override;

        std::vector<Row> rows;
    };

    explicit SweepPanel (AudioEngine& engine);
    ~SweepPanel() override;

    //==============================================================================
    void startMeasurement (const juce::String& id);
    void analyseRecording (const juce::String& id);
    void deactivate() override;

    void setChannels (const ActiveChannelSet& channels);
    juce::Colour getChannelColour (const juce::String& id) const;
    static juce::String displayNameFor (const juce::String& id);

    void applyDisplayProcessing (Measurement& m) const;
    void reprocessAllResults();
    void smoothMagnitude (std::vector<float>& curve, float widthOct) const;
    void updateCharts();
    void updateDelayTable();

    /** Stores a finished record under a channel id (replacing any earlier one) and redraws the charts
        and the table; the listener is not called. */
    void putMeasurement (const juce::String& id, Measurement m);

    std::vector<ChannelResult> getResults() const;
    void setResults (const std::vector<ChannelResult>& results);

    /** Called after each channel measurement with the new ir, its sample rate and its display curves. */
    std::function<void (const std::vector<float>& ir, double sampleRate, const std::vector<float>& magDb,
                        const std::vector<float>& phaseDeg)>
        onChannelMeasured;

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    //==============================================================================
    // Read by the tests, the reports and the manual's figures.
    struct RowWidgets
    {
        juce::Label* stateLabel = nullptr;
        juce::TextButton* measureButton = nullptr;
        juce::TextButton* showButton = nullptr;
        juce::TextButton* swatch = nullptr;
    };

    bool isMeasuring() const noexcept { return measuring.load(); }
    /** A measurement runs or its recording waits for the analysis. */
    bool isBusy() const noexcept { return measuring.load() || handOverPending.load(); }
    const std::map<juce::String, Measurement>& getMeasurements() const noexcept { return results; }
    RowWidgets getRowWidgets (const juce::String& id) const;
    const TableModel& getTableModel() const noexcept { return tableModel; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getLoopbackText() const { return loopbackLabel.getText(); }
    juce::String getProgressText() const { return progressLabel.getText(); }
    juce::String getAdviceText() const { return adviceLabel.getText(); }
    float getSmoothingWidth() const noexcept { return smoothingWidth; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isLoopbackCalibrated() const noexcept { return loopback.calibrated; }
    float getLoopbackMs() const noexcept { return loopback.loopbackMs; }
    int getTargetLength() const noexcept { return targetLength; }
    const LogSweep& getSweep() const noexcept { return logSweep; }
    SweepChart& getImpulseChart() noexcept { return impulseChart; }
    SweepChart& getFrequencyChart() noexcept { return frequencyChart; }
    SweepChart& getPhaseChart() noexcept { return phaseChart; }
    juce::ComboBox& getLengthBox() noexcept { return lengthBox; }
    juce::ComboBox& getSmoothingBox() noexcept { return smoothingBox; }
    juce::ComboBox& getPhaseModeBox() noexcept { return phaseModeBox; }
    juce::ComboBox& getOutputBox() noexcept { return outputBox; }
    juce::ComboBox& getReferenceBox() noexcept { return referenceBox; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getCalibrateButton() noexcept { return calibrateButton; }
    juce::TextButton& getAutoButton() noexcept { return autoButton; }
    juce::Slider& getZeroOffsetSlider() noexcept { return zeroOffsetSlider; }
    juce::TableListBox& getDelayTable() noexcept { return delayTable; }

    /** Longest time past the expected end of a recording before a measurement that receives no input
        is given up. */
    static constexpr int measurementMarginMs = 3000;

private:
    class HandOverTimer : public juce::Timer
    {
    public:
        explicit HandOverTimer (SweepPanel& p) : panel (p) {}
        void timerCallback() override { panel.pollMeasurement(); }

    private:
        SweepPanel& panel;
    };

    struct LoopbackCalibration
    {
        bool calibrated = false;
        float loopbackMs = 0.0f;
        double sampleRate = 0.0;
        juce::String deviceName;
    };

    void timerCallback() override;
    void pollMeasurement();
    void finishWithError (const juce::String& text, const juce::String& rowText);
    void storeChannelResult (const juce::String& id, Measurement m);
    juce::String currentDeviceName() const;
    void rebuildChannelList();
    void openColourPicker (const juce::String& id, juce::Component& swatch);
    void setAllVisible (bool visible);
    void resetResults();
    void setZeroOffset (double value);

    AudioEngine& engine;

    // Measurement state. The sweep, the recording buffer and the target are written only while the panel
    // is not registered; the play position and the write position belong to the audio thread meanwhile.
    juce::String currentId;
    LogSweep logSweep;
    int playPosition = 0;
    std::vector<float> recording; // sized before registering, never resized while registered
    int recordedSamples = 0;

    // Scratch of the analysis, kept from one measurement to the next: planning a transform of a million
    // points and faulting in fresh buffers of that size cost more than the transform itself.
    std::unique_ptr<juce::dsp::FFT> responseFft;
    std::vector<float> responseBuffer;
    std::vector<float> analysisInput;
    std::atomic<bool> measuring{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> handOverPending{false};
    std::atomic<bool> sawNoInput{false};
    std::atomic<int> callbacksSeen{0};
    std::atomic<int> recordedCount{0};
    std::atomic<bool> rateChangedWhileMeasuring{false};
    int targetLength = 0;
    double measurementStartMs = 0.0;
    std::atomic<int> outputIndex{-1};
    double sampleRate = 48000.0;
    int outputLatency = 0, inputLatency = 0;
    HandOverTimer handOverTimer{*this};

    LoopbackCalibration loopback;
    std::map<juce::String, Measurement> results;

    // Screen state.
    ActiveChannelSet activeChannels;
    std::map<juce::String, juce::Colour> pickedColours;
    juce::String pickingId;
    float smoothingWidth = 1.0f / 6.0f;

    juce::TextButton resetButton{"Reset"}, calibrateButton{"Calibrate Loopback"};
    juce::ComboBox lengthBox, smoothingBox, phaseModeBox, outputBox;
    juce::Label zeroOffsetLabel;
    juce::Slider zeroOffsetSlider{juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft};
    juce::TextButton autoButton{"Auto"}, zeroButton{"0"};
    juce::Label statusLabel, loopbackLabel, progressLabel;

    juce::Viewport channelViewport;
    juce::Component channelList;
    std::vector<std::unique_ptr<juce::Component>> channelRows;
    std::map<juce::String, RowWidgets> rowWidgets;
    std::unique_ptr<juce::TextButton> allOnButton, allOffButton;

    juce::ComboBox referenceBox;
    juce::StringArray referenceIds;
    juce::String chosenReferenceId;
    TableModel tableModel;
    juce::TableListBox delayTable{{}, &tableModel};
    juce::Label adviceLabel;

    SweepChart impulseChart, frequencyChart, phaseChart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepPanel)
};
