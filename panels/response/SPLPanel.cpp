/*
 * Plays noise with the engine's EQ and crossover switched off and shows the microphone level, an
 * averaged spectrum, a score and a shifted target curve. The audio callback pushes input samples
 * into meter; the timer collects them and asks takeSpectrum for the microphone spectrum or the
 * transfer magnitude. startMeasurement saves the two engine flags, and deactivate has to follow to
 * restore them and give back the callback and playback. holdsTransfer records whether this screen
 * counts as a user of the shared analyser, so acquire and release stay paired when the source is
 * switched during a run.
 */
#include "panels/response/SPLPanel.h"

#include "app/ScreenTimerPolicy.h"
#include "app/UiHelpers.h"
#include "engine/AudioEngine.h"
#include "engine/BandLevels.h"
#include "engine/CallbackOutputs.h"
#include "engine/MicCalibration.h"
#include "engine/Smoothing.h"
#include "engine/TargetCurve.h"

#include <cmath>

namespace
{
const juce::Colour greyText (0xff9a9aa2u), dimText (0xff6e6e76u);
// Widths in octaves, indexed by the smoothing box id minus 1; the final 0 belongs to "Off".
const float smoothingTable[] = {1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f, 0.0f};

// The range is set before the value because a JUCE slider limits a value to its current range, by
// default 0 to 10, which would cut 94 down to 10. The value is set silently, so callers fill in
// the labels themselves.
void noTextBox (juce::Slider& s, double min, double max, double step, double value)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setRange (min, max, step);
    s.setValue (value, juce::dontSendNotification);
}
} // namespace

SPLPanel::SPLPanel (AudioEngine& e) : engine (e)
{
    chart = makeSpectrumDisplay();
    chart->sampleRate = 48000.0;
    chart->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*chart);
    gauge = std::make_unique<HarmanGaugeComponent>();
    addAndMakeVisible (*gauge);
    setUpControls();
}

SPLPanel::~SPLPanel()
{
    // Ends a run that is still going, which also puts the engine's EQ and crossover flags back.
    deactivate();
}

void SPLPanel::setUpControls()
{
    styleStartStopButton (startButton);
    // The lit state follows running and is set by startMeasurement and deactivate, since a run can
    // also end without a click.
    startButton.setClickingTogglesState (false);
    startButton.onClick = [this]
    {
        if (running)
            deactivate();
        else
            startMeasurement();
    };
    addAndMakeVisible (startButton);

    auto applyVolume = [this]
    {
        // Turns the percent value into dB and then into a linear factor: -20 dB becomes
        // 10^(-20/20) = 0.1. At -100 dB or less the factor is exactly 0, so nothing faint is left
        // over.
        const auto dB = volumePercentToDb (volumeSlider.getValue());
        engine.outputGain = dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
        volumeLabel.setText (volumePercentText (volumeSlider.getValue()), juce::dontSendNotification);
    };
    // The start value is 100 * sqrt (0.064) = 25.3, which the step of 1 rounds to 25.
    noTextBox (volumeSlider, 5.0, 100.0, 1.0, 100.0 * std::sqrt (0.064));
    volumeSlider.onValueChange = applyVolume;
    addAndMakeVisible (volumeSlider);
    volumeLabel.setFont (10.5f);
    volumeLabel.setColour (juce::Label::textColourId, greyText);
    addAndMakeVisible (volumeLabel);
    // The slider was set silently, so the handler runs once by hand. Building the screen therefore
    // already changes engine.outputGain.
    applyVolume();

    noTextBox (refSplSlider, 50.0, 110.0, 0.5, 94.0);
    refSplSlider.onValueChange = [this]
    {
        refSplLabel.setText ("Ref SPL: " + juce::String (refSplSlider.getValue(), 1) + " dBSPL",
                             juce::dontSendNotification);
    };
    addAndMakeVisible (refSplSlider);
    refSplLabel.setText ("Ref SPL: 94.0 dBSPL", juce::dontSendNotification);
    refSplLabel.setColour (juce::Label::textColourId, greyText);
    addAndMakeVisible (refSplLabel);

    calibrateButton.onClick = [this] { calibrate(); };
    addAndMakeVisible (calibrateButton);
    calLabel.setText ("Not calibrated", juce::dontSendNotification);
    calLabel.setColour (juce::Label::textColourId, dimText);
    addAndMakeVisible (calLabel);

    levelLabel.setText ("Mic: -- dBFS", juce::dontSendNotification);
    levelLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ffu));
    addAndMakeVisible (levelLabel);

    noTextBox (targetLevelSlider, -60.0, 15.0, 0.5, -10.0);
    targetLevelSlider.onValueChange = [this]
    {
        // A level chosen by hand keeps timerCallback from replacing it with the measured one. The
        // automatic value does not pass through here, as it is set without notification.
        targetLevelSet = true;
        targetLevelLabel.setText ("Target Lvl: " + juce::String (targetLevelSlider.getValue(), 1) + " dB",
                                  juce::dontSendNotification);
    };
    addAndMakeVisible (targetLevelSlider);
    targetLevelLabel.setText ("Target Lvl: -10.0 dB", juce::dontSendNotification);
    targetLevelLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff9f0au));
    addAndMakeVisible (targetLevelLabel);

    int id = 1;
    for (auto* text : {"1/3 Oct", "1/6 Oct", "1/12 Oct", "1/24 Oct", "Off"})
        smoothingCombo.addItem (text, id++);
    smoothingCombo.setSelectedId (2, juce::dontSendNotification);
    smoothingCombo.onChange = [this]
    { smoothingOctaves = smoothingTable[juce::jlimit (1, 5, smoothingCombo.getSelectedId()) - 1]; };
    addAndMakeVisible (smoothingCombo);

    barsButton.setClickingTogglesState (true);
    barsButton.onClick = [this]
    {
        // The chart's barMode is the state that counts; the button is set from it afterwards, so
        // the two cannot drift apart.
        chart->barMode = !chart->barMode;
        chart->repaint();
        barsButton.setToggleState (chart->barMode, juce::dontSendNotification);
    };
    addAndMakeVisible (barsButton);

    transferButton.setClickingTogglesState (true);
    transferButton.onClick = [this] { toggleTransfer(); };
    addAndMakeVisible (transferButton);

    scoreLabel.setColour (juce::Label::textColourId, dimText);
    addAndMakeVisible (scoreLabel);
}

