#include "panels/timephase/SweepPanel.h"

#include "engine/AudioEngine.h"
#include "engine/Smoothing.h"
#include "engine/SpeakerChannels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

// Grouped by position prefix ("ce", "fl", "fr", "rl", "rr", "sub"), each group in the channel table's order.
const std::array<ChannelInfo, 19> sweepChannelTable = []
{
    std::array<ChannelInfo, 19> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = {speakerChannelTable[i].id, speakerChannelTable[i].measuredName,
                    speakerChannelTable[i].measuredColour};
    auto prefix = [] (const ChannelInfo& c)
    { return std::string_view (c.id).substr (0, std::string_view (c.id).find ('_')); };
    std::stable_sort (table.begin(), table.end(), [&] (auto& a, auto& b) { return prefix (a) < prefix (b); });
    return table;
}();

namespace
{
const ChannelInfo* findChannel (const juce::String& id)
{
    for (const auto& info : sweepChannelTable)
        if (id == info.id)
            return &info;
    return nullptr;
}

int indexOfLargestMagnitude (const std::vector<float>& v)
{
    int best = 0;
    float bestValue = -1.0f;
    for (size_t i = 0; i < v.size(); ++i)
        if (std::abs (v[i]) > bestValue)
        {
            bestValue = std::abs (v[i]);
            best = (int) i;
        }
    return best;
}

} // namespace

/** What the analysis thread makes of a channel result for the charts and for onChannelMeasured. */
struct SweepPanel::PreparedChannel : SweepOutcome::Prepared
{
    SweepChart::PreparedTrace magnitude, phase; // colour, name and visibility are set when shown
};

/** A channel of a request for traces: what the trace thread is given and what it makes. */
struct SweepPanel::TraceChannel
{
    juce::String id;
    SharedCurve ir, magDb, phaseDeg; // shared with the record: a record measured since no longer shares them
    double sampleRate = 48000.0;
    float delayMs = 0.0f;
    float peakInWindowMs = 0.0f;
    bool findPeak = false; // a restored result: where its impulse peaks is found here

    // Made on the trace thread; read on the message thread once `made` is set.
    float madePeakInWindowMs = 0.0f;
    SharedCurve dispMagDb, dispPhaseDeg;
    SweepChart::PreparedTrace impulse, magnitude, phase; // colour, name and visibility are set when shown
    std::atomic<bool> made{false};
};

/** One request for the display curves and chart traces of every result, made on the trace thread channel
    by channel and shown on the message thread in the same order, one channel a message. */
struct SweepPanel::TraceWork
{
    std::vector<std::unique_ptr<TraceChannel>> channels;
    SweepDisplaySettings settings;
    double smoothingRate = 48000.0;
    float zeroOffsetMs = 0.0f;
    size_t shown = 0; // message thread: how many channels have been shown
};

