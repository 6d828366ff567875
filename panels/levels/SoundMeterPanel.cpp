/*
 * Runs the sound meter screen: it registers itself as an audio callback, hands the blocks to core,
 * and shows the results in three charts, a level label and a list of stored traces. The controls
 * write their settings into core or are read by the timer, which averages the spectrum, updates
 * level and transfer results, and then feeds the charts. Measuring and refreshing are separate: a
 * hidden panel stops its timer but keeps its callback until deactivate removes it. A stored trace
 * exists in storedTraces and in the charts, linked by its name, so changes must reach both.
 */
#include "panels/levels/SoundMeterPanel.h"

#include "app/ScreenTimerPolicy.h"
#include "app/UiHelpers.h"
#include "engine/AudioEngine.h"
#include "engine/MicCalibration.h"
#include "engine/NumberText.h"
#include "panels/levels/LevelScreenParts.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
constexpr juce::uint32 dimText = 0xff3d5978;
constexpr juce::uint32 green = 0xff34d399;
constexpr juce::uint32 amber = 0xfffbbf24;
constexpr juce::uint32 red = 0xfff87171;

// Needed for the Korean texts, because the String constructor for plain char pointers expects
// ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Indexed by core.weightingIndex, so the order must match the items of weightingBox.
const char* const weightingSuffix[] = {" dB(Z)", " dB(A)", " dB(C)"};

/** The decibels typed into a label ("1.5dB", "-3"): 0 when the text starts with no number, nothing when
    the number is not finite or too large for a float (one too small for it reads as 0). */
std::optional<float> typedDecibels (const juce::String& text)
{
    const auto reading = NumberText::leadingDouble (text.replace ("dB", ""));
    if (!reading.found())
        return 0.0f;
    // Compared as double before the cast, because converting a number outside the range of float
    // is undefined.
    if (!std::isfinite (reading.value) || std::abs (reading.value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return (float) reading.value;
}

/** A source-list row; it owns its child controls. */
struct SourceRow : juce::Component
{
    // Hands the child to the row, which deletes it in its own destructor; callers keep a plain
    // pointer that is valid as long as the row lives.
    template <typename T> T* own (T* child)
    {
        owned.add (child);
        addAndMakeVisible (child);
        return child;
    }
    juce::OwnedArray<juce::Component> owned;
};
} // namespace

SoundMeterPanel::SoundMeterPanel (AudioEngine& e) : engine (e)
{
    // The charts come first because rebuildSourceRows below ends in resized, which dereferences
    // all three once the panel has a size.
    charts[0] = std::make_unique<SMChart> (SMChartType::Impulse);
    charts[1] = std::make_unique<SMChart> (SMChartType::Phase);
    charts[2] = std::make_unique<SMChart> (SMChartType::Magnitude);
    for (auto& chart : charts)
        addAndMakeVisible (*chart);

    buildControls();

    rowsViewport.setViewedComponent (&rowsContent, false);
    rowsViewport.setScrollBarsShown (true, false);
    rowsContent.setSize (162, 400);
    addAndMakeVisible (rowsViewport);
    // Creates the live row. This is done before the loop that assigns compactLook, which reaches
    // just the direct children present at that time.
    rebuildSourceRows();
    // Every child draws small: the toolbar packs many narrow controls.
    for (auto* child : getChildren())
        child->setLookAndFeel (&compactLook);

    // The layout is repeated once the message loop runs. The panel may be gone by then, which the
    // SafePointer reveals by turning null.
    juce::Component::SafePointer<SoundMeterPanel> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
            if (safe != nullptr)
            {
                safe->chartCount = 3;
                safe->resized();
            }
        });

    // Measuring starts with construction, without a press on the start button.
    startMeasurement();
}

// The callback must be unregistered before the members go, since the audio device would otherwise
// keep calling into a destroyed panel.
SoundMeterPanel::~SoundMeterPanel()
{
    deactivate();
}

// Gives a minus button, value label and plus button a common look. The label opens for typing on a
// click, and leaving it keeps the typed text, which then arrives through onTextChange.
void SoundMeterPanel::styleStepper (juce::TextButton& down, juce::Label& label, juce::TextButton& up)
{
    for (auto* b : {&down, &up})
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0d1828));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff4a90d9));
        addAndMakeVisible (*b);
    }
    label.setColour (juce::Label::textColourId, juce::Colour (0xff4a90d9));
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff0a1830));
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (true, true, false);
    addAndMakeVisible (label);
}

