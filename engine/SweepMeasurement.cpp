/*
 * Takes one measurement through three threads: start() sets it up on the message thread, the
 * device callback plays and records, and the analysis thread turns the recording into an outcome.
 * timerCallback() moves it on, into handOver() when the recording is complete or into giveUp()
 * when it stalls. Plain members such as the sweep and the recording change hands along with the
 * atomic flags, so the order of setting flags and removing the callback matters. A late return
 * noted after one measurement sets how long the next keeps silent, and a loopback outcome sets the
 * latency for later ones.
 */
#include "engine/SweepMeasurement.h"

#include "engine/CallbackOutputs.h"
#include "engine/DeviceChannelMap.h"

#include <cmath>

SweepMeasurement::SweepMeasurement (juce::AudioDeviceManager& manager) : deviceManager (manager) {}

SweepMeasurement::~SweepMeasurement()
{
    // The thread uses this object's sweep, recording and analyser, so it is ended before they go.
    // It looks at the exit flag only between jobs, hence up to 10 s for an analysis in progress.
    analysisThread.signalThreadShouldExit();
    analysisThread.notify();
    analysisThread.stopThread (10000);
    stopTimer();
    measuring.store (false);
    playing.store (false);
    deviceManager.removeAudioCallback (this);
}

juce::String SweepMeasurement::currentDeviceName() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getName();
    return {};
}

bool SweepMeasurement::start (const juce::String& id, int lengthMs)
{
    if (isBusy())
        return false;

    currentId = id;

    // The output and the input are the device's own channels; the callback sees only the enabled ones.
    // (Without a device, as when a test drives the callback by hand, they are taken as they are.)
    const int out = outputChannel.load();
    int outIndex = out, inIndex = 0;
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        outIndex = out < 0 ? -1 : DeviceChannelMap::outputIndex (device, out);
        // A chosen output that has no index is refused here, because the callback takes a negative
        // index to mean all outputs. report() runs onFinished before start() returns false.
        if (out >= 0 && outIndex < 0)
        {
            report (SweepOutcome::reject (id, DeviceChannelMap::outputNotEnabledText (out), "Not enabled"));
            return false;
        }
        inIndex = DeviceChannelMap::inputIndex (device, 0);
        // Refused only when other inputs are enabled. With no active input at all the measurement
        // goes ahead: the index becomes 0, the callback finds no such channel and raises
        // sawNoInput, and the timer gives up with the text about the missing input.
        if (inIndex < 0 && device->getActiveInputChannels().countNumberOfSetBits() > 0)
        {
            report (SweepOutcome::reject (id, DeviceChannelMap::inputNotEnabledText (0), "Not enabled"));
            return false;
        }
    }
    sweepOutput.store (out);
    outputIndex.store (outIndex);
    inputIndex.store (juce::jmax (0, inIndex));

    // Build the sweep for the rate the device runs at now (it only reports it again on a restart).
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        if (device->getCurrentSampleRate() > 0.0)
            sampleRate = device->getCurrentSampleRate();
        outputLatency = device->getOutputLatencyInSamples();
        inputLatency = device->getInputLatencyInSamples();
    }
    playedOn = SweepReach::Device::of (deviceManager.getCurrentAudioDevice());

    // The same sweep again (and its inverse filter, whose spectrum the analysis keeps) unless the rate or the
    // length changed; a sweep and a buffer made ahead for these settings are taken as they are.
    const auto recordingSize = recordingSizeFor (lengthMs, sampleRate);
    // The capacity counts too: a matching sweep with too small a buffer still looks for a prepared
    // pair, so that the assign below need not allocate.
    if (!sweepMatches (logSweep, sampleRate, lengthMs) || recording.capacity() < recordingSize)
    {
        const juce::ScopedLock lock (preparedLock);
        if (sweepMatches (preparedSweep.sweep, sampleRate, lengthMs) &&
            preparedSweep.recording.size() == recordingSize)
        {
            std::swap (logSweep, preparedSweep.sweep);
            std::swap (recording, preparedSweep.recording);
            // After the swaps this holds the previous sweep and buffer; emptying it lets them go,
            // and sweepMatches() then takes it as not made.
            preparedSweep = {};
        }
    }
    if (!sweepMatches (logSweep, sampleRate, lengthMs))
        logSweep = makeSweep (sampleRate, lengthMs);

    targetLength = targetLengthFor (lengthMs, sampleRate);
    // A late return of 250 ms at 48000 Hz becomes 12000 samples, rounded up so that the silence is
    // never too short. The value is used once; a start refused further up leaves it for the next
    // try.
    holdOffSamples = (int) std::ceil (lateReturnMs * sampleRate / 1000.0);
    lateReturnMs = 0.0;
    quietSamplesLeft.store (holdOffSamples);
    // Room for the block that crosses the target, however large the device makes its blocks.
    recording.assign (recordingSize, 0.0f); // no new memory for the same size
    recordedSamples = 0;
    recordedCount.store (0);
    playPosition = 0;
    sawNoInput.store (false);
    callbacksSeen.store (0);
    rateChangedWhileMeasuring.store (false);
    measurementStartMs = juce::Time::getMillisecondCounterHiRes();
    lastProgressMs = measurementStartMs;
    lastRecordedCount = 0;

    // All that the callback reads is in place before it is registered. With a device open,
    // addAudioCallback calls audioDeviceAboutToStart() straight away, and since measuring is
    // already set, a rate that no longer fits the sweep is noticed there.
    playing.store (true);
    measuring.store (true);
    deviceManager.addAudioCallback (this);
    startTimer (10);
    return true;
}