//==============================================================================
SweepPanel::SweepPanel (AudioEngine& audioEngine)
    : engine (audioEngine), measurement (audioEngine.deviceManager)
{
    measurement.onFinished = [this] (SweepOutcome& outcome) { showOutcome (outcome); };
    measurement.prepareOnAnalysisThread = &SweepPanel::prepareChannel;
    // The advice for a unit out of reach follows the device's rate and buffer as they change.
    engine.deviceManager.addChangeListener (this);

    toolbar.resetButton.onClick = [this] { resetResults(); };
    toolbar.calibrateButton.onClick = [this]
    {
        if (!isBusy())
            startMeasurement (loopbackId);
    };
    toolbar.smoothingBox.onChange = [this]
    {
        static constexpr float widths[] = {1.0f / 48.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 3.0f, 1.0f, 0.0f};
        const int id = toolbar.smoothingBox.getSelectedId();
        if (id >= 1 && id <= 6)
            smoothingWidth = widths[id - 1];
        displaySettingsChanged();
    };
    toolbar.phaseModeBox.onChange = [this] { displaySettingsChanged(); };
    toolbar.outputBox.onChange = [this] { measurement.setOutputChannel (chosenOutput()); };
    toolbar.lengthBox.onChange = [this] { prepareMeasurement(); };
    toolbar.zeroOffsetSlider.onValueChange = [this]
    {
        showImpulsesInView();
        remakeTraces();
    };
    toolbar.autoButton.onClick = [this]
    {
        if (results.empty())
            return;
        float m = 1.0e9f;
        for (const auto& [id, r] : results)
            if (r.delayMs < m)
                m = r.delayMs;
        setZeroOffset (m);
    };
    toolbar.zeroButton.onClick = [this] { setZeroOffset (0.0); };
    addAndMakeVisible (toolbar);
    measurement.setDisplaySettings (displaySettings());

    loopbackLabel.setColour (juce::Label::textColourId, juce::Colour (0xff60a5fa));
    loopbackLabel.setFont (juce::Font (10.0f));
    loopbackLabel.setText ("Loopback: not calibrated (using driver latency)", juce::dontSendNotification);
    progressLabel.setColour (juce::Label::textColourId, juce::Colour (0xff4a6a90));
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (loopbackLabel);
    addAndMakeVisible (progressLabel);

    channelList.onMeasure = [this] (const juce::String& id) { startMeasurement (id); };
    channelList.onShowChanged = [this] (const juce::String& id, bool shown) { setTraceVisible (id, shown); };
    channelList.onAllShown = [this] (bool shown) { setAllVisible (shown); };
    channelList.onPickColour = [this] (const juce::String& id, juce::Component& swatch)
    { openColourPicker (id, swatch); };
    addAndMakeVisible (channelList);
    addAndMakeVisible (delayTable);

    impulseChart.setMode (SweepChart::impulse);
    frequencyChart.setMode (SweepChart::frequency);
    phaseChart.setMode (SweepChart::phase);
    addAndMakeVisible (impulseChart);
    addAndMakeVisible (frequencyChart);
    addAndMakeVisible (phaseChart);

    for (const auto& info : sweepChannelTable)
        activeChannels.insert (info.id);
    rebuildChannelList();
    updateDelayTable();

    startTimer (500);
}

SweepPanel::~SweepPanel()
{
    engine.deviceManager.removeChangeListener (this);
    measurement.onFinished = nullptr;
    deactivate();
}

//==============================================================================
juce::String SweepPanel::displayNameFor (const juce::String& id)
{
    if (auto* info = findChannel (id))
        return info->name;
    return id;
}

juce::Colour SweepPanel::getChannelColour (const juce::String& id) const
{
    if (auto it = pickedColours.find (id); it != pickedColours.end())
        return it->second;
    if (auto* info = findChannel (id))
        return juce::Colour (info->colour);
    return juce::Colour (0xffffffff);
}

//==============================================================================
int SweepPanel::chosenOutput() const
{
    const int id = toolbar.outputBox.getSelectedId();
    return id > 1 ? id - 2 : -1;
}

void SweepPanel::startMeasurement (const juce::String& id)
{
    handOver.finish();
    // The box tells its onChange in a message of its own, which a click on Measure can overtake: the sweep
    // plays on what the box shows now.
    measurement.setOutputChannel (chosenOutput());
    if (!measurement.start (id, toolbar.getLengthMs()))
        return;
    if (!isTimerRunning())
        startTimer (500);

    if (auto widgets = getRowWidgets (id); widgets.stateLabel != nullptr)
        widgets.stateLabel->setText ("Measuring...", juce::dontSendNotification);
    statusLabel.setText (id == loopbackId ? juce::String ("Measuring loopback calibration...")
                                          : "Measuring: " + id,
                         juce::dontSendNotification);
}

juce::String SweepPanel::describeBusyState() const
{
    return "status \"" + statusLabel.getText() + "\"; measurement: " + measurement.describeState() +
           "; hand-over: " + handOver.describeState() + "; traces: " +
           (traceWork == nullptr ? juce::String ("none being made")
                                 : juce::String ((int) traceWork->shown) + " of " +
                                       juce::String ((int) traceWork->channels.size()) + " channels shown");
}

void SweepPanel::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                   float* const* outputChannelData, int numOutputChannels,
                                                   int numSamples,
                                                   const juce::AudioIODeviceCallbackContext& context)
{
    measurement.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                                  numOutputChannels, numSamples, context);
}

void SweepPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    measurement.audioDeviceAboutToStart (device);
}

