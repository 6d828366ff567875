/*
 * Measures speaker rows one at a time. A LevelProbe handles the noise and the microphone blocks in
 * the audio callback, and a timer moves its level into the playing row, where Save can keep it.
 * The derived screen owns the rows; this code reaches them by index through numRows() and rowAt(),
 * while the buttons name them by id. playingIndex and the probe's playing state together mark the
 * sounding row. deactivate() must run before the derived screen is destroyed.
 */
#include "panels/levels/LevelProbeScreen.h"

#include "app/ScreenTimerPolicy.h"
#include "app/UiHelpers.h"
#include "engine/AudioEngine.h"
#include "engine/MicCalibration.h"
#include "panels/levels/LevelScreenParts.h"

LevelProbeScreen::LevelProbeScreen (AudioEngine& e) : engine (e)
{
    spectrumDisplay = makeSpectrumDisplay();
    spectrumDisplay->sampleRate = 48000.0;
    spectrumDisplay->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*spectrumDisplay);

    styleStartStopButton (startMicButton);
    startMicButton.onClick = [this] { toggleMicrophone(); };
    addAndMakeVisible (startMicButton);
    addAndMakeVisible (clearButton);
    levelscreen::fillOutputBox (outputBox);
    // outputChanged() is pure virtual here, so it must not run during construction.
    // fillOutputBox() selects its first item without a notification.
    outputBox.onChange = [this] { outputChanged(); };
    addAndMakeVisible (outputBox);
    noticeLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff9f0a));
    noticeLabel.setFont (juce::Font (12.0f));
    addAndMakeVisible (noticeLabel);
}

// By now the derived part is gone and deactivate() would reach the pure virtual numRows(), so the
// derived screen has to call it in its own destructor at the latest.
LevelProbeScreen::~LevelProbeScreen()
{
    // The screen deactivates itself while its rows still exist: the audio callback is gone by now.
    jassert (!micRunning);
}

void LevelProbeScreen::initRow (Row& row, const char* id, const char* name, juce::uint32 colour,
                                Component& parent)
{
    row.id = id;
    row.name = name;
    row.colour = colour;
    row.playButton = std::make_unique<juce::TextButton> (playButtonText (row, false));
    row.saveButton = std::make_unique<juce::TextButton> ("Save");
    levelscreen::styleRowPlayButton (*row.playButton, false);
    // The handlers hold the id, not an index or a Row reference, because the derived screen may
    // move or rebuild its rows; indexOf() looks the row up again at each click.
    const juce::String rowId (id);
    row.playButton->onClick = [this, rowId] { togglePlay (rowId); };
    row.saveButton->onClick = [this, rowId] { saveLevel (rowId); };
    parent.addAndMakeVisible (*row.playButton);
    parent.addAndMakeVisible (*row.saveButton);
}

int LevelProbeScreen::indexOf (const juce::String& id) const
{
    for (int i = 0; i < numRows(); ++i)
        if (rowAt (i).id == id)
            return i;
    return -1;
}

void LevelProbeScreen::togglePlay (const juce::String& id)
{
    const int index = indexOf (id);
    if (index < 0)
        return;
    // Stopping a row leaves the microphone and the timer running. The row keeps its last
    // measuredDb, so Save can still store it.
    if (probe.isPlaying() && index == playingIndex)
    {
        probe.stop();
        playingIndex = -1;
        for (int i = 0; i < numRows(); ++i)
            rowAt (i).playButton->setToggleState (false, juce::dontSendNotification);
        updatePlayButtons();
        repaintRows();
        return;
    }
    // The row's output is in place before the noise starts, so no block reaches the previous row's output.
    playingIndex = index;
    probe.play (outputToPlay (index));
    // A play button flips its own toggle state when clicked, so every row is set again here: on
    // for this one, off for the rest.
    for (int i = 0; i < numRows(); ++i)
        rowAt (i).playButton->setToggleState (rowAt (i).id == id, juce::dontSendNotification);
    // triggerClick() works asynchronously, so toggleMicrophone() registers the audio callback only
    // after this method has returned.
    if (!micRunning)
        startMicButton.triggerClick();
    updatePlayButtons();
}