//==============================================================================
void SPLPanel::setCalibration (float offsetDb, bool calibrated)
{
    // An offset passed with calibrated false is ignored. The SPL figure then equals the dBFS
    // figure.
    calOffsetDb = calibrated ? offsetDb : 0.0f;
    calLabel.setText (calibrated ? "Cal offset: " + juce::String (offsetDb, 1) + " dB  (Reference Level)"
                                 : juce::String ("Not calibrated"),
                      juce::dontSendNotification);
    calLabel.setColour (juce::Label::textColourId, calibrated ? juce::Colour (0xff30d158u) : dimText);
}

void SPLPanel::setTarget (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    // Stored for later: the curve is scored and drawn from the next tick that brings a spectrum.
    targetFreqs = freqs;
    targetDb = dB;
}

void SPLPanel::calibrate()
{
    // Without a signal the offset would be meaningless (about 214 dB): keep the calibration as it is.
    if (!running || levelDbfs < noSignalDbfs)
    {
        calLabel.setText ("Play a reference signal first (no input level)", juce::dontSendNotification);
        calLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff9f0au));
        return;
    }
    // levelDbfs contains no offset, so calibrating again replaces the old offset and does not add
    // to it. A reference of 94 at -30 dBFS gives 124, and the label then reads 94 dBSPL.
    calOffsetDb = (float) refSplSlider.getValue() - levelDbfs;
    calLabel.setText ("Cal offset: " + juce::String (calOffsetDb, 1) + " dB", juce::dontSendNotification);
    calLabel.setColour (juce::Label::textColourId, dimText);
}

void SPLPanel::toggleTransfer()
{
    useTransfer = !useTransfer;
    transferButton.setToggleState (useTransfer, juce::dontSendNotification);
    // While stopped, the choice is just remembered and startMeasurement acquires the analyser.
    // During a run the source changes at once.
    if (!running)
        return;
    if (useTransfer && !holdsTransfer)
    {
        engine.acquireTransferAnalyser();
        holdsTransfer = true;
        // Notes how many results have been published so far, so takeSpectrum waits for a newer one
        // and does not show a result left over from before this screen joined.
        transferSeen = engine.transferAnalyser->getPublicationCount();
    }
    else if (!useTransfer && holdsTransfer)
    {
        engine.releaseTransferAnalyser();
        holdsTransfer = false;
    }
}

