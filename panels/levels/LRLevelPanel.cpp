#include "panels/levels/LRLevelPanel.h"

#include "app/ScreenTimerPolicy.h"
#include "app/UiHelpers.h"
#include "engine/AudioEngine.h"
#include "engine/MicCalibration.h"
#include "panels/levels/LevelScreenParts.h"

const std::array<LRLevelPanel::GroupInfo, 6>& LRLevelPanel::lrLevelGroupTable()
{
    static const std::array<GroupInfo, 6> table{{
        {"fl", "Front Left", 0xff5eead4},
        {"fr", "Front Right", 0xfffbbf24},
        {"rl", "Rear Left", 0xffa78bfa},
        {"rr", "Rear Right", 0xfff87171},
        {"ce", "Center", 0xff34d399},
        {"sub", "Subwoofer", 0xff60a5fa},
    }};
    return table;
}

LRLevelPanel::LRLevelPanel (AudioEngine& e) : engine (e)
{
    spectrumDisplay = makeSpectrumDisplay();
    spectrumDisplay->sampleRate = 48000.0;
    spectrumDisplay->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*spectrumDisplay);

    styleStartStopButton (startMicButton);
    startMicButton.onClick = [this] { toggleMicrophone(); };
    addAndMakeVisible (startMicButton);
    clearButton.onClick = [this] { clearLevels(); };
    addAndMakeVisible (clearButton);
    levelscreen::fillOutputBox (outputBox);
    outputBox.onChange = [this] { outputChanged(); };
    addAndMakeVisible (outputBox);
    noticeLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff9f0a));
    noticeLabel.setFont (juce::Font (12.0f));
    addAndMakeVisible (noticeLabel);

    for (auto& info : lrLevelGroupTable())
    {
        GroupRow row;
        row.id = info.id;
        row.name = info.name;
        row.colour = info.colour;
        row.playButton = std::make_unique<juce::TextButton> ("Play " + row.name);
        row.saveButton = std::make_unique<juce::TextButton> ("Save");
        row.levelLabel = std::make_unique<juce::Label> (juce::String(), "--");
        levelscreen::styleRowPlayButton (*row.playButton, false);
        row.levelLabel->setColour (juce::Label::textColourId, juce::Colour (info.colour));
        row.levelLabel->setJustificationType (juce::Justification::centredRight);
        row.levelLabel->setFont (
            juce::Font (juce::Font::getDefaultMonospacedFontName(), 17.0f, juce::Font::bold));
        const juce::String id (info.id);
        row.playButton->onClick = [this, id] { togglePlay (id); };
        row.saveButton->onClick = [this, id] { saveLevel (id); };
        addAndMakeVisible (*row.playButton);
        addAndMakeVisible (*row.saveButton);
        addAndMakeVisible (*row.levelLabel);
        rows.push_back (std::move (row));
    }
}

LRLevelPanel::~LRLevelPanel()
{
    deactivate();
}

int LRLevelPanel::indexOf (const juce::String& id) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id)
            return (int) i;
    return -1;
}

void LRLevelPanel::togglePlay (const juce::String& id)
{
    const int index = indexOf (id);
    if (index < 0)
        return;
    if (probe.isPlaying() && index == playingIndex)
    {
        probe.stop();
        playingIndex = -1;
        for (auto& r : rows)
            r.playButton->setToggleState (false, juce::dontSendNotification);
        updatePlayButtons();
        repaint();
        return;
    }
    // The group's output is in place before the noise starts, so no block reaches the previous group's
    // output.
    playingIndex = index;
    const int output = rows[(size_t) index].outputIndex;
    probe.play (output);
    outputBox.setSelectedId (levelscreen::idForOutput (output), juce::dontSendNotification);
    for (auto& r : rows)
        r.playButton->setToggleState (r.id == id, juce::dontSendNotification);
    if (!micRunning)
        startMicButton.triggerClick();
    updatePlayButtons();
}