void SweepPanel::deactivate()
{
    // A row or a progress line never shows a measurement that no longer runs.
    const bool wasMeasuring = measurement.isMeasuring();
    const auto id = measurement.getCurrentId();
    measurement.stop();
    if (wasMeasuring)
    {
        if (auto widgets = getRowWidgets (id); widgets.stateLabel != nullptr)
            widgets.stateLabel->setText ("Stopped", juce::dontSendNotification);
        progressLabel.setText ({}, juce::dontSendNotification);
    }
    statusLabel.setText ("Stopped", juce::dontSendNotification);
}

void SweepPanel::visibilityChanged()
{
    if (isVisible() && !isTimerRunning())
        startTimer (500);
    if (isVisible())
        prepareMeasurement();
}

void SweepPanel::prepareMeasurement()
{
    // The sweep and the recording buffer of the next measurement are made away from the message thread.
    measurement.prepare (toolbar.getLengthMs());
}

void SweepPanel::timerCallback()
{
    if (!isVisible() && !isBusy())
        return stopTimer();

    const auto& currentId = measurement.getCurrentId();
    if (isMeasuring())
        progressLabel.setText ("Measuring " +
                                   (currentId == loopbackId
                                        ? juce::String ("loopback (connect output directly to input)")
                                        : currentId) +
                                   "...",
                               juce::dontSendNotification);
}

//==============================================================================
void SweepPanel::analyseRecording (const juce::String& id)
{
    handOver.finish();
    auto outcome = measurement.analyseRecording (id);
    showOutcome (outcome);
    handOver.finish();
}

void SweepPanel::showOutcome (SweepOutcome& outcome)
{
    // The measurement has ended, whatever it gave.
    progressLabel.setText ({}, juce::dontSendNotification);

    switch (outcome.kind)
    {
    case SweepOutcome::Kind::nothing:
        return;
    case SweepOutcome::Kind::rejected:
        if (auto widgets = getRowWidgets (outcome.id); widgets.stateLabel != nullptr)
            widgets.stateLabel->setText (outcome.rowText, juce::dontSendNotification);
        statusLabel.setText (outcome.statusText, juce::dontSendNotification);
        if (outcome.id != loopbackId)
            storeRefusal (outcome);
        return;
    case SweepOutcome::Kind::loopback:
    {
        const auto ms = juce::String (outcome.loopbackMs, 3);
        loopbackLabel.setText ("Loopback: " + ms + "ms (calibrated)", juce::dontSendNotification);
        statusLabel.setText ("Calibration complete: " + ms + "ms", juce::dontSendNotification);
        return;
    }
    case SweepOutcome::Kind::channel:
    {
        Measurement m;
        static_cast<ChannelResult&> (m) = std::move (outcome.result);
        m.confidence = outcome.confidence;
        m.peakInWindowMs = outcome.peakInWindowMs;
        // Curves made on the analysis thread with the settings still in force need not be made again.
        const bool ready = outcome.displaySettings == displaySettings() && !outcome.dispMagDb.empty();
        if (ready)
        {
            m.dispMagDb = std::move (outcome.dispMagDb);
            m.dispPhaseDeg = std::move (outcome.dispPhaseDeg);
        }
        storeChannelResult (outcome.id, std::move (m), ready,
                            std::dynamic_pointer_cast<PreparedChannel> (std::move (outcome.prepared)));
        return;
    }
    }
}

void SweepPanel::storeChannelResult (const juce::String& id, Measurement m, bool displayCurvesReady,
                                     std::shared_ptr<PreparedChannel> prepared)
{
    if (!displayCurvesReady)
    {
        applyDisplayProcessing (m);
        prepared.reset(); // it was made from other display curves
    }
    m.visible = true;
    refusals.erase (id);
    lateArrivals.erase (id);
    peaksToFind.erase (id);
    auto& stored = results[id] = std::move (m);

    if (auto widgets = getRowWidgets (id); widgets.stateLabel != nullptr)
    {
        widgets.stateLabel->setText (rowTextFor (stored), juce::dontSendNotification);
        widgets.showButton->setToggleState (true, juce::dontSendNotification);
        widgets.showButton->setButtonText ("Show");
    }
    updateDelayTable();
    auto status = "Done: " + id + " (" + juce::String (stored.delayMs, 2) + "ms)";
    if (stored.delayMs < 0.0f)
        status << " - negative: calibrate the loopback again";
    statusLabel.setText (status, juce::dontSendNotification);

    // Only this channel's traces change, one chart per step, then the receivers get the channel.
    queueTraceSteps (id, prepared);
    queueReceiverStep (id);
}

