/*
 * Shows one held measurement in three views: response, phase and waterfall. setMeasurement()
 * stores the curves and draws the response at once, but leaves the phase and waterfall analysis
 * pending until visibilityChanged() finds the screen looked at. After that the phase box and the
 * Refresh button rerun their own analysis on the held curves. dropMeasurement() empties everything
 * again and keeps the reason, which computeWaterfall() repeats while there is no impulse response.
 */
#include "panels/response/WaterfallPanel.h"

#include "app/ScreenTimerPolicy.h"
#include "engine/PhaseViews.h"
#include "engine/Waterfall.h"

#include <sstream>

namespace
{
juce::String generalNumber (float v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}
} // namespace

WaterfallPanel::WaterfallPanel (AudioEngine& e) : engine (e)
{
    waterfallDisplay = std::make_unique<WaterfallDisplay>();
    addAndMakeVisible (*waterfallDisplay);
    display = makeSpectrumDisplay();
    display->sampleRate = 48000.0;
    display->setDbRange (-60.0f, 10.0f);
    addAndMakeVisible (*display);
    phaseStrip = std::make_unique<PhaseCoherenceStrip>();
    // No coherence is ever passed to the strip here; each setData() call below gives it an empty
    // curve.
    phaseStrip->showCoherence = false;
    addAndMakeVisible (*phaseStrip);

    phaseViewBox.addItem (juce::String::fromUTF8 ("측정 위상"), 1);
    phaseViewBox.addItem (juce::String::fromUTF8 ("최소위상"), 2);
    phaseViewBox.addItem (juce::String::fromUTF8 ("초과위상"), 3);
    phaseViewBox.setSelectedId (1, juce::dontSendNotification);
    phaseViewBox.onChange = [this] { computePhaseView(); };
    addAndMakeVisible (phaseViewBox);

    delayLabel.setFont (13.0f);
    delayLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76u));
    addAndMakeVisible (delayLabel);

    // Ids start at 1 because a ComboBox uses 0 for no selection. The order of both lists must
    // match the tables in computeWaterfall(), which are indexed by id - 1.
    int id = 1;
    for (auto* text : {"5 ms", "10 ms", "20 ms", "50 ms"})
        sliceBox.addItem (text, id++);
    id = 1;
    for (auto* text : {"200 ms", "500 ms", "1000 ms", "2000 ms"})
        spanBox.addItem (text, id++);
    // The defaults are 10 ms slices over 500 ms. Neither box has a change handler, so a new choice
    // takes effect at the next Refresh or analysis.
    sliceBox.setSelectedId (2, juce::dontSendNotification);
    spanBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (sliceBox);
    addAndMakeVisible (spanBox);

    statusLabel.setText ("Load IR from Time Alignment panel", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76u));
    addAndMakeVisible (statusLabel);
    refreshButton.onClick = [this] { computeWaterfall(); };
    addAndMakeVisible (refreshButton);
}

// All members are replaced before measurementChanged() runs, since on a visible screen it analyses
// them straight away. Clearing droppedWhy stops an old refusal from being shown for the new
// measurement.
void WaterfallPanel::setMeasurement (SharedCurve newIr, double rate, SharedCurve newMagnitude,
                                     SharedCurve newPhase, const juce::String& channelId)
{
    measuredChannelId = channelId;
    droppedWhy = {};
    ir = std::move (newIr);
    sampleRate = rate;
    magnitudeDb = std::move (newMagnitude);
    phaseDeg = std::move (newPhase);
    measurementChanged();
}

void WaterfallPanel::measurementChanged()
{
    display->sampleRate = sampleRate;
    if (!magnitudeDb.empty())
        display->setTraces (0, magnitudeDb, 0xff64d2ffu, "Freq Response", false, false);
    // Must be set before the call below, which returns at once when nothing is pending. On a
    // hidden screen the flag simply stays up.
    measurementPending = true;
    if (screenIsLookedAt (*this))
        visibilityChanged();
}

void WaterfallPanel::dropMeasurement (const juce::String& channelId, const juce::String& why)
{
    // An empty id matches nothing, so a measurement whose channel is not known is never dropped
    // here. A refusal for another channel leaves the held one on screen.
    if (channelId.isEmpty() || channelId != measuredChannelId)
        return;
    measuredChannelId = {};
    ir = SharedCurve();
    magnitudeDb = SharedCurve();
    phaseDeg = SharedCurve();
    // Nothing is left to analyse when the screen is next shown.
    measurementPending = false;
    display->clearOverlay (0);
    display->clear();
    phaseStrip->clear();
    delayLabel.setText ({}, juce::dontSendNotification);
    // Empty slices bring back the display's own hint text; the slice length is kept as it was.
    waterfallDisplay->setData ({}, {}, waterfallDisplay->sliceMs);
    droppedWhy = why;
    statusLabel.setText (why, juce::dontSendNotification);
}

