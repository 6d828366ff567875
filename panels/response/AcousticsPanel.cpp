#include "panels/response/AcousticsPanel.h"

#include "app/ScreenTimerPolicy.h"
#include "app/UiHelpers.h"
#include "app/TZOLookAndFeel.h"
#include "engine/AudioEngine.h"
#include "engine/NumberText.h"

namespace
{
const char* const emptyFigureTexts[] = {"EDT: --", "T20: --", "T30: --", "C50: --",
                                        "C80: --", "D50: --", "Ts: --",  "STI (approx.): --"};

const char* const measuringHint =
    "Capturing a long pink-noise IR takes a few seconds -- decay/STI figures settle in gradually.";

const char* const measuringAfreshHint =
    "Measuring afresh at the new level or frame -- the figures of the old one are cleared; new ones follow "
    "in a few seconds.";

juce::String decayText (const char* name, const DecayFit& fit)
{
    return juce::String (name) + ": " +
           (fit.valid ? juce::String (fit.timeMs / 1000.0f, 2) + " s" : juce::String ("--"));
}

/** The names of the decay times a broadband analysis gives no figure for. */
juce::StringArray missingDecayTimes (const AcousticsAnalysis::Broadband& b)
{
    juce::StringArray names;
    for (auto [fit, name] : {std::pair{&b.edt, "EDT"}, std::pair{&b.t20, "T20"}, std::pair{&b.t30, "T30"}})
        if (!fit->valid)
            names.add (name);
    return names;
}

/** Why bands show no figure, or empty: "Bands 500-8k: ..." for those that hold none of the sound, then those
    whose own decay gives no T20. */
juce::String bandsWithoutFigureNote (const std::vector<OctaveBandDecay>& bands)
{
    juce::StringArray unheard, nearNoise, sinking, outlasting, unsteady, settling, rangeSettling, notes;
    for (const auto& band : bands)
    {
        const auto name = BandRTStrip::centreLabel (band.centreHz);
        if (!band.heard)
            unheard.add (name);
        else if (band.decayOutlastsWindow)
            outlasting.add (name);
        else if (band.decayRangeSettling)
            rangeSettling.add (name);
        else if (band.decayUnsteady)
            unsteady.add (name);
        else if (band.decaySettling)
            settling.add (name);
        else if (band.decayInNoise)
            (band.decayRangeDb < AcousticsAnalysis::t20RangeDb ? nearNoise : sinking).add (name);
    }
    if (!unheard.isEmpty())
        notes.add ("Bands " + unheard.joinIntoString (", ") + ": none of the speakers' sound.");
    if (!nearNoise.isEmpty())
        notes.add ("Bands " + nearNoise.joinIntoString (", ") + ": no T20, their decay stands less than " +
                   juce::String (juce::roundToInt (AcousticsAnalysis::t20RangeDb)) +
                   " dB above the noise past its first 10 dB.");
    if (!sinking.isEmpty())
        notes.add ("Bands " + sinking.joinIntoString (", ") +
                   ": no T20, their decay sinks into the noise before it falls 25 dB.");
    if (!outlasting.isEmpty())
        notes.add ("Bands " + outlasting.joinIntoString (", ") +
                   ": no T20, their decay outlasts the window.");
    if (!unsteady.isEmpty())
        notes.add ("Bands " + unsteady.joinIntoString (", ") +
                   ": no T20, the noise leaves it uncertain by more than " +
                   juce::String (juce::roundToInt (100.0f * AcousticsAnalysis::bandT20ToleranceShare)) +
                   " %.");
    if (!rangeSettling.isEmpty())
        notes.add ("Bands " + rangeSettling.joinIntoString (", ") +
                   ": no T20 yet, the band analyses so far do not tell whether their decay stands " +
                   juce::String (juce::roundToInt (AcousticsAnalysis::t20RangeDb)) +
                   " dB above the noise past its first 10 dB.");
    if (!settling.isEmpty())
        notes.add ("Bands " + settling.joinIntoString (", ") +
                   ": no T20 yet, one band analysis alone leaves it uncertain by more than " +
                   juce::String (100.0f * RoomFigureGate::loneReadingShare, 1) + " %.");
    return notes.joinIntoString (" ");
}

/** A dB figure of the hint, with one decimal, never rounded up to a need it does not reach. */
juce::String hintDb (float db)
{
    return juce::String (std::floor (db * 10.0f) / 10.0f, 1).upToLastOccurrenceOf (".0", false, false);
}

/** The sentence for figures withheld for their margins (each as the hint shows it, in the same order). */
juce::String marginNote (const juce::StringArray& withheld, const juce::StringArray& margins)
{
    if (withheld.size() == AcousticsAnalysis::figureCount)
        return "No figures: the decay stands only " + margins[0] +
               " dB above the noise where EDT ends (10 dB needed); a higher level or a quieter cabin gives "
               "them.";
    return "No " + withheld.joinIntoString (", ") + ": only " + margins.joinIntoString (", ") +
           " dB above the noise where " + (withheld.size() == 1 ? "it ends" : "they end") + " (10 needed).";
}

/** A figure's expanded uncertainty or tolerance as the hint gives it: dB with one decimal for C50 and C80,
   whole percent of it for the others, never rounded down to a tolerance it exceeds. */
juce::String uncertaintyText (AcousticsAnalysis::Figure f, float value)
{
    if (AcousticsAnalysis::isInDb (f))
        return juce::String (std::ceil (value * 10.0f - 1.0e-3f) / 10.0f, 1) + " dB";
    return juce::String ((int) std::ceil (value * 100.0f - 1.0e-3f)) + " %";
}

/** The figures' names as the hint gives them, in the order of AcousticsAnalysis::Figure. */
constexpr const char* figureNames[] = {"EDT", "T20", "T30", "C50", "C80", "D50", "Ts"};

/** Whether each figure of an update is given, in the order of AcousticsAnalysis::Figure. */
std::array<bool, AcousticsAnalysis::figureCount> givenFigures (const AcousticsAnalysis::Broadband& b)
{
    return {b.edt.valid,       b.t20.valid,       b.t30.valid,     b.ratiosGiven.c50,
            b.ratiosGiven.c80, b.ratiosGiven.d50, b.ratiosGiven.ts};
}

/** The figures withheld because the noise leaves them uncertain beyond their tolerance, or (settling) may
    still leave them so after the few updates their uncertainty is known from, and the sentence that says so.
 */
struct UncertainFigures
{
    bool settling = false;
    juce::StringArray names, spreads, tolerances;