void LRLevelPanel::saveLevel (const juce::String& id)
{
    const int index = indexOf (id);
    if (index < 0)
        return;
    rows[(size_t) index].savedDb = rows[(size_t) index].measuredDb;
    rows[(size_t) index].hasSaved = true;
    repaint();
}

void LRLevelPanel::toggleMicrophone()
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

void LRLevelPanel::outputChanged()
{
    const int value = levelscreen::outputForId (outputBox.getSelectedId());
    probe.setOutput (value);
    if (playingIndex >= 0 && playingIndex < (int) rows.size())
        rows[(size_t) playingIndex].outputIndex = value;
}

void LRLevelPanel::clearLevels()
{
    for (auto& r : rows)
    {
        r.hasSaved = false;
        r.savedDb = -120.0f;
        r.measuredDb = -120.0f;
        r.levelLabel->setText ("--", juce::dontSendNotification);
    }
    repaint();
}

void LRLevelPanel::updatePlayButtons()
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const bool isPlaying = probe.isPlaying() && (int) i == playingIndex;
        rows[i].playButton->setButtonText ((isPlaying ? "Stop " : "Play ") + rows[i].name);
        levelscreen::styleRowPlayButton (*rows[i].playButton, isPlaying);
    }
}

float LRLevelPanel::displayLevel (int index) const
{
    if (index < 0 || index >= (int) rows.size())
        return -120.0f;
    const auto& row = rows[(size_t) index];
    if (index == playingIndex)
        return row.measuredDb;
    return row.hasSaved ? row.savedDb : row.measuredDb;
}

void LRLevelPanel::deactivate()
{
    if (!micRunning)
        return;
    micRunning = false;
    probe.stop();
    playingIndex = -1;
    for (auto& r : rows)
        r.playButton->setToggleState (false, juce::dontSendNotification);
    updatePlayButtons();
    startMicButton.setButtonText ("Start Mic");
    startMicButton.setToggleState (false, juce::dontSendNotification);
    engine.deviceManager.removeAudioCallback (this);
    stopTimer();
    noticeLabel.setText ({}, juce::dontSendNotification);
}

void LRLevelPanel::timerCallback()
{
    if (!screenTimerShouldRun (*this, micRunning || probe.isPlaying()))
        return stopTimer();

    if (playingIndex >= 0 && playingIndex < (int) rows.size())
        rows[(size_t) playingIndex].measuredDb = probe.levelDb();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const float v = displayLevel ((int) i);
        rows[i].levelLabel->setText (v <= -119.0f ? juce::String ("--") : juce::String (v, 1) + " dB",
                                     juce::dontSendNotification);
    }

    const int output = probe.outputIndex.load();
    const bool silent = probe.isPlaying() && !probe.isOutputAvailable (output);
    noticeLabel.setText (silent ? levelscreen::outputNotEnabledText (output) : juce::String(),
                         juce::dontSendNotification);

    if (engine.micAnalyser->getSpectrum (scratch))
    {
        MicCalibration::instance().applyToSpectrum (scratch, probe.sampleRate);
        spectrumDisplay->sampleRate = probe.sampleRate;
        spectrumDisplay->setTraces (0, scratch, 0xff64d2ff, "Mic", true, false);
    }
    repaint();
}

void LRLevelPanel::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                     int numInputChannels, float* const* outputChannelData,
                                                     int numOutputChannels, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    probe.process (inputChannelData, numInputChannels, outputChannelData, numOutputChannels, numSamples);
}

void LRLevelPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    probe.prepare (device);
}

int LRLevelPanel::chartHeight() const
{
    const int A = juce::jmax (0, getHeight() - 82);
    const int chart = juce::jmin (A, juce::jmax (200, (int) (A * 0.46)));
    // On a short screen the chart gives way, so that all six rows stay reachable.
    const int rowsHeight = 16 + 58 * 5 + 34 + 12;
    return juce::jmin (chart, juce::jmax (minChartHeight, A - rowsHeight));
}

