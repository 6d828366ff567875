/*
 * Shows a live measurement by polling: a timer tick copies fresh analyser data into scratch,
 * processes it there and passes it to the chart under a slot number. startRunning and deactivate
 * form a pair that takes and gives back the audio side, and transferMode decides what that is, so
 * the mode may change only while stopped. The control handlers mostly alter settings in analysis
 * that the next tick picks up. The averager and the two kept spectra are shared by the ticks, the
 * snapshots and the calibration, which is why a change of calibration has to empty the averages.
 */
#include "panels/response/RTAPanel.h"

#include "app/ScreenTimerPolicy.h"
#include "app/UiHelpers.h"
#include "engine/AudioEngine.h"
#include "engine/CallbackOutputs.h"
#include "engine/MicCalibration.h"
#include "engine/Smoothing.h"

#include <cmath>

namespace
{
constexpr juce::uint32 liveColour = 0xff64d2ff;
constexpr juce::uint32 ncColour = 0xfff87171;
constexpr juce::uint32 avgColour = 0xff30d158;
constexpr juce::uint32 snapAColour = 0xffa78bfa;
constexpr juce::uint32 snapBColour = 0xfff59e0b;
constexpr juce::uint32 octaveColour = 0xff34d399;
constexpr juce::uint32 greyText = 0xff9a9aa2;
constexpr juce::uint32 dimText = 0xff6e6e76;
constexpr juce::uint32 warningText = 0xffff9f0a;

// Numbers of the curves on the one chart. setTraces, setOverlay and clearOverlay use the same
// numbering, so a curve can be replaced or removed without touching the others. The transfer
// magnitude reuses liveSlot, which works because the two modes do not run at the same time.
enum Slot
{
    liveSlot = 0,
    ncSlot = 1,
    avgSlot = 2,
    snapASlot = 3,
    snapBSlot = 4,
    octaveSlot = 5
};

// Widths in octaves, indexed by the smoothing box id minus 1, so the order must match the item
// texts added in the constructor. The final 0 belongs to "Full FFT".
constexpr float smoothingWidths[] = {1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f, 0.0f};
// Indexed by the averaging box id minus 1 for ids 1 to 6. Id 7, "Continuous", has no entry and
// takes continuousFrames.
constexpr int averagingSeconds[] = {1, 2, 5, 10, 30, 60};
// Window length of "Continuous". At the 30 frames per second assumed for the other lengths, 100000
// frames last about 55 minutes.
constexpr int continuousFrames = 100000;

std::vector<float> octaveCentreVector()
{
    const auto& c = RtaAnalysis::octaveCentres();
    return {c.begin(), c.end()};
}
} // namespace

const std::array<RTAPanel::Range, 8>& RTAPanel::ranges()
{
    // The order is a contract: the box id is the index plus 1, and setCalibration treats ids 1 to
    // 5 as dBFS ranges and 6 to 8 as dB SPL ranges. A row inserted among the first five moves that
    // border, and the ids 6 and 7 used there must move with it.
    static const std::array<Range, 8> table{{
        {"-90 ~ +15 dB", -90.0f, 15.0f},
        {"-60 ~ +10 dB", -60.0f, 10.0f},
        {"-80 ~ +10 dB", -80.0f, 10.0f},
        {"-40 ~ +10 dB", -40.0f, 10.0f},
        {"-120 ~ +15 dB", -120.0f, 15.0f},
        {"0 ~ 110 dBSPL", 0.0f, 110.0f},
        {"20 ~ 100 dBSPL", 20.0f, 100.0f},
        {"30 ~ 90 dBSPL", 30.0f, 90.0f},
    }};
    return table;
}

