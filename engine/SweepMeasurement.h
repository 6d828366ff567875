#pragma once

#include "engine/LogSweep.h"
#include "engine/SweepAnalyser.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

/** One sweep measurement at a time on a device manager's device: plays an exponential 20 Hz - 20 kHz sweep,
    records input 1, analyses the recording and keeps the loopback calibration that later delays are
    measured against.

    Audio hand-over: while measuring, the object is an audio callback of the device manager. The audio thread
    plays the sweep and writes input 1 into a buffer that was sized before registering; it never locks,
    allocates or posts messages. When the recording is complete it clears `measuring` and raises a hand-over
    flag; a short message-thread timer sees the flag, removes the callback and only then hands the recording
   to the analysis thread. When the analysis is done the same timer takes the outcome, reports it through
    onFinished and clears the flag, so the message thread never waits for an analysis. A measurement cannot
    start while a hand-over is pending.

    A sweep that came back later than its recording reached still comes back after it: the next measurement
    then lets the device run for as long as that return may last before it plays its own sweep, so that its
    recording does not hold the sound of the sweep before.

    A measurement that receives no complete recording in time (no device running, no input channel) is given
    up and reported as a rejected outcome.
*/
class SweepMeasurement : public juce::AudioIODeviceCallback, private juce::Timer
{
public:
    static constexpr const char* loopbackId = SweepAnalyser::loopbackId;
    static constexpr float sweepGain = 0.7f;

    /** Longest time past the expected end of a recording before a measurement that receives no input is
        given up. */
    static constexpr int measurementMarginMs = 3000;

    explicit SweepMeasurement (juce::AudioDeviceManager& deviceManager);
    ~SweepMeasurement() override;

    /** Message thread. Builds a sweep of lengthMs at the device's current rate, sizes the recording to the
        sweep plus 0.5 s and starts playing it. Returns false (and does nothing) while busy. */
    bool start (const juce::String& id, int lengthMs);

    /** Message thread. Has the sweep of lengthMs at the device's current rate and the recording buffer for it
        made on the analysis thread, so that a measurement started later with these settings finds them ready
        instead of making them (and touching their fresh memory) on the message thread. Optional: start()
        makes whatever is not ready. */
    void prepare (int lengthMs);

    /** Message thread. True when a measurement of lengthMs started now finds its sweep and its recording
        buffer made. */
    bool isPrepared (int lengthMs) const;

    /** Message thread. Stops a running measurement; a recording that was already complete is still
        analysed and reported. */
    void stop();

    /** Message thread: how results are to be shown; a channel's display curves are made with the settings
        in force when its recording is handed over. */
    void setDisplaySettings (const SweepDisplaySettings& settings) { displaySettings = settings; }

    /** The device output that plays the sweep (0-based: 2 is the device's "Out: 3"), or -1 for all the
        enabled outputs. A measurement on an output that is not enabled on the device is refused with a
        status that says so. A measurement plays to its end on the output chosen when it started. */
    void setOutputChannel (int channel) noexcept { outputChannel.store (channel); }

    /** Message thread. Analyses the complete recording of the current measurement now, on this thread, and
        applies a loopback calibration it gives (nothing while the analysis thread works on it). The hand-over
        does the same on the analysis thread. */
    SweepOutcome analyseRecording (const juce::String& id);

    /** Called on the message thread with every finished measurement, successful or not; the receiver may
        move the curves out of the outcome. */
    std::function<void (SweepOutcome&)> onFinished;

    /** Called on the analysis thread with every channel outcome once its display curves are made, before it
        is handed to the message thread: the place for the rest of the work of showing a result that needs
        no component (its products go into outcome.prepared). It must not touch components or anything the
        message thread changes meanwhile. Set it before the first measurement. */
    std::function<void (SweepOutcome&)> prepareOnAnalysisThread;

    bool isMeasuring() const noexcept { return measuring.load(); }
    /** A measurement runs or its recording waits for the analysis. */
    bool isBusy() const noexcept { return measuring.load() || handOverPending.load(); }

    /** Message thread: where the current measurement stands, in words (for a test that waited too long):
        measuring with how much was recorded, the hand-over and its analysis, and whether the timer that
        moves it on runs. */
    juce::String describeState() const;

