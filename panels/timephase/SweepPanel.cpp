#include "panels/timephase/SweepPanel.h"

#include "engine/AudioEngine.h"
#include "engine/Smoothing.h"

#include <cmath>

const std::array<ChannelInfo, 19> sweepChannelTable = {{
    {"ce_tw", "Center Tweeter", 0xffff6eb4}, {"ce_wf", "Center Woofer", 0xffc2185b},
    {"fl_tw", "FL Tweeter", 0xff00ffc8},     {"fl_mr", "FL Midrange", 0xff00b4d8},
    {"fl_mw", "FL Midwoofer", 0xff0077b6},   {"fl_wf", "FL Woofer", 0xff3b6fe0},
    {"fr_tw", "FR Tweeter", 0xffffe600},     {"fr_mr", "FR Midrange", 0xffff8c00},
    {"fr_mw", "FR Midwoofer", 0xffff3300},   {"fr_wf", "FR Woofer", 0xffe53935},
    {"rl_tw", "RL Tweeter", 0xffd4aaff},     {"rl_mr", "RL Midrange", 0xff9b30ff},
    {"rl_wf", "RL Woofer", 0xff7c3aed},      {"rr_tw", "RR Tweeter", 0xffccff00},
    {"rr_mr", "RR Midrange", 0xff66ff44},    {"rr_wf", "RR Woofer", 0xff43a047},
    {"sub_l", "Sub Left", 0xffffffff},       {"sub_c", "Sub Center", 0xffb0bec5},
    {"sub_r", "Sub Right", 0xff607d8b},
}};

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

//==============================================================================
SweepPanel::SweepPanel (AudioEngine& audioEngine)
    : engine (audioEngine), measurement (audioEngine.deviceManager)
{
    measurement.onFinished = [this] (SweepOutcome& outcome) { showOutcome (outcome); };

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
    toolbar.outputBox.onChange = [this]
    {
        const int id = toolbar.outputBox.getSelectedId();
        measurement.setOutputIndex (id > 1 ? id - 2 : -1);
    };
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
void SweepPanel::startMeasurement (const juce::String& id)
{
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
    measurement.stop();
    statusLabel.setText ("Stopped", juce::dontSendNotification);
}

void SweepPanel::visibilityChanged()
{
    if (isVisible() && !isTimerRunning())
        startTimer (500);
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
    auto outcome = measurement.analyseRecording (id);
    showOutcome (outcome);
}

void SweepPanel::showOutcome (SweepOutcome& outcome)
{
    switch (outcome.kind)
    {
    case SweepOutcome::Kind::nothing:
        return;
    case SweepOutcome::Kind::rejected:
        if (auto widgets = getRowWidgets (outcome.id); widgets.stateLabel != nullptr)
            widgets.stateLabel->setText (outcome.rowText, juce::dontSendNotification);
        statusLabel.setText (outcome.statusText, juce::dontSendNotification);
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
        storeChannelResult (outcome.id, std::move (m), ready);
        return;
    }
    }
}

void SweepPanel::storeChannelResult (const juce::String& id, Measurement m, bool displayCurvesReady)
{
    if (!displayCurvesReady)
        applyDisplayProcessing (m);
    m.visible = true;
    auto& stored = results[id] = std::move (m);

    if (auto widgets = getRowWidgets (id); widgets.stateLabel != nullptr)
    {
        widgets.stateLabel->setText (juce::String (stored.delayMs, 2) + "ms / SNR " +
                                         juce::String (stored.snrDb, 1) + "dB",
                                     juce::dontSendNotification);
        widgets.showButton->setToggleState (true, juce::dontSendNotification);
        widgets.showButton->setButtonText ("Show");
    }

    // Only this channel's traces change.
    setChannelTraces (id, stored);
    showImpulsesInView();
    updateDelayTable();
    statusLabel.setText ("Done: " + id + " (" + juce::String (stored.delayMs, 2) + "ms)",
                         juce::dontSendNotification);

    if (onChannelMeasured)
    {
        // Copies: the listener may cause the stored record to change.
        const auto ir = stored.ir;
        const auto mag = stored.dispMagDb;
        const auto phase = stored.dispPhaseDeg;
        onChannelMeasured (ir, stored.sampleRate, mag, phase);
    }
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
    for (auto& [id, m] : results)
        applyDisplayProcessing (m);
}

void SweepPanel::updateCharts()
{
    impulseChart.clearTraces();
    frequencyChart.clearTraces();
    phaseChart.clearTraces();
    for (const auto& [id, r] : results)
        setChannelTraces (id, r);
    showImpulsesInView();
}

void SweepPanel::setChannelTraces (const juce::String& id, const Measurement& r)
{
    const float off = (float) toolbar.zeroOffsetSlider.getValue();
    const auto colour = getChannelColour (id).getARGB();
    const auto name = displayNameFor (id);
    if (!r.ir.empty())
        impulseChart.setTrace (
            id, SweepChart::impulseTrace (r.ir, r.sampleRate, r.delayMs - off, colour, name, r.visible));
    if (!r.dispMagDb.empty())
        frequencyChart.setTrace (id,
                                 SweepChart::binTrace (r.dispMagDb, r.sampleRate, colour, name, r.visible));
    if (!r.dispPhaseDeg.empty())
        phaseChart.setTrace (id,
                             SweepChart::binTrace (r.dispPhaseDeg, r.sampleRate, colour, name, r.visible));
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
    delayTable.update (entries);
}

void SweepPanel::putMeasurement (const juce::String& id, Measurement m)
{
    results[id] = std::move (m);
    updateCharts();
    updateDelayTable();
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

void SweepPanel::setResults (const std::vector<ChannelResult>& list)
{
    results.clear();
    for (const auto& r : list)
    {
        Measurement m;
        static_cast<ChannelResult&> (m) = r;
        m.dispMagDb = r.magDb;
        m.dispPhaseDeg = r.phaseDeg;
        // A record without a usable sample rate (a damaged file) gets the program's default rate, so that
        // its curves can be placed on the frequency axis at all.
        m.sampleRate = (std::isfinite (r.sampleRate) && r.sampleRate > 0.0) ? r.sampleRate : 48000.0;
        m.confidence = r.polarityCertain ? 1.0f : 0.0f;
        m.peakInWindowMs =
            m.ir.empty() ? 0.0f : (float) (indexOfLargestMagnitude (m.ir) * 1000.0 / m.sampleRate);
        m.visible = true;
        results[r.id] = std::move (m);
    }
    reprocessAllResults();
    updateCharts();
    updateDelayTable();
}

//==============================================================================
void SweepPanel::setChannels (const ActiveChannelSet& channels)
{
    activeChannels = channels;
    rebuildChannelList();
}

void SweepPanel::rebuildChannelList()
{
    std::vector<SweepChannelList::Channel> channels;
    for (const auto& info : sweepChannelTable)
        if (activeChannels.count (info.id) > 0)
            channels.push_back ({info.id, info.name, getChannelColour (info.id)});
    channelList.rebuild (channels);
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
    results.clear();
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
    statusLabel.setBounds (statusRow.removeFromLeft (220));
    loopbackLabel.setBounds (statusRow.removeFromLeft (240));
    progressLabel.setBounds (statusRow);

    area.removeFromTop (2);
    const int v = area.getHeight();
    auto left = area.removeFromLeft (168);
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