// Creates the toolbar and side controls with their starting values. Selections are set without
// notification, so the handlers do not run here except where one is called on purpose.
void SoundMeterPanel::buildControls()
{
    chartCountBox.addItemList ({"Single", "Double", "Triple"}, 1);
    chartCountBox.setSelectedId (3, juce::dontSendNotification);
    chartCountBox.onChange = [this]
    {
        // Ids 1 to 3 equal the number of charts; the limit also turns id 0, no selection, into one
        // chart.
        chartCount = juce::jlimit (1, 3, chartCountBox.getSelectedId());
        resized();
    };
    addAndMakeVisible (chartCountBox);

    generatorToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffb8cce0));
    generatorToggle.onClick = [this]
    {
        const bool on = generatorToggle.getToggleState();
        // The analyser is reset and enabled before the generator is switched on, so it is ready
        // when the signal begins. Switching the generator off leaves the analyser running.
        if (on && core.analyser != nullptr)
        {
            core.analyser->reset();
            core.analyser->enabled.store (true);
        }
        core.generatorOn.store (on);
    };
    addAndMakeVisible (generatorToggle);

    gainLabel.setColour (juce::Label::textColourId, juce::Colour (dimText));
    gainLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (gainLabel);

    levelscreen::fillOutputBox (outputBox);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.onChange = [this]
    {
        const int id = outputBox.getSelectedId();
        // Id 1 stands for no output and is stored as -1; id 2 becomes channel 0, id 3 channel 1.
        // updateMessage skips its output check for -1.
        core.outputChannel.store (id > 1 ? id - 2 : -1);
        updateMessage();
    };
    addAndMakeVisible (outputBox);

    // Neither averaging box has a handler, because timerCallback reads both ids at each refresh.
    averagingModeBox.addItemList ({"LPF", "FIFO", "Off"}, 1);
    averagingModeBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (averagingModeBox);
    averagingAmountBox.addItemList ({"0.25Hz/4", "0.5Hz/8", "1Hz/16", "FIFO 32", "FIFO 64", "FIFO 100"}, 1);
    averagingAmountBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (averagingAmountBox);

    calibrateButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    calibrateButton.setColour (juce::TextButton::textColourOffId, juce::Colour (dimText));
    calibrateButton.onClick = [this] { calibrate94(); };
    addAndMakeVisible (calibrateButton);

    weightingBox.addItemList ({"Z (flat)", "A", "C"}, 1);
    weightingBox.setSelectedId (2, juce::dontSendNotification);
    weightingBox.onChange = [this] { core.weightingIndex.store (weightingBox.getSelectedId() - 1); };
    // Called by hand because the selection above sent no notification; it stores index 1, the A
    // weighting, in core.
    weightingBox.onChange();
    addAndMakeVisible (weightingBox);

    styleStepper (magOffsetDown, magOffsetLabel, magOffsetUp);
    // Steps of 0.5 dB. The new offset takes effect when updateTransfer passes it to core with the
    // next result.
    magOffsetDown.onClick = [this]
    {
        magnitudeOffsetDb -= 0.5f;
        magOffsetLabel.setText (juce::String (magnitudeOffsetDb, 2) + "dB", juce::dontSendNotification);
    };
    magOffsetUp.onClick = [this]
    {
        magnitudeOffsetDb += 0.5f;
        magOffsetLabel.setText (juce::String (magnitudeOffsetDb, 2) + "dB", juce::dontSendNotification);
    };
    magOffsetLabel.onTextChange = [this] { magnitudeOffsetEdited(); };

    styleStepper (refGainDown, refGainLabel, refGainUp);
    refGainDown.onClick = [this] { setReferenceGainDb (refGainDb - 0.5f); };
    refGainUp.onClick = [this] { setReferenceGainDb (refGainDb + 0.5f); };
    refGainLabel.onTextChange = [this] { referenceGainEdited(); };

    levelLabel.setColour (juce::Label::textColourId, juce::Colour (green));
    levelLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (levelLabel);

    delayButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0a1828));
    delayButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff60a5fa));
    delayButton.onClick = [this] { toggleDelayReference(); };
    addAndMakeVisible (delayButton);
    delayDiffLabel.setColour (juce::Label::textColourId, juce::Colour (dimText));
    delayDiffLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (delayDiffLabel);

    // Powers 12 to 16 get ids 1 to 5, so the selected id 3 is power 14. The timer passes the id on
    // through configureAnalyser.
    for (int e = 12; e <= 16; ++e)
        fftSizeBox.addItem ("Power:" + juce::String (e), e - 11);
    fftSizeBox.setSelectedId (3, juce::dontSendNotification);
    windowBox.addItemList ({"Hann", "Hamming", "Blackman", "Rect"}, 1);
    windowBox.setSelectedId (1, juce::dontSendNotification);
    // The ids are translated into fractions of an octave in updateTransfer, so a new entry needs a
    // case there.
    smoothingBox.addItemList ({"ppo:off", "ppo:6", "ppo:12", "ppo:24"}, 1);
    smoothingBox.setSelectedId (3, juce::dontSendNotification);
    for (int n = 1; n <= 8; ++n)
    {
        measurementInputBox.addItem ("M:" + juce::String (n), n);
        referenceInputBox.addItem ("R:" + juce::String (n), n);
    }
    measurementInputBox.setSelectedId (1, juce::dontSendNotification);
    referenceInputBox.setSelectedId (2, juce::dontSendNotification);
    measurementInputBox.onChange = [this]
    {
        // Ids count from 1 as the user sees them, channels in core from 0.
        core.measurementChannel.store (measurementInputBox.getSelectedId() - 1);
        updateMessage();
    };
    referenceInputBox.onChange = [this]
    {
        core.referenceChannel.store (referenceInputBox.getSelectedId() - 1);
        updateMessage();
    };
    for (auto* box : {&fftSizeBox, &windowBox, &smoothingBox, &measurementInputBox, &referenceInputBox})
        addAndMakeVisible (*box);

    // The button does not toggle itself: its text and state are derived from the flag in core,
    // which keeps them from drifting apart.
    referenceButton.setClickingTogglesState (false);
    referenceButton.onClick = [this]
    {
        const bool on = !core.referenceOn.load();
        core.referenceOn.store (on);
        referenceButton.setButtonText (on ? "Ref: ON" : "Ref: OFF");
        referenceButton.setToggleState (on, juce::dontSendNotification);
        updateMessage();
    };
    addAndMakeVisible (referenceButton);

    storeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0d2a40));
    storeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (accentColour));
    storeButton.onClick = [this] { storeTrace(); };
    addAndMakeVisible (storeButton);

    styleGreenButton (startButton);
    startButton.onClick = [this] { toggleRunning(); };
    addAndMakeVisible (startButton);

    messageLabel.setColour (juce::Label::textColourId, juce::Colour (amber));
    messageLabel.setFont (juce::Font (11.0f));
    messageLabel.setJustificationType (juce::Justification::topLeft);
    // Added hidden; updateMessage shows it when there is something to report.
    addChildComponent (messageLabel);
}

