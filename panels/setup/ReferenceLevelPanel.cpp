/*
 * Sets the levels the app plays at and reads the microphone against, and shows live whether they
 * are met. Slider and button actions write the shared ReferenceLevels object and then save it. The
 * reference signal and the mic monitor share one audio callback, registered while at least one of
 * them is on. That callback reduces the microphone input to RMS, peak and a clip flag in atomics,
 * and a timer turns these into labels and advice, while paint() draws the meter from them.
 * Measured SPL is the calibration offset plus the RMS level in dBFS.
 */
#include "panels/setup/ReferenceLevelPanel.h"

#include "app/UiHelpers.h"
#include "engine/CallbackOutputs.h"
#include "engine/DeviceChannelMap.h"
#include "engine/MicCalibration.h"
#include "engine/ReferenceLevels.h"
#include "engine/ShownText.h"
#include "engine/SpectrumAnalyser.h"

#include <cmath>

namespace
{
const juce::Colour grey (0xff6e6e76);
const juce::Colour lightGrey (0xff9a9aa2);
const juce::Colour blue (0xff0a84ff);
const juce::Colour green (0xff30d158);
const juce::Colour orange (0xffff9f0a);
const juce::Colour red (0xffff453a);
const juce::Colour buttonGrey (0xff2c2c2e);

const char* const defaultStatusText = "Values are saved automatically and restored on the next start.";
const char* const saveFailedText =
    "Could not save the settings -- check that the settings folder exists and is writable.";

juce::String oneDecimal (double v)
{
    return juce::String (v, 1);
}

int calibratorItemFor (double v)
{
    if (std::abs (v - 94.0) < 0.01)
        return 1;
    if (std::abs (v - 114.0) < 0.01)
        return 2;
    return 3;
}

void styleHeader (juce::Label& l, const juce::String& text)
{
    l.setText (text, juce::dontSendNotification);
    l.setFont (juce::Font (11.5f, juce::Font::bold));
    l.setColour (juce::Label::textColourId, lightGrey);
}

void styleText (juce::Label& l, float size, juce::Colour colour, juce::Justification j)
{
    l.setFont (juce::Font (size));
    l.setColour (juce::Label::textColourId, colour);
    l.setJustificationType (j);
}

void styleSlider (juce::Slider& s, double lo, double hi, double value, const juce::String& suffix)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::TextBoxRight, false, 84, 22);
    // The range is set before the value, because the slider limits a value to its range and snaps
    // it to the step of 0.5. Setting the value without notification keeps construction from
    // counting as a user's change.
    s.setRange (lo, hi, 0.5);
    s.setTextValueSuffix (suffix);
    s.setValue (value, juce::dontSendNotification);
    s.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    s.setColour (juce::Slider::textBoxBackgroundColourId, buttonGrey);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff38383a));
    s.setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0x660a84ff));
}

void styleButton (juce::TextButton& b, juce::Colour background, juce::Colour text)
{
    b.setColour (juce::TextButton::buttonColourId, background);
    b.setColour (juce::TextButton::textColourOffId, text);
}