juce::String SweepPanel::rowTextFor (const Measurement& m)
{
    return juce::String (m.delayMs, 2) + "ms / SNR " + juce::String (m.snrDb, 1) + "dB";
}

void SweepPanel::storeRefusal (const SweepOutcome& outcome)
{
    // The new measurement replaces the channel's entry: an earlier result is not current any more.
    const auto& id = outcome.id;
    refusals[id] = {id, displayNameFor (id), outcome.statusText, outcome.rowText};
    if (outcome.late)
        lateArrivals[id] = *outcome.late;
    else
        lateArrivals.erase (id);
    peaksToFind.erase (id);
    if (results.erase (id) > 0)
        for (auto* chart : {&impulseChart, &frequencyChart, &phaseChart})
            chart->removeTrace (id);
    updateDelayTable();
    queueRefusalStep (id);
}

void SweepPanel::queueTraceSteps (const juce::String& id, std::shared_ptr<PreparedChannel> prepared)
{
    handOver.add (
        [this, id]
        {
            const auto it = results.find (id);
            if (it == results.end() || it->second.ir.empty())
                return;
            setImpulseTrace (id, it->second);
            showImpulsesInView();
        });

    // What the analysis thread prepared is moved in; without it the trace is made from the stored record.
    auto binTraceStep = [this, id, prepared] (SweepChart& chart,
                                              SweepChart::PreparedTrace PreparedChannel::*made,
                                              SharedCurve Measurement::*curve)
    {
        return [this, id, prepared, &chart, made, curve]
        {
            const auto it = results.find (id);
            if (it == results.end() || (it->second.*curve).empty())
                return;
            if (prepared != nullptr)
                setPreparedTrace (chart, id, std::move ((*prepared).*made));
            else
                setBinTrace (chart, id, it->second, it->second.*curve);
        };
    };
    handOver.add (binTraceStep (frequencyChart, &PreparedChannel::magnitude, &Measurement::dispMagDb));
    handOver.add (binTraceStep (phaseChart, &PreparedChannel::phase, &Measurement::dispPhaseDeg));
}

void SweepPanel::queueReceiverStep (const juce::String& id)
{
    handOver.add (
        [this, id]
        {
            const auto it = results.find (id);
            if (!onChannelMeasured || it == results.end())
                return;
            // Shared, not copied: a receiver that changes its curves changes its own copy of them, and a
            // later change of the stored record (a new smoothing) leaves what the receivers hold as it is.
            const auto& r = it->second;
            onChannelMeasured (id, r.ir, r.sampleRate, r.dispMagDb, r.dispPhaseDeg);
        });
}

void SweepPanel::queueRefusalStep (const juce::String& id)
{
    handOver.add (
        [this, id]
        {
            // A measurement of the channel since then has replaced the refusal, and handed its own result on.
            const auto it = refusals.find (id);
            if (onChannelRefused && it != refusals.end())
                onChannelRefused (it->second);
        });
}

void SweepPanel::setPreparedTrace (SweepChart& chart, const juce::String& id, SweepChart::PreparedTrace trace)
{
    const auto it = results.find (id);
    if (it == results.end())
        return;
    trace.trace.colour = getChannelColour (id).getARGB();
    trace.trace.name = displayNameFor (id);
    trace.trace.visible = it->second.visible;
    // The trace replaced is freed off this thread: a long impulse response's trace holds as many points.
    traceWorker.release (
        std::make_shared<SweepChart::PreparedTrace> (chart.replaceTrace (id, std::move (trace))));
}

void SweepPanel::prepareChannel (SweepOutcome& outcome)
{
    auto prepared = std::make_shared<PreparedChannel>();
    const double rate = outcome.result.sampleRate;
    if (!outcome.dispMagDb.empty())
        prepared->magnitude =
            SweepChart::prepare (SweepChart::binTrace (outcome.dispMagDb, rate, 0, {}, true));
    if (!outcome.dispPhaseDeg.empty())
        prepared->phase =
            SweepChart::prepare (SweepChart::binTrace (outcome.dispPhaseDeg, rate, 0, {}, true));
    outcome.prepared = std::move (prepared);
}