//==============================================================================
void SoundMeterPanel::setCalibration (float offsetDb, bool calibrated)
{
    // An uncalibrated input gets offset 0, so the level then reads in dBFS. The offset belonging
    // to the last reading is left alone, because levelDb was computed with it and stays until the
    // next updateLevel.
    const float offset = calibrated ? offsetDb : 0.0f;
    levelOffsetDb = offset;
    magnitudeOffsetDb = offset;
    magOffsetLabel.setText (juce::String (offset, 2) + "dB", juce::dontSendNotification);
}

// True when the panel is measuring and a block arrived within the last 500 ms. A device that
// stopped delivering audio therefore counts as not live even though running is still set.
bool SoundMeterPanel::isLevelLive() const
{
    const auto lastBlockMs = core.getLastBlockTimeMs();
    return running && lastBlockMs > 0.0 && juce::Time::getMillisecondCounterHiRes() - lastBlockMs < 500.0;
}

// With the refresh stopped behind another screen, levelDb is out of date, so the level is read
// from core at the moment of the call. Otherwise the last displayed reading is returned, also
// after a stop.
float SoundMeterPanel::getLevelDb() const
{
    if (running && !isTimerRunning())
        return core.readLevelDbfs() + levelOffsetDb;
    return levelDb;
}

// Clears old averages and prepares the analyser before the callback is registered, since audio may
// arrive as soon as addAudioCallback is called. The refresh is started last.
void SoundMeterPanel::startMeasurement()
{
    core.clearAveraging();
    if (core.analyser != nullptr)
    {
        core.analyser->sampleRate.store (core.getSampleRate());
        core.analyser->reset();
        core.analyser->enabled.store (true);
    }
    engine.deviceManager.addAudioCallback (this);
    running = true;
    startButton.setButtonText ("Stop");
    styleRedButton (startButton);
    resumeRefresh();
}

// Stops measuring and refreshing. It may be called repeatedly, as the destructor does after a stop
// by the user: the callback is removed only while running is set, and the remaining steps can be
// repeated.
void SoundMeterPanel::deactivate()
{
    // Stopped behind another screen, the level measured there becomes the last reading.
    if (running && !isTimerRunning() && core.getLastBlockTimeMs() > 0.0)
        updateLevel();
    // Has to come after the check above, which uses the stopped timer to recognise that the panel
    // was measuring in the background.
    stopTimer();
    if (core.analyser != nullptr)
        core.analyser->enabled.store (false);
    if (running)
        engine.deviceManager.removeAudioCallback (this);
    running = false;
    startButton.setButtonText ("Start");
    styleGreenButton (startButton);
}

void SoundMeterPanel::toggleRunning()
{
    if (running)
        deactivate();
    else
        startMeasurement();
}

void SoundMeterPanel::calibrate94()
{
    // Takes the offset out of the displayed reading to get the plain dBFS level. It uses the
    // offset that went into that reading, not levelOffsetDb, which setCalibration may have changed
    // since.
    const float raw = levelDb - lastReadingOffsetDb;
    // Without current audio levelDb is an old reading, and calibrating with it would set an offset
    // unrelated to the calibrator.
    if (!isLevelLive())
    {
        calibrationMessage = utf8 ("측정이 멈춰 있어 교정할 수 없습니다. Start를 누른 뒤 다시 교정하세요.");
        updateMessage();
        return;
    }
    // A level this low means the 94 dB tone did not reach the input; accepting it would produce an
    // offset above 170 dB.
    if (raw < minimumCalibrationDbfs)
    {
        calibrationMessage = utf8 ("입력 레벨이 너무 낮아 교정하지 않았습니다 (-80 dBFS 미만). "
                                   "94 dB 교정기를 마이크에 끼우고 다시 누르세요.");
        updateMessage();
        return;
    }
    calibrationMessage.clear();
    // Chosen so that the present level reads 94 dB. If 70 is shown with offset 100, raw is -30 and
    // the new offset 94 + 30 = 124, so the same input reads -30 + 124 = 94.
    levelOffsetDb = 94.0f - raw;
    magnitudeOffsetDb = levelOffsetDb;
    magOffsetLabel.setText (juce::String (magnitudeOffsetDb, 2) + "dB", juce::dontSendNotification);
    updateMessage();
}

// Single entry for the reference gain, used by the step buttons and by typed text. Core gets the
// amplitude factor: 20 dB becomes 10, -40 dB becomes 0.01. The label is rewritten last, so it
// shows the limited value when the request was beyond 40 dB either way.
void SoundMeterPanel::setReferenceGainDb (float db)
{
    refGainDb = juce::jlimit (-40.0f, 40.0f, db);
    core.refGainLinear.store (std::pow (10.0f, refGainDb / 20.0f));
    refGainLabel.setText (juce::String (refGainDb, 2) + "dB", juce::dontSendNotification);
}