    void add (const AcousticsAnalysis::Broadband& b, AcousticsAnalysis::Figure f, const char* name)
    {
        names.add (name);
        spreads.add (uncertaintyText (f, settling ? AcousticsAnalysis::settlingUncertainty (b, f)
                                                  : AcousticsAnalysis::expandedUncertainty (b, f)));
        tolerances.add (uncertaintyText (f, AcousticsAnalysis::toleranceOf (f)));
    }

    juce::String note() const
    {
        if (names.isEmpty())
            return {};
        const juce::String them = names.size() == 1 ? "it" : "them";
        const auto byHowMuch = " uncertain by " + spreads.joinIntoString (", ") + " (" +
                               tolerances.joinIntoString (", ") + " allowed)";
        if (settling)
            return "No " + names.joinIntoString (", ") + " yet: the noise may leave " + them + byHowMuch +
                   " until " + juce::String (AcousticsAnalysis::settledUncertaintyReadings) +
                   " updates settle " + (names.size() == 1 ? "its" : "their") + " average.";
        return "No " + names.joinIntoString (", ") + ": the noise leaves " + them + byHowMuch + ".";
    }
};

/** For an update whose noise was not judged: the figures read but withheld for the uncertainty found since
    the average started, or empty. */
juce::String unjudgedUncertainNote (const AcousticsAnalysis::Broadband& b)
{
    const auto shown = givenFigures (b);
    UncertainFigures uncertain, settling;
    settling.settling = true;
    for (int f = 0; f < AcousticsAnalysis::figureCount; ++f)
    {
        const auto figure = (AcousticsAnalysis::Figure) f;
        if (shown[(size_t) f] || !AcousticsAnalysis::isRead (b, figure))
            continue;
        if (!AcousticsAnalysis::settles (b, figure))
            uncertain.add (b, figure, figureNames[f]);
        else if (AcousticsAnalysis::isStillSettling (b, figure))
            settling.add (b, figure, figureNames[f]);
    }
    juce::StringArray notes{uncertain.note(), settling.note()};
    notes.removeEmptyStrings();
    return notes.joinIntoString (" ");
}

/** Why a response with a noise floor gives no figure at all, whatever else of it could be read; empty when it
    gives some. */
juce::String noFiguresNote (const AcousticsAnalysis::Broadband& b)
{
    if (b.decaySunkEarly)
        return "No figures: the decay sinks into the noise before it falls 10 dB; a higher level or a "
               "quieter "
               "cabin gives them.";
    if (b.decayInNoise && b.decayRangeDb >= AcousticsAnalysis::shortestDecayRangeDb)
        return "No figures yet: the decay starts " + hintDb (b.decayRangeDb) +
               " dB above the noise on the updates so far, give or take " + hintDb (b.decayRangeSpreadDb) +
               " dB (" + hintDb (AcousticsAnalysis::shortestDecayRangeDb) + " dB needed).";
    if (b.decayInNoise)
        return "No figures: the decay starts only " + hintDb (b.decayRangeDb) + " dB above the noise (" +
               hintDb (AcousticsAnalysis::shortestDecayRangeDb) +
               " dB needed); a higher level or a quieter cabin gives them.";
    return {};
}

/** Why figures of a response with a noise floor are not shown: those whose fit does not fall steadily, those
    whose fit the response does not reach above its noise, and those withheld for their margins, with each
    margin; empty when none is. */
juce::String noiseNote (const AcousticsAnalysis::Broadband& b)
{
    if (b.givesNoFigures())
        return noFiguresNote (b);
    const auto shown = givenFigures (b);
    juce::StringArray withheld, margins, shallow, sunk, unsteady;
    UncertainFigures uncertain, settling;
    settling.settling = true;
    for (int f = 0; f < AcousticsAnalysis::figureCount; ++f)
    {
        const auto figure = (AcousticsAnalysis::Figure) f;
        const auto margin = b.marginDb[(size_t) f];
        if (shown[(size_t) f])
            continue;
        if (AcousticsAnalysis::isRead (b, figure) && !AcousticsAnalysis::fitsSteadily (b, figure, false))
            unsteady.add (figureNames[f]);
        else if (!AcousticsAnalysis::hasRangeFor (b, figure))
            shallow.add (figureNames[f]);
        else if (margin >= AcousticsAnalysis::figureMarginDb && !AcousticsAnalysis::settles (b, figure))
            uncertain.add (b, figure, figureNames[f]);
        else if (margin >= AcousticsAnalysis::figureMarginDb &&
                 AcousticsAnalysis::isStillSettling (b, figure))
            settling.add (b, figure, figureNames[f]);
        // A fit whose end the response does not reach above its noise, though its margin holds.
        else if (margin >= AcousticsAnalysis::figureMarginDb && !b.decayInNoise && !b.decaySunkEarly)
            sunk.add (figureNames[f]);
        else
        {
            withheld.add (figureNames[f]);
            margins.add (margin < AcousticsAnalysis::unreachedMarginDb ? juce::String ("no")
                                                                       : hintDb (margin));
        }
    }
    juce::StringArray notes;
    if (!unsteady.isEmpty())
        notes.add ("No " + unsteady.joinIntoString (", ") + ": the decay does not fall steadily over " +
                   (unsteady.size() == 1 ? "its" : "their") + " range.");
    if (!shallow.isEmpty())
        notes.add ("No " + shallow.joinIntoString (", ") + ": past its first 10 dB the decay stands only " +
                   hintDb (b.lateRangeDb) + " dB above the noise (" +
                   hintDb (AcousticsAnalysis::shortestDecayRangeDb) + " dB needed).");
    if (!uncertain.names.isEmpty())
        notes.add (uncertain.note());
    if (!settling.names.isEmpty())
        notes.add (settling.note());
    if (!sunk.isEmpty())
        notes.add (
            "No " + sunk.joinIntoString (", ") +
            ": the decay sinks into the noise before it falls that far; a higher level or a quieter cabin "
            "gives " +
            (sunk.size() == 1 ? "it." : "them."));
    if (!withheld.isEmpty())
        notes.add (marginNote (withheld, margins));
    return notes.joinIntoString (" ");
}
} // namespace