void SweepPanel::addHandOverStep (std::function<void()> step)
{
    handOver.add (std::move (step));
}

//==============================================================================
void SweepPanel::smoothMagnitude (std::vector<float>& curve, float widthOct) const
{
    if (widthOct > 0.0f && curve.size() >= 4)
    {
        smoothFractionalOctave (curve, getSampleRate(), widthOct);
        curve[0] = curve[1];
    }
}

SweepDisplaySettings SweepPanel::displaySettings() const
{
    return {smoothingWidth, toolbar.phaseModeBox.getSelectedId() == 2};
}

void SweepPanel::applyDisplayProcessing (Measurement& m) const
{
    displaySettings().apply (m.magDb, m.phaseDeg, m.sampleRate, getSampleRate(), m.peakInWindowMs,
                             m.dispMagDb, m.dispPhaseDeg);
}

void SweepPanel::displaySettingsChanged()
{
    measurement.setDisplaySettings (displaySettings());
    remakeTraces();
}

void SweepPanel::remakeTraces()
{
    // A measurement still being handed over is shown first; then every trace is made again.
    handOver.finish();
    startTraceWork();
}

void SweepPanel::setChannelTraces (const juce::String& id, const Measurement& r)
{
    setImpulseTrace (id, r);
    setBinTrace (frequencyChart, id, r, r.dispMagDb);
    setBinTrace (phaseChart, id, r, r.dispPhaseDeg);
}

void SweepPanel::setImpulseTrace (const juce::String& id, const Measurement& r)
{
    if (!r.ir.empty())
        setPreparedTrace (
            impulseChart, id,
            SweepChart::prepare (SweepChart::impulseTrace (
                r.ir, r.sampleRate, r.delayMs - (float) toolbar.zeroOffsetSlider.getValue(), 0, {}, true)));
}

void SweepPanel::setBinTrace (SweepChart& chart, const juce::String& id, const Measurement& r,
                              const SharedCurve& curve)
{
    if (!curve.empty())
        setPreparedTrace (chart, id,
                          SweepChart::prepare (SweepChart::binTrace (curve, r.sampleRate, 0, {}, true)));
}

void SweepPanel::showImpulsesInView()
{
    const float off = (float) toolbar.zeroOffsetSlider.getValue();
    float lo = 1.0e9f, hi = -1.0e9f;
    bool anyVisible = false;
    for (const auto& [id, r] : results)
        if (r.visible)
        {
            anyVisible = true;
            lo = std::min (lo, r.delayMs - off);
            hi = std::max (hi, r.delayMs - off);
        }
    if (anyVisible)
        impulseChart.ensureVisible (lo, hi);
}

//==============================================================================
void SweepPanel::updateDelayTable()
{
    std::vector<SweepDelayTable::Entry> entries;
    for (const auto& [id, r] : results)
        entries.push_back ({id, displayNameFor (id), getChannelColour (id).getARGB(), r.delayMs, r.snrDb,
                            r.confidence, r.polarityPositive});
    // A refused channel switched off on the Channels screen is not one the car needs.
    std::vector<SweepDelayTable::Refused> refused;
    for (const auto& [id, refusal] : refusals)
        if (activeChannels.count (id) > 0)
        {
            const auto late = lateArrivals.find (id);
            refused.push_back ({refusal.shownName(), refusal.shownRowText(),
                                late != lateArrivals.end() ? remedyFor (late->second) : ""});
        }
    delayTable.update (entries, refused);
}

juce::String SweepPanel::remedyFor (const SweepReach::LateArrival& late) const
{
    // Without a device open, what was advised on the one it was played on still holds.
    auto device = SweepReach::Device::of (engine.deviceManager.getCurrentAudioDevice());
    return SweepReach::adviceFor (late, device.sampleRate > 0.0 ? device : late.playedOn).action;
}

void SweepPanel::putMeasurement (const juce::String& id, Measurement m)
{
    handOver.finish();
    peaksToFind.erase (id);
    auto& stored = results[id] = std::move (m);
    setChannelTraces (id, stored);
    showImpulsesInView();
    updateDelayTable();
}