// Text without a leading number counts as 0 dB. A number that cannot be used leaves the offset as
// it was and puts its text back into the label.
void SoundMeterPanel::magnitudeOffsetEdited()
{
    if (const auto db = typedDecibels (magOffsetLabel.getText()))
        magnitudeOffsetDb = *db;
    else
        magOffsetLabel.setText (juce::String (magnitudeOffsetDb, 2) + "dB", juce::dontSendNotification);
}

void SoundMeterPanel::referenceGainEdited()
{
    // Falls back to the present gain for an unusable number; the call still rewrites the label,
    // which removes the rejected text.
    setReferenceGainDb (typedDecibels (refGainLabel.getText()).value_or (refGainDb));
}

juce::String SoundMeterPanel::delayDifferenceText (float d)
{
    // Only the plus has to be added, as a negative number brings its own sign.
    return (d >= 0.0f ? "+" : "") + juce::String (d, 2) + "ms";
}

juce::String SoundMeterPanel::delayOutOfReachText (float reachMs)
{
    return utf8 ("지연을 찾을 수 없습니다: 측정 입력이 기준 신호보다 ") + juce::String (reachMs, 1) +
           utf8 (" ms 넘게 늦게 오거나(이 분석기가 찾을 수 있는 범위 밖) 테스트 신호가 들리지 않습니다. "
                 "지연과 전달 함수는 표시하지 않습니다.");
}

// Green within 0.1 ms, amber when the sound arrives later than the reference, red when earlier.
juce::Colour SoundMeterPanel::delayDifferenceColour (float d)
{
    return juce::Colour (std::abs (d) < 0.1f ? green : (d > 0.0f ? amber : red));
}

// Freezes the present latency as a reference, or drops it if one is set. A negative
// referenceDelayMs means there is none, and the charts use the same convention.
void SoundMeterPanel::toggleDelayReference()
{
    if (referenceDelayMs >= 0.0f)
    {
        referenceDelayMs = -1.0f;
        delayButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0a1828));
        delayButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff60a5fa));
        delayDiffLabel.setText ("---", juce::dontSendNotification);
        delayDiffLabel.setColour (juce::Label::textColourId, juce::Colour (dimText));
    }
    else
    {
        if (!core.delayFound)
            return; // no latency to compare later ones with
        referenceDelayMs = core.latencyMs;
        delayButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0a2a18));
        delayButton.setColour (juce::TextButton::textColourOffId, juce::Colour (green));
        delayDiffLabel.setText ("+0.00ms", juce::dontSendNotification);
        delayDiffLabel.setColour (juce::Label::textColourId, juce::Colour (green));
    }
    // The impulse chart moves its time origin to the reference, so later arrivals appear to the
    // right of zero.
    for (auto& chart : charts)
        if (chart->getType() == SMChartType::Impulse)
            chart->setReferenceDelay (referenceDelayMs);
}

//==============================================================================
void SoundMeterPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                        float* const* outputs, int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    // Runs on the audio device's thread, so it touches no component; the controls hand their
    // settings to core through stores, and the timer fetches the results.
    core.process (inputs, numInputs, outputs, numOutputs, numSamples);
}

void SoundMeterPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    // Passes on the rate, block size and enabled channels of the device that is about to run.
    core.prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
                  device->getActiveInputChannels(), device->getActiveOutputChannels());
}

//==============================================================================
void SoundMeterPanel::timerCallback()
{
    // Behind another screen the meter keeps measuring its level, which the AUTO mode's noise check reads
    // on demand, but nothing is drawn and its spectrum is not analysed.
    if (!screenTimerShouldRun (*this, false))
        return pauseRefresh();

    // Read once per refresh, so the averaging here and configureAnalyser below work with the same
    // mode.
    const int mode = averagingModeBox.getSelectedId();
    const int amount = averagingAmountBox.getSelectedId();

    std::vector<float> spectrum;
    // Only a new spectrum is averaged; without one core keeps its last result. The microphone
    // correction is applied before averaging, so the average holds corrected values.
    if (core.micSpectrum.getSpectrum (spectrum))
    {
        MicCalibration::instance().applyToSpectrum (spectrum, core.getSampleRate());
        core.averageSpectrum (spectrum, mode, amount);
    }

    // Transfer results are taken over before the charts are fed, so a new result is drawn in the
    // same refresh. Changed analyser settings are passed on afterwards and affect later results.
    updateLevel();
    updateTransfer();
    updateCharts();
    core.configureAnalyser (fftSizeBox.getSelectedId(), mode, windowBox.getSelectedId());
    updateMessage();
}

void SoundMeterPanel::updateLevel()
{
    // Stored together with the reading so that calibrate94 can subtract exactly what was added
    // here.
    lastReadingOffsetDb = levelOffsetDb;
    levelDb = core.readLevelDbfs() + levelOffsetDb;
    levelLabel.setText (juce::String (levelDb, 1) +
                            weightingSuffix[juce::jlimit (0, 2, core.weightingIndex.load())],
                        juce::dontSendNotification);
}