AcousticsPanel::AcousticsPanel (AudioEngine& e) : engine (e), analyser (makeTransferFunctionAnalyser())
{
    decayChart = std::make_unique<DecayChart>();
    bandStrip = std::make_unique<BandRTStrip>();
    addAndMakeVisible (*decayChart);
    addAndMakeVisible (*bandStrip);

    for (int id = 1; id <= 6; ++id)
        fftSizeBox.addItem ("Power:" + juce::String (11 + id), id);
    fftSizeBox.setSelectedId (5, juce::dontSendNotification);
    irLengthBox.addItemList ({"200ms", "500ms", "1000ms", "1500ms", "2000ms", "2700ms"}, 1);
    irLengthBox.setSelectedId (4, juce::dontSendNotification);
    fftSizeBox.onChange = [this]
    {
        fftSizeChosen = true;
        configureAnalyser();
    };
    irLengthBox.onChange = [this] { configureAnalyser(); };
    addAndMakeVisible (fftSizeBox);
    addAndMakeVisible (irLengthBox);

    levelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    levelSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    levelSlider.setRange (5.0, 100.0, 1.0);
    levelSlider.setValue (40.0, juce::dontSendNotification);
    levelSlider.onValueChange = [this]
    {
        const double v = levelSlider.getValue();
        outputLevel.store ((float) ((v / 100.0) * (v / 100.0)));
        levelLabel.setText (juce::String ((int) v) + "%", juce::dontSendNotification);
        playedSignalChanged (false);
    };
    addAndMakeVisible (levelSlider);
    levelLabel.setText ("40%", juce::dontSendNotification);
    levelLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    addAndMakeVisible (levelLabel);

    styleStartStopButton (startButton);
    startButton.setClickingTogglesState (false);
    startButton.onClick = [this] { toggleRunning(); };
    addAndMakeVisible (startButton);

    hintLabel.setText (measuringHint, juce::dontSendNotification);
    hintLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    hintLabel.setFont (juce::Font (12.0f));
    hintLabel.setMinimumHorizontalScale (1.0f);
    hintLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (hintLabel);

    auto labels = figureLabels();
    for (size_t i = 0; i < labels.size(); ++i)
    {
        labels[i]->setText (emptyFigureTexts[i], juce::dontSendNotification);
        labels[i]->setColour (juce::Label::textColourId, juce::Colours::white);
        labels[i]->setFont (juce::Font (14.0f, juce::Font::bold));
        labels[i]->setMinimumHorizontalScale (0.85f);
        addAndMakeVisible (*labels[i]);
    }
    configureAnalyser();
}