std::vector<ChannelRefusal> SweepPanel::getRefusals() const
{
    std::vector<ChannelRefusal> list;
    for (const auto& [id, refusal] : refusals)
        list.push_back (refusal);
    return list;
}

std::vector<ChannelResult> SweepPanel::getResults() const
{
    std::vector<ChannelResult> list;
    for (const auto& [id, r] : results)
    {
        if (r.magDb.empty() || r.phaseDeg.empty())
            continue;
        ChannelResult c = r;
        c.id = id;
        c.name = displayNameFor (id);
        c.colour = getChannelColour (id).getARGB();
        c.polarityCertain = r.confidence > 0.25f;
        list.push_back (std::move (c));
    }
    return list;
}

void SweepPanel::setResults (const std::vector<ChannelResult>& list,
                             const std::vector<ChannelRefusal>& refused)
{
    handOver.finish();
    // The results replaced and the traces shown so far are freed off this thread: a long impulse response's
    // trace holds as many points as the response.
    traceWorker.release (std::make_shared<std::map<juce::String, Measurement>> (std::exchange (results, {})));
    for (auto* chart : {&impulseChart, &frequencyChart, &phaseChart})
        traceWorker.release (std::make_shared<SweepChart::Traces> (chart->releaseTraces()));
    refusals.clear();
    lateArrivals.clear();
    peaksToFind.clear();
    for (const auto& r : list)
    {
        // A channel this screen has no row for (a session may hold one) is not shown.
        if (findChannel (r.id) == nullptr)
            continue;
        Measurement m;
        static_cast<ChannelResult&> (m) = r;
        // A record without a usable sample rate (a damaged file) gets the program's default rate, so that
        // its curves can be placed on the frequency axis at all.
        m.sampleRate = (std::isfinite (r.sampleRate) && r.sampleRate > 0.0) ? r.sampleRate : 48000.0;
        m.confidence = r.polarityCertain ? 1.0f : 0.0f;
        m.visible = true;
        results[r.id] = std::move (m);
        peaksToFind.insert (r.id);
    }
    for (const auto& r : refused)
        if (findChannel (r.id) != nullptr && results.count (r.id) == 0)
            refusals[r.id] = r;
    channelList.setAllStates ("Idle");
    showRowStates();
    showImpulsesInView();
    updateDelayTable();
    startTraceWork();
}

void SweepPanel::startTraceWork()
{
    auto work = std::make_shared<TraceWork>();
    work->settings = displaySettings();
    work->smoothingRate = getSampleRate();
    work->zeroOffsetMs = (float) toolbar.zeroOffsetSlider.getValue();
    for (const auto& [id, m] : results)
    {
        auto c = std::make_unique<TraceChannel>();
        c->id = id;
        c->ir = m.ir;
        c->magDb = m.magDb;
        c->phaseDeg = m.phaseDeg;
        c->sampleRate = m.sampleRate;
        c->delayMs = m.delayMs;
        c->peakInWindowMs = m.peakInWindowMs;
        c->findPeak = peaksToFind.count (id) > 0;
        work->channels.push_back (std::move (c));
    }

    // A newer request supersedes this one: what it has not shown yet is never shown.
    traceWork = work->channels.empty() ? nullptr : work;
    if (traceWork == nullptr)
        return traceWorker.cancel();
    traceWorker.run (
        [work, panel = juce::Component::SafePointer<SweepPanel> (this)] (const std::atomic<bool>& superseded)
        {
            for (auto& channel : work->channels)
            {
                if (superseded)
                    return;
                makeTraces (*work, *channel);
                channel->made = true;
                juce::MessageManager::callAsync (
                    [panel, work]() mutable
                    {
                        if (auto* p = panel.getComponent())
                            p->showNextMadeChannel (std::move (work));
                    });
            }
        });
}