    const juce::String& getCurrentId() const noexcept { return currentId; }
    const LogSweep& getSweep() const noexcept { return logSweep; }
    int getTargetLength() const noexcept { return targetLength; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isLoopbackCalibrated() const noexcept { return loopback.calibrated; }
    float getLoopbackMs() const noexcept { return loopback.loopbackMs; }

    /** The latency subtracted from arrival times at a rate: the loopback calibration when it was made on the
        current device at that rate, else what the driver reports. */
    float latencyMsFor (double rate) const;

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    class AnalysisThread : public juce::Thread
    {
    public:
        explicit AnalysisThread (SweepMeasurement& m) : juce::Thread ("Sweep analysis"), owner (m) {}
        void run() override;

    private:
        SweepMeasurement& owner;
    };

    struct LoopbackCalibration
    {
        bool calibrated = false;
        float loopbackMs = 0.0f;
        double sampleRate = 0.0;
        juce::String deviceName;
    };

    void timerCallback() override;
    void handOver();
    void makePreparedSweep();
    static bool sweepMatches (const LogSweep& sweep, double rate, int lengthMs);
    double currentRate() const;
    int largestBlockSize() const;
    static int targetLengthFor (int lengthMs, double rate);
    static LogSweep makeSweep (double rate, int lengthMs);
    size_t recordingSizeFor (int lengthMs, double rate) const;
    SweepOutcome analyse (const juce::String& id, float latencyMs);
    void applyLoopback (const SweepOutcome& outcome);
    void noteLateReturn (const SweepOutcome& outcome);
    void giveUp (const juce::String& statusText, const juce::String& rowText);
    void report (SweepOutcome outcome);
    juce::String currentDeviceName() const;

    juce::AudioDeviceManager& deviceManager;

    // The sweep, the recording buffer and the target are written only while the object is not registered;
    // the play position and the write position belong to the audio thread meanwhile.
    juce::String currentId;
    LogSweep logSweep;
    int playPosition = 0;
    std::vector<float> recording; // sized before registering, never resized while registered
    int recordedSamples = 0;
    int targetLength = 0;
    // How long after the last recording its sweep may still come back (0: it came back inside it), and the
    // samples the current measurement lets pass before it plays for that reason.
    double lateReturnMs = 0.0;
    int holdOffSamples = 0;
    double measurementStartMs = 0.0;
    double lastProgressMs = 0.0; // when the recording last grew
    int lastRecordedCount = 0;
    double sampleRate = 48000.0;
    int outputLatency = 0, inputLatency = 0;
    SweepReach::Device playedOn; // the device the current measurement plays on, for the out-of-reach advice

    std::atomic<bool> measuring{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> handOverPending{false};
    std::atomic<bool> sawNoInput{false};
    std::atomic<int> callbacksSeen{0};
    std::atomic<int> recordedCount{0};
    std::atomic<int> quietSamplesLeft{0}; // of the hold-off, counted down by the callback
    std::atomic<bool> rateChangedWhileMeasuring{false};
    std::atomic<int> outputChannel{-1}; // the device's output, -1: all
    std::atomic<int> sweepOutput{-1};   // the output the running (or last) measurement plays on
    std::atomic<int> outputIndex{-1};   // where the callback finds it
    std::atomic<int> inputIndex{0};     // where the callback finds the device's input 1

    LoopbackCalibration loopback;
    SweepAnalyser analyser;

    // The analysis thread's job: analysisLatencyMs is written before analysisRequested is raised, the outcome
    // is written before analysisDone is raised, and each side reads only after seeing the flag.
    AnalysisThread analysisThread{*this};
    std::atomic<bool> analysing{false}, analysisRequested{false}, analysisDone{false};
    float analysisLatencyMs = 0.0f;
    SweepDisplaySettings displaySettings, analysisDisplaySettings;
    SweepOutcome analysedOutcome;

    // A sweep and a recording buffer made ahead on the analysis thread (see prepare): the request is written
    // before prepareRequested is raised; the result is swapped in and out under preparedLock.
    struct PreparedSweep
    {
        LogSweep sweep;
        std::vector<float> recording;
        double sampleRate = 0.0;
        int lengthMs = 0;
        size_t recordingSize = 0;
    };
    std::atomic<bool> prepareRequested{false};
    PreparedSweep prepareRequest;
    juce::CriticalSection preparedLock;
    PreparedSweep preparedSweep;

    JUCE_DECLARE_NON_COPYABLE (SweepMeasurement)
};