// Falls back on the last known rate, 48000 Hz at first, when no device is open or it reports none.
double SweepMeasurement::currentRate() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice();
        device != nullptr && device->getCurrentSampleRate() > 0.0)
        return device->getCurrentSampleRate();
    return sampleRate;
}

// Counts every size the device offers, not just the current one, so a change among them neither
// outgrows the recording nor makes a prepared buffer the wrong size. 4096 is the least, also
// without a device.
int SweepMeasurement::largestBlockSize() const
{
    int largestBlock = 4096;
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        largestBlock = juce::jmax (largestBlock, device->getCurrentBufferSizeSamples());
        for (auto size : device->getAvailableBufferSizes())
            largestBlock = juce::jmax (largestBlock, size);
    }
    return largestBlock;
}

// With a tail of 500 ms, a 1000 ms sweep at 48000 Hz gives 1.5 * 48000 = 72000 samples; a fraction
// is cut off.
int SweepMeasurement::targetLengthFor (int lengthMs, double rate)
{
    // The sweep and the tail after it.
    return (int) ((double) (lengthMs + SweepAnalyser::recordedTailMs) / 1000.0 * rate);
}

LogSweep SweepMeasurement::makeSweep (double rate, int lengthMs)
{
    return makeLogSweep (rate, lengthMs, SweepBand::startHz, SweepBand::endHz);
}

size_t SweepMeasurement::recordingSizeFor (int lengthMs, double rate) const
{
    return (size_t) (targetLengthFor (lengthMs, rate) + largestBlockSize());
}

void SweepMeasurement::prepare (int lengthMs)
{
    const double rate = currentRate();
    const auto recordingSize = recordingSizeFor (lengthMs, rate);
    if (isBusy() || isPrepared (lengthMs))
        return;
    {
        const juce::ScopedLock lock (preparedLock);
        // A repeat is dropped while the same request still waits or once its sweep is there. A
        // different one overwrites a request that the thread has not taken yet, so of several in a
        // row only the last need be made.
        if (prepareRequest.sampleRate == rate && prepareRequest.lengthMs == lengthMs &&
            prepareRequest.recordingSize == recordingSize &&
            (prepareRequested.load() || sweepMatches (preparedSweep.sweep, rate, lengthMs)))
            return; // asked for already
        prepareRequest.sampleRate = rate;
        prepareRequest.lengthMs = lengthMs;
        prepareRequest.recordingSize = recordingSize;
    }
    prepareRequested.store (true);
    if (!analysisThread.isThreadRunning())
        analysisThread.startThread();
    analysisThread.notify();
}