// Start values are set with dontSendNotification, so the handlers do not run here. State that a
// handler would have set is therefore set by hand and has to agree with the selected item.
RTAPanel::RTAPanel (AudioEngine& e) : engine (e)
{
    display = makeSpectrumDisplay();
    display->sampleRate = 48000.0;
    // The same limits as range id 1, which is selected below without calling rangeChanged. Change
    // both together.
    display->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*display);

    phaseStrip = std::make_unique<PhaseCoherenceStrip>();
    // Added without being made visible; modeChanged shows it when the transfer mode is entered.
    addChildComponent (*phaseStrip);

    transferMessage.setColour (juce::Label::textColourId, juce::Colour (warningText));
    transferMessage.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (transferMessage);

    styleStartStopButton (playButton);
    playButton.onClick = [this] { togglePlay(); };
    addAndMakeVisible (playButton);

    modeBox.addItem ("RTA", 1);
    modeBox.addItem ("Transfer Function", 2);
    modeBox.setSelectedId (1, juce::dontSendNotification);
    modeBox.onChange = [this] { modeChanged(); };
    addAndMakeVisible (modeBox);

    int id = 1;
    for (auto* text : {"1/3 Oct", "1/6 Oct", "1/12 Oct", "1/24 Oct", "Full FFT"})
        smoothingBox.addItem (text, id++);
    smoothingBox.setSelectedId (3, juce::dontSendNotification);
    smoothingBox.onChange = [this] { smoothingChanged(); };
    addAndMakeVisible (smoothingBox);

    id = 1;
    for (auto& r : ranges())
        rangeBox.addItem (r.text, id++);
    rangeBox.setSelectedId (1, juce::dontSendNotification);
    rangeBox.onChange = [this] { rangeChanged(); };
    addAndMakeVisible (rangeBox);

    // The button must not flip itself on a click: togglePeakHold flips peakHoldOn and sets the lit
    // state from it, so the flag alone decides. The Average button works the same way.
    peakHoldButton.setClickingTogglesState (false);
    peakHoldButton.onClick = [this] { togglePeakHold(); };
    resetPeakButton.onClick = [this] { resetPeak(); };
    averageButton.setClickingTogglesState (false);
    averageButton.onClick = [this] { toggleAverage(); };
    snapAButton.onClick = [this] { takeSnapshot (true); };
    snapBButton.onClick = [this] { takeSnapshot (false); };
    resetViewButton.onClick = [this] { resetView(); };
    for (auto* b :
         {&peakHoldButton, &resetPeakButton, &averageButton, &snapAButton, &snapBButton, &resetViewButton})
        addAndMakeVisible (*b);

    id = 1;
    for (auto* text : {"1s", "2s", "5s", "10s", "30s", "60s", "Continuous"})
        averagingBox.addItem (text, id++);
    averagingBox.setSelectedId (3, juce::dontSendNotification);
    averagingBox.onChange = [this] { averagingLengthChanged(); };
    addAndMakeVisible (averagingBox);
    // Matches id 3, "5s", selected above without calling its handler: 5 * 30 = 150 frames.
    analysis.averager.setMaxFrames (5 * 30);

    refSplSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    refSplSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    refSplSlider.setRange (50.0, 110.0, 0.5);
    refSplSlider.setValue (94.0, juce::dontSendNotification);
    refSplSlider.onValueChange = [this] { refSplChanged(); };
    addAndMakeVisible (refSplSlider);

    refSplLabel.setColour (juce::Label::textColourId, juce::Colour (greyText));
    addAndMakeVisible (refSplLabel);
    // Called by hand because the slider got its value silently and the label would stay empty.
    refSplChanged();

    calibrateButton.onClick = [this] { calibrateClicked(); };
    addAndMakeVisible (calibrateButton);
    calibrationLabel.setText ("Not calibrated  (dBFS)", juce::dontSendNotification);
    calibrationLabel.setColour (juce::Label::textColourId, juce::Colour (dimText));
    addAndMakeVisible (calibrationLabel);

    ncBox.addItem ("NC: Off", 1);
    // Id 1 is "NC: Off", so the curve at index k gets id k + 2. ncCurveChanged relies on this
    // shift.
    id = 2;
    for (auto& curve : RtaAnalysis::ncCurves())
        ncBox.addItem ("NC-" + juce::String (curve.rating), id++);
    ncBox.setSelectedId (1, juce::dontSendNotification);
    ncBox.onChange = [this] { ncCurveChanged(); };
    addAndMakeVisible (ncBox);

    ncLabel.setText ("Measured NC: --", juce::dontSendNotification);
    ncLabel.setColour (juce::Label::textColourId, juce::Colour (greyText));
    addAndMakeVisible (ncLabel);

    // Long messages wrap onto a second line instead of being cut.
    for (auto* label : {&refSplLabel, &calibrationLabel, &ncLabel})
    {
        label->setFont (juce::Font (12.0f));
        label->setMinimumHorizontalScale (0.9f);
    }
}

RTAPanel::~RTAPanel()
{
    // Takes this object off the device manager, or gives back the analyser, while the members
    // still exist. Otherwise the manager would go on calling a destroyed callback.
    deactivate();
}