AcousticsPanel::~AcousticsPanel()
{
    deactivate();
}

std::array<juce::Label*, 8> AcousticsPanel::figureLabels()
{
    return {&edtLabel, &t20Label, &t30Label, &c50Label, &c80Label, &d50Label, &tsLabel, &stiLabel};
}

void AcousticsPanel::configureAnalyser()
{
    if (analyser == nullptr)
        return;
    if (!fftSizeChosen)
        fftSizeBox.setSelectedId (AcousticsAnalysis::defaultFftSizeId (sampleRate.load()),
                                  juce::dontSendNotification);
    analyserSettings = AcousticsAnalysis::settingsFor (fftSizeBox.getSelectedId(),
                                                       irLengthBox.getSelectedId(), sampleRate.load());
    analyser->setSettings (analyserSettings);
    if (periodOrder.exchange (analyserSettings.fftOrder) != analyserSettings.fftOrder)
        playedSignalChanged (true);
}

void AcousticsPanel::restartPlayback()
{
    // A new frame length needs a noise period of that length, and the frames of the old one are no longer
    // comparable: the noise starts over with its new period and the analyser with it.
    engine.deviceManager.removeAudioCallback (this);
    resetAnalyser();
    engine.deviceManager.addAudioCallback (this);
}

void AcousticsPanel::restartAnalysis()
{
    // The analyser hears nothing more until the room has sounded a whole period at the new level: under the
    // device's callback lock no block is halfway through, so every sample after the reset was played at it.
    {
        const juce::ScopedLock lock (engine.deviceManager.getAudioCallbackLock());
        samplesBeforeAnalysis = (int) noisePeriod.size();
    }
    resetAnalyser();
}