bool SweepMeasurement::isPrepared (int lengthMs) const
{
    const double rate = currentRate();
    const auto recordingSize = recordingSizeFor (lengthMs, rate);
    // These two tests mirror the choice in start(): the sweep in use with enough capacity, or else
    // a prepared pair of exactly the right size. Change them together, or this promises what
    // start() does not find.
    if (sweepMatches (logSweep, rate, lengthMs) && recording.capacity() >= recordingSize)
        return true;
    const juce::ScopedLock lock (preparedLock);
    return sweepMatches (preparedSweep.sweep, rate, lengthMs) &&
           preparedSweep.recording.size() == recordingSize;
}

bool SweepMeasurement::sweepMatches (const LogSweep& sweep, double rate, int lengthMs)
{
    // The doubles are compared exactly: 1500 ms matches only a durationSec of 1.5. An empty sweep
    // matches nothing, which is how a default PreparedSweep counts as not made.
    return !sweep.sweep.empty() && sweep.sampleRate == rate && sweep.durationSec == lengthMs / 1000.0;
}

void SweepMeasurement::makePreparedSweep()
{
    // The request is copied and the result swapped in under the lock, but the slow work runs
    // without it, so the message thread is not held up. As made is declared before the second
    // lock, the old buffers it receives are freed only after that lock is released.
    PreparedSweep made;
    {
        const juce::ScopedLock lock (preparedLock);
        made.sampleRate = prepareRequest.sampleRate;
        made.lengthMs = prepareRequest.lengthMs;
        made.recordingSize = prepareRequest.recordingSize;
    }
    made.sweep = makeSweep (made.sampleRate, made.lengthMs);
    made.recording.assign (made.recordingSize, 0.0f);
    const juce::ScopedLock lock (preparedLock);
    std::swap (preparedSweep, made);
}

void SweepMeasurement::stop()
{
    measuring.store (false);
    playing.store (false);
    // Once this returns, the audio thread is out of the callback: playPosition can be reset and
    // handOverPending has its final value for the test below.
    deviceManager.removeAudioCallback (this);
    playPosition = 0;
    // A recording that was already complete is still analysed by the hand-over timer.
    if (!handOverPending.load())
        stopTimer();
}

void SweepMeasurement::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                         int numInputChannels,
                                                         float* const* outputChannelData,
                                                         int numOutputChannels, int numSamples,
                                                         const juce::AudioIODeviceCallbackContext&)
{
    clearCallbackOutputs (outputChannelData, numOutputChannels, numSamples);

    if (!measuring.load (std::memory_order_acquire))
        return;
    callbacksSeen.fetch_add (1, std::memory_order_relaxed);

    // The sweep before this one may still be coming back: nothing is played or recorded until it has.
    if (const int quiet = quietSamplesLeft.load (std::memory_order_relaxed); quiet > 0)
    {
        // Whole blocks are skipped: 12000 samples in blocks of 512 take 24 callbacks and leave
        // -288, so the sweep starts with the 25th. Nothing is recorded meanwhile, which keeps the
        // hold-off out of the recording.
        quietSamplesLeft.store (quiet - numSamples, std::memory_order_relaxed);
        return;
    }

    if (playing.load())
    {
        const int out = outputIndex.load();
        const int length = (int) logSweep.sweep.size();
        // Playing and recording begin in the same callback, so with input present from the start,
        // sample 0 of the recording belongs to sample 0 of the sweep and an index in it is a time
        // since the sweep began.
        int position = playPosition;
        for (int i = 0; i < numSamples && position < length; ++i, ++position)
        {
            const float x = logSweep.sweep[(size_t) position] * sweepGain;
            if (out < 0)
            {
                for (int ch = 0; ch < numOutputChannels; ++ch)
                    if (outputChannelData[ch] != nullptr)
                        outputChannelData[ch][i] = x;
            }
            else if (out < numOutputChannels && outputChannelData[out] != nullptr)
            {
                outputChannelData[out][i] = x;
            }
        }
        // The position moves on even if no channel took the samples, so the sweep ends and playing
        // is cleared in any case; the recording cannot complete before that.
        playPosition = position;
        if (position >= length)
            playing.store (false);
    }

    const int in = inputIndex.load();
    if (in >= numInputChannels || inputChannelData == nullptr || inputChannelData[in] == nullptr)
    {
        // Only noted here: the timer treats it as a missing input only if nothing at all was
        // recorded. The sweep has already moved on by this block.
        sawNoInput.store (true, std::memory_order_relaxed);
        return;
    }

    const int space = (int) recording.size() - recordedSamples;
    // Cut to the room left, since the buffer must not grow on the audio thread.
    const int count = juce::jmin (numSamples, space);
    if (count > 0)
    {
        std::copy (inputChannelData[in], inputChannelData[in] + count, recording.begin() + recordedSamples);
        recordedSamples += count;
    }
    recordedCount.store (recordedSamples, std::memory_order_relaxed);

    // The last block is kept whole: a target of 72000 in blocks of 512 is reached after 141
    // callbacks with 72192 samples. Clearing measuring comes last, as from then on the callback
    // returns at its top and leaves the recording alone.
    if (recordedSamples >= targetLength && !playing.load())
    {
        // In this order, so that isBusy() never sees neither flag set between the two.
        handOverPending.store (true, std::memory_order_release);
        measuring.store (false, std::memory_order_release);
    }
}