// Takes over a new analyser result, if there is one, and updates the delay displays. Without a new
// or valid result the previous values stay on screen.
void SoundMeterPanel::updateTransfer()
{
    if (core.analyser == nullptr || !core.analyser->newResults.load())
        return;
    const auto r = core.analyser->getResults();
    if (!r.valid)
        return;
    const int smoothingId = smoothingBox.getSelectedId();
    // Translates the menu id into points per octave: ids 2, 3 and 4 give 6, 12 and 24; id 1 gives
    // 0, no smoothing.
    const int t = smoothingId == 2 ? 6 : smoothingId == 3 ? 12 : smoothingId == 4 ? 24 : 0;
    // Remembered because takeTransferResult may change it; the message is renewed when a delay is
    // found or lost.
    const bool wasFound = core.delayFound;
    core.takeTransferResult (r, t, magnitudeOffsetDb);
    if (wasFound != core.delayFound)
        updateMessage();
    // The reference itself survives a lost delay: just the difference is blanked, and it returns
    // with the next delay found.
    if (!core.delayFound)
    {
        delayButton.setButtonText (noDelayText);
        if (referenceDelayMs >= 0.0f)
        {
            delayDiffLabel.setText ("---", juce::dontSendNotification);
            delayDiffLabel.setColour (juce::Label::textColourId, juce::Colour (dimText));
        }
        return;
    }

    delayButton.setButtonText (juce::String (core.latencyMs, 2) + "ms");
    if (referenceDelayMs >= 0.0f)
    {
        // Positive when the sound arrives later than at the moment of the reference: 12.50 ms
        // against 12.00 ms shows +0.50ms in amber.
        const float d = core.latencyMs - referenceDelayMs;
        delayDiffLabel.setText (delayDifferenceText (d), juce::dontSendNotification);
        delayDiffLabel.setColour (juce::Label::textColourId, delayDifferenceColour (d));
    }
}

// Sends the visible charts the result vector that fits their type. Hidden ones are skipped, so
// they receive nothing until they are shown again.
void SoundMeterPanel::updateCharts()
{
    for (int k = 0; k < 3; ++k)
    {
        auto& chart = *charts[(size_t) k];
        if (!chart.isVisible())
            continue;
        const auto type = chart.getType();
        if (type == SMChartType::Spectrogram)
        {
            // One column is added per refresh, so the scrolling speed follows the timer, whether
            // or not a new spectrum came in.
            chart.pushSpectrogramColumn (core.spectrumDb, core.getSampleRate());
            continue;
        }
        const std::vector<float>* source = nullptr;
        switch (type)
        {
        case SMChartType::Impulse:
            source = &core.impulseResponse;
            break;
        case SMChartType::Magnitude:
            source = &core.magnitudeDb;
            break;
        case SMChartType::Phase:
            source = &core.phaseDeg;
            break;
        case SMChartType::Coherence:
            source = &core.coherence;
            break;
        case SMChartType::GroupDelay:
            source = &core.groupDelayMs;
            break;
        case SMChartType::Spectrum:
        case SMChartType::Spectrogram:
            source = &core.spectrumDb;
            break;
        }
        if (source->empty())
        {
            // A measurement without a delay found has nothing to draw: the last traces would be taken for it.
            if (!core.delayFound && source != &core.spectrumDb)
                chart.setLiveTrace ({});
            continue;
        }
        // The trace is a copy with its own rate and peak position, so the chart does not depend on
        // vectors core replaces later.
        SMTrace trace;
        trace.data = *source;
        trace.sampleRate = core.getSampleRate();
        trace.latencyMs = core.latencyMs;
        trace.peakIndex = core.peakIndex;
        trace.colour = accentColour;
        trace.name = "Measurement";
        trace.isImpulse = type == SMChartType::Impulse;
        chart.setLiveTrace (trace);
    }
}

// Collects the present problems, one per line, and shows or hides the message label. It is called
// by the timer and by the handlers of the channel controls, so unchanged text is not set again.
void SoundMeterPanel::updateMessage()
{
    juce::StringArray problems;
    // Channel checks need the channel lists of a device, so they wait until one has been prepared.
    if (core.hasPreparedDevice())
    {
        const int out = core.outputChannel.load();
        if (out >= 0 && !core.isOutputEnabled (out))
            problems.add (levelscreen::outputNotEnabledText (out));
        const int in = core.measurementChannel.load();
        if (!core.isInputEnabled (in))
            problems.add (utf8 ("입력 ") + juce::String (in + 1) +
                          utf8 ("이(가) 장치에서 켜져 있지 않습니다."));
    }
    if (calibrationMessage.isNotEmpty())
        problems.add (calibrationMessage);
    if (!core.delayFound)
        problems.add (delayOutOfReachText (core.delayReachMs));
    const auto text = problems.joinIntoString ("\n");
    if (text != messageLabel.getText())
        messageLabel.setText (text, juce::dontSendNotification);
    // The label takes room from the source list, so the layout is redone when it appears or
    // disappears.
    if (messageLabel.isVisible() != text.isNotEmpty())
    {
        messageLabel.setVisible (text.isNotEmpty());
        resized();
    }
}

//==============================================================================
juce::uint32 SoundMeterPanel::nextSwatch (juce::uint32 colour)
{
    // The modulo leads from the last colour back to the first. A colour that is not in the palette
    // also gives the first.
    for (size_t i = 0; i < swatchPalette.size(); ++i)
        if (swatchPalette[i] == colour)
            return swatchPalette[(i + 1) % swatchPalette.size()];
    return swatchPalette[0];
}