void AcousticsPanel::resetAnalyser()
{
    if (analyser != nullptr)
        analyser->reset();
}

void AcousticsPanel::playedSignalChanged (bool newPeriod)
{
    // The analyser's average would hold the old signal's frames for half a minute (after a drop in level
    // the louder old frames outweigh the new ones): it starts over, and no figure of the old signal stays
    // on the screen.
    if (!running)
    {
        shownFiguresOutdated = true;
        return;
    }
    if (newPeriod)
        restartPlayback();
    else
        restartAnalysis();
    clearShownFigures (measuringAfreshHint);
}

void AcousticsPanel::clearShownFigures (const juce::String& hint)
{
    auto labels = figureLabels();
    for (size_t i = 0; i < labels.size(); ++i)
        labels[i]->setText (emptyFigureTexts[i], juce::dontSendNotification);
    for (int index = 0; index < 3; ++index)
        decayChart->setMarker (index, {});
    decayChart->setData ({}, sampleRate.load());
    bandStrip->setBands ({});
    stiEstimate.reset();
    bandsNote.clear();
    updateCount = 0;
    bandWork = nullptr;
    bandWorker.cancel();
    figureGate.reset();
    shownFiguresOutdated = false;
    setHint (hint);
}

void AcousticsPanel::start()
{
    if (running)
        return;
    // The last figures stay (on screen and in the record) until this run delivers new ones. The frame
    // follows the running device's rate before the noise period is made for it.
    if (auto* device = engine.deviceManager.getCurrentAudioDevice(); device != nullptr)
        if (const auto rate = device->getCurrentSampleRate(); rate > 0.0)
            sampleRate.store (rate);
    configureAnalyser();
    resetAnalyser();
    if (analyser != nullptr)
        analyser->enabled.store (true);
    // Figures measured with another level or frame go; those of the same signal stay until new ones arrive.
    if (shownFiguresOutdated)
        clearShownFigures (measuringHint);
    engine.deviceManager.addAudioCallback (this);
    running = true;
    bandStrip->setMeasuring (true);
    startButton.setButtonText ("Stop");
    startButton.setToggleState (true, juce::dontSendNotification);
    startTimer (refreshIntervalMs);
}

void AcousticsPanel::deactivate()
{
    if (!running)
        return;
    running = false;
    bandStrip->setMeasuring (false);
    startButton.setButtonText ("Start");
    startButton.setToggleState (false, juce::dontSendNotification);
    if (analyser != nullptr)
        analyser->enabled.store (false);
    engine.deviceManager.removeAudioCallback (this);
    stopTimer();
}

void AcousticsPanel::toggleRunning()
{
    if (running)
        deactivate();
    else
        start();
}

void AcousticsPanel::showDecayFit (int index, bool valid, float timeMs, juce::uint32 colour, const char* name)
{
    DecayChart::Marker marker;
    marker.visible = valid;
    marker.endMs = valid ? timeMs : 0.0f;
    marker.endDb = valid ? -60.0f : 0.0f;
    marker.colour = colour;
    marker.label = name;
    decayChart->setMarker (index, marker);
}