void SweepMeasurement::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    const double rate = device->getCurrentSampleRate();
    // Compared with the rate the sweep was built for, not with the last device rate; less than 0.5
    // Hz counts as the same. The recording runs on after a change, but analyse() then rejects it.
    if (measuring.load() && std::abs (rate - logSweep.sampleRate) >= 0.5)
        rateChangedWhileMeasuring.store (true);
    if (rate > 0.0)
        sampleRate = rate;
    outputLatency = device->getOutputLatencyInSamples();
    inputLatency = device->getInputLatencyInSamples();
    // A restart during a measurement finds the output the sweep started on, whatever was chosen since.
    const int out = sweepOutput.load();
    outputIndex.store (out < 0 ? -1 : DeviceChannelMap::outputIndex (device, out));
    inputIndex.store (juce::jmax (0, DeviceChannelMap::inputIndex (device, 0)));
}

void SweepMeasurement::AnalysisThread::run()
{
    while (!threadShouldExit())
    {
        // Each flag is taken down before its job starts, so a request raised during the job is
        // seen in the next round. One wake-up can serve both jobs.
        if (owner.prepareRequested.exchange (false))
            owner.makePreparedSweep();
        if (owner.analysisRequested.exchange (false, std::memory_order_acquire))
        {
            auto outcome = owner.analyse (owner.currentId, owner.analysisLatencyMs);
            if (outcome.kind == SweepOutcome::Kind::channel)
            {
                const auto& r = outcome.result;
                // The copy taken at hand-over is used, as the message thread may change
                // displaySettings meanwhile. The outcome carries it along, so the receiver knows
                // what its curves were made with.
                outcome.displaySettings = owner.analysisDisplaySettings;
                outcome.displaySettings.apply (r.magDb, r.phaseDeg, r.sampleRate, owner.logSweep.sampleRate,
                                               outcome.peakInWindowMs, outcome.dispMagDb,
                                               outcome.dispPhaseDeg);
                if (owner.prepareOnAnalysisThread)
                    owner.prepareOnAnalysisThread (outcome);
            }
            owner.analysedOutcome = std::move (outcome);
            // From here on the message thread may move the outcome away, so this thread must not
            // touch it again.
            owner.analysisDone.store (true, std::memory_order_release);
        }
        // A notify that arrives while a job runs is kept by the thread's event, so this wait
        // returns at once and the flags are read again.
        wait (-1);
    }
}