// Freezes the present results as a named trace and gives the charts their part of it. Without an
// impulse response and a magnitude there is nothing to keep.
void SoundMeterPanel::storeTrace()
{
    if (core.impulseResponse.empty() && core.magnitudeDb.empty())
        return;
    StoredTrace s;
    s.impulseResponse = core.impulseResponse;
    s.magnitudeDb = core.magnitudeDb;
    s.phaseDeg = core.phaseDeg;
    s.coherence = core.coherence;
    s.groupDelayMs = core.groupDelayMs;
    s.latencyMs = core.latencyMs;
    s.peakIndex = core.peakIndex;
    s.sampleRate = core.getSampleRate();
    // Both counters keep running when traces are removed, so colours continue through the palette
    // and numbers are not handed out again.
    s.colour = storePalette[(size_t) (colourCycle++ % (int) storePalette.size())];
    s.name = "Stored " + juce::String (++nameCounter);
    storedTraces.push_back (s);

    for (auto& chart : charts)
    {
        const auto type = chart->getType();
        // Types without a case of their own, the spectrum among them, get the magnitude curve.
        const auto& data = type == SMChartType::Impulse      ? s.impulseResponse
                           : type == SMChartType::Phase      ? s.phaseDeg
                           : type == SMChartType::Coherence  ? s.coherence
                           : type == SMChartType::GroupDelay ? s.groupDelayMs
                                                             : s.magnitudeDb;
        // A chart without data for its view stores nothing; later calls with this name have no
        // effect there.
        if (data.empty())
            continue;
        SMTrace trace;
        trace.data = data;
        trace.sampleRate = s.sampleRate;
        trace.latencyMs = s.latencyMs;
        trace.peakIndex = s.peakIndex;
        trace.colour = s.colour;
        trace.name = s.name;
        trace.isImpulse = type == SMChartType::Impulse;
        chart->setTrace (s.name, trace);
    }
    rebuildSourceRows();
}

// The charts find the trace by name and the row by index. The rebuild deletes the button that was
// clicked, which is why the row calls this asynchronously.
void SoundMeterPanel::nextSwatchColour (int index)
{
    if (index < 0 || index >= (int) storedTraces.size())
        return;
    auto& s = storedTraces[(size_t) index];
    s.colour = nextSwatch (s.colour);
    for (auto& chart : charts)
        chart->setTraceColour (s.name, s.colour);
    rebuildSourceRows();
}

// Surrounding spaces are removed first. An unchanged name ends the call; otherwise the new one
// must be free, since it is the key under which the charts hold the curve.
void SoundMeterPanel::renameStoredTrace (int index, const juce::String& newText)
{
    if (index < 0 || index >= (int) storedTraces.size())
        return;
    auto& s = storedTraces[(size_t) index];
    const auto name = newText.trim();
    if (name == s.name)
        return;
    bool taken = false;
    for (const auto& other : storedTraces)
        taken = taken || other.name == name;
    if (name.isEmpty() || taken)
    {
        // An empty name or one another trace already has would separate a row from its chart data.
        rebuildSourceRows();
        return;
    }
    // Kept as a copy, because the charts need the old key after the name has been overwritten.
    const auto oldName = s.name;
    s.name = name;
    for (auto& chart : charts)
        chart->renameTrace (oldName, name);
    rebuildSourceRows();
}

void SoundMeterPanel::removeStoredTrace (int index)
{
    if (index < 0 || index >= (int) storedTraces.size())
        return;
    // Done before the erase, while the name can still be read from the list.
    for (auto& chart : charts)
        chart->removeTrace (storedTraces[(size_t) index].name);
    storedTraces.erase (storedTraces.begin() + index);
    // Later traces have moved down by one, and rebuilt rows carry the new indices.
    rebuildSourceRows();
}

void SoundMeterPanel::setShowLiveTrace (bool show)
{
    // Kept in the panel too, because a rebuilt live row takes the state of its toggle from here.
    showLiveTrace = show;
    for (auto& chart : charts)
        chart->setShowLiveTrace (show);
}

// No rebuild is needed: the toggle that calls this already shows the new state.
void SoundMeterPanel::setStoredTraceVisible (int index, bool visible)
{
    if (index < 0 || index >= (int) storedTraces.size())
        return;
    storedTraces[(size_t) index].visible = visible;
    for (auto& chart : charts)
        chart->setTraceVisible (storedTraces[(size_t) index].name, visible);
}