// Also called when the screen is hidden, hence the second test. Several measurements arriving
// meanwhile cost one analysis, of the last one.
void WaterfallPanel::visibilityChanged()
{
    if (!measurementPending || !screenIsLookedAt (*this))
        return;
    measurementPending = false;
    computePhaseView();
    computeWaterfall();
}

// A negative number brings its own minus sign, so only zero and above need the plus added.
juce::String WaterfallPanel::delayText (float delayMs)
{
    return juce::String::fromUTF8 ("지연 보정 ") + (delayMs >= 0.0f ? "+" : "") + juce::String (delayMs, 3) +
           " ms";
}

// Picks the phase curve for the strip. The measured phase is the fallback: it is shown for choice
// 1, when the two curves differ in length, and when computePhaseViews() reports no valid result.
void WaterfallPanel::computePhaseView()
{
    if (phaseDeg.empty())
    {
        phaseStrip->clear();
        delayLabel.setText ({}, juce::dontSendNotification);
        return;
    }
    if (magnitudeDb.size() != phaseDeg.size())
    {
        phaseStrip->setData (phaseDeg, {}, sampleRate);
        return;
    }
    // The minimum and excess phase take a transform of the whole spectrum: only made when one is shown.
    if (const auto choice = phaseViewBox.getSelectedId(); choice == 2 || choice == 3)
    {
        if (const auto views = computePhaseViews (magnitudeDb, phaseDeg, sampleRate); views.valid)
        {
            phaseStrip->setData (choice == 2 ? views.minimumPhaseDeg : views.excessPhaseDeg, {}, sampleRate);
            // The delay belongs to the measurement, not to the curve chosen, so minimum and excess
            // phase show the same figure.
            delayLabel.setText (delayText (views.excessDelayMs), juce::dontSendNotification);
            return;
        }
    }
    phaseStrip->setData (phaseDeg, {}, sampleRate);
    delayLabel.setText ({}, juce::dontSendNotification);
}

juce::String WaterfallPanel::statusText (int slices, float sliceMs, int fftSize, float lowestHz)
{
    return juce::String (slices) + " slices  |  " + generalNumber (sliceMs) + " ms/slice  |  " +
           juce::String (fftSize) + "-pt window (" + generalNumber (lowestHz) + " Hz min)";
}

void WaterfallPanel::computeWaterfall()
{
    if (ir.empty())
    {
        statusLabel.setText (droppedWhy.isNotEmpty() ? droppedWhy : "No IR data. Run Time Alignment first.",
                             juce::dontSendNotification);
        return;
    }
    const float sliceTable[] = {5.0f, 10.0f, 20.0f, 50.0f};
    const float spanTable[] = {200.0f, 500.0f, 1000.0f, 2000.0f};
    // Id 2 picks entry 1, 10 ms. The clamp keeps an id of 0, no selection, from indexing before
    // the table.
    const auto sliceMs = sliceTable[juce::jlimit (1, 4, sliceBox.getSelectedId()) - 1];
    const auto spanMs = spanTable[juce::jlimit (1, 4, spanBox.getSelectedId()) - 1];
    const auto w = Waterfall::compute (ir, sampleRate, sliceMs, spanMs);
    // The slice length comes from the result rather than the request, so the time labels and the
    // status line describe what was computed.
    waterfallDisplay->setData (w.slices, w.frequencies, w.sliceMs);
    statusLabel.setText (statusText ((int) w.slices.size(), w.sliceMs, w.fftSize, w.lowestHz),
                         juce::dontSendNotification);
}

void WaterfallPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void WaterfallPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto row = area.removeFromTop (38);
    refreshButton.setBounds (row.removeFromLeft (90).reduced (2));
    sliceBox.setBounds (row.removeFromLeft (90).reduced (2));
    spanBox.setBounds (row.removeFromLeft (90).reduced (2));
    phaseViewBox.setBounds (row.removeFromLeft (120).reduced (2));
    delayLabel.setBounds (row.removeFromLeft (130).reduced (2));
    // A status too long for the rest of the row (the reason a measurement was refused) gets a row of its
    // own, as high as its lines need.
    statusLabel.placeInRowOrBelow (row, area);
    area.removeFromTop (4);
    // Each share is taken from what is left, not from the whole. With 500 px the response gets
    // 170, the phase strip 110 of the remaining 326, and the waterfall the last 212.
    display->setBounds (area.removeFromTop ((int) (0.34 * area.getHeight())));
    area.removeFromTop (4);
    phaseStrip->setBounds (area.removeFromTop ((int) (0.34 * area.getHeight())));
    area.removeFromTop (4);
    waterfallDisplay->setBounds (area);
}