void SweepMeasurement::timerCallback()
{
    // Read in the order isBusy() reads: the audio thread raises handOverPending before it clears measuring,
    // so a measurement seen ended has its hand-over seen too. (Read the other way round, a recording that
    // completes between the two reads looks like neither, the timer stops and the hand-over waits forever.)
    const bool stillMeasuring = measuring.load (std::memory_order_acquire);
    if (handOverPending.load (std::memory_order_acquire))
        return handOver();

    if (!stillMeasuring)
    {
        stopTimer();
        return;
    }

    // A device that keeps delivering audio, however slowly, is given the time it needs: only a recording
    // that stops growing for the margin past the expected length is given up.
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (const int recorded = recordedCount.load(); recorded != lastRecordedCount)
    {
        lastRecordedCount = recorded;
        lastProgressMs = now;
    }
    // Hold-off included: 12000 + 72000 samples at 48000 Hz are 1750 ms, so with the 3000 ms margin
    // nothing is given up before 4750 ms, and then only if the recording has not grown for 3000
    // ms. The hold-off has to count, since the recording does not grow during it.
    const double expectedMs = 1000.0 * (holdOffSamples + targetLength) / juce::jmax (1.0, sampleRate);
    if (now - measurementStartMs < expectedMs + measurementMarginMs ||
        now - lastProgressMs < measurementMarginMs)
        return;

    // The most specific cause comes first. Callbacks are counted during the hold-off too, so a
    // count of 0 means the device never called at all.
    if (sawNoInput.load() && recordedCount.load() == 0)
        giveUp (
            "Measurement stopped: the audio device has no input channel. Connect the microphone to input 1 "
            "and try again.",
            "No input");
    else if (callbacksSeen.load() == 0)
        giveUp (
            "Measurement stopped: the audio device is not running. Open a device on the Device screen and "
            "try again.",
            "No device");
    else
        giveUp ("Measurement stopped: the recording did not complete in time. Check the audio device and try "
                "again.",
                "Failed");
}

juce::String SweepMeasurement::describeState() const
{
    // The flags are read one after another while other threads may change them, so the text can
    // mix two moments.
    juce::StringArray parts;
    parts.add ("\"" + currentId + "\"");
    parts.add (measuring.load() ? "measuring" : "not measuring");
    parts.add ("recorded " + juce::String (recordedCount.load()) + " of " + juce::String (targetLength) +
               " samples in " + juce::String (callbacksSeen.load()) + " callbacks" +
               (sawNoInput.load() ? " (a callback had no input)" : ""));
    if (const int quiet = quietSamplesLeft.load(); measuring.load() && quiet > 0)
        parts.add ("letting the last sweep's late return pass for " + juce::String (quiet) + " more samples");
    if (measuring.load())
        parts.add (
            "last progress " +
            juce::String (juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - lastProgressMs)) +
            " ms ago");
    parts.add (handOverPending.load() ? "hand-over pending" : "no hand-over");
    if (analysing.load())
        parts.add (analysisDone.load() ? "analysis done, not yet taken" : "analysis running");
    parts.add (isTimerRunning() ? "timer running" : "timer stopped");
    return parts.joinIntoString (", ");
}

void SweepMeasurement::giveUp (const juce::String& statusText, const juce::String& rowText)
{
    measuring.store (false);
    playing.store (false);
    // With the callback gone no further block can complete the recording, so the test below is
    // final. If it returns, the timer is still running and its next tick calls handOver().
    deviceManager.removeAudioCallback (this);
    // The last block may have completed the recording after all: then it is handed over, not given up.
    if (handOverPending.load (std::memory_order_acquire))
        return;
    stopTimer();
    playPosition = 0;
    report (SweepOutcome::reject (currentId, statusText, rowText));
}

void SweepMeasurement::report (SweepOutcome outcome)
{
    if (onFinished)
        onFinished (outcome);
}

void SweepMeasurement::handOver()
{
    // Called on each timer tick until the outcome is taken: the first call passes the recording
    // on, later ones return while the analysis runs, and the last one collects and reports.
    if (!analysing.load())
    {
        // The audio thread is done with the recording; once the callback is removed it is ours, and the
        // analysis thread's until it reports back.
        deviceManager.removeAudioCallback (this);
        // Latency and display settings are fixed here, on the message thread, because the
        // calibration and the device may change while the analysis runs.
        analysisLatencyMs = latencyMsFor (logSweep.sampleRate);
        analysisDisplaySettings = displaySettings;
        // Lowered before the request goes out; a flag left up from the last analysis would have
        // the next tick collect an outcome that is not there yet.
        analysisDone.store (false);
        analysing.store (true);
        analysisRequested.store (true, std::memory_order_release);
        if (!analysisThread.isThreadRunning())
            analysisThread.startThread();
        analysisThread.notify();
        return;
    }

    if (!analysisDone.load (std::memory_order_acquire))
        return;

    // Stopped before analysing is cleared: with the hand-over still pending, a tick from a message
    // loop run inside onFinished would start a second analysis of the same recording.
    stopTimer();
    auto outcome = std::move (analysedOutcome);
    analysedOutcome = {};
    analysing.store (false);
    // Both steps come before the report, so the receiver already finds the new calibration in
    // force.
    applyLoopback (outcome);
    noteLateReturn (outcome);
    report (std::move (outcome));
    // Cleared last, so isBusy() holds during onFinished and a start() called from inside it
    // returns false.
    handOverPending.store (false);
}