// Builds one row of the source list. Its handlers hold the index and a SafePointer; the index is
// valid until the list changes, after which rebuildSourceRows replaces the rows. The live row has
// index -1, does not look into storedTraces, and gets no handlers for colour, name or removal.
std::unique_ptr<juce::Component> SoundMeterPanel::makeSourceRow (const juce::String& name,
                                                                 juce::uint32 colour, float delayMs,
                                                                 bool live, int index)
{
    auto row = std::make_unique<SourceRow>();
    // Before the first layout the viewport has no usable width; 154 is what its later 162 px minus
    // 8 gives.
    const int w = rowsViewport.getWidth() < 11 ? 154 : rowsViewport.getWidth() - 8;
    row->setSize (w, 38);
    const auto c = juce::Colour (colour);
    juce::Component::SafePointer<SoundMeterPanel> safe (this);

    auto* swatch = new juce::TextButton();
    swatch->setColour (juce::TextButton::buttonColourId, c);
    swatch->setColour (juce::TextButton::buttonOnColourId, c);
    swatch->setTooltip ("Click to change colour");
    swatch->setBounds (4, 4, 16, 16);
    // Deferred because the colour change rebuilds the list, which would delete this button and the
    // running handler with it. The pointer is tested again inside, as the panel may go in between.
    if (!live)
        swatch->onClick = [safe, index]
        {
            if (safe != nullptr)
                juce::MessageManager::callAsync (
                    [safe, index]
                    {
                        if (safe != nullptr)
                            safe->nextSwatchColour (index);
                    });
        };

    auto* toggle = new juce::TextButton (live ? "M" : "S");
    toggle->setClickingTogglesState (true);
    toggle->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0d1828));
    toggle->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff0d1828));
    toggle->setColour (juce::TextButton::textColourOffId, c.withAlpha ((juce::uint8) 0x80));
    toggle->setColour (juce::TextButton::textColourOnId, c);
    toggle->setToggleState (live ? showLiveTrace : storedTraces[(size_t) index].visible,
                            juce::dontSendNotification);
    toggle->setBounds (22, 4, 18, 16);
    // Called directly, since changing the visibility does not rebuild the rows and the button
    // outlives the call.
    toggle->onClick = [safe, toggle, live, index]
    {
        if (safe == nullptr)
            return;
        if (live)
            safe->setShowLiveTrace (toggle->getToggleState());
        else
            safe->setStoredTraceVisible (index, toggle->getToggleState());
    };

    auto* nameLabel = new juce::Label ({}, name);
    nameLabel->setFont (juce::Font (10.0f));
    nameLabel->setColour (juce::Label::textColourId, c);
    nameLabel->setBounds (42, 2, w - 66, 16);
    if (!live)
    {
        // A single click does nothing, a double click opens the editor, and leaving it keeps the
        // text.
        nameLabel->setEditable (false, true, false);
        nameLabel->setTooltip (utf8 ("이름을 두 번 클릭하면 바꿀 수 있습니다."));
        nameLabel->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xff0a1830));
        nameLabel->setColour (juce::Label::textWhenEditingColourId, c);
        nameLabel->onTextChange = [safe, nameLabel, index]
        {
            if (safe == nullptr)
                return;
            // Copied now, because the label may be gone when the deferred call runs.
            const auto text = nameLabel->getText();
            // The row is rebuilt by the rename; leave the label's own callback first.
            juce::MessageManager::callAsync (
                [safe, index, text]
                {
                    if (safe != nullptr)
                        safe->renameStoredTrace (index, text);
                });
        };
    }

    auto* delay = new juce::Label ({}, live ? juce::String() : juce::String (delayMs, 2) + "ms");
    delay->setFont (juce::Font (8.5f));
    delay->setColour (juce::Label::textColourId, juce::Colour (dimText));
    delay->setBounds (42, 18, w - 66, 12);

    auto* remove = new juce::TextButton ("x");
    remove->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    remove->setColour (juce::TextButton::textColourOffId, juce::Colour (live ? dimText : red));
    remove->setBounds (w - 22, 4, 20, 30);
    if (!live)
        remove->onClick = [safe, index]
        {
            if (safe != nullptr)
                juce::MessageManager::callAsync (
                    [safe, index]
                    {
                        if (safe != nullptr)
                            safe->removeStoredTrace (index);
                    });
        };

    for (juce::Component* child :
         std::initializer_list<juce::Component*>{swatch, toggle, nameLabel, delay, remove})
    {
        // The ids let a control be found inside its row without knowing the layout.
        child->setComponentID (juce::String (child == swatch      ? "swatch"
                                             : child == toggle    ? "toggle"
                                             : child == nameLabel ? "name"
                                             : child == delay     ? "delay"
                                                                  : "remove"));
        row->own (child);
    }
    row->setComponentID (live ? "live" : "stored" + juce::String (index));
    return row;
}

// Recreates the list from storedTraces and needs to run after a change of its order, names or
// colours. The rows are taken out of rowsContent first and then deleted.
void SoundMeterPanel::rebuildSourceRows()
{
    rowsContent.removeAllChildren();
    rows.clear();

    const int w = rowsViewport.getWidth() < 11 ? 154 : rowsViewport.getWidth() - 8;
    auto add = [this] (std::unique_ptr<juce::Component> row, int y)
    {
        row->setTopLeftPosition (0, y);
        rowsContent.addAndMakeVisible (*row);
        rows.add (row.release());
    };
    add (makeSourceRow ("Measurement", accentColour, 0.0f, true, -1), 4);
    // Rows are 38 px high at a spacing of 40, so stored row 0 starts at 44 and row 1 at 84.
    for (int i = 0; i < (int) storedTraces.size(); ++i)
        add (makeSourceRow (storedTraces[(size_t) i].name, storedTraces[(size_t) i].colour,
                            storedTraces[(size_t) i].latencyMs, false, i),
             44 + 40 * i);
    // With two stored traces the height is 128, just past the last row's end at 122; a short list
    // still fills the viewport.
    rowsContent.setSize (w, std::max (48 + 40 * (int) storedTraces.size(), rowsViewport.getHeight()));
    resized();
}

//==============================================================================
void SoundMeterPanel::visibilityChanged()
{
    // Shown again while it measures: the refresh stopped while the screen was hidden.
    if (!screenTimerShouldRun (*this, false))
        pauseRefresh();
    else if (running && !isTimerRunning())
        resumeRefresh();
    if (isVisible())
        resized();
}