void SweepPanel::makeTraces (const TraceWork& work, TraceChannel& c)
{
    c.madePeakInWindowMs = c.peakInWindowMs;
    if (!c.ir.empty())
    {
        if (c.findPeak)
            c.madePeakInWindowMs = (float) (indexOfLargestMagnitude (c.ir) * 1000.0 / c.sampleRate);
        c.impulse = SweepChart::prepare (
            SweepChart::impulseTrace (c.ir, c.sampleRate, c.delayMs - work.zeroOffsetMs, 0, {}, true));
    }
    work.settings.apply (c.magDb, c.phaseDeg, c.sampleRate, work.smoothingRate, c.madePeakInWindowMs,
                         c.dispMagDb, c.dispPhaseDeg);
    for (auto [curve, trace] :
         {std::pair (&c.dispMagDb, &c.magnitude), std::pair (&c.dispPhaseDeg, &c.phase)})
        if (!curve->empty())
            *trace = SweepChart::prepare (SweepChart::binTrace (*curve, c.sampleRate, 0, {}, true));
}

void SweepPanel::showNextMadeChannel (std::shared_ptr<TraceWork> work)
{
    if (work == traceWork && work->shown < work->channels.size() && work->channels[work->shown]->made)
    {
        showMadeChannel (*work->channels[work->shown++]);
        if (work->shown == work->channels.size())
            traceWork = nullptr;
    }
    // What a superseded request made, and what is left of one shown, is freed off this thread.
    if (work != traceWork)
        traceWorker.release (std::move (work));
}

void SweepPanel::showMadeChannel (TraceChannel& c)
{
    // Shown only on the record it was made from: a channel measured again since keeps its new traces.
    const auto it = results.find (c.id);
    if (it == results.end() || !it->second.ir.sharesWith (c.ir) || !it->second.magDb.sharesWith (c.magDb) ||
        !it->second.phaseDeg.sharesWith (c.phaseDeg))
        return;
    auto& record = it->second;
    if (c.findPeak)
    {
        record.peakInWindowMs = c.madePeakInWindowMs;
        peaksToFind.erase (c.id);
    }
    // The display curves shown so far go with the traces that show them, off this thread.
    traceWorker.release (std::make_shared<std::pair<SharedCurve, SharedCurve>> (
        std::exchange (record.dispMagDb, c.dispMagDb), std::exchange (record.dispPhaseDeg, c.dispPhaseDeg)));
    if (!record.ir.empty())
        setPreparedTrace (impulseChart, c.id, std::move (c.impulse));
    if (!record.dispMagDb.empty())
        setPreparedTrace (frequencyChart, c.id, std::move (c.magnitude));
    if (!record.dispPhaseDeg.empty())
        setPreparedTrace (phaseChart, c.id, std::move (c.phase));
}

//==============================================================================
void SweepPanel::setChannels (const ActiveChannelSet& channels)
{
    activeChannels = channels;
    rebuildChannelList();
    updateDelayTable();
}

void SweepPanel::rebuildChannelList()
{
    std::vector<SweepChannelList::Channel> channels;
    for (const auto& info : sweepChannelTable)
        if (activeChannels.count (info.id) > 0)
            channels.push_back ({info.id, info.name, getChannelColour (info.id)});
    channelList.rebuild (channels);
    showRowStates();
}

void SweepPanel::showRowStates()
{
    // A row shows what its channel holds: its result, or why it has none.
    for (const auto& [id, r] : results)
        if (auto widgets = getRowWidgets (id); widgets.stateLabel != nullptr)
            widgets.stateLabel->setText (rowTextFor (r), juce::dontSendNotification);
    for (const auto& [id, refusal] : refusals)
        if (auto widgets = getRowWidgets (id); widgets.stateLabel != nullptr)
            widgets.stateLabel->setText (refusal.shownRowText(), juce::dontSendNotification);
}

void SweepPanel::setTraceVisible (const juce::String& id, bool visible)
{
    if (auto it = results.find (id); it != results.end())
    {
        it->second.visible = visible;
        impulseChart.setTraceVisible (id, visible);
        frequencyChart.setTraceVisible (id, visible);
        phaseChart.setTraceVisible (id, visible);
    }
}

void SweepPanel::setAllVisible (bool visible)
{
    for (auto& [id, r] : results)
        setTraceVisible (id, visible);
    channelList.setAllShown (visible);
}

