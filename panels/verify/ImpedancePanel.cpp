/*
 * Takes one impedance measurement from the button press to the drawn curve. startMeasurement
 * starts the measurement object and adds the audio callback, which hands each block to it, while a
 * timer polls for the end. The timer, the Stop button and deactivate all lead to
 * finishMeasurement, which first halts audio and timer, then analyses and shows either a curve or
 * the reason there is none.
 */
#include "panels/verify/ImpedancePanel.h"

#include "app/UiHelpers.h"

ImpedancePanel::ImpedancePanel (AudioEngine& e) : MeasurementScreen (e)
{
    // Has to exist before the panel gets a size, since resized uses it without a check.
    display = std::make_unique<ImpedanceDisplay>();
    addAndMakeVisible (*display);

    rRefSlider.setRange (1.0, 100.0, 0.1);
    rRefSlider.onValueChange = [this]
    {
        rRef = (float) rRefSlider.getValue();
        rRefLabel.setText ("R_ref: " + juce::String (rRef, 1) + " Ohm", juce::dontSendNotification);
    };
    // The asynchronous notification runs onValueChange later, from the message loop, so the label
    // gets its first text directly below.
    rRefSlider.setValue (10.0, juce::sendNotificationAsync);

    rRefLabel.setText ("R_ref: 10.0 Ohm", juce::dontSendNotification);
    rRefLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));

    styleGreenButton (measureButton);
    measureButton.onClick = [this] { startMeasurement(); };
    styleRedButton (stopButton);
    stopButton.setEnabled (false);
    stopButton.onClick = [this] { finishMeasurement(); };

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    resultLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ff));
    resultLabel.setFont (juce::Font (12.0f, juce::Font::bold));

    addAndMakeVisibleAll ({&rRefSlider, &rRefLabel, &statusLabel, &resultLabel, &measureButton, &stopButton});
}

ImpedancePanel::~ImpedancePanel()
{
    // The audio callback uses measurement, which is destroyed before the base destructor runs, so
    // the callback has to be removed here; the base class asserts that it was.
    stopTimer();
    stopListening();
}

void ImpedancePanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    // A panel lower than this gives all its height to the controls and leaves the display empty.
    auto strip = area.removeFromBottom (juce::jmin (76, area.getHeight()));
    display->setBounds (area);

    auto row1 = strip.removeFromTop (juce::jmin (34, strip.getHeight()));
    placeLeft (row1, measureButton, 90);
    placeLeft (row1, stopButton, 72);
    placeLeft (row1, rRefSlider, 130);
    placeLeft (row1, rRefLabel, 140);
    statusLabel.setBounds (row1.reduced (2));
    resultLabel.setBounds (strip.reduced (2));
}

void ImpedancePanel::startMeasurement()
{
    // A second call during a sweep must not restart the measurement under the running audio
    // callback.
    if (isListening())
        return;
    // Started before the callback is added, so that the first audio block already meets a started
    // measurement.
    measurement.start (sampleRate.load());
    startListening();
    measureButton.setEnabled (false);
    stopButton.setEnabled (true);
    statusLabel.setText ("Measuring impedance...", juce::dontSendNotification);
    startTimer (200);
}

void ImpedancePanel::finishMeasurement()
{
    measurement.stop();
    // Once the callback is removed, no further process call can run, so the analysis below does
    // not compete with the audio thread.
    stopListening();
    stopTimer();
    measureButton.setEnabled (true);
    stopButton.setEnabled (false);

    // R_ref is read here and not at the start: a slider moved during the sweep counts with its
    // latest value.
    const auto result = measurement.analyse (rRef, sampleRate.load());
    // Only the done outcome reaches setCurve; after the others the display keeps the curve it had.
    switch (result.outcome)
    {
    case ImpedanceResult::Outcome::noInput:
        statusLabel.setText ("No input signal recorded -- check the input device and channels",
                             juce::dontSendNotification);
        resultLabel.setText ({}, juce::dontSendNotification);
        return;
    case ImpedanceResult::Outcome::noReference:
        statusLabel.setText ("Needs 2 input channels: CH1 = speaker, CH2 = across R_ref",
                             juce::dontSendNotification);
        resultLabel.setText ("No reference channel -- cannot compute impedance", juce::dontSendNotification);
        return;
    case ImpedanceResult::Outcome::silentReference:
        statusLabel.setText ("CH2 (across R_ref) recorded only silence -- check the wiring of R_ref",
                             juce::dontSendNotification);
        resultLabel.setText ("No reference signal -- cannot compute impedance", juce::dontSendNotification);
        return;
    // Leaves both texts as they were, too.
    case ImpedanceResult::Outcome::nothingToAnalyse:
        return;
    case ImpedanceResult::Outcome::done:
        break;
    }

    display->setCurve (result.freqs, result.magnitudeOhm, result.phaseDeg);
    // The text without a resonance needs both a curve with points and an fsHz that is not above
    // zero. An fsHz of 42.36 reads "Fs = 42.4 Hz".
    const auto fsText = result.fsHz > 0.0f || result.freqs.empty()
                            ? "Fs = " + juce::String (result.fsHz, 1) + " Hz"
                            : juce::String ("Fs = -- (no resonance peak between 20 Hz and 20 kHz)");
    resultLabel.setText (fsText + "  |  Z_min = " + juce::String (result.zMinOhm, 1) + " Ohm",
                         juce::dontSendNotification);
    statusLabel.setText ("Done", juce::dontSendNotification);
}

void ImpedancePanel::deactivate()
{
    // Runs the full finish even when no measurement is active; removing the callback and stopping
    // the timer then do nothing.
    finishMeasurement();
}

void ImpedancePanel::timerCallback()
{
    // Completion is polled on the message thread because finishMeasurement changes components,
    // which the audio callback must not do.
    if (measurement.isComplete())
        finishMeasurement();
}

void ImpedancePanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                       float* const* outputs, int numOutputs, int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    measurement.process (inputs, numInputs, outputs, numOutputs, numSamples);
}

void ImpedancePanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Without a device or a usable rate the previous value stays, 48000 at first.
    if (device != nullptr && device->getCurrentSampleRate() > 0.0)
        sampleRate = device->getCurrentSampleRate();
}