//==============================================================================
void RTAPanel::setCalibration (bool isCalibrated, float offsetDb)
{
    calibrated = isCalibrated;
    // An offset passed without the calibrated flag is ignored, so the spectrum is then read as
    // plain dBFS.
    analysis.calOffsetDb = isCalibrated ? offsetDb : 0.0f;
    calibrateButton.setButtonText (isCalibrated ? "Clear Cal" : "Calibrate");
    if (isCalibrated)
    {
        calibrationLabel.setText ("Cal offset: " + juce::String (offsetDb, 1) + " dB  (dBSPL)",
                                  juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, juce::Colour (0xff30d158));
        // A dBFS range no longer fits the values, so the box moves to id 7, 20 to 100 dBSPL; an
        // SPL range already chosen stays. The synchronous notification makes rangeChanged set the
        // axis before this function goes on.
        if (rangeBox.getSelectedId() < 6)
            rangeBox.setSelectedId (7, juce::sendNotificationSync);
    }
    else
    {
        calibrationLabel.setText ("Not calibrated  (dBFS)", juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, juce::Colour (dimText));
        // The way back: an SPL range gives way to id 1, -90 to +15 dB, while a dBFS range is kept.
        if (rangeBox.getSelectedId() >= 6)
            rangeBox.setSelectedId (1, juce::sendNotificationSync);
    }
    // Frames gathered so far carry the old offset and would be mixed with frames on the new scale.
    // With averagedSpectrum empty, takeSnapshot uses latestSpectrum until a new average exists.
    display->clear();
    analysis.averager.clear();
    averagedSpectrum.clear();
}

void RTAPanel::setTarget (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    display->setTarget (freqs, dB);
}

//==============================================================================
void RTAPanel::togglePlay()
{
    if (running)
        deactivate();
    else
        startRunning();
}

// Takes what the current mode needs: playback plus a place among the users of the shared analyser,
// or the audio callback. deactivate reads the same transferMode flag to undo this, so the flag
// must keep its value in between.
void RTAPanel::startRunning()
{
    running = true;
    playButton.setButtonText ("Stop");
    playButton.setToggleState (true, juce::dontSendNotification);
    if (transferMode)
    {
        engine.startSource (1);
        engine.acquireTransferAnalyser();
    }
    else
    {
        // With a device already open, JUCE calls audioDeviceAboutToStart from inside this call, so
        // sampleRate is up to date before the first tick.
        engine.deviceManager.addAudioCallback (this);
    }
    startTimer (refreshIntervalMs);
}

void RTAPanel::deactivate()
{
    // The destructor, the mode switch and generatorWatch can all end up here. Without this check a
    // second call would release an analyser count that this screen no longer holds.
    if (!running)
        return;
    // Cleared before anything is released, so a call that comes back here meanwhile, for example
    // through generatorWatch, finds nothing left to do.
    running = false;
    playButton.setButtonText ("Play");
    playButton.setToggleState (false, juce::dontSendNotification);
    if (transferMode)
    {
        engine.stopPlayback();
        engine.releaseTransferAnalyser();
    }
    else
    {
        engine.deviceManager.removeAudioCallback (this);
    }
    stopTimer();
}

void RTAPanel::modeChanged()
{
    // Must come before transferMode changes, because deactivate uses the old mode to choose what
    // to give back. In the other order it would undo the wrong one and keep the other. The
    // measurement is not started again; the user presses Play.
    if (running)
        deactivate();
    transferMode = modeBox.getSelectedId() == 2;
    display->clearAllTraces();
    phaseStrip->clear();
    // These controls serve the RTA mode. layoutRows skips hidden components, so the resized() call
    // at the end closes the gaps they leave.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &refSplSlider, &refSplLabel, &calibrateButton, &calibrationLabel, &ncBox, &ncLabel,
             &averageButton, &averagingBox, &snapAButton, &snapBButton})
        c->setVisible (!transferMode);
    phaseStrip->setVisible (transferMode);
    transferMessage.setText ({}, juce::dontSendNotification);
    transferMessage.setVisible (false);
    resized();
}

void RTAPanel::smoothingChanged()
{
    // An empty selection has id 0; the clamp turns it into 1 and keeps the index inside the table.
    // Id 3 reads index 2, 1/12 octave, and the next tick smooths with it.
    const int id = juce::jlimit (1, 5, smoothingBox.getSelectedId());
    analysis.smoothingOctaves = smoothingWidths[id - 1];
}