int LRLevelPanel::rowTop (int index) const
{
    const int A = juce::jmax (0, getHeight() - 82);
    const int chart = chartHeight();
    return 78 + chart + juce::jmin (16, A - chart) + 58 * index;
}

void LRLevelPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    const int W = getWidth();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const int y = rowTop ((int) i);
        g.setColour (juce::Colour (0xff1c1c1e));
        g.fillRoundedRectangle (12.0f, (float) y - 8.0f, (float) (W - 24), 50.0f, 12.0f);
        g.setColour (juce::Colour (0x8c38383a));
        g.drawRoundedRectangle (12.5f, (float) y - 7.5f, (float) (W - 25), 49.0f, 12.0f, 1.0f);

        const float x = 24.0f + (float) juce::jmin (192, W - 48);
        const float width = (float) juce::jmax (0, W - 48 - 192 - 96 - 162);
        const juce::Rectangle<float> track (x, (float) y + 8.0f, width, 18.0f);
        g.setColour (juce::Colour (0xff323238));
        g.fillRoundedRectangle (track, 9.0f);
        const float f = levelscreen::levelFraction (displayLevel ((int) i));
        if (f > 0.001f && width > 0.0f)
        {
            const auto base = juce::Colour (row.colour);
            const auto fill = track.withWidth (juce::jmax (f * width, 18.0f));
            g.setGradientFill (juce::ColourGradient (
                base.withBrightness (base.getBrightness() * 0.85f), fill.getX(), fill.getY(),
                base.withBrightness (juce::jmin (1.0f, base.getBrightness() * 1.15f)), fill.getRight(),
                fill.getY(), false));
            g.fillRoundedRectangle (fill, 9.0f);
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
        g.fillRect (x + width * 2.0f / 3.0f, (float) y + 5.0f, 1.0f, 24.0f);

        if (row.hasSaved)
        {
            auto label = row.levelLabel->getBounds();
            g.setColour (juce::Colour (0xff30d158));
            g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::plain));
            g.drawText ("saved  Out " +
                            (row.outputIndex < 0 ? juce::String ("All") : juce::String (row.outputIndex + 1)),
                        label.getX(), label.getBottom(), label.getWidth(), 16,
                        juce::Justification::centredRight, false);
        }
    }
}

void LRLevelPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    auto bar = juce::Rectangle<int> (12, 12, juce::jmax (0, W - 24), juce::jmax (0, juce::jmin (46, H - 24)));
    auto cell = [&bar] (int width, int gap)
    {
        auto r = bar.removeFromLeft (juce::jmin (width, bar.getWidth()));
        bar.removeFromLeft (juce::jmin (gap, bar.getWidth()));
        return r;
    };
    startMicButton.setBounds (cell (120, 8));
    clearButton.setBounds (cell (96, 8));
    outputBox.setBounds (cell (120, 12));
    noticeLabel.setBounds (bar);

    spectrumDisplay->setBounds (12, 70, juce::jmax (0, W - 24), chartHeight());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int y = rowTop ((int) i);
        rows[i].playButton->setBounds (24, y, juce::jmax (0, juce::jmin (180, W - 48)), 34);
        const int saveWidth = juce::jmax (0, juce::jmin (84, W - 48));
        rows[i].saveButton->setBounds (W - 24 - saveWidth, y, saveWidth, 34);
        const int labelWidth = juce::jmax (0, juce::jmin (150, W - 24 - saveWidth - 12 - 24));
        rows[i].levelLabel->setBounds (W - 24 - saveWidth - 12 - labelWidth, y, labelWidth, 20);
    }
}

void LRLevelPanel::visibilityChanged()
{
    // Shown again while it measures: the refresh stopped while the screen was hidden.
    if (isVisible() && (micRunning || probe.isPlaying()) && !isTimerRunning())
        startTimer (refreshIntervalMs);
}
