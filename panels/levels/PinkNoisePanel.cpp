/*
 * Plays one pink noise signal on every available output and charts what the microphone picks up.
 * The audio callback renders the noise with the gain set by the slider, while a timer fetches the
 * spectrum, calibrates it, feeds the average and updates the traces. The two sides share only the
 * atomics gain and sampleRate. toggleRunning() and deactivate() add and remove the audio callback
 * together with the timer, and a snapshot copies the last calibrated reading.
 */
#include "panels/levels/PinkNoisePanel.h"

#include "app/ScreenTimerPolicy.h"
#include "app/UiHelpers.h"
#include "engine/AudioEngine.h"
#include "engine/MicCalibration.h"

#include <cmath>

PinkNoisePanel::PinkNoisePanel (AudioEngine& e) : engine (e)
{
    display = makeSpectrumDisplay();
    display->sampleRate = 48000.0;
    display->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*display);

    styleStartStopButton (startButton);
    startButton.onClick = [this] { toggleRunning(); };
    addAndMakeVisible (startButton);

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.setRange (5.0, 100.0, 1.0);
    // Inverts the square law of volumeChanged() for a gain of 0.1: the root is 0.316, so the
    // slider starts at 32 and the gain becomes 0.1024.
    volumeSlider.setValue (std::round (100.0 * std::sqrt (0.1)), juce::dontSendNotification);
    volumeSlider.onValueChange = [this] { volumeChanged(); };
    addAndMakeVisible (volumeSlider);

    volumeLabel.setFont (juce::Font (10.5f));
    volumeLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    addAndMakeVisible (volumeLabel);

    averageBox.addItem ("Instant", 1);
    averageBox.addItem ("Avg x3", 2);
    averageBox.addItem ("Avg x5", 3);
    averageBox.addItem ("Avg x10", 4);
    averageBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (averageBox);

    snapshotButton.onClick = [this] { takeSnapshot(); };
    addAndMakeVisible (snapshotButton);

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    addAndMakeVisible (statusLabel);

    // The slider value was set without a notification, so the gain and the label are brought in
    // line with it here.
    volumeChanged();
}

PinkNoisePanel::~PinkNoisePanel()
{
    // Removes the audio callback while the generator and the atomics it uses still exist.
    deactivate();
}

void PinkNoisePanel::toggleRunning()
{
    if (running)
    {
        deactivate();
        return;
    }
    // A new run starts its count and average afresh. lastSpectrum and the snapshots stay, so a
    // snapshot can be taken before the first new reading.
    frameCount = 0;
    average.clear();
    history.clear();
    engine.deviceManager.addAudioCallback (this);
    running = true;
    startButton.setButtonText ("Stop");
    startButton.setToggleState (true, juce::dontSendNotification);
    statusLabel.setText ("Measuring...", juce::dontSendNotification);
    startTimer (refreshIntervalMs);
}

void PinkNoisePanel::deactivate()
{
    if (!running)
        return;
    running = false;
    startButton.setButtonText ("Start");
    startButton.setToggleState (false, juce::dontSendNotification);
    statusLabel.setText ("Stopped  (" + juce::String (frameCount) + " frames)", juce::dontSendNotification);
    engine.deviceManager.removeAudioCallback (this);
    stopTimer();
}

void PinkNoisePanel::volumeChanged()
{
    const double v = volumeSlider.getValue();
    // Squaring gives finer control at the quiet end: 50 % gives a gain of 0.25 and 10 % gives
    // 0.01.
    const double p = juce::jlimit (0.0, 1.0, v / 100.0);
    gain.exchange ((float) (p * p));
    volumeLabel.setText (volumePercentText (v), juce::dontSendNotification);
}