void RTAPanel::rangeChanged()
{
    const int id = rangeBox.getSelectedId();
    // Id 0 means that nothing is selected, and the axis then stays as it is. Id 7 gives index 6,
    // so the axis runs from 20 to 100.
    if (id < 1 || id > (int) ranges().size())
        return;
    const auto& r = ranges()[(size_t) id - 1];
    display->setDbRange (r.bottom, r.top);
}

void RTAPanel::togglePeakHold()
{
    peakHoldOn = !peakHoldOn;
    peakHoldButton.setToggleState (peakHoldOn, juce::dontSendNotification);
    display->peakHold = peakHoldOn;
    display->repaint();
}

void RTAPanel::resetPeak()
{
    display->clear();
}

void RTAPanel::toggleAverage()
{
    averagingOn = !averagingOn;
    averageButton.setToggleState (averagingOn, juce::dontSendNotification);
    // Done when switching on as well as off, so an average starts from fresh frames and not from
    // those of an earlier run.
    analysis.averager.clear();
    if (!averagingOn)
        display->clearOverlay (avgSlot);
}

void RTAPanel::averagingLengthChanged()
{
    const int id = averagingBox.getSelectedId();
    // The 33 ms timer gives about 30 ticks a second, so seconds times 30 are frames: id 4 reads 10
    // s and gives 300. Id 7 must be caught before the table is used, since the clamp would turn it
    // into 60 s.
    const int frames = id == 7 ? continuousFrames : averagingSeconds[juce::jlimit (1, 6, id) - 1] * 30;
    analysis.averager.setMaxFrames (frames);
    analysis.averager.clear();
}

void RTAPanel::takeSnapshot (bool a)
{
    // The averaged spectrum comes first, and the latest frame is used when averagedSpectrum is
    // empty. Both outlive the tick that filled them, so a snapshot can still be taken after Stop.
    const auto& source = averagedSpectrum.empty() ? latestSpectrum : averagedSpectrum;
    auto& snapshot = a ? snapshotA : snapshotB;
    snapshot = source;
    // Happens as long as no tick has delivered a spectrum. The chart is left alone and the NC
    // label carries the hint.
    if (snapshot.empty())
    {
        ncLabel.setText ("Press Play first -- nothing to snapshot", juce::dontSendNotification);
        return;
    }
    display->setTraces (a ? snapASlot : snapBSlot, snapshot, a ? snapAColour : snapBColour,
                        a ? "Snap A" : "Snap B", false, false);
}

void RTAPanel::resetView()
{
    display->defaultMinHz = 20.0f;
    display->defaultMaxHz = 20000.0f;
    display->setFreqRange (20.0f, 20000.0f);
    display->setDbRange (-90.0f, 15.0f);
    display->repaint();
}

// Changes the text and nothing else. The slider is read when Calibrate is clicked, so moving it
// later does not alter an offset already in use.
void RTAPanel::refSplChanged()
{
    refSplLabel.setText ("Ref SPL: " + juce::String (refSplSlider.getValue(), 1) + " dBSPL",
                         juce::dontSendNotification);
}

void RTAPanel::calibrateClicked()
{
    // The button has two jobs: with a calibration in place, a click removes it.
    if (calibrated)
    {
        setCalibration (false, 0.0f);
        return;
    }
    // The level dates from the last processed frame, so it counts only during a run. Below -80 dB
    // it is taken as no signal, because an offset built on it would say nothing about the
    // microphone.
    if (!running || analysis.inputLevelDb < -80.0f)
    {
        calibrationLabel.setText ("Play a reference signal first (no input level)",
                                  juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, juce::Colour (warningText));
        return;
    }
    // The offset is the level that should be read minus the level that is read: 94 dB SPL at a
    // measured -26 dB gives 120. calOffsetDb is 0 at this point, so no earlier offset is contained
    // in the level.
    setCalibration (true, (float) refSplSlider.getValue() - analysis.inputLevelDb);
}

void RTAPanel::ncCurveChanged()
{
    const int id = ncBox.getSelectedId();
    // Id 0 is no selection and id 1 is "Off"; the last curve has id numNcCurves + 1. The check
    // keeps the index id - 2 inside the table.
    if (id <= 1 || id > RtaAnalysis::numNcCurves + 1)
    {
        display->clearOverlay (ncSlot);
        return;
    }
    const auto& curve = RtaAnalysis::ncCurves()[(size_t) id - 2];
    display->setOverlay (ncSlot, octaveCentreVector(), {curve.levels.begin(), curve.levels.end()}, ncColour,
                         "NC-" + std::to_string (curve.rating), false, true);
}