/** Takes a strip of the given height from the top of r. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int h)
{
    return r.removeFromTop (h);
}
} // namespace

ReferenceLevelPanel::ReferenceLevelPanel (AudioEngine& e) : engine (e), levels (&ReferenceLevels::instance())
{
    descriptionLabel.setText ("Set the output level the app sends to the car amplifier / DSP, and what a "
                              "given microphone input level "
                              "means in absolute dB SPL.\nEvery screen that shows absolute SPL (SPL / "
                              "Harman, RTA, Sound Meter) uses "
                              "the microphone reference set here.",
                              juce::dontSendNotification);
    styleText (descriptionLabel, 11.5f, lightGrey, juce::Justification::topLeft);

    styleHeader (outputRefHeader, "Output Reference Level   (test signal, dBFS RMS)");
    styleHeader (targetSplHeader, "Target SPL at Listening Position   (dB SPL)");
    styleHeader (calibratorHeader, "Reference Source Level   (dB SPL)");
    styleHeader (calFileHeader, "Microphone Calibration File   (frequency response)");
    styleHeader (inputTargetHeader, "Target Input Level   (microphone recording level, dBFS RMS)");

    styleSlider (outputRefSlider, -40.0, -6.0, levels->outputRefDBFS.load(), " dBFS");
    outputRefSlider.setComponentID ("outputRefSlider");
    // A playing reference signal follows the slider at once. While it is off the engine's gain is
    // left alone, since the slider then sets just the level of the next start.
    outputRefSlider.onValueChange = [this]
    {
        levels->outputRefDBFS.store ((float) outputRefSlider.getValue());
        if (referenceSignalOn)
            engine.outputGain.store (referenceGain());
        saveSettings();
        // The warning about clipping peaks depends on this slider and is drawn by paint().
        repaint();
    };

    styleSlider (targetSplSlider, 50.0, 110.0, levels->targetSPL.load(), " dB");
    targetSplSlider.setComponentID ("targetSplSlider");
    targetSplSlider.onValueChange = [this]
    {
        levels->targetSPL.store ((float) targetSplSlider.getValue());
        saveSettings();
    };

    playButton.setComponentID ("playButton");
    styleStartStopButton (playButton);
    playButton.onClick = [this]
    {
        if (referenceSignalOn)
            stopReferenceSignal();
        else
            startReferenceSignal();
    };

    referenceStatusLabel.setComponentID ("referenceStatusLabel");
    styleText (referenceStatusLabel, 12.0f, blue, juce::Justification::topLeft);

    howToLabel.setText (
        "How to use: play the reference signal, then raise the head unit / DSP master volume until "
        "the measured SPL matches the target above. Note that volume setting -- it is the "
        "starting point every later measurement assumes.",
        juce::dontSendNotification);
    styleText (howToLabel, 11.0f, grey, juce::Justification::topLeft);

    micMonitorButton.setComponentID ("micMonitorButton");
    styleStartStopButton (micMonitorButton);
    micMonitorButton.onClick = [this]
    {
        // The flag changes first, because updateAudioState() derives from it whether the callback
        // is needed. If the reference signal is playing, the callback stays registered even when
        // the monitor goes off.
        micMonitorOn = !micMonitorOn;
        micMonitorButton.setButtonText (micMonitorOn ? "Stop Mic Monitor" : "Start Mic Monitor");
        micMonitorButton.setToggleState (micMonitorOn, juce::dontSendNotification);
        updateAudioState();
    };

    inputLevelLabel.setComponentID ("inputLevelLabel");
    inputLevelLabel.setText ("Input: -- dBFS", juce::dontSendNotification);
    inputLevelLabel.setFont (
        juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::bold));
    inputLevelLabel.setColour (juce::Label::textColourId, grey);

    calibratorCombo.setComponentID ("calibratorCombo");
    calibratorCombo.addItem ("94 dB SPL  (calibrator, 1 kHz)", 1);
    calibratorCombo.addItem ("114 dB SPL  (calibrator, 1 kHz)", 2);
    calibratorCombo.addItem ("Custom", 3);
    // The fixed items move the slider, whose own handler then stores and saves the level; the
    // synchronous notification has this done before the call returns. "Custom" moves nothing and
    // keeps the slider's value.
    calibratorCombo.onChange = [this]
    {
        auto id = calibratorCombo.getSelectedId();
        if (id == 1)
            calibratorSlider.setValue (94.0, juce::sendNotificationSync);
        else if (id == 2)
            calibratorSlider.setValue (114.0, juce::sendNotificationSync);
    };

    styleSlider (calibratorSlider, 50.0, 130.0, levels->micRefSPL.load(), " dB");
    calibratorSlider.setComponentID ("calibratorSlider");
    calibratorSlider.onValueChange = [this]
    {
        auto v = calibratorSlider.getValue();
        levels->micRefSPL.store ((float) v);
        // Keeps the combo box in step with a dragged slider: leaving 94.0 for 94.5 selects
        // "Custom". The selection is set without notification, so the combo box does not move the
        // slider in turn.
        auto item = calibratorItemFor (v);
        if (calibratorCombo.getSelectedId() != item)
            calibratorCombo.setSelectedId (item, juce::dontSendNotification);
        saveSettings();
    };
    // The slider got its first value silently, so its handler has not chosen the matching item.
    calibratorCombo.setSelectedId (calibratorItemFor (levels->micRefSPL.load()), juce::dontSendNotification);

    calibrateButton.setComponentID ("calibrateButton");
    styleButton (calibrateButton, blue, juce::Colours::white);
    calibrateButton.onClick = [this] { calibrate(); };

    clearCalButton.setComponentID ("clearCalButton");
    styleButton (clearCalButton, buttonGrey, lightGrey);
    clearCalButton.onClick = [this] { clearCalibration(); };

    calibrationLabel.setComponentID ("calibrationLabel");
    styleText (calibrationLabel, 11.5f, grey, juce::Justification::topLeft);

    loadCalFileButton.setComponentID ("loadCalFileButton");
    styleButton (loadCalFileButton, buttonGrey, juce::Colours::white);
    loadCalFileButton.onClick = [this] { chooseCalibrationFile(); };

    removeCalFileButton.setComponentID ("removeCalFileButton");
    styleButton (removeCalFileButton, buttonGrey, lightGrey);
    removeCalFileButton.onClick = [this] { removeCalibrationFile(); };

    calFileLabel.setComponentID ("calFileLabel");
    styleText (calFileLabel, 11.5f, grey, juce::Justification::centredLeft);

    styleSlider (inputTargetSlider, -40.0, -3.0, levels->inputTargetDBFS.load(), " dBFS");
    inputTargetSlider.setComponentID ("inputTargetSlider");
    inputTargetSlider.onValueChange = [this]
    {
        levels->inputTargetDBFS.store ((float) inputTargetSlider.getValue());
        saveSettings();
        // paint() draws the target mark on the meter at this slider's value.
        repaint();
    };

    inputAdviceLabel.setComponentID ("inputAdviceLabel");
    styleText (inputAdviceLabel, 11.0f, grey, juce::Justification::topLeft);

    resetButton.setComponentID ("resetButton");
    styleButton (resetButton, buttonGrey, lightGrey);
    resetButton.onClick = [this] { resetToDefaults(); };

    statusLabel.setComponentID ("statusLabel");
    statusLabel.setText (defaultStatusText, juce::dontSendNotification);
    styleText (statusLabel, 11.0f, grey, juce::Justification::centredLeft);

    for (auto* c : std::initializer_list<juce::Component*>{
             &descriptionLabel,  &outputRefHeader,   &outputRefSlider,      &targetSplHeader,
             &targetSplSlider,   &playButton,        &referenceStatusLabel, &howToLabel,
             &micMonitorButton,  &inputLevelLabel,   &calibratorHeader,     &calibratorCombo,
             &calibratorSlider,  &calibrateButton,   &clearCalButton,       &calibrationLabel,
             &calFileHeader,     &loadCalFileButton, &removeCalFileButton,  &calFileLabel,
             &inputTargetHeader, &inputTargetSlider, &inputAdviceLabel,     &resetButton,
             &statusLabel})
        addAndMakeVisible (c);

    refreshCalFileLabel();
    refreshCalibrationLabel();
    // The slow rate is enough while nothing is measured. The first tick also fills the advice and
    // reference labels, which have no text until then.
    startTimer (250);
}

ReferenceLevelPanel::~ReferenceLevelPanel()
{
    // Gives the engine its EQ and crossover switches back and takes the callback off before the
    // members go. It can start the timer again through updateAudioState(), so stopTimer() has to
    // come after it.
    deactivate();
    stopTimer();
}

//==============================================================================
float ReferenceLevelPanel::referenceGainFor (double refDbfs, float pinkNoiseRmsDb)
{
    // The gain closes the distance between the noise's own RMS and the wanted one. If the noise
    // had -14 dB, a reference of -20 dBFS would need -6 dB, a factor of 10^(-6 / 20) = 0.501.
    // Distances of -100 dB or lower, and an undefined one, give silence.
    const double d = refDbfs - (double) pinkNoiseRmsDb;
    return d > -100.0 ? (float) std::pow (10.0, d / 20.0) : 0.0f;
}

float ReferenceLevelPanel::referenceGain() const
{
    // Reads the slider and not the stored level, so a caller that changes the level must have
    // moved the slider already, as resetToDefaults() does.
    return referenceGainFor (outputRefSlider.getValue(), AudioEngine::pinkNoiseRmsDb());
}

bool ReferenceLevelPanel::saveSettings()
{
    // Saves all levels and returns whether it worked. Callers use the result to leave the red
    // failure text standing instead of covering it with their own success message.
    if (levels->save())
    {
        // Just the first success after a failure resets the status line; otherwise a save would
        // wipe out a message such as the one about a finished calibration.
        if (saveFailed)
        {
            saveFailed = false;
            setStatus (defaultStatusText);
        }
        return true;
    }

    saveFailed = true;
    // Written without setStatus(), which would colour the failure grey.
    statusLabel.setText (saveFailedText, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, red);
    return false;
}

void ReferenceLevelPanel::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, grey);
}

//==============================================================================
void ReferenceLevelPanel::startReferenceSignal()
{
    // Must not run while the signal is already playing: it would then remember the switches as off
    // and stopReferenceSignal() could not restore the user's setting. The play button checks
    // referenceSignalOn for this reason.
    savedEqEnabled = engine.eqEnabled.load();
    savedXoverEnabled = engine.xoverEnabled.load();
    // EQ and crossover would change the level of the noise, so it would no longer match the
    // reference on the slider.
    engine.eqEnabled.store (false);
    engine.xoverEnabled.store (false);
    // Set before the source starts, so that the signal does not begin with the gain of an earlier
    // use.
    engine.outputGain.store (referenceGain());
    engine.startSource (1);

    referenceSignalOn = true;
    playButton.setButtonText ("Stop");
    playButton.setToggleState (true, juce::dontSendNotification);
    updateAudioState();
}

void ReferenceLevelPanel::stopReferenceSignal()
{
    // Playback is stopped before the switches return, so the reference signal is not sent through
    // the user's EQ and crossover.
    engine.stopPlayback();
    engine.eqEnabled.store (savedEqEnabled);
    engine.xoverEnabled.store (savedXoverEnabled);

    referenceSignalOn = false;
    playButton.setButtonText ("Play Reference Signal");
    playButton.setToggleState (false, juce::dontSendNotification);
    updateAudioState();
}

void ReferenceLevelPanel::deactivate()
{
    // With both users on, stopping the signal leaves the callback registered for the monitor; the
    // call of updateAudioState() at the end then takes it off. With both off that call changes
    // nothing, so deactivate() may be called repeatedly.
    if (referenceSignalOn)
        stopReferenceSignal();

    if (micMonitorOn)
    {
        micMonitorOn = false;
        micMonitorButton.setButtonText ("Start Mic Monitor");
        micMonitorButton.setToggleState (false, juce::dontSendNotification);
    }

    updateAudioState();
}

void ReferenceLevelPanel::updateAudioState()
{
    // Brings the callback in line with the two flags. Nothing happens while the need is unchanged,
    // so the second user does not register the panel again and the first one to stop does not cut
    // off the other.
    const bool wanted = micMonitorOn || referenceSignalOn;
    if (wanted == callbackActive)
        return;

    if (wanted)
    {
        // If a device is running, the manager calls audioDeviceAboutToStart() from within this
        // call, which sizes the ring before the first samples.
        engine.deviceManager.addAudioCallback (this);
        callbackActive = true;
        // Restarts the timer at about 15 ticks a second, in place of 4 when idle, for a lively
        // meter.
        startTimer (66);
    }
    else
    {
        // Has to come first: once it returns, the audio thread no longer calls this object, and
        // the ring and its plain counters can be cleared without a lock.
        engine.deviceManager.removeAudioCallback (this);
        callbackActive = false;
        std::fill (rmsRing.begin(), rmsRing.end(), 0.0f);
        rmsWritePos = rmsFillCount = 0;
        rmsSumSquares = 0.0;
        // -120 stands for "no signal" and lies below the -80 limit for usable input and the -60 at
        // which the meter begins. The clip flag is reset here as well, since the audio callback
        // sets it but does not clear it.
        inputRmsDb.store (-120.0f);
        inputPeakDb.store (-120.0f);
        inputClipped.store (false);
        startTimer (250);
    }

    repaint();
}

//==============================================================================
void ReferenceLevelPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate = device != nullptr ? device->getCurrentSampleRate() : 48000.0;
    // The microphone is the device's input 1, wherever the enabled inputs put it in the callback.
    micInputIndex.store (device != nullptr ? DeviceChannelMap::inputIndex (device, 0) : 0);
    // The ring holds half a second, 24000 samples at 48 kHz, and at least one. It is allocated
    // here so that the audio callback need not do it.
    rmsRing.assign ((size_t) juce::jmax (1, (int) std::floor (sampleRate / 2.0)), 0.0f);
    rmsWritePos = rmsFillCount = 0;
    rmsSumSquares = 0.0;
}

void ReferenceLevelPanel::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                            int numInputChannels,
                                                            float* const* outputChannelData,
                                                            int numOutputChannels, int numSamples,
                                                            const juce::AudioIODeviceCallbackContext&)
{
    // The panel listens but adds no sound. The outputs are cleared ahead of the checks, so they
    // are silent on each way out.
    clearCallbackOutputs (outputChannelData, numOutputChannels, numSamples);

    const int mic = micInputIndex.load();
    // Without a usable microphone channel the last levels stay as they are; timerCallback() tells
    // a disabled input from a quiet one through isMicInputEnabled().
    if (mic < 0 || mic >= numInputChannels || inputChannelData == nullptr ||
        inputChannelData[mic] == nullptr || rmsRing.empty() || numSamples <= 0)
        return;

    const float* in = inputChannelData[mic];
    const int ringSize = (int) rmsRing.size();
    float peak = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = in[i];
        // Keeps the sum of squares up to date without adding up the whole ring: the new square
        // goes in and the one it replaces goes out. If 0.1 overwrites 0.5, the sum changes by 0.01
        // - 0.25 = -0.24. The ring starts with zeros, so this also holds before it has filled
        // once.
        const double old = rmsRing[(size_t) rmsWritePos];
        rmsSumSquares += (double) x * (double) x - old * old;
        rmsRing[(size_t) rmsWritePos] = x;
        if (++rmsWritePos >= ringSize)
            rmsWritePos = 0;
        peak = juce::jmax (peak, std::abs (x));
    }

    // Until the ring is full the mean covers just the samples received: after a first block of 480
    // the sum is divided by 480 and not by 24000, which would read 17 dB too low.
    rmsFillCount = juce::jmin (rmsFillCount + numSamples, ringSize);
    // Rounding in the running sum can leave it slightly below zero, and its square root would then
    // be undefined.
    const double mean = juce::jmax (rmsSumSquares, 0.0) / (double) juce::jmax (rmsFillCount, 1);
    // The tiny addend keeps the logarithm finite: pure silence gives -200 dB.
    inputRmsDb.store ((float) (20.0 * std::log10 (std::sqrt (mean) + 1e-10)));

    // The flag stays set after the peak has passed, so that a short overload is still reported by
    // the slower timer.
    if (peak >= 0.999f)
        inputClipped.store (true);

    const float b = 20.0f * std::log10 (peak + 1e-10f);
    const float current = inputPeakDb.load();
    // The peak rises at once and falls by 0.5 dB per callback: after -6 a block at -20 gives -6.5.
    // How fast it falls thus depends on the block size; blocks of 10 ms give 50 dB a second.
    inputPeakDb.store (b > current ? b : current - 0.5f);
}

//==============================================================================
void ReferenceLevelPanel::visibilityChanged()
{
    // Starts the timer again after timerCallback() stopped it for a hidden panel, at the rate that
    // suits the current state.
    if (isVisible() && !isTimerRunning())
        startTimer (callbackActive ? 66 : 250);
}

void ReferenceLevelPanel::timerCallback()
{
    // A hidden screen that measures nothing has nothing to show.
    if (!isVisible() && !callbackActive)
        stopTimer();

    // A tick that has just stopped the timer still runs to its end and leaves the labels up to
    // date. The values are read once here, so that the labels set in one tick speak of the same
    // measurement.
    const float L = inputRmsDb.load();
    const float P = inputPeakDb.load();
    const bool clipped = inputClipped.load();
    const float O = levels->micCalOffset.load();
    const bool calibrated = levels->micCalibrated.load();

    const bool micEnabled = isMicInputEnabled();
    // Tested before the readings, because with input 1 disabled the stored levels do not come from
    // the microphone.
    if (callbackActive && !micEnabled)
    {
        inputLevelLabel.setText ("Input: " + DeviceChannelMap::inputNotEnabledText (0),
                                 juce::dontSendNotification);
        inputLevelLabel.setColour (juce::Label::textColourId, orange);
    }
    else if (callbackActive)
    {
        auto text = "Input: " + oneDecimal (L) + " dBFS    peak " + oneDecimal (P) + " dBFS";
        // With an offset of 124 dB a level of -30 dBFS is shown as 94 dB SPL. Without calibration
        // there is no such sum, and the dBFS figures stand alone.
        if (calibrated)
            text += "    =  " + oneDecimal (O + L) + " dB SPL";
        if (clipped)
            text += "    CLIP";
        inputLevelLabel.setText (text, juce::dontSendNotification);
        inputLevelLabel.setColour (juce::Label::textColourId, clipped ? red : blue);
    }
    else
    {
        inputLevelLabel.setText ("Input: -- dBFS   (monitor stopped)", juce::dontSendNotification);
        inputLevelLabel.setColour (juce::Label::textColourId, grey);
    }

    auto setAdvice = [this] (const juce::String& text, juce::Colour c)
    {
        inputAdviceLabel.setText (text, juce::dontSendNotification);
        inputAdviceLabel.setColour (juce::Label::textColourId, c);
    };

    if (!callbackActive)
    {
        setAdvice (
            "Start the mic monitor, play the reference signal, then trim the audio interface's input gain "
            "until the input level reaches the target above. That keeps enough headroom for peaks without "
            "burying quiet detail in the converter's noise floor.",
            grey);
    }
    else if (!micEnabled)
    {
        setAdvice (DeviceChannelMap::inputNotEnabledText (0) +
                       " -- enable it there to measure the microphone.",
                   orange);
    }
    else if (L < -80.0f)
    {
        setAdvice ("No usable input signal -- check the microphone, its cable and phantom power.", orange);
    }
    else if (clipped)
    {
        setAdvice ("Input is clipping -- lower the interface's input gain, then restart the monitor.", red);
    }
    else
    {
        // A positive difference means the input is too low: a target of -18 and a level of -24
        // give 6, "Raise the input gain by 6.0 dB". Anything within 1.5 dB counts as on target.
        const double d = inputTargetSlider.getValue() - (double) L;
        if (std::abs (d) <= 1.5)
            setAdvice ("Input level is on target.", green);
        else
            setAdvice (juce::String (d > 0.0 ? "Raise" : "Lower") + " the input gain by " +
                           oneDecimal (std::abs (d)) + " dB to reach the target input level.",
                       orange);
    }

    auto setReference = [this] (const juce::String& text, juce::Colour c)
    {
        referenceStatusLabel.setText (text, juce::dontSendNotification);
        referenceStatusLabel.setColour (juce::Label::textColourId, c);
    };

    // The cases go from what rules out a comparison to the comparison itself: signal off,
    // microphone input disabled, calibrated, and last not calibrated, where no SPL can be given.
    if (!referenceSignalOn)
    {
        setReference ("Reference signal stopped.", grey);
    }
    else if (!micEnabled)
    {
        setReference ("Playing pink noise at " + oneDecimal (outputRefSlider.getValue()) + " dBFS.\n" +
                          DeviceChannelMap::inputNotEnabledText (0) + ": the microphone is not measured.",
                      orange);
    }
    else if (calibrated)
    {
        // An offset of 114 dB and a level of -34 dBFS give 80 dB SPL. Against a target of 85 the
        // difference is 5, so the text asks for 5.0 dB more volume; up to 1 dB either way is on
        // target.
        const double S = (double) O + (double) L;
        auto text = "Playing at " + oneDecimal (outputRefSlider.getValue()) + " dBFS   ->   measured " +
                    oneDecimal (S) + " dB SPL\n";
        const double e = targetSplSlider.getValue() - S;
        // Comes before the comparison with the target, since near silence would otherwise lead to
        // advice to raise the volume by a large amount.
        if (L < -80.0f)
            setReference (
                text + "No signal at the microphone -- check that the amplifier is on and the mic is at "
                       "the listening position.",
                orange);
        else if (std::abs (e) <= 1.0)
            setReference (text + "On target -- note this head unit volume setting.", green);
        else
            setReference (text + (e > 0.0 ? "Raise" : "Lower") + " the head unit volume by " +
                              oneDecimal (std::abs (e)) + " dB.",
                          blue);
    }
    else
    {
        setReference (
            "Playing pink noise at " + oneDecimal (outputRefSlider.getValue()) +
                " dBFS.\nMicrophone is not calibrated -- calibrate it on the right to compare against "
                "the target SPL.",
            orange);
    }

    // The meter changes while the callback runs; at other times the labels repaint themselves.
    if (callbackActive)
        repaint();
}

//==============================================================================
void ReferenceLevelPanel::calibrate()
{
    // Takes the present input level as the sound of the reference source and stores the offset
    // between the two. The source must therefore be sounding at the microphone when this is
    // called. Each refusal returns before anything is changed, so an earlier calibration survives
    // it.
    if (!callbackActive)
    {
        setStatus ("Start the mic monitor before calibrating.");
        return;
    }

    if (!isMicInputEnabled())
    {
        setStatus (DeviceChannelMap::inputNotEnabledText (0) + " -- nothing to calibrate against.");
        return;
    }

    // The same limit as in timerCallback(): below it the offset would be worked out from noise or
    // from the cleared value of -120.
    const float L = inputRmsDb.load();
    if (L < -80.0f)
    {
        setStatus ("Input too quiet to calibrate -- check the microphone and its gain.");
        return;
    }

    const double ref = calibratorSlider.getValue();
    // A 94 dB SPL source read at -30 dBFS gives 94 - (-30) = 124. Adding this offset to later
    // levels turns them into dB SPL.
    levels->micCalOffset.store ((float) (ref - (double) L));
    levels->micCalibrated.store (true);
    const bool saved = saveSettings();
    refreshCalibrationLabel();
    // Listeners are told even if saving failed, because the new offset is already in force for
    // this run.
    if (onCalibrationChanged)
        onCalibrationChanged (levels->micCalOffset.load(), true);
    if (saved)
        setStatus ("Microphone calibrated against a " + oneDecimal (ref) + " dB SPL reference.");
}

void ReferenceLevelPanel::clearCalibration()
{
    // The level of the reference source is kept, so a new calibration can follow without setting
    // it again.
    levels->micCalOffset.store (0.0f);
    levels->micCalibrated.store (false);
    const bool saved = saveSettings();
    refreshCalibrationLabel();
    if (onCalibrationChanged)
        onCalibrationChanged (0.0f, false);
    if (saved)
        setStatus ("Microphone calibration cleared -- readings are raw dBFS again.");
}

void ReferenceLevelPanel::resetToDefaults()
{
    // The shared levels are set before the sliders, so a save triggered by a slider's handler
    // already writes the full set of defaults.
    levels->outputRefDBFS.store (-20.0f);
    levels->targetSPL.store (85.0f);
    levels->micRefSPL.store (94.0f);
    levels->micCalOffset.store (0.0f);
    levels->micCalibrated.store (false);
    levels->inputTargetDBFS.store (-18.0f);

    // These three move silently, since their levels are stored above and one save below is enough.
    // The calibrator slider does notify, because its handler also selects the matching combo box
    // item; if it already stands at 94 there is no notification, and the item fits anyway.
    outputRefSlider.setValue (-20.0, juce::dontSendNotification);
    targetSplSlider.setValue (85.0, juce::dontSendNotification);
    inputTargetSlider.setValue (-18.0, juce::dontSendNotification);
    calibratorSlider.setValue (94.0, juce::sendNotificationSync);

    // The output slider moved without its action: a playing reference signal must follow it too.
    if (referenceSignalOn)
        engine.outputGain.store (referenceGain());

    const bool saved = saveSettings();
    refreshCalibrationLabel();
    if (onCalibrationChanged)
        onCalibrationChanged (0.0f, false);
    if (saved)
        setStatus ("Reset to defaults.");
    repaint();
}

void ReferenceLevelPanel::refreshCalibrationLabel()
{
    if (levels->micCalibrated.load())
    {
        // SPL is offset plus dBFS, so the offset is also the SPL that belongs to 0 dBFS. That is
        // why the same number appears twice: "+124.0 dB" and "0 dBFS = 124.0 dB SPL".
        const float o = levels->micCalOffset.load();
        calibrationLabel.setText ("Calibrated:   offset " + juce::String (o > 0.0f ? "+" : "") +
                                      oneDecimal (o) + " dB      0 dBFS = " + oneDecimal (o) + " dB SPL",
                                  juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, green);
    }
    else
    {
        calibrationLabel.setText ("Not calibrated -- SPL readings stay raw dBFS.",
                                  juce::dontSendNotification);
        calibrationLabel.setColour (juce::Label::textColourId, grey);
    }
}

//==============================================================================
void ReferenceLevelPanel::chooseCalibrationFile()
{
    // Held in a member because the dialog runs on after this method returns, and the chooser must
    // live until its callback.
    fileChooser = std::make_unique<juce::FileChooser> (
        juce::String::fromUTF8 ("마이크 보정 파일 선택 (UMIK-1 등)"),
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), "*.txt;*.cal;*.frd;*.csv");

    juce::Component::SafePointer<ReferenceLevelPanel> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode |
                                  juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  // The panel may have been deleted while the dialog was open; the
                                  // safe pointer is then null.
                                  if (safeThis == nullptr)
                                      return;
                                  auto file = chooser.getResult();
                                  // A cancelled dialog yields an empty file, which leaves the
                                  // present calibration alone.
                                  if (file != juce::File())
                                      safeThis->loadCalibrationFile (file);
                              });
}

void ReferenceLevelPanel::loadCalibrationFile (const juce::File& file)
{
    juce::String error;
    auto& calibration = MicCalibration::instance();
    if (calibration.loadFile (file, error))
    {
        setStatus (juce::String::fromUTF8 ("마이크 보정 파일을 적용했습니다: ") + file.getFileName());
        // The file is already applied here, but its path could not be saved. The warning is added
        // below the success message, so it has to follow setStatus(), which replaces the text and
        // turns it grey.
        if (!calibration.isPathSaved())
        {
            statusLabel.setText (statusLabel.getText() + "\n" + saveFailedText, juce::dontSendNotification);
            statusLabel.setColour (juce::Label::textColourId, red);
        }
    }
    else
        setStatus (error);
    // Runs after success and failure alike, as the label shows what the calibration object now
    // holds and not what was attempted.
    refreshCalFileLabel();
}

void ReferenceLevelPanel::removeCalibrationFile()
{
    MicCalibration::instance().clear();
    refreshCalFileLabel();
    setStatus (juce::String::fromUTF8 (
        "마이크 보정 파일을 해제했습니다 -- 이제 마이크 자체의 응답 오차가 측정에 그대로 남습니다."));
}

void ReferenceLevelPanel::refreshCalFileLabel()
{
    auto& cal = MicCalibration::instance();
    const bool loaded = cal.hasData();

    // Three states: a loaded file with its summary, a remembered file that was not found, and no
    // file at all.
    if (loaded)
    {
        auto text = cal.getFileName() + "   " + cal.getSummary();
        if (cal.hasSensitivity())
            text += juce::String::fromUTF8 ("  ·  감도 ") + juce::String (cal.getSensitivity(), 3) + " dB";
        calFileLabel.setText (text, juce::dontSendNotification);
        calFileLabel.setColour (juce::Label::textColourId, green);
    }
    else if (const auto missing = cal.getMissingFilePath(); missing.isNotEmpty())
    {
        calFileLabel.setText (
            juce::String::fromUTF8 ("보정 파일이 없어 적용하지 않았습니다 (다음 시작 때 파일이 있으면 "
                                    "다시 적용): ") +
                ShownText::of (missing),
            juce::dontSendNotification);
        calFileLabel.setColour (juce::Label::textColourId, orange);
    }
    else
    {
        calFileLabel.setText (
            juce::String::fromUTF8 ("없음 -- 마이크 자체의 주파수 특성이 측정값에 그대로 섞입니다."),
            juce::dontSendNotification);
        calFileLabel.setColour (juce::Label::textColourId, grey);
    }

    // The button also works for a missing file, so the user can let go of a path that no longer
    // leads anywhere.
    removeCalFileButton.setEnabled (loaded || cal.getMissingFilePath().isNotEmpty());
}

//==============================================================================
void ReferenceLevelPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    auto drawCard = [&g] (juce::Rectangle<int> r, const juce::String& title, const juce::String& subtitle)
    {
        // The bounds are empty until resized() has run, and on a window too small for the cards.
        if (r.isEmpty())
            return;
        auto rf = r.toFloat();
        g.setColour (juce::Colour (0xff1c1c1e));
        g.fillRoundedRectangle (rf, 16.0f);
        g.setColour (juce::Colour (0x9938383a));
        g.drawRoundedRectangle (rf.reduced (0.5f), 16.0f, 1.0f);

        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (title, r.getX() + 14, r.getY() + 8, r.getWidth() - 28, 18,
                    juce::Justification::centredLeft);
        g.setColour (grey);
        g.setFont (juce::Font (10.5f));
        g.drawText (subtitle, r.getX() + 14, r.getY() + 26, r.getWidth() - 28, 14,
                    juce::Justification::centredLeft);
    };

    drawCard (card1Bounds, "Output Reference   (to car amplifier / DSP)",
              "Level of the test signal the app plays, and the SPL it should reach at the seat");
    drawCard (card2Bounds, "Microphone Input Reference",
              "What the microphone's input level means in absolute dB SPL, and its gain target");

    if (meterBounds.getWidth() > 0 && meterBounds.getHeight() > 0)
    {
        const auto m = meterBounds.toFloat();
        // The meter runs from -60 to 0 dB: a level of -18 gives 0.7 and -6 gives 0.9, the two
        // limits at which the fill turns orange and then red.
        auto t = [] (double v) { return (float) juce::jlimit (0.0, 1.0, (v + 60.0) / 60.0); };
        const float inner = m.getWidth() - 4.0f;

        g.setColour (buttonGrey);
        g.fillRoundedRectangle (m, 8.0f);

        const float L = inputRmsDb.load();
        if (callbackActive && L > -60.0f)
        {
            const float tl = t (L);
            g.setColour (tl < 0.7f ? green : (tl < 0.9f ? orange : red));
            // The fill is kept at least 1 pixel wide, so that a level just above -60 can still be
            // seen.
            g.fillRoundedRectangle (m.getX() + 2.0f, m.getY() + 2.0f, juce::jmax (1.0f, inner * tl),
                                    m.getHeight() - 4.0f, 8.0f);
        }

        g.setColour (orange);
        // The target mark is drawn after the fill, which would otherwise cover it, and also while
        // nothing is measured. It is 2 pixels wide, and subtracting 1 centres it on the value.
        g.fillRect (m.getX() + 2.0f + inner * t (inputTargetSlider.getValue()) - 1.0f, m.getY(), 2.0f,
                    m.getHeight());

        const float P = inputPeakDb.load();
        if (callbackActive && P > -60.0f)
        {
            g.setColour (juce::Colour (0xccffffff));
            g.fillRect (m.getX() + 2.0f + inner * t (P) - 1.0f, m.getY() + 2.0f, 2.0f, m.getHeight() - 4.0f);
        }

        g.setColour (juce::Colour (0x9938383a));
        g.drawRoundedRectangle (m, 8.0f, 1.0f);
    }

    // With peaks about 12 dB above the RMS level, a reference of -10 dBFS would reach about +2
    // dBFS, over full scale. The warning shares the subtitle's line and is therefore set to the
    // right.
    if (outputRefSlider.getValue() > -12.0 && !card1Bounds.isEmpty())
    {
        g.setColour (orange);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText ("Peaks may clip (pink noise peaks ~12 dB above RMS)", card1Bounds.getX() + 14,
                    card1Bounds.getY() + 26, card1Bounds.getWidth() - 28, 14,
                    juce::Justification::centredRight);
    }
}

void ReferenceLevelPanel::resized()
{
    // Cuts strips off the area from the outside in: description, footer, then the two cards, whose
    // rows are taken from the top in turn. The order of these calls is thus the order on screen.
    // The card and meter bounds are kept in members, because paint() draws those parts itself.
    auto area = getLocalBounds().reduced (4);

    auto header = area.removeFromTop (46);
    descriptionLabel.setBounds (header.reduced (10, 2));
    area.removeFromTop (4);

    auto footer = area.removeFromBottom (34);
    {
        auto f = footer;
        f.removeFromLeft (10);
        resetButton.setBounds (f.removeFromLeft (150).reduced (0, 4));
        f.removeFromLeft (12);
        f.removeFromRight (10);
        statusLabel.setBounds (f.reduced (0, 2));
    }

    auto cards = area.reduced (4);
    if (getWidth() >= 760) // side by side down to the smallest window's screen area
    {
        // At the limit of 760 the cards area is 744 wide, which leaves (744 - 8) / 2 = 368 for
        // each card.
        const int w = (cards.getWidth() - 8) / 2;
        card1Bounds = cards.removeFromLeft (w);
        cards.removeFromLeft (8);
        card2Bounds = cards.removeFromLeft (w);
    }
    else
    {
        const int h = (cards.getHeight() - 8) / 2;
        card1Bounds = cards.removeFromTop (h);
        cards.removeFromTop (8);
        card2Bounds = cards.removeFromTop (h);
    }

    auto inner = [] (juce::Rectangle<int> card)
    {
        // The content begins 44 pixels down, clear of the subtitle that drawCard ends at 26 + 14 =
        // 40.
        return juce::Rectangle<int> (card.getX() + 14, card.getY() + 44, juce::jmax (0, card.getWidth() - 28),
                                     juce::jmax (0, card.getHeight() - 44));
    };

    {
        auto c = inner (card1Bounds);
        outputRefHeader.setBounds (takeTop (c, 18));
        outputRefSlider.setBounds (takeTop (c, 28));
        c.removeFromTop (10);
        targetSplHeader.setBounds (takeTop (c, 18));
        targetSplSlider.setBounds (takeTop (c, 28));
        c.removeFromTop (14);
        playButton.setBounds (takeTop (c, 34).withWidth (juce::jmin (200, c.getWidth())));
        c.removeFromTop (10);
        referenceStatusLabel.setBounds (takeTop (c, 46));
        c.removeFromTop (6);
        // The text takes whatever height is left, so it is the part of this card that gives way on
        // a small window.
        howToLabel.setBounds (c);
    }

    {
        auto c = inner (card2Bounds);
        // The microphone card's advice needs about three lines: on a short screen (the AUTO mode's bar takes
        // room) the gaps between the rows close up to make it.
        const bool compact = c.getHeight() < 370;
        // Takes half of a gap when compact, and no more than the height that is left. In full size
        // the rows and gaps above the advice need 308 pixels, in compact 270: a content height of
        // 340 would leave 32 for the advice, and compact leaves 70.
        auto gap = [&c, compact] (int full)
        { c.removeFromTop (juce::jmin (compact ? full / 2 : full, c.getHeight())); };
        auto row = takeTop (c, 34);
        micMonitorButton.setBounds (row.removeFromLeft (juce::jmin (170, row.getWidth())));
        row.removeFromLeft (10);
        inputLevelLabel.setBounds (row);
        gap (4);
        // No component gets these bounds: paint() draws the meter there.
        meterBounds = takeTop (c, compact ? 12 : 20);
        gap (12);
        calibratorHeader.setBounds (takeTop (c, 18));
        row = takeTop (c, 28);
        // The combo box takes at most half the row, so the slider keeps its share on a narrow
        // card.
        calibratorCombo.setBounds (row.removeFromLeft (juce::jmin (220, row.getWidth() / 2)));
        row.removeFromLeft (10);
        calibratorSlider.setBounds (row);
        gap (8);
        row = takeTop (c, 32);
        calibrateButton.setBounds (row.removeFromLeft (juce::jmin (140, row.getWidth())));
        row.removeFromLeft (8);
        clearCalButton.setBounds (row.removeFromLeft (juce::jmin (80, row.getWidth())));
        gap (6);
        calibrationLabel.setBounds (takeTop (c, 22));
        gap (12);
        calFileHeader.setBounds (takeTop (c, 18));
        row = takeTop (c, 30);
        loadCalFileButton.setBounds (row.removeFromLeft (juce::jmin (140, row.getWidth())));
        row.removeFromLeft (8);
        removeCalFileButton.setBounds (row.removeFromLeft (juce::jmin (84, row.getWidth())));
        row.removeFromLeft (10);
        calFileLabel.setBounds (row);
        gap (12);
        inputTargetHeader.setBounds (takeTop (c, 18));
        inputTargetSlider.setBounds (takeTop (c, 28));
        gap (6);
        // The advice has to come last, since it takes all the height that the rows above have
        // left.
        inputAdviceLabel.setBounds (c);
    }
}