void SoundMeterPanel::resumeRefresh()
{
    // The exchange tells whether the spectrum was off. If it was already on, its samples are kept,
    // so repeated calls do not interrupt it.
    if (!core.spectrumOn.exchange (true))
        core.micSpectrum.reset(); // no stale samples from before the pause in the first new spectrum
    startTimer (refreshIntervalMs);
}

// Leaves running and the audio callback as they are, so the level is still measured and getLevelDb
// can fetch it.
void SoundMeterPanel::pauseRefresh()
{
    core.spectrumOn.store (false);
    stopTimer();
}

void SoundMeterPanel::parentSizeChanged()
{
    resized();
}

void SoundMeterPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff07101c));
}

void SoundMeterPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // The toolbar takes up to 56 px at the bottom and the side column up to 170 px on the right.
    // In a smaller panel they take what there is, so the chart area is empty but not negative:
    // 1000 x 656 leaves 830 x 600.
    const int th = std::min (h, 56), ch = h - th, side = std::min (w, 170), cw = w - side;

    // Top and bottom come from the same division, so neighbours meet without gaps despite
    // rounding: 500 px for three charts gives edges at 0, 166, 333 and 500.
    for (int i = 0; i < 3; ++i)
    {
        auto& chart = *charts[(size_t) i];
        chart.setVisible (i < chartCount);
        if (i < chartCount)
            chart.setBounds (0, i * ch / chartCount, cw, (i + 1) * ch / chartCount - i * ch / chartCount);
    }

    const int x = cw + 5;
    chartCountBox.setBounds (x, 5, 160, 22);
    generatorToggle.setBounds (x, 33, 114, 20);
    gainLabel.setBounds (x + 116, 33, 44, 20);
    outputBox.setBounds (x, 57, 160, 20);
    int listTop = 84;
    if (messageLabel.isVisible())
    {
        // Estimates 20 characters per line and 14 px per line: 65 characters make 4 lines and 60
        // px. Half the chart height is the limit, so the list below keeps some room.
        const int lines = juce::jmax (1, messageLabel.getText().length() / 20 + 1);
        const int mh = std::min (ch / 2, 14 * lines + 4);
        messageLabel.setBounds (x - 1, 80, 162, mh);
        listTop += mh;
    }
    rowsViewport.setBounds (cw + 4, listTop, 162, std::max (0, ch - listTop - 4));
    const int rowWidth = rowsViewport.getWidth() < 11 ? 154 : rowsViewport.getWidth() - 8;
    // Same width and height rule as in rebuildSourceRows; the two have to be changed together.
    rowsContent.setSize (rowWidth, std::max (48 + 40 * (int) storedTraces.size(), rowsViewport.getHeight()));

    // Places controls from left to right, a null entry being a gap. A slot is cut to the room
    // left, so controls beyond the right edge get width 0 instead of overlapping. Controls are 2
    // px narrower than their slot, which separates them.
    auto layoutRow = [w] (int y, std::initializer_list<std::pair<juce::Component*, int>> slots)
    {
        int px = 5;
        const int right = w - 3;
        for (auto [c, size] : slots)
        {
            const int slot = std::max (0, std::min (right - px, size));
            if (c != nullptr)
                c->setBounds (px, y, std::max (0, slot - 2), 23);
            px += slot;
        }
    };
    const int row1 = ch + 4, row2 = ch + 29;
    layoutRow (row1, {{&startButton, 62},
                      {nullptr, 4},
                      {&averagingModeBox, 52},
                      {&averagingAmountBox, 68},
                      {nullptr, 4},
                      {&calibrateButton, 84},
                      {nullptr, 4},
                      {&magOffsetDown, 18},
                      {&magOffsetLabel, 58},
                      {&magOffsetUp, 18},
                      {nullptr, 6},
                      {&refGainDown, 18},
                      {&refGainLabel, 58},
                      {&refGainUp, 18},
                      {nullptr, 4},
                      {&weightingBox, 74},
                      {&levelLabel, 74},
                      {&delayButton, 82}});
    // Sum of the left margin and the slots above, 711 px; it must follow a change of those widths.
    const int usedRow1 =
        5 + 62 + 4 + 52 + 68 + 4 + 84 + 4 + 18 + 58 + 18 + 6 + 18 + 58 + 18 + 4 + 74 + 74 + 82;
    // The label gets its full 60 px from a panel width of 776 on and disappears at 716 and below.
    const int diffWidth = std::max (0, std::min (60, w - 3 - usedRow1 - 2));
    delayDiffLabel.setBounds (std::min (usedRow1, w), row1, diffWidth, 23);

    layoutRow (row2, {{&fftSizeBox, 76},
                      {&windowBox, 72},
                      {&smoothingBox, 72},
                      {&measurementInputBox, 52},
                      {&referenceInputBox, 52},
                      {&referenceButton, 58}});
    const int usedRow2 = 5 + 76 + 72 + 72 + 52 + 52 + 58;
    // The store button is aligned to the right edge and takes what the second row leaves, up to 62
    // px, so it shrinks before it could cover the reference button.
    const int storeSlot = std::max (0, std::min (w - 3 - usedRow2, 62));
    storeButton.setBounds (w - 3 - storeSlot, row2, std::max (0, storeSlot - 2), 23);
}