//==============================================================================
void RTAPanel::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                 int numOutputChannels, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext&)
{
    // The outputs must be written although this screen plays nothing here, as JUCE does not
    // promise zeroed buffers. The input is left unread: tickSpectrum takes its data from
    // engine.micAnalyser.
    clearCallbackOutputs (outputChannelData, numOutputChannels, numSamples);
}

void RTAPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // A device without a usable rate leaves the previous value, at first 48000, so the frequency
    // axis is not computed from 0.
    if (device != nullptr && device->getCurrentSampleRate() > 0.0)
        sampleRate = device->getCurrentSampleRate();
}

//==============================================================================
void RTAPanel::timerCallback()
{
    // Stops the refresh alone. running and the audio side stay as they are, and visibilityChanged
    // starts the timer again.
    if (!screenTimerShouldRun (*this, running))
        return stopTimer();

    if (transferMode)
        tickTransfer();
    else
        tickSpectrum();
}

void RTAPanel::tickSpectrum()
{
    // Without a spectrum the chart, the average and the rating keep their last state.
    if (!engine.micAnalyser->getSpectrum (scratch))
        return;

    // Works in place, so scratch holds the smoothed and calibrated spectrum from here on. The
    // level and octave bands that calibrateClicked and updateNcRating read are kept in analysis.
    analysis.process (scratch, sampleRate);

    display->sampleRate = sampleRate;
    display->setTraces (liveSlot, scratch, liveColour, "RTA", true, false); // also feeds the peak hold
    // A copy of its own, because tickTransfer reuses scratch for a magnitude curve that must not
    // end up in a snapshot.
    latestSpectrum = scratch;
    updateNcRating();

    // The averaged frames already contain the calibration offset and the smoothing. The result
    // stays in averagedSpectrum for takeSnapshot.
    if (averagingOn)
    {
        analysis.averager.add (scratch);
        analysis.averager.getAverage (averagedSpectrum);
        display->setTraces (avgSlot, averagedSpectrum, avgColour, "Avg", false, false);
    }
}

void RTAPanel::tickTransfer()
{
    auto& analyser = *engine.transferAnalyser;
    if (!analyser.newResults.load())
        return;
    analyser.getResults (transferResults);
    if (!transferResults.valid)
        return;
    // Without a delay there is no usable curve. The old ones are removed so that they do not stand
    // beside the message as if they were current.
    if (!transferResults.delayFound)
    {
        display->clearOverlay (liveSlot);
        phaseStrip->clear();
        showTransferMessage (delayOutOfReachText (transferResults.delayReachMs));
        return;
    }
    showTransferMessage ({});

    const double rate = transferResults.sampleRate;
    // The microphone correction goes onto the unsmoothed bins, so the smoothing then averages
    // corrected values.
    scratch = transferResults.magnitudeDb;
    MicCalibration::instance().applyToSpectrum (scratch, rate);
    smoothFractionalOctave (scratch, rate, analysis.smoothingOctaves);
    display->sampleRate = rate;
    display->setTraces (liveSlot, scratch, liveColour, "H1 Magnitude", true, false);

    // A copy, so transferResults keeps what the analyser delivered. The delay has to go before the
    // smoothing: it turns the phase by 360 degrees per period, so 10 ms at 1 kHz are ten full
    // turns, and averaging neighbouring bins across such turns would blur the curve.
    auto phase = transferResults.phaseDeg;
    removeDelayFromPhase (phase, rate, transferResults.peakMs);
    smoothPhase (phase, rate, analysis.smoothingOctaves, &transferResults.coherence);
    phaseStrip->setData (phase, transferResults.coherence, rate > 0.0 ? rate : 48000.0);
}

juce::String RTAPanel::delayOutOfReachText (float reachMs)
{
    return "No delay found: the microphone hears the test signal more than " + juce::String (reachMs, 1) +
           " ms late (beyond what this analyser can find), not at all, or not yet clearly enough to time "
           "it (a low unit alone takes some seconds) -- no transfer function shown";
}

