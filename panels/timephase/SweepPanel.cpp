#include "panels/timephase/SweepPanel.h"

#include "engine/AudioEngine.h"
#include "engine/Smoothing.h"
#include "engine/SpeakerChannels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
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

/** What the preparing thread makes of a restored result: where its impulse peaks, its display curves and the
    chart traces of all three. */
struct SweepPanel::RestoredChannel
{
    float peakInWindowMs = 0.0f;
    SharedCurve dispMagDb, dispPhaseDeg;
    SweepChart::PreparedTrace impulse, magnitude, phase; // colour, name and visibility are set when shown
};

//==============================================================================
SweepPanel::SweepPanel (AudioEngine& audioEngine)
    : engine (audioEngine), measurement (audioEngine.deviceManager)
{
    measurement.onFinished = [this] (SweepOutcome& outcome) { showOutcome (outcome); };
    measurement.prepareOnAnalysisThread = &SweepPanel::prepareChannel;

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
        measurement.setDisplaySettings (displaySettings());
        reprocessAllResults();
        updateCharts();
    };
    toolbar.phaseModeBox.onChange = [this]
    {
        measurement.setDisplaySettings (displaySettings());
        reprocessAllResults();
        updateCharts();
    };
    toolbar.outputBox.onChange = [this] { measurement.setOutputChannel (chosenOutput()); };
    toolbar.lengthBox.onChange = [this] { prepareMeasurement(); };
    toolbar.zeroOffsetSlider.onValueChange = [this] { updateCharts(); };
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

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff34d399));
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
           "; hand-over: " + handOver.describeState();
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
    chart.setTrace (id, std::move (trace));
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

void SweepPanel::reprocessAllResults()
{
    handOver.finish();
    for (auto& [id, m] : results)
        applyDisplayProcessing (m);
}

void SweepPanel::updateCharts()
{
    handOver.finish();
    impulseChart.clearTraces();
    frequencyChart.clearTraces();
    phaseChart.clearTraces();
    for (const auto& [id, r] : results)
        setChannelTraces (id, r);
    showImpulsesInView();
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
        impulseChart.setTrace (
            id, SweepChart::impulseTrace (r.ir, r.sampleRate,
                                          r.delayMs - (float) toolbar.zeroOffsetSlider.getValue(),
                                          getChannelColour (id).getARGB(), displayNameFor (id), r.visible));
}

void SweepPanel::setBinTrace (SweepChart& chart, const juce::String& id, const Measurement& r,
                              const SharedCurve& curve)
{
    if (!curve.empty())
        chart.setTrace (id, SweepChart::binTrace (curve, r.sampleRate, getChannelColour (id).getARGB(),
                                                  displayNameFor (id), r.visible));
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
            refused.push_back ({refusal.name, refusal.rowText});
    delayTable.update (entries, refused);
}

void SweepPanel::putMeasurement (const juce::String& id, Measurement m)
{
    handOver.finish();
    results[id] = std::move (m);
    updateCharts();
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
    // What is still being made for the results replaced here is not needed any more.
    handOver.cancelWork();
    handOver.finish();
    auto replaced = std::move (results);
    results.clear();
    refusals.clear();
    // The traces shown so far are freed with the replaced results, off this thread: a long impulse
    // response's trace holds as many points as the response.
    std::vector<SweepChart::Traces> shown;
    for (auto* chart : {&impulseChart, &frequencyChart, &phaseChart})
        shown.push_back (chart->releaseTraces());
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
    }
    for (const auto& r : refused)
        if (findChannel (r.id) != nullptr && results.count (r.id) == 0)
            refusals[r.id] = r;
    channelList.setAllStates ("Idle");
    showRowStates();
    showImpulsesInView();
    updateDelayTable();
    prepareRestoredResults (std::move (replaced), std::move (shown));
}