void PinkNoisePanel::takeSnapshot()
{
    if (lastSpectrum.empty())
        return;
    snapshots.push_back (lastSpectrum);
    const int n = (int) snapshots.size();
    // The chart has four free slots: each new snapshot replaces the oldest one shown.
    const int slot = firstSnapshotSlot + (n - 1) % snapshotSlots;
    // Colours repeat after five snapshots but slots after four. Snapshot 5 goes to slot 2 in place
    // of snapshot 1 with the fifth colour; snapshot 6 goes to slot 3 with the first.
    const auto colour = snapshotColours[(size_t) ((n - 1) % (int) snapshotColours.size())];
    display->setTraces (slot, snapshots.back(), colour, "Snap " + std::to_string (n), false, false);
    statusLabel.setText ("Snapshot " + juce::String (n) + " saved", juce::dontSendNotification);
}

void PinkNoisePanel::timerCallback()
{
    if (!screenTimerShouldRun (*this, running))
        return stopTimer();

    if (!engine.micAnalyser->getSpectrum (scratch))
        return;
    const double rate = sampleRate.load();
    MicCalibration::instance().applyToSpectrum (scratch, rate);

    // The clamp keeps the table index valid even when nothing is selected (id 0). Id 2, "Avg x3",
    // reads entry 1, which is 3 frames.
    const int id = juce::jlimit (1, 4, averageBox.getSelectedId());
    const int n = averageFrameCounts[(size_t) id - 1];
    if (n > 1)
    {
        history.setMaxFrames (n);
        history.add (scratch);
        history.getAverage (average);
    }
    else
    {
        // Old readings are dropped, so a later switch back to averaging does not mix them in.
        average = scratch;
        history.clear();
    }

    ++frameCount;
    lastSpectrum = scratch;

    display->sampleRate = rate;
    display->setTraces (0, scratch, 0xff64d2ff, "Live", true, false);
    display->setTraces (1, average, 0xff30d158, "Avg", false, false);
    statusLabel.setText ("Measuring... (" + juce::String (frameCount) + " frames)",
                         juce::dontSendNotification);
}

void PinkNoisePanel::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                       float* const* outputChannelData, int numOutputChannels,
                                                       int numSamples,
                                                       const juce::AudioIODeviceCallbackContext&)
{
    // An output that is not enabled can arrive as a null pointer, so the first usable channel is
    // searched for instead of taking channel 0.
    float* first = nullptr;
    for (int ch = 0; ch < numOutputChannels && first == nullptr; ++ch)
        first = outputChannelData[ch];
    if (first == nullptr)
        return;

    // The noise is rendered once per block and then copied, so all outputs carry the same signal
    // and the generator advances by one block only.
    pink.renderBlock (first, numSamples, (double) gain.load());
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr && outputChannelData[ch] != first)
            juce::FloatVectorOperations::copy (outputChannelData[ch], first, numSamples);
}

void PinkNoisePanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Without a device or a valid rate the previous value stays, at first 48000.
    if (device != nullptr && device->getCurrentSampleRate() > 0.0)
        sampleRate = device->getCurrentSampleRate();
}

void PinkNoisePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void PinkNoisePanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto row = area.removeFromTop (juce::jmin (38, area.getHeight()));
    // Cells shrink to the width left. At a panel width of 600 the row has 588, the five controls
    // take 468 and the status text gets the other 120.
    auto cell = [&row] (int width)
    { return row.removeFromLeft (juce::jmin (width, row.getWidth())).reduced (2); };
    startButton.setBounds (cell (80));
    volumeSlider.setBounds (cell (120));
    volumeLabel.setBounds (cell (88));
    averageBox.setBounds (cell (90));
    snapshotButton.setBounds (cell (90));
    statusLabel.setBounds (row.reduced (2));
    area.removeFromTop (juce::jmin (4, area.getHeight()));
    display->setBounds (area);
}

void PinkNoisePanel::visibilityChanged()
{
    // Shown again while it measures: the refresh stopped while the screen was hidden.
    if (isVisible() && running && !isTimerRunning())
        startTimer (refreshIntervalMs);
}