void RTAPanel::showTransferMessage (const juce::String& text)
{
    // tickTransfer calls this for each valid result. Leaving early when text and visibility
    // already match saves a new layout each time.
    if (text == transferMessage.getText() && transferMessage.isVisible() == text.isNotEmpty())
        return;
    transferMessage.setText (text, juce::dontSendNotification);
    transferMessage.setVisible (text.isNotEmpty());
    // The message has a row of its own above the chart, so showing or hiding it moves the chart.
    resized();
}

void RTAPanel::updateNcRating()
{
    if (ncBox.getSelectedId() <= 1)
    {
        ncLabel.setText ("Measured NC: --", juce::dontSendNotification);
        display->clearOverlay (octaveSlot);
        return;
    }

    // NC curves are sound pressure levels, so bands in dBFS cannot be rated against them. The
    // bands are drawn either way; a rating of 0 or less is shown as above NC-65.
    if (calibrated)
    {
        const int rating = RtaAnalysis::ncRating (analysis.bandsDb);
        ncLabel.setText (rating > 0 ? "Measured: NC-" + juce::String (rating)
                                    : juce::String ("Measured: > NC-65"),
                         juce::dontSendNotification);
    }
    else
    {
        ncLabel.setText ("Measured: -- (calibrate first)", juce::dontSendNotification);
    }
    display->setOverlay (octaveSlot, octaveCentreVector(), {analysis.bandsDb.begin(), analysis.bandsDb.end()},
                         octaveColour, "Measured (oct)", false, true);
}

//==============================================================================
void RTAPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

// area is a copy, so the caller has to cut the returned height from its own rectangle. One wrap at
// a row height of 38 returns 38 + 4 + 38 = 80.
int RTAPanel::layoutRows (juce::Rectangle<int> area, int rowHeight,
                          std::initializer_list<std::pair<juce::Component*, int>> cells)
{
    // Visible controls are laid out left to right; one that does not fit starts another row below.
    int used = 0;
    auto row = area.removeFromTop (juce::jmin (rowHeight, area.getHeight()));
    used += row.getHeight();
    for (auto& [component, width] : cells)
    {
        if (!component->isVisible())
            continue;
        const bool rowHasControls = row.getX() > area.getX();
        // A control wraps only if the row already holds something, so one wider than the whole
        // screen does not leave a blank row behind. Without height for another row it stays in
        // this one and is squeezed to the width that is left.
        if (row.getWidth() < width && rowHasControls && area.getHeight() >= 4 + rowHeight)
        {
            area.removeFromTop (4);
            row = area.removeFromTop (rowHeight);
            used += 4 + rowHeight;
        }
        component->setBounds (row.removeFromLeft (juce::jmin (width, row.getWidth())).reduced (2));
    }
    return used;
}

void RTAPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    const int firstRows = layoutRows (area, 38,
                                      {{&playButton, 80},
                                       {&modeBox, 130},
                                       {&smoothingBox, 100},
                                       {&rangeBox, 120},
                                       {&peakHoldButton, 90},
                                       {&resetPeakButton, 96},
                                       {&averageButton, 84},
                                       {&averagingBox, 90},
                                       {&snapAButton, 76},
                                       {&snapBButton, 76},
                                       {&resetViewButton, 90}});
    area.removeFromTop (juce::jmin (firstRows + 4, area.getHeight()));

    if (!transferMode)
    {
        const int secondRows = layoutRows (area, 30,
                                           {{&refSplSlider, 110},
                                            {&refSplLabel, 130},
                                            {&calibrateButton, 84},
                                            {&calibrationLabel, 170},
                                            {&ncBox, 90},
                                            {&ncLabel, 170}});
        area.removeFromTop (juce::jmin (secondRows + 4, area.getHeight()));
    }
    else
    {
        // The message is cut from the top and the strip from the bottom, and the chart gets the
        // rest. From 300 px with a message, 34 + 110 + 4 leave 152 for the chart.
        if (transferMessage.isVisible())
            transferMessage.setBounds (area.removeFromTop (juce::jmin (34, area.getHeight())).reduced (2));
        auto strip = area.removeFromBottom (juce::jmin (110, area.getHeight()));
        phaseStrip->setBounds (strip);
        area.removeFromBottom (juce::jmin (4, area.getHeight()));
    }
    display->setBounds (area);
}

// The timer check matters because startTimer on a running timer would begin its interval anew.
void RTAPanel::visibilityChanged()
{
    // Shown again while it measures: the refresh stopped while the screen was hidden.
    if (isVisible() && running && !isTimerRunning())
        startTimer (refreshIntervalMs);
}