void SweepPanel::prepareRestoredResults (std::map<juce::String, Measurement> replaced,
                                         std::vector<SweepChart::Traces> shown)
{
    struct Work
    {
        SharedCurve ir, magDb, phaseDeg;
        double sampleRate;
        float peakAtMs;
        std::promise<std::shared_ptr<RestoredChannel>> made;
    };
    std::vector<Work> work;
    const auto zeroOffsetMs = (float) toolbar.zeroOffsetSlider.getValue();
    for (const auto& [id, m] : results)
    {
        work.push_back ({m.ir, m.magDb, m.phaseDeg, m.sampleRate, m.delayMs - zeroOffsetMs, {}});
        std::shared_future<std::shared_ptr<RestoredChannel>> made = work.back().made.get_future().share();
        auto ready = [made] { return made.wait_for (std::chrono::seconds (0)) == std::future_status::ready; };
        // A step shows what was made only on the record it was made from. The zero offset cannot have changed
        // before the steps run: a change of it redraws every trace after running the steps still queued.
        auto isStillShown = [this, id = id, ir = m.ir, raw = m.magDb]
        {
            const auto it = results.find (id);
            return it != results.end() && it->second.ir.sharesWith (ir) && it->second.magDb.sharesWith (raw);
        };
        handOver.add (
            [this, id = id, made, isStillShown]
            {
                auto& restored = *made.get();
                if (!isStillShown())
                    return;
                auto& record = results.find (id)->second;
                record.peakInWindowMs = restored.peakInWindowMs;
                record.dispMagDb = restored.dispMagDb;
                record.dispPhaseDeg = restored.dispPhaseDeg;
                if (!record.ir.empty())
                    setPreparedTrace (impulseChart, id, std::move (restored.impulse));
            },
            ready);
        auto showTrace =
            [this, id = id, made, isStillShown] (SweepChart& chart, SharedCurve RestoredChannel::*curve,
                                                 SweepChart::PreparedTrace RestoredChannel::*trace)
        {
            return [this, id, made, isStillShown, &chart, curve, trace]
            {
                auto& restored = *made.get();
                if (isStillShown() && !(restored.*curve).empty())
                    setPreparedTrace (chart, id, std::move (restored.*trace));
            };
        };
        handOver.add (showTrace (frequencyChart, &RestoredChannel::dispMagDb, &RestoredChannel::magnitude));
        handOver.add (showTrace (phaseChart, &RestoredChannel::dispPhaseDeg, &RestoredChannel::phase));
    }

    handOver.startWork (
        [work = std::make_shared<std::vector<Work>> (std::move (work)), replaced = std::move (replaced),
         shown = std::move (shown), settings = displaySettings(), smoothingRate = getSampleRate()] (
            const std::atomic<bool>& cancelled, const std::function<void()>& madeSomething) mutable
        {
            replaced.clear();
            shown.clear();
            for (auto& w : *work)
            {
                auto restored = std::make_shared<RestoredChannel>();
                if (!cancelled)
                    restoreChannel (w.ir, w.magDb, w.phaseDeg, w.sampleRate, w.peakAtMs, settings,
                                    smoothingRate, *restored);
                w.made.set_value (std::move (restored));
                madeSomething();
            }
        });
}

void SweepPanel::restoreChannel (const SharedCurve& ir, const SharedCurve& magDb, const SharedCurve& phaseDeg,
                                 double sampleRate, float peakAtMs, const SweepDisplaySettings& settings,
                                 double smoothingRate, RestoredChannel& restored)
{
    if (!ir.empty())
    {
        restored.peakInWindowMs = (float) (indexOfLargestMagnitude (ir) * 1000.0 / sampleRate);
        restored.impulse =
            SweepChart::prepare (SweepChart::impulseTrace (ir, sampleRate, peakAtMs, 0, {}, true));
    }
    settings.apply (magDb, phaseDeg, sampleRate, smoothingRate, restored.peakInWindowMs, restored.dispMagDb,
                    restored.dispPhaseDeg);
    for (auto [curve, trace] : {std::pair (&restored.dispMagDb, &restored.magnitude),
                                std::pair (&restored.dispPhaseDeg, &restored.phase)})
        if (!curve->empty())
            *trace = SweepChart::prepare (SweepChart::binTrace (*curve, sampleRate, 0, {}, true));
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
            widgets.stateLabel->setText (refusal.rowText, juce::dontSendNotification);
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
    results.clear();
    refusals.clear();
    channelList.setAllStates ("Idle");
    for (auto* chart : {&impulseChart, &frequencyChart, &phaseChart})
    {
        chart->clearTraces();
        chart->repaint();
    }
    updateDelayTable();
    // The advice belongs to the results that are gone.
    delayTable.clearAdvice();
}

void SweepPanel::setZeroOffset (double value)
{
    toolbar.zeroOffsetSlider.setValue (value, juce::sendNotificationAsync);
    updateCharts();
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
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr || pickingId.isEmpty())
        return;
    const auto colour = selector->getCurrentColour().withAlpha ((juce::uint8) 0xff);
    pickedColours[pickingId] = colour;
    channelList.setRowColour (pickingId, colour);
    updateCharts();
    updateDelayTable();
}

//==============================================================================
void SweepPanel::resized()
{
    auto area = getLocalBounds().reduced (4);

    toolbar.setBounds (area.removeFromTop (28));

    area.removeFromTop (2);
    auto statusRow = area.removeFromTop (18);
    statusLabel.setBounds (statusRow.removeFromLeft (juce::jmax (220, statusRow.getWidth() - 240 - 220)));
    loopbackLabel.setBounds (statusRow.removeFromLeft (240));
    progressLabel.setBounds (statusRow);

    area.removeFromTop (2);
    const int v = area.getHeight();
    // The channel column grows with the window up to the width the delay table needs for all its columns.
    auto left = area.removeFromLeft (juce::jlimit (168, 392, area.getWidth() / 3));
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