float SweepMeasurement::latencyMsFor (double rate) const
{
    // A calibration counts only for the device and rate it was made with. Otherwise the reported
    // latencies are added: 480 samples out and 480 in at 48000 Hz give 20 ms.
    if (loopback.calibrated && std::abs (loopback.sampleRate - rate) < 0.5 &&
        loopback.deviceName == currentDeviceName())
        return loopback.loopbackMs;
    return (float) ((outputLatency + inputLatency) * 1000.0 / rate);
}

SweepOutcome SweepMeasurement::analyseRecording (const juce::String& id)
{
    if (analysing.load())
    {
        SweepOutcome nothing;
        nothing.id = id;
        return nothing;
    }
    // The same steps as in a hand-over, except that the outcome is returned instead of reported
    // and handOverPending stays as it is.
    auto outcome = analyse (id, latencyMsFor (logSweep.sampleRate));
    applyLoopback (outcome);
    noteLateReturn (outcome);
    return outcome;
}

SweepOutcome SweepMeasurement::analyse (const juce::String& id, float latencyMs)
{
    // A recording shorter than the sweep gives an outcome that holds nothing but the id. The
    // members read here without a lock stay put during a hand-over, because start() refuses while
    // isBusy().
    if (recordedSamples < (int) logSweep.sweep.size() || logSweep.sweep.empty())
    {
        SweepOutcome nothing;
        nothing.id = id;
        return nothing;
    }

    if (rateChangedWhileMeasuring.load())
        return SweepOutcome::reject (
            id, "The device's sample rate changed during the measurement: nothing stored. Measure again.",
            "Failed");

    return analyser.analyse (id, recording.data(), recordedSamples, logSweep, latencyMs, playedOn);
}

void SweepMeasurement::applyLoopback (const SweepOutcome& outcome)
{
    if (outcome.kind != SweepOutcome::Kind::loopback)
        return;
    loopback.calibrated = true;
    loopback.loopbackMs = outcome.loopbackMs;
    // The sweep's own rate is kept, not the device's present one, as latencyMsFor() is asked with
    // the sweep's rate.
    loopback.sampleRate = logSweep.sampleRate;
    loopback.deviceName = currentDeviceName();
}

void SweepMeasurement::noteLateReturn (const SweepOutcome& outcome)
{
    // Cleared first, so a measurement whose sweep came back in time asks for no hold-off.
    lateReturnMs = 0.0;
    if (!outcome.late || logSweep.sweep.empty() || !(logSweep.sampleRate > 0.0))
        return;
    // A sweep that came back too late to tell when came back at least as late as the recording reached, and
    // no sooner than the device's own round trip.
    const auto& late = *outcome.late;
    const auto& device = late.playedOn;
    // A negative arrivalMs stands for an unknown arrival, and the larger of the two lower bounds
    // takes its place.
    const double arrivalMs =
        late.arrivalMs >= 0.0
            ? late.arrivalMs
            : std::max (late.reachMs, device.roundTripMs (device.sampleRate, device.bufferSize));
    const double sweepMs = 1000.0 * (double) logSweep.sweep.size() / logSweep.sampleRate;
    const double recordedMs = 1000.0 * recordedSamples / logSweep.sampleRate;
    // What is left of the return when the recording ends. An arrival at 900 ms, a sweep of 1000 ms
    // and a response of 100 ms end at 2000 ms; with 1500 ms recorded, 500 ms remain, which start()
    // turns into 24000 samples at 48000 Hz. A return that ended inside the recording gives 0.
    lateReturnMs = std::max (0.0, arrivalMs + sweepMs + SweepAnalyser::responseMs - recordedMs);
}