//==============================================================================
void AcousticsPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                       float* const* outputs, int numOutputs, int n,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    if ((int) noiseBuffer.size() < n)
        noiseBuffer.resize ((size_t) n); // only when a block is longer than the device announced
    const float level = outputLevel.load (std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        noiseBuffer[(size_t) i] = noisePeriod.empty() ? 0.0f : level * noisePeriod[periodPosition];
        if (++periodPosition >= noisePeriod.size())
            periodPosition = 0;
    }
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::copy (outputs[ch], noiseBuffer.data(), n);
    if (samplesBeforeAnalysis > 0)
    {
        samplesBeforeAnalysis -= n;
        return;
    }
    if (numInputs > 0 && inputs[0] != nullptr && analyser != nullptr)
        analyser->pushSamples (noiseBuffer.data(), inputs[0], n);
}

void AcousticsPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    sampleRate.store (device->getCurrentSampleRate());
    if (analyser != nullptr)
        analyser->sampleRate.store (device->getCurrentSampleRate());
    noiseBuffer.assign ((size_t) std::max (1024, device->getCurrentBufferSizeSamples()), 0.0f);
    noisePeriod =
        AcousticsAnalysis::makeNoisePeriod (noise, periodOrder.load(), device->getCurrentSampleRate());
    periodPosition = 0;
    samplesBeforeAnalysis = (int) noisePeriod.size();
    juce::Component::SafePointer<AcousticsPanel> safe (this);
    // Called on the registering thread (or the device's); the settings are a message-thread matter.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        configureAnalyser();
    else
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->configureAnalyser();
            });
}

//==============================================================================
void AcousticsPanel::timerCallback()
{
    if (!screenTimerShouldRun (*this, running))
        return stopTimer();

    if (analyser == nullptr || !analyser->newResults.load())
        return;
    processResults (analyser->getResults());
}

void AcousticsPanel::processResults (const TransferFunctionAnalyser::Results& r)
{
    if (!r.valid || r.ir.empty())
        return;
    const auto& ir = r.ir;
    const auto b = figureGate.update (AcousticsAnalysis::analyseBroadband (
        ir, (float) r.peakIndex, r.sampleRate, analyserSettings.irPostMs, true, r.weightedOff));
    if (!b.accepted)
        return;

    const bool figures = AcousticsAnalysis::givesAnyFigure (b);
    if (++updateCount >= 15)
    {
        updateCount = 0;
        startBandAnalysis (r, b, figures);
    }
    // Nor does it give band figures, whatever the last band analysis found.
    bandStrip->setFiguresWithheld (!figures);
    showUpdate (b, r.sampleRate > 0.0 ? r.sampleRate : 48000.0);
}

void AcousticsPanel::showUpdate (const AcousticsAnalysis::Broadband& b, double rate)
{
    lastUpdate = b;
    decayChart->setData (b.decayDb, rate);
    showDecayFit (0, b.edt.valid, b.edt.timeMs, 0xffbf5af2, "EDT");
    showDecayFit (1, b.t20.valid, b.t20.timeMs, 0xffffd60a, "T20");
    showDecayFit (2, b.t30.valid, b.t30.timeMs, 0xffff9f0a, "T30");
    showFiguresAndRecord (b);
}

void AcousticsPanel::showFiguresAndRecord (const AcousticsAnalysis::Broadband& b)
{
    showHint (b);
    showFigures (b);
    // The record takes what the screen shows, from the last update that gave figures.
    if (AcousticsAnalysis::fillBroadband (result, b, stiEstimate.value_or (StiResult())))
        AcousticsAnalysis::fillBands (result, bandStrip->shownBands());
}

