#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "app/PanelActivity.h"
#include "engine/LogSweep.h"
#include "engine/SweepMeasurement.h"
#include "panels/setup/ActiveChannelSet.h"
#include "panels/setup/ChannelInfo.h"
#include "engine/ChannelRefusal.h"
#include "engine/ChannelResult.h"
#include "panels/timephase/LatestJobWorker.h"
#include "panels/timephase/SweepChannelList.h"
#include "panels/timephase/SweepChart.h"
#include "panels/timephase/SweepDelayTable.h"
#include "panels/timephase/SweepStatusLabel.h"
#include "panels/timephase/SweepToolbar.h"
#include "session/HandOverQueue.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class AudioEngine;

/** The 19 speaker channels of the time-alignment screen, in the order of its channel rows. */
extern const std::array<ChannelInfo, 19> sweepChannelTable;

/** The "Time Alignment" screen: measures one speaker channel at a time with an exponential sweep and shows
    its impulse response, arrival time, the delay to set in the car's DSP, polarity, SNR and the frequency
    and phase response; a loopback measurement calibrates the system latency.

    The measuring itself (playing, recording, the hand-over and the analysis) is a SweepMeasurement that the
    screen owns and drives; the screen shows what it reports.
*/
class SweepPanel : public juce::Component,
                   private juce::Timer,
                   public juce::AudioIODeviceCallback,
                   public juce::ChangeListener,
                   public PanelActivity
{
public:
    static constexpr const char* loopbackId = SweepMeasurement::loopbackId;

    /** A stored result: the measured channel and what the screen adds to show it. The display curves are
        shared with the charts that show them and with the receivers of onChannelMeasured. */
    struct Measurement : ChannelResult
    {
        SharedCurve dispMagDb;
        SharedCurve dispPhaseDeg;
        float peakInWindowMs = 0.0f;
        float confidence = 0.0f;
        bool visible = true;
    };

    using TableModel = SweepDelayTable::TableModel;
    using RowWidgets = SweepChannelList::RowWidgets;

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
    void smoothMagnitude (std::vector<float>& curve, float widthOct) const;
    void updateDelayTable();

    /** Stores a finished record under a channel id (replacing any earlier one) and redraws its traces
        and the table; the listener is not called. */
    void putMeasurement (const juce::String& id, Measurement m);

    std::vector<ChannelResult> getResults() const;
    /** The channels whose last measurement was refused, in id order: each has no result, for the reason
        given. */
    std::vector<ChannelRefusal> getRefusals() const;
    /** Replaces every result by these and every refusal by those given (a loaded session); channels
        without a row here are left out, and so is a refusal of a channel given a result. Each row says what
        its channel holds now. The records and the delay table are there at once; the impulse peaks, the
        display curves and every chart trace are made on a thread of their own and shown channel by channel
        (isBusy() stays true until the last is shown), so that however long the impulse responses, the
        message thread only moves them in.

        A change of the smoothing, the phase mode or the zero offset has every trace made again the same way,
        the traces shown so far staying until their new ones are ready; a newer request supersedes an older
        one, whose traces are then never shown. A new colour only recolours the traces. */
    void setResults (const std::vector<ChannelResult>& results,
                     const std::vector<ChannelRefusal>& refused = {});

    /** Called after each channel measurement with the channel's id, the new ir, its sample rate and its
        display curves, in a message of its own; the receiver may keep the curves, which it shares with this
        screen. */
    std::function<void (const juce::String& channelId, SharedCurve ir, double sampleRate, SharedCurve magDb,
                        SharedCurve phaseDeg)>
        onChannelMeasured;

    /** A result is shown in steps, each in a message of its own (the record and the table, each chart,
        onChannelMeasured), so that the message thread is never kept long. This queues one more step
        after those already queued, for a receiver of onChannelMeasured with more to do than fits in one
        frame; isBusy() stays true until every queued step has run. */
    void addHandOverStep (std::function<void()> step);

    /** Called when a channel's new measurement is refused, in a step of the hand-over after every step queued
        before (those that hand its earlier result on included): a receiver of onChannelMeasured that keeps
        the channel's earlier curves drops them. */
    std::function<void (const ChannelRefusal& refusal)> onChannelRefused;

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
    void visibilityChanged() override;

    /** The progress timer runs only while the screen is shown or measuring. */
    bool isProgressTimerRunning() const noexcept { return isTimerRunning(); }

    //==============================================================================
    // Read by the tests, the reports and the manual's figures.
    bool isMeasuring() const noexcept { return measurement.isMeasuring(); }
    /** A measurement runs, its recording waits for the analysis, its result is still being shown or traces
        are still being made. */
    bool isBusy() const noexcept { return measurement.isBusy() || handOver.isBusy() || traceWork != nullptr; }
    /** What keeps the screen busy, in words (for a test that waited too long): the status line, the
        measurement's state and the hand-over's. */
    juce::String describeBusyState() const;
    const std::map<juce::String, Measurement>& getMeasurements() const noexcept { return results; }
    RowWidgets getRowWidgets (const juce::String& id) const { return channelList.getRowWidgets (id); }
    const TableModel& getTableModel() const noexcept { return delayTable.getTableModel(); }
    juce::String getStatusText() const { return statusLabel.getText(); }
    const SweepStatusLabel& getStatusLabel() const noexcept { return statusLabel; }
    juce::String getLoopbackText() const { return loopbackLabel.getText(); }
    juce::String getProgressText() const { return progressLabel.getText(); }
    juce::String getAdviceText() const { return delayTable.getAdviceText(); }
    float getSmoothingWidth() const noexcept { return smoothingWidth; }
    double getSampleRate() const noexcept { return measurement.getSampleRate(); }
    bool isLoopbackCalibrated() const noexcept { return measurement.isLoopbackCalibrated(); }
    float getLoopbackMs() const noexcept { return measurement.getLoopbackMs(); }
    int getTargetLength() const noexcept { return measurement.getTargetLength(); }
    const LogSweep& getSweep() const noexcept { return measurement.getSweep(); }
    SweepMeasurement& getMeasurement() noexcept { return measurement; }
    SweepChart& getImpulseChart() noexcept { return impulseChart; }
    SweepChart& getFrequencyChart() noexcept { return frequencyChart; }
    SweepChart& getPhaseChart() noexcept { return phaseChart; }
    juce::ComboBox& getLengthBox() noexcept { return toolbar.lengthBox; }
    juce::ComboBox& getSmoothingBox() noexcept { return toolbar.smoothingBox; }
    juce::ComboBox& getPhaseModeBox() noexcept { return toolbar.phaseModeBox; }
    juce::ComboBox& getOutputBox() noexcept { return toolbar.outputBox; }
    juce::ComboBox& getReferenceBox() noexcept { return delayTable.getReferenceBox(); }
    juce::TextButton& getResetButton() noexcept { return toolbar.resetButton; }
    juce::TextButton& getCalibrateButton() noexcept { return toolbar.calibrateButton; }
    juce::TextButton& getAutoButton() noexcept { return toolbar.autoButton; }
    juce::Slider& getZeroOffsetSlider() noexcept { return toolbar.zeroOffsetSlider; }
    juce::TableListBox& getDelayTable() noexcept { return delayTable.getTable(); }

    /** Longest time past the expected end of a recording before a measurement that receives no input
        is given up. */
    static constexpr int measurementMarginMs = SweepMeasurement::measurementMarginMs;

private:
    struct PreparedChannel;
    static void prepareChannel (SweepOutcome& outcome);
    struct TraceChannel;
    struct TraceWork;

    /** Has the display curves and chart traces of every result made on the trace thread with the settings now
        in force (and the impulse peaks of restored results found), superseding any earlier request. */
    void startTraceWork();
    /** The trace thread's work on one channel. */
    static void makeTraces (const TraceWork& work, TraceChannel& channel);
    /** Shows the next channel of the request once made, unless a newer request superseded it. */
    void showNextMadeChannel (std::shared_ptr<TraceWork> work);
    void showMadeChannel (TraceChannel& channel);
    void displaySettingsChanged();
    void remakeTraces();

    void timerCallback() override;
    /** The device output the output box shows (0-based), or -1 for all. */
    int chosenOutput() const;
    void prepareMeasurement();
    void showOutcome (SweepOutcome& outcome);
    void storeChannelResult (const juce::String& id, Measurement m, bool displayCurvesReady,
                             std::shared_ptr<PreparedChannel> prepared);
    void storeRefusal (const SweepOutcome& outcome);
    /** What brings a unit out of reach within it on the device as it is set now, in short. */
    juce::String remedyFor (const SweepReach::LateArrival& late) const;
    static juce::String rowTextFor (const Measurement& m);
    void queueTraceSteps (const juce::String& id, std::shared_ptr<PreparedChannel> prepared);
    void queueReceiverStep (const juce::String& id);
    void queueRefusalStep (const juce::String& id);
    void setPreparedTrace (SweepChart& chart, const juce::String& id, SweepChart::PreparedTrace trace);
    void setChannelTraces (const juce::String& id, const Measurement& r);
    void setImpulseTrace (const juce::String& id, const Measurement& r);
    void setBinTrace (SweepChart& chart, const juce::String& id, const Measurement& r,
                      const SharedCurve& curve);
    void showImpulsesInView();
    SweepDisplaySettings displaySettings() const;
    void rebuildChannelList();
    /** The state text of each row whose channel has a result or a refusal. */
    void showRowStates();
    void openColourPicker (const juce::String& id, juce::Component& swatch);
    void setAllVisible (bool visible);
    void setTraceVisible (const juce::String& id, bool visible);
    void resetResults();
    void setZeroOffset (double value);

    AudioEngine& engine;
    SweepMeasurement measurement;
    std::map<juce::String, Measurement> results;
    std::map<juce::String, ChannelRefusal> refusals; // a channel is in one of the two maps at most
    // of a channel refused as out of reach: when it came back and on which device
    std::map<juce::String, SweepReach::LateArrival> lateArrivals;
    HandOverQueue handOver; // the steps that show a measured result

    // Screen state.
    ActiveChannelSet activeChannels;
    std::map<juce::String, juce::Colour> pickedColours;
    juce::String pickingId;
    float smoothingWidth = 1.0f / 6.0f;

    SweepToolbar toolbar;
    SweepStatusLabel statusLabel;
    juce::Label loopbackLabel, progressLabel;

    SweepChannelList channelList;
    SweepDelayTable delayTable;

    SweepChart impulseChart, frequencyChart, phaseChart;

    /** The latest request for traces, until every channel of it is shown (null: none). */
    std::shared_ptr<TraceWork> traceWork;
    /** Restored results whose impulse peak has not been found yet. */
    std::set<juce::String> peaksToFind;
    /** Makes the traces, and frees what the charts and records let go of; stopped first when the screen
        closes. */
    LatestJobWorker traceWorker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepPanel)
};