void SPLPanel::startMeasurement()
{
    // A second start would save the flags that the first one had cleared, and deactivate would
    // then leave EQ and crossover off.
    if (running)
        return;
    // The noise must start on the flat path: the flags are cleared before playback begins.
    savedEqEnabled = engine.eqEnabled.load();
    savedXoverEnabled = engine.xoverEnabled.load();
    engine.eqEnabled = false;
    engine.xoverEnabled = false;

    // With a device already open, JUCE calls audioDeviceAboutToStart from here, so the rate is
    // known before the first tick.
    engine.deviceManager.addAudioCallback (this);
    engine.startSource (1);
    if (useTransfer && !holdsTransfer)
    {
        engine.acquireTransferAnalyser();
        holdsTransfer = true;
        transferSeen = engine.transferAnalyser->getPublicationCount();
    }
    running = true;
    startButton.setButtonText ("Stop");
    startButton.setToggleState (true, juce::dontSendNotification);
    startTimer (refreshIntervalMs);
}

void SPLPanel::deactivate()
{
    if (!running)
        return;
    // Cleared first, so a call that arrives during the release below returns at the check above.
    running = false;
    startButton.setButtonText ("Start");
    startButton.setToggleState (false, juce::dontSendNotification);
    engine.deviceManager.removeAudioCallback (this);
    if (holdsTransfer)
    {
        engine.releaseTransferAnalyser();
        holdsTransfer = false;
    }
    engine.stopPlayback();
    stopTimer();
    // Restored after stopPlayback, the reverse of the start order, so the flat path is kept until
    // the noise has been told to stop.
    engine.eqEnabled = savedEqEnabled;
    engine.xoverEnabled = savedXoverEnabled;
}

//==============================================================================
void SPLPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        sampleRate = device->getCurrentSampleRate();
}

void SPLPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                 float* const* outputs, int numOutputs, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext&)
{
    // JUCE adds up the outputs of its callbacks, so anything left in these buffers could be heard
    // on top of the noise.
    clearCallbackOutputs (outputs, numOutputs, numSamples);
    // The first input channel alone is metered. A device may have no inputs, and JUCE may pass a
    // null pointer for a channel.
    if (numInputs > 0 && inputs != nullptr && inputs[0] != nullptr)
        meter.push (inputs[0], numSamples);
}

//==============================================================================
juce::String SPLPanel::levelText (float dbfs, float offset)
{
    // -30 dBFS with an offset of 124 reads "SPL: 94.0 dBSPL  (-30.0 dBFS)".
    return "SPL: " + juce::String (dbfs + offset, 1) + " dBSPL  (" + juce::String (dbfs, 1) + " dBFS)";
}

float SPLPanel::calcHarmanScore (const std::vector<float>& spectrumDb) const
{
    // Compares with the target as it was stored, not with the copy that showTarget shifts for the
    // chart.
    return harmanScore (spectrumDb, sampleRate.load(), makeTargetFunction (targetFreqs, targetDb));
}

bool SPLPanel::takeSpectrum (std::vector<float>& s)
{
    if (!useTransfer)
        return engine.micAnalyser->getSpectrum (s);

    TransferFunctionAnalyser::Results results;
    // holdsTransfer is tested first, so the analyser is not asked while this screen is not one of
    // its users. transferSeen keeps a result already taken from entering the average twice.
    if (!holdsTransfer || !engine.transferAnalyser->getResultsIfNewer (results, transferSeen) ||
        !results.valid)
        return false;
    s = results.magnitudeDb;
    std::vector<float> mic;
    // A transfer magnitude is a ratio without a level of its own. Aligning it with the microphone
    // spectrum puts it on the scale the chart and the target use; without a microphone spectrum it
    // goes out unshifted.
    if (engine.micAnalyser->getSpectrum (mic))
        alignSpectrumLevel (s, results.sampleRate, mic, sampleRate.load());
    return true;
}