void AcousticsPanel::startBandAnalysis (const TransferFunctionAnalyser::Results& r,
                                        const AcousticsAnalysis::Broadband& b, bool figures)
{
    auto work = std::make_shared<BandWork>();
    work->ir = r.ir;
    work->broadband = b;
    work->heardBefore = figureGate.bandsHeard();
    work->sampleRate = r.sampleRate;
    work->latencyMs = r.latencyMs;
    work->figures = figures;
    bandWork = work;
    bandWorker.run (
        [work,
         panel = juce::Component::SafePointer<AcousticsPanel> (this)] (const std::atomic<bool>& superseded)
        {
            work->bands = AcousticsAnalysis::octaveBands (work->ir, work->broadband, work->sampleRate,
                                                          work->heardBefore, RoomFigureGate::hysteresisDb);
            // What a response without figures would give for the STI is its noise's: the last estimate stays.
            if (work->figures && !superseded)
                work->sti =
                    AcousticsAnalysis::estimateSti (work->ir, work->broadband, work->sampleRate, work->bands);
            if (superseded)
                return;
            juce::MessageManager::callAsync (
                [panel, work]() mutable
                {
                    if (auto* p = panel.getComponent())
                        p->showBands (std::move (work));
                });
        });
}

void AcousticsPanel::showBands (std::shared_ptr<BandWork> work)
{
    if (work != bandWork)
        return;
    bandWork = nullptr;
    const auto bands = figureGate.updateBands (std::move (work->bands), work->latencyMs);
    if (work->sti.has_value())
        stiEstimate = work->sti;
    bandStrip->setBands (bands);
    bandsNote = bandsWithoutFigureNote (bands);
    showFiguresAndRecord (lastUpdate);
}

void AcousticsPanel::showFigures (const AcousticsAnalysis::Broadband& b)
{
    edtLabel.setText (decayText ("EDT", b.edt), juce::dontSendNotification);
    t20Label.setText (decayText ("T20", b.t20), juce::dontSendNotification);
    t30Label.setText (decayText ("T30", b.t30), juce::dontSendNotification);
    // A decay lost in the noise gives no energy ratios either.
    const auto ratio = [] (const char* name, bool given, const juce::String& value)
    { return juce::String (name) + ": " + (given ? value : juce::String ("--")); };
    const auto& given = b.ratiosGiven;
    c50Label.setText (ratio ("C50", given.c50, juce::String (b.clarity.c50Db, 1) + " dB"),
                      juce::dontSendNotification);
    c80Label.setText (ratio ("C80", given.c80, juce::String (b.clarity.c80Db, 1) + " dB"),
                      juce::dontSendNotification);
    d50Label.setText (ratio ("D50", given.d50, NumberText::fixed (b.clarity.d50Pct, 0) + " %"),
                      juce::dontSendNotification);
    tsLabel.setText (ratio ("Ts", given.ts, juce::String (b.clarity.tsMs, 1) + " ms"),
                     juce::dontSendNotification);
    // The STI hides with the energy ratios; beside them, "N/A" says that no band gave an estimate.
    const bool estimateFailed = stiEstimate.has_value() && stiEstimate->rating == StiResult().rating;
    stiLabel.setText (
        AcousticsAnalysis::showsSti (b, stiEstimate.value_or (StiResult())) || (given.any() && estimateFailed)
            ? "STI (approx.): " + juce::String (stiEstimate->sti, 2) + " - " + stiEstimate->rating
            : juce::String (emptyFigureTexts[7]),
        juce::dontSendNotification);
}