void SweepPanel::resetResults()
{
    handOver.finish();
    traceWork = nullptr;
    traceWorker.cancel();
    traceWorker.release (std::make_shared<std::map<juce::String, Measurement>> (std::exchange (results, {})));
    refusals.clear();
    lateArrivals.clear();
    peaksToFind.clear();
    channelList.setAllStates ("Idle");
    for (auto* chart : {&impulseChart, &frequencyChart, &phaseChart})
    {
        traceWorker.release (std::make_shared<SweepChart::Traces> (chart->releaseTraces()));
        chart->repaint();
    }
    updateDelayTable();
    // The advice belongs to the results that are gone.
    delayTable.clearAdvice();
}

void SweepPanel::setZeroOffset (double value)
{
    // The slider's listener shows the impulses at the new offset.
    toolbar.zeroOffsetSlider.setValue (value, juce::sendNotificationSync);
}

//==============================================================================
void SweepPanel::openColourPicker (const juce::String& id, juce::Component& swatch)
{
    pickingId = id;
    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop |
                                                                juce::ColourSelector::showSliders |
                                                                juce::ColourSelector::showColourspace,
                                                            4, 4);
    selector->setCurrentColour (getChannelColour (id), juce::dontSendNotification);
    selector->setSize (260, 300);
    selector->addChangeListener (this);
    juce::CallOutBox::launchAsynchronously (std::move (selector), swatch.getScreenBounds(), nullptr);
}

void SweepPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &engine.deviceManager)
    {
        if (!lateArrivals.empty())
            updateDelayTable();
        return;
    }
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr || pickingId.isEmpty())
        return;
    const auto colour = selector->getCurrentColour().withAlpha ((juce::uint8) 0xff);
    pickedColours[pickingId] = colour;
    channelList.setRowColour (pickingId, colour);
    // Only the colour changes: the traces are kept.
    for (auto* chart : {&impulseChart, &frequencyChart, &phaseChart})
        chart->setTraceColour (pickingId, colour.getARGB());
    updateDelayTable();
}

//==============================================================================
void SweepPanel::resized()
{
    auto area = getLocalBounds().reduced (4);

    toolbar.setBounds (area.removeFromTop (28));

    area.removeFromTop (2);
    // A status longer than its cell takes the width of the progress label too and wraps onto the lines it
    // needs; the row grows to hold them, and the progress label moves under the loopback label.
    constexpr int loopbackWidth = 240, progressWidth = 220;
    int statusWidth = juce::jmax (220, area.getWidth() - loopbackWidth - progressWidth);
    const bool wraps = statusLabel.getHeightForWidth (statusWidth) > SweepStatusLabel::rowHeight;
    if (wraps)
        statusWidth = juce::jmax (220, area.getWidth() - loopbackWidth);
    const int rowHeight = juce::jmax (statusLabel.getHeightForWidth (statusWidth),
                                      wraps ? 2 * SweepStatusLabel::rowHeight : SweepStatusLabel::rowHeight);
    auto statusRow = area.removeFromTop (
        juce::jmin (rowHeight, juce::jmax (SweepStatusLabel::rowHeight, area.getHeight() / 4)));
    statusLabel.setBounds (statusRow.removeFromLeft (statusWidth));
    auto firstLine = statusRow.removeFromTop (SweepStatusLabel::rowHeight);
    loopbackLabel.setBounds (firstLine.removeFromLeft (loopbackWidth));
    progressLabel.setBounds (
        wraps ? statusRow.removeFromTop (SweepStatusLabel::rowHeight).withWidth (loopbackWidth) : firstLine);

    area.removeFromTop (2);
    const int v = area.getHeight();
    // The channel column is at least as wide as the delay table needs for all its columns, and grows with the
    // window up to the width that gives each column its full width.
    constexpr int widest = 392;
    const int narrowest = juce::jlimit (168, widest, delayTable.getMinimumWidth());
    auto left = area.removeFromLeft (juce::jlimit (narrowest, widest, area.getWidth() / 3));
    channelList.setBounds (left.removeFromTop (std::max (0, v - 220)));
    left.removeFromTop (4);
    delayTable.setBounds (left.removeFromTop (220));

    area.removeFromLeft (4);
    const int chartHeight = (v - 4) / 3;
    impulseChart.setBounds (area.removeFromTop (chartHeight));
    area.removeFromTop (2);
    frequencyChart.setBounds (area.removeFromTop (chartHeight));
    area.removeFromTop (2);
    phaseChart.setBounds (area);
}

void SweepPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff080e18));
}
