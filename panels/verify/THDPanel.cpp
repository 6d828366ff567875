/*
 * Runs a continuous distortion measurement until it is stopped. The controls write mode,
 * frequencies and amplitude into the meter's atomics, the audio callback passes each block to the
 * meter, and a timer on the message thread fetches the newest result for the bars and the text
 * line. There is no separate running flag: the screen runs exactly while its audio callback is
 * added.
 */
#include "panels/verify/THDPanel.h"

#include "app/UiHelpers.h"

THDPanel::THDPanel (AudioEngine& e) : MeasurementScreen (e)
{
    bars = std::make_unique<THDBarDisplay>();
    bars->setResults ({}, 0.0f, "THD", "H");
    addAndMakeVisible (*bars);

    modeBox.addItem ("THD (single freq)", 1);
    modeBox.addItem ("IMD-SMPTE (2 freq)", 2);
    // Selected without a notification, so the meter is not told: its own initial mode has to match
    // this item. The same holds for the level selected below.
    modeBox.setSelectedId (1, juce::dontSendNotification);
    modeBox.onChange = [this]
    {
        // Combo box ids start at 1, because JUCE uses 0 for no selection, while the meter's modes
        // start at 0: id 2 stores 1.
        meter.mode.store (modeBox.getSelectedId() - 1);
        const bool imd = meter.mode.load() == ToneDistortionMeter::imd;
        // The old bars belong to the other mode, so they are cleared at once and the prompt or the
        // next analysis takes their place.
        bars->setResults ({}, 0.0f, imd ? "IMD" : "THD", imd ? "IM" : "H");
    };

    f1Slider.setRange (20.0, 20000.0, 1.0);
    // Puts 1000 Hz at the middle of the travel; on a linear slider it would sit about 5 % from the
    // left.
    f1Slider.setSkewFactorFromMidPoint (1000.0);
    f1Slider.onValueChange = [this]
    {
        meter.f1.store ((float) f1Slider.getValue());
        f1Label.setText (juce::String ((int) f1Slider.getValue()) + " Hz", juce::dontSendNotification);
    };
    // The meter receives this value only when the message loop delivers the notification; the
    // label text is set directly further down.
    f1Slider.setValue (1000.0, juce::sendNotificationAsync);

    f2Slider.setRange (20.0, 1000.0, 1.0);
    f2Slider.onValueChange = [this]
    {
        meter.f2.store ((float) f2Slider.getValue());
        f2Label.setText (juce::String ((int) f2Slider.getValue()) + " Hz", juce::dontSendNotification);
    };
    f2Slider.setValue (60.0, juce::sendNotificationAsync);

    f1Label.setText ("1000 Hz", juce::dontSendNotification);
    f1Label.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    f2Label.setText ("60 Hz", juce::dontSendNotification);
    f2Label.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));

    levelBox.addItem ("-6 dBFS", 1);
    levelBox.addItem ("-12 dBFS", 2);
    levelBox.addItem ("-18 dBFS", 3);
    levelBox.addItem ("-24 dBFS", 4);
    levelBox.setSelectedId (2, juce::dontSendNotification);
    levelBox.onChange = [this]
    { meter.amplitude.store (ToneDistortionMeter::amplitudeForLevelId (levelBox.getSelectedId())); };

    styleStartStopButton (startButton);
    startButton.onClick = [this]
    {
        if (isRunning())
            deactivate();
        else
            start();
    };

    resultLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    resultLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.5f, juce::Font::plain));

    addAndMakeVisibleAll (
        {&modeBox, &f1Slider, &f2Slider, &f1Label, &f2Label, &resultLabel, &levelBox, &startButton});
}

THDPanel::~THDPanel()
{
    // Removes the callback while the meter it uses still exists.
    deactivate();
}

void THDPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto strip = area.removeFromBottom (juce::jmin (72, area.getHeight()));
    bars->setBounds (area);

    auto row1 = strip.removeFromTop (juce::jmin (34, strip.getHeight()));
    placeLeft (row1, startButton, 80);
    placeLeft (row1, modeBox, 160);
    placeLeft (row1, levelBox, 100);

    auto row2 = strip.removeFromTop (juce::jmin (34, strip.getHeight()));
    placeLeft (row2, f1Slider, 160);
    placeLeft (row2, f1Label, 70);
    placeLeft (row2, f2Slider, 120);
    placeLeft (row2, f2Label, 70);
    resultLabel.setBounds (row2.reduced (2));
}

void THDPanel::start()
{
    // If a device is open, adding the callback first runs audioDeviceAboutToStart, so the meter is
    // prepared with the device's rate before its first block.
    startListening();
    showRunning (startButton, true, "Start");
    startTimer (500);
}

void THDPanel::deactivate()
{
    // Makes repeated calls harmless, such as the destructor's after the button has already stopped
    // the screen.
    if (!isRunning())
        return;
    showRunning (startButton, false, "Start");
    // From here on no audio block reaches the meter.
    stopListening();
    stopTimer();
}

void THDPanel::timerCallback()
{
    if (isRunning())
        analyseNow();
}

void THDPanel::analyseNow()
{
    ToneDistortionResult result;
    // Without a new result the previous bars and text stay on screen.
    if (!meter.analyseLatest (result))
        return;
    // Read once, so that title, prefix and text line go by the same mode.
    const int mode = meter.mode.load();
    const bool imd = mode == ToneDistortionMeter::imd;
    bars->setResults (result.bars, result.totalPct, imd ? "IMD" : "THD", imd ? "IM" : "H");
    resultLabel.setText (ToneDistortionMeter::resultText (result, mode), juce::dontSendNotification);
}

void THDPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                 float* const* outputs, int numOutputs, int numSamples,
                                                 const juce::AudioIODeviceCallbackContext&)
{
    // Runs on the audio thread, so it touches the meter only and no component.
    meter.process (inputs, numInputs, outputs, numOutputs, numSamples);
}

void THDPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        meter.prepare (device->getCurrentSampleRate());
}