void AcousticsPanel::showHint (const AcousticsAnalysis::Broadband& b)
{
    juce::StringArray notes;
    if (b.decayOutlastsWindow)
    {
        auto setting = AcousticsAnalysis::settingThatHolds (b.decayNeedsMs, fftSizeBox.getSelectedId(),
                                                            irLengthBox.getSelectedId(), sampleRate.load());
        if (setting.isEmpty())
            setting = "a longer IR length";
        const auto hidden = missingDecayTimes (b);
        if (!hidden.isEmpty())
            notes.add ((hidden.size() == 3 ? juce::String ("No decay times")
                                           : "No " + hidden.joinIntoString (", ")) +
                       ": the decay outlasts the " +
                       juce::String (juce::roundToInt (analyserSettings.irPostMs)) +
                       " ms response window (it needs about " +
                       juce::String (juce::roundToInt (b.decayNeedsMs)) + " ms); " + setting + " holds it.");
    }
    if (b.noiseFound)
    {
        if (const auto note = noiseNote (b); note.isNotEmpty())
            notes.add (note);
    }
    else if (const auto note = unjudgedUncertainNote (b); note.isNotEmpty())
        notes.add (note);
    // A decay lost in the noise says why for its bands too; without a figure of the whole response, the bands
    // give none either.
    if (bandsNote.isNotEmpty() && AcousticsAnalysis::givesAnyFigure (b))
        notes.add (bandsNote);
    else if (b.noiseFound && !AcousticsAnalysis::givesAnyFigure (b) && !b.givesNoFigures())
        notes.add ("No figures for the bands either.");
    setHint (notes.isEmpty() ? juce::String (measuringHint) : notes.joinIntoString (" "));
}

void AcousticsPanel::setHint (const juce::String& hint)
{
    hintLabel.setText (hint, juce::dontSendNotification);
    hintLabel.setTooltip (hint);
    // A hint that names many figures and bands needs more lines than the row keeps: the screen makes room,
    // and takes it back once the hint is short again.
    if (!getLocalBounds().isEmpty() && hintRowHeight (getWidth() - 12) != hintLabel.getHeight())
        resized();
}

int AcousticsPanel::hintRowHeight (int rowWidth) const
{
    const auto& font = hintLabel.getFont();
    const int lines = TZOLookAndFeel::linesNeeded (hintLabel.getText(), font, rowWidth - 8);
    return juce::jmax (hintHeight, (int) std::ceil ((float) lines * font.getHeight()) + 2);
}

//==============================================================================
void AcousticsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void AcousticsPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto top = area.removeFromTop (38);
    auto cell = [] (juce::Rectangle<int> r) { return r.reduced (2, 0).withTrimmedBottom (4); };
    startButton.setBounds (cell (top.removeFromLeft (80)));
    levelSlider.setBounds (cell (top.removeFromLeft (90)));
    levelLabel.setBounds (cell (top.removeFromLeft (38)));
    fftSizeBox.setBounds (cell (top.removeFromLeft (90)));
    irLengthBox.setBounds (cell (top.removeFromLeft (90)));
    // The hint's reasons run long: a row of its own across the screen, three lines high or as many as the
    // hint needs.
    hintLabel.setBounds (
        area.removeFromTop (hintRowHeight (area.getWidth())).reduced (2, 0).withTrimmedRight (4));

    area.removeFromTop (4);
    // One row of eight when there is room for the longest figure (the STI with its rating), else two rows.
    auto labels = figureLabels();
    const bool oneRow = area.getWidth() >= 1400;
    const int rowsNeeded = oneRow ? 1 : 2;
    for (int row = 0; row < rowsNeeded; ++row)
    {
        auto strip = area.removeFromTop (26);
        const int first = oneRow ? 0 : row * 4, count = oneRow ? 8 : 4;
        // The STI label gets one and a half shares of the row.
        const float shares = (float) count + 0.5f;
        const float unit = (float) strip.getWidth() / shares;
        for (int i = first; i < first + count; ++i)
        {
            const int w = (int) (unit * (i == 7 ? 1.5f : 1.0f));
            labels[(size_t) i]->setBounds (
                strip.removeFromLeft (i == first + count - 1 ? strip.getWidth() : w).reduced (2, 0));
        }
    }
    bandStrip->setBounds (area.removeFromBottom (74));
    area.removeFromBottom (4);
    area.removeFromTop (4);
    decayChart->setBounds (area);
}

void AcousticsPanel::visibilityChanged()
{
    // Shown again while it measures: the refresh stopped while the screen was hidden.
    if (isVisible() && running && !isTimerRunning())
        startTimer (refreshIntervalMs);
}