void LevelProbeScreen::saveLevel (const juce::String& id)
{
    const int index = indexOf (id);
    if (index < 0)
        return;
    auto& row = rowAt (index);
    row.savedDb = row.measuredDb;
    row.hasSaved = true;
    repaintRows();
}

void LevelProbeScreen::toggleMicrophone()
{
    if (micRunning)
    {
        deactivate();
        return;
    }
    engine.deviceManager.addAudioCallback (this);
    micRunning = true;
    startMicButton.setButtonText ("Stop Mic");
    startMicButton.setToggleState (true, juce::dontSendNotification);
    startTimer (refreshIntervalMs);
}

void LevelProbeScreen::updatePlayButtons()
{
    for (int i = 0; i < numRows(); ++i)
    {
        const bool isPlaying = probe.isPlaying() && i == playingIndex;
        auto& row = rowAt (i);
        row.playButton->setButtonText (playButtonText (row, isPlaying));
        levelscreen::styleRowPlayButton (*row.playButton, isPlaying);
    }
}

void LevelProbeScreen::deactivate()
{
    if (!micRunning)
        return;
    micRunning = false;
    // Both are reset before updatePlayButtons(), which takes each row's look from them.
    probe.stop();
    playingIndex = -1;
    for (int i = 0; i < numRows(); ++i)
        rowAt (i).playButton->setToggleState (false, juce::dontSendNotification);
    updatePlayButtons();
    startMicButton.setButtonText ("Start Mic");
    startMicButton.setToggleState (false, juce::dontSendNotification);
    engine.deviceManager.removeAudioCallback (this);
    stopTimer();
    noticeLabel.setText ({}, juce::dontSendNotification);
}

void LevelProbeScreen::timerCallback()
{
    if (!screenTimerShouldRun (*this, micRunning || probe.isPlaying()))
        return stopTimer();

    // Only the playing row takes the live level; the others keep their last reading. The range
    // check covers a list that has become shorter.
    if (playingIndex >= 0 && playingIndex < numRows())
        rowAt (playingIndex).measuredDb = probe.levelDb();

    refreshRows();

    const int output = probe.outputIndex.load();
    const bool silent = probe.isPlaying() && !probe.isOutputAvailable (output);
    noticeLabel.setText (silent ? levelscreen::outputNotEnabledText (output) : juce::String(),
                         juce::dontSendNotification);

    // Without a new spectrum the chart keeps its last trace. The calibration changes scratch in
    // place, so it comes before setTraces().
    if (engine.micAnalyser->getSpectrum (scratch))
    {
        MicCalibration::instance().applyToSpectrum (scratch, probe.sampleRate);
        spectrumDisplay->sampleRate = probe.sampleRate;
        spectrumDisplay->setTraces (0, scratch, 0xff64d2ff, "Mic", true, false);
    }
    repaintRows();
}

void LevelProbeScreen::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                         int numInputChannels,
                                                         float* const* outputChannelData,
                                                         int numOutputChannels, int numSamples,
                                                         const juce::AudioIODeviceCallbackContext&)
{
    probe.process (inputChannelData, numInputChannels, outputChannelData, numOutputChannels, numSamples);
}

void LevelProbeScreen::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    probe.prepare (device);
}

juce::Rectangle<int> LevelProbeScreen::layOutTopBar()
{
    const int W = getWidth(), H = getHeight();
    auto bar = juce::Rectangle<int> (12, 12, juce::jmax (0, W - 24), juce::jmax (0, juce::jmin (46, H - 24)));
    // Each width is cut to what is left. With W = 300 the bar is 276 wide, the buttons and their
    // gaps take 232, the output box gets 44 instead of 120 and the returned rest is empty.
    auto cell = [&bar] (int width, int gap)
    {
        auto r = bar.removeFromLeft (juce::jmin (width, bar.getWidth()));
        bar.removeFromLeft (juce::jmin (gap, bar.getWidth()));
        return r;
    };
    startMicButton.setBounds (cell (120, 8));
    clearButton.setBounds (cell (96, 8));
    outputBox.setBounds (cell (120, 12));
    return bar;
}

void LevelProbeScreen::visibilityChanged()
{
    // Shown again while it measures: the refresh stopped while the screen was hidden.
    if (isVisible() && (micRunning || probe.isPlaying()) && !isTimerRunning())
        startTimer (refreshIntervalMs);
}