void SPLPanel::timerCallback()
{
    if (!screenTimerShouldRun (*this, running))
        return stopTimer();

    const double rate = sampleRate.load();
    meter.setSampleRate (rate);
    // Comes before the spectrum is fetched, so the level label keeps moving on ticks where
    // takeSpectrum returns false.
    meter.collect();
    if (meter.levelDbfs (levelDbfs))
        levelLabel.setText (levelText (levelDbfs, calOffsetDb), juce::dontSendNotification);

    std::vector<float> s;
    if (!takeSpectrum (s))
        return;
    MicCalibration::instance().applyToSpectrum (s, rate);
    smoothFractionalOctave (s, rate, smoothingOctaves);
    // A running average: a bin at -40 dB followed by -30 dB moves to 0.8 * -40 + 0.2 * -30 = -38
    // dB. When the bin count differs, as on the first frame, the bins do not correspond and the
    // average starts from the new frame.
    if (averagedDb.size() == s.size())
        for (size_t i = 0; i < s.size(); ++i)
            averagedDb[i] = 0.8f * averagedDb[i] + 0.2f * s[i];
    else
        averagedDb = s;

    chart->sampleRate = rate;
    chart->setTraces (0, averagedDb, 0xff64d2ffu, "SPL", true, false);

    score = calcHarmanScore (averagedDb);
    gauge->setScore (score);
    // Converting NaN, infinity or a value outside the int range to int is undefined in C++, so the
    // first two become "-" and the rest is limited before the cast.
    const auto scoreText =
        std::isfinite (score) ? juce::String ((int) juce::jlimit (-1.0e6f, 1.0e6f, score)) : "-";
    scoreLabel.setText ("Harman Score: " + scoreText + " / 100", juce::dontSendNotification);

    // Runs once, unless the user has already moved the slider: the target starts at the measured
    // level of the third octave around 1 kHz.
    if (!targetLevelSet)
    {
        // The bins span 0 Hz to half the rate, so n bins make n - 1 steps: 4097 bins at 48 kHz are
        // 24000 / 4096 = 5.86 Hz apart. jmax avoids dividing by 0 when there is a single bin.
        const double binHz = rate / 2.0 / juce::jmax ((int) averagedDb.size() - 1, 1);
        targetLevelSlider.setValue (bandLevelDb (averagedDb, binHz, 1000.0f, 1.0f / 3.0f),
                                    juce::dontSendNotification);
        targetLevelLabel.setText ("Target Lvl: " + juce::String (targetLevelSlider.getValue(), 1) + " dB",
                                  juce::dontSendNotification);
        targetLevelSet = true;
    }
    showTarget();
}

void SPLPanel::showTarget()
{
    // Levels and frequencies must pair up; otherwise the chart keeps the target it has.
    if (targetDb.empty() || targetDb.size() != targetFreqs.size())
        return;
    const auto level = (float) targetLevelSlider.getValue();
    const auto t1k = interpolateLinear (targetFreqs, targetDb, 1000.0f);
    std::vector<float> shifted (targetDb.size());
    // Moves the curve so that it passes through the chosen level at 1 kHz. With 3 dB at 1 kHz and
    // a level of -10, a 6 dB point lands at 6 - 3 - 10 = -7 dB.
    for (size_t i = 0; i < shifted.size(); ++i)
        shifted[i] = targetDb[i] - t1k + level;
    chart->setTarget (targetFreqs, shifted);
}

//==============================================================================
void SPLPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void SPLPanel::resized()
{
    auto area = getLocalBounds().reduced (6);

    auto row1 = area.removeFromTop (38);
    placeLeft (row1, startButton, 80);
    placeLeft (row1, volumeSlider, 90);
    placeLeft (row1, volumeLabel, 88);
    placeLeft (row1, refSplSlider, 110);
    placeLeft (row1, refSplLabel, 130);
    placeLeft (row1, calibrateButton, 90);
    calLabel.setBounds (row1.reduced (2)); // the rest: the longest texts need more than its 120 px

    auto row2 = area.removeFromTop (30);
    placeLeft (row2, levelLabel, 220);
    placeLeft (row2, targetLevelSlider, 110);
    placeLeft (row2, targetLevelLabel, 120);
    placeLeft (row2, smoothingCombo, 90);
    placeLeft (row2, barsButton, 60);
    placeLeft (row2, transferButton, 90);
    scoreLabel.setBounds (row2.reduced (2));

    area.removeFromTop (4);
    chart->setBounds (area);
    // Two fifths of the shorter side, kept between 170 and 260: an area of 900 x 500 gives 200.
    // The gauge lies over the chart's top right corner, 10 px from both edges.
    const int side = juce::jlimit (170, 260, 2 * juce::jmin (area.getHeight(), area.getWidth()) / 5);
    gauge->setBounds (area.getRight() - 10 - side, area.getY() + 10, side, side);
}

// Restarting the timer is enough, since timerCallback stopped nothing else and the callback and
// the noise carried on.
void SPLPanel::visibilityChanged()
{
    // Shown again while it measures: the refresh stopped while the screen was hidden.
    if (isVisible() && running && !isTimerRunning())
        startTimer (refreshIntervalMs);
}
