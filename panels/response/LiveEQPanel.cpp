#include "panels/response/LiveEQPanel.h"

#include "app/ScreenTimerPolicy.h"
#include "app/UiHelpers.h"
#include "engine/AudioEngine.h"

#include <cmath>

namespace
{
// Slots of the top row's fixed controls: source, browse, volume, volume text, smoothing, bars, crossover,
// transfer, delay caption and delay.
constexpr int topRowWidth = 130 + 28 + 120 + 88 + 90 + 60 + 60 + 90 + 88 + 112;

const juce::Colour greyText (0xff9a9aa2u);

const int delayTableMs[] = {0, 20, 40, 60, 80, 100, 150, 200, 300};
const float smoothingTable[] = {1.0f / 3.0f, 1.0f / 6.0f, 1.0f / 12.0f, 1.0f / 24.0f, 0.0f};

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

const std::array<LiveEQPanel::ChannelRow, 19>& LiveEQPanel::channelTable()
{
    static const std::array<ChannelRow, 19> table{{
        {"fl_tw", "FL Tweet"}, {"fl_mr", "FL Mid"},    {"fl_mw", "FL MidW"},  {"fl_wf", "FL Woof"},
        {"fr_tw", "FR Tweet"}, {"fr_mr", "FR Mid"},    {"fr_mw", "FR MidW"},  {"fr_wf", "FR Woof"},
        {"rl_tw", "RL Tweet"}, {"rl_mr", "RL Mid"},    {"rl_wf", "RL Woof"},  {"rr_tw", "RR Tweet"},
        {"rr_mr", "RR Mid"},   {"rr_wf", "RR Woof"},   {"sub_l", "Sub L"},    {"sub_c", "Sub C"},
        {"sub_r", "Sub R"},    {"ce_tw", "Ctr Tweet"}, {"ce_wf", "Ctr Woof"},
    }};
    return table;
}

LiveEQPanel::LiveEQPanel (AudioEngine& e) : engine (e), measurement (e), eqGains (measurement.gains)
{
    display = makeSpectrumDisplay();
    display->sampleRate = 48000.0;
    display->repaint();
    display->setDbRange (-90.0f, 15.0f);
    addAndMakeVisible (*display);

    gauge = std::make_unique<HarmanGaugeComponent>();
    addAndMakeVisible (*gauge);
    phaseStrip = std::make_unique<PhaseCoherenceStrip>();
    addChildComponent (*phaseStrip);

    setUpControls();
    rebuildChannelCombo();

    eqDisplay = std::make_unique<EQ31Display> (31, 12.0f);
    eqDisplay->onBandChanged = [this] (int band, float dB) { bandChanged (band, dB); };
    addAndMakeVisible (*eqDisplay);

    startTimer (refreshIntervalMs);
}

LiveEQPanel::~LiveEQPanel()
{
    stopTimer();
    measurement.releaseTransferAnalyser();
}

void LiveEQPanel::setUpControls()
{
    auto toggleOnClick = [] (juce::TextButton& b) { b.setClickingTogglesState (true); };

    toggleOnClick (transferButton);
    transferButton.onClick = [this] { toggleTransfer(); };
    addAndMakeVisible (transferButton);

    sourceCombo.addItem ("Pink Noise", 1);
    sourceCombo.addItem ("Audio File", 2);
    sourceCombo.setSelectedId (1, juce::dontSendNotification);
    sourceCombo.onChange = [this] { sourceChanged(); };
    addAndMakeVisible (sourceCombo);

    browseButton.onClick = [this] { browseForFile(); };
    addAndMakeVisible (browseButton);

    fileLabel.setText ("No file loaded", juce::dontSendNotification);
    fileLabel.setFont (10.5f);
    fileLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76u));
    addAndMakeVisible (fileLabel);

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.setRange (0.0, 100.0, 1.0);
    volumeSlider.onValueChange = [this] { volumeChanged(); };
    volumeSlider.setValue (100.0 * std::sqrt (0.064), juce::sendNotificationAsync);
    addAndMakeVisible (volumeSlider);

    volumeLabel.setFont (10.5f);
    volumeLabel.setColour (juce::Label::textColourId, greyText);
    volumeLabel.setText (volumePercentText (volumeSlider.getValue()), juce::dontSendNotification);
    addAndMakeVisible (volumeLabel);

    styleStartStopButton (playButton);
    playButton.setClickingTogglesState (false);
    playButton.onClick = [this] { togglePlay(); };
    addAndMakeVisible (playButton);

    setUpTransportRow();

    delayCaption.setText (utf8 ("그래프 지연"), juce::dontSendNotification);
    delayCaption.setFont (13.0f);
    delayCaption.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (delayCaption);
    delayCombo.addItem (utf8 ("지연 없음"), 1);
    for (int i = 1; i < 9; ++i)
        delayCombo.addItem (juce::String (delayTableMs[i]) + " ms", i + 1);
    delayCombo.setSelectedId (1, juce::dontSendNotification);
    delayCombo.setTooltip (
        utf8 ("마이크 신호는 변환 지연과 소리가 날아오는 시간 때문에 원본보다 늦게 도착합니다.\n"
              "그만큼 Origin 그래프를 늦춰 그리면 두 곡선이 같은 순간을 가리킵니다.\n"
              "소리와 측정값은 그대로이고 화면 표시만 늦춰집니다."));
    delayCombo.onChange = [this] { delayChanged(); };
    addAndMakeVisible (delayCombo);

    int id = 1;
    for (auto* text : {"1/3 Oct", "1/6 Oct", "1/12 Oct", "1/24 Oct", "Full FFT"})
        smoothingCombo.addItem (text, id++);
    smoothingCombo.setSelectedId (2, juce::dontSendNotification);
    smoothingCombo.onChange = [this] { smoothingChanged(); };
    addAndMakeVisible (smoothingCombo);

    toggleOnClick (barsButton);
    barsButton.onClick = [this] { toggleBars(); };
    addAndMakeVisible (barsButton);
    toggleOnClick (xoverButton);
    xoverButton.onClick = [this] { toggleXover(); };
    addAndMakeVisible (xoverButton);

    channelCombo.onChange = [this] { channelChanged(); };
    addAndMakeVisible (channelCombo);
    toggleOnClick (eqButton);
    eqButton.onClick = [this] { toggleEq(); };
    addAndMakeVisible (eqButton);
    autoEqButton.onClick = [this] { toggleAutoEq(); };
    addAndMakeVisible (autoEqButton);
    resetEqButton.onClick = [this] { resetEq(); };
    addAndMakeVisible (resetEqButton);
}

void LiveEQPanel::setUpTransportRow()
{
    seekSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    seekSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    seekSlider.setRange (0.0, 1.0, 0.0001);
    seekSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xff0a84ffu));
    seekSlider.onValueChange = [this] { seekMoved(); };
    seekSlider.onDragStart = [this] { seeking = true; };
    seekSlider.onDragEnd = [this] { seekReleased(); };
    addChildComponent (seekSlider);

    positionCaption.setText (utf8 ("재생 위치"), juce::dontSendNotification);
    positionCaption.setFont (13.0f);
    addChildComponent (positionCaption);

    timeLabel.setText ("0:00 / 0:00", juce::dontSendNotification);
    timeLabel.setFont (12.5f);
    timeLabel.setColour (juce::Label::textColourId, greyText);
    timeLabel.setJustificationType (juce::Justification::centredRight);
    addChildComponent (timeLabel);
}

//==============================================================================
bool LiveEQPanel::isPlaying() const
{
    return engine.playing.load();
}

float LiveEQPanel::gainForPercent (double percent)
{
    auto dB = volumePercentToDb (percent);
    return dB > -100.0f ? std::pow (10.0f, dB / 20.0f) : 0.0f;
}

void LiveEQPanel::applyOutputGain()
{
    engine.outputGain = gainForPercent (volumeSlider.getValue());
}

juce::String LiveEQPanel::formatTime (double seconds)
{
    if (!std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    auto whole = (juce::int64) seconds;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

void LiveEQPanel::toggleTransfer()
{
    transferOn = !transferOn;
    transferButton.setToggleState (transferOn, juce::dontSendNotification);
    phaseStrip->setVisible (transferOn);
    if (isPlaying())
    {
        if (transferOn)
            measurement.holdTransferAnalyser();
        else
            measurement.releaseTransferAnalyser();
    }
    resized();
}

void LiveEQPanel::sourceChanged()
{
    if (sourceCombo.getSelectedId() == 2 && engine.readerSource == nullptr)
        browseForFile();
    refreshTransportRow();
    resized();
}

void LiveEQPanel::volumeChanged()
{
    applyOutputGain();
    volumeLabel.setText (volumePercentText (volumeSlider.getValue()), juce::dontSendNotification);
}

void LiveEQPanel::togglePlay()
{
    if (isPlaying())
    {
        deactivate();
        return;
    }
    const bool file = sourceCombo.getSelectedId() == 2;
    if (file && engine.readerSource == nullptr)
    {
        browseForFile();
        return;
    }
    applyOutputGain();
    startPlayback (file ? 2 : 1);
}

void LiveEQPanel::startPlayback (int sourceId)
{
    if (!engine.startSource (sourceId))
        return;
    playButton.setButtonText ("Stop");
    playButton.setToggleState (true, juce::dontSendNotification);
    if (transferOn)
        measurement.holdTransferAnalyser();
}

void LiveEQPanel::deactivate()
{
    // The analyser's user count goes back on every stop path, also when the device stopped the engine.
    measurement.releaseTransferAnalyser();
    if (isPlaying())
        engine.stopPlayback();
    playButton.setButtonText ("Play");
    playButton.setToggleState (false, juce::dontSendNotification);
}

void LiveEQPanel::seekMoved()
{
    if (!seeking)
        return;
    auto length = engine.fileLengthSec.load();
    timeLabel.setText (formatTime (seekSlider.getValue() * length) + " / " + formatTime (length),
                       juce::dontSendNotification);
}

void LiveEQPanel::seekReleased()
{
    seeking = false;
    auto length = engine.fileLengthSec.load();
    if (length > 0.0)
        engine.pendingSeekSec = std::max (seekSlider.getValue() * length, 0.0);
}

void LiveEQPanel::delayChanged()
{
    graphDelayMs = delayTableMs[juce::jlimit (1, 9, delayCombo.getSelectedId()) - 1];
    measurement.clearOriginHistory();
}

void LiveEQPanel::smoothingChanged()
{
    smoothingOctaves = smoothingTable[juce::jlimit (1, 5, smoothingCombo.getSelectedId()) - 1];
}

void LiveEQPanel::toggleBars()
{
    display->barMode = !display->barMode;
    display->repaint();
    barsButton.setToggleState (display->barMode, juce::dontSendNotification);
}

void LiveEQPanel::toggleXover()
{
    xoverOn = !xoverOn;
    xoverButton.setToggleState (xoverOn, juce::dontSendNotification);
    showXoverOverlay();
}

void LiveEQPanel::showXoverOverlay()
{
    if (xoverOn && !xoverFreqs.empty())
    {
        display->sampleRate = engine.sampleRate;
        display->setTraces (2, xoverDb, 0xfffbbf24u, "Xover", false, true);
    }
    else
    {
        display->clearOverlay (2);
    }
}

//==============================================================================
void LiveEQPanel::browseForFile()
{
    chooser = std::make_unique<juce::FileChooser> ("Select an audio file to play", juce::File(),
                                                   "*.wav;*.aiff;*.aif;*.flac;*.mp3;*.ogg");
    juce::Component::SafePointer<LiveEQPanel> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safeThis] (const juce::FileChooser& fc)
                          {
                              if (safeThis == nullptr)
                                  return;
                              auto file = fc.getResult();
                              if (file == juce::File())
                                  safeThis->fileChoiceCancelled();
                              else
                                  safeThis->loadAndPlay (file);
                          });
}

void LiveEQPanel::fileChoiceCancelled()
{
    if (engine.readerSource == nullptr)
        sourceCombo.setSelectedId (1, juce::dontSendNotification);
    refreshTransportRow();
    resized();
}

void LiveEQPanel::loadAndPlay (const juce::File& file)
{
    if (!engine.loadFile (file))
    {
        fileLabel.setText ("Load failed: " + file.getFileName(), juce::dontSendNotification);
        fileLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff453au));
        return;
    }
    sourceCombo.setSelectedId (2, juce::dontSendNotification);
    fileLabel.setText (engine.fileName, juce::dontSendNotification);
    fileLabel.setColour (juce::Label::textColourId, greyText);
    applyOutputGain();
    refreshTransportRow();
    resized();
    startPlayback (2);
}

void LiveEQPanel::refreshTransportRow()
{
    const bool isFile = sourceCombo.getSelectedId() == 2;
    const bool hasFile = isFile && engine.readerSource != nullptr;
    seekSlider.setVisible (isFile);
    positionCaption.setVisible (isFile);
    timeLabel.setVisible (isFile);
    seekSlider.setEnabled (hasFile);
    if (seeking)
        return;
    if (!hasFile)
    {
        seekSlider.setValue (0.0, juce::dontSendNotification);
        timeLabel.setText (utf8 ("파일 없음"), juce::dontSendNotification);
        return;
    }
    if (engine.fileName.isNotEmpty() && engine.fileName != fileLabel.getText())
    {
        fileLabel.setText (engine.fileName, juce::dontSendNotification);
        fileLabel.setColour (juce::Label::textColourId, greyText);
    }
    auto length = engine.fileLengthSec.load(), position = engine.filePositionSec.load();
    auto ratio = length > 0.0 ? position / length : 0.0;
    seekSlider.setValue (juce::jlimit (0.0, 1.0, ratio), juce::dontSendNotification);
    timeLabel.setText (formatTime (position) + " / " + formatTime (length), juce::dontSendNotification);
}

//==============================================================================
void LiveEQPanel::setTarget (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    display->setTarget (freqs, dB);
    targetCurveFreqs = freqs;
    targetCurveDb = dB;
    measurement.setTarget (freqs, dB);
}

void LiveEQPanel::setXoverCurve (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    xoverFreqs = freqs;
    xoverDb = dB;
    if (xoverOn)
        showXoverOverlay();
}

//==============================================================================
void LiveEQPanel::pushGains()
{
    engine.setEqGains (eqGains.data());
}

void LiveEQPanel::setEqSwitch (bool on)
{
    eqOn = on;
    engine.eqEnabled = on;
    eqButton.setButtonText (on ? "EQ: ON" : "EQ: OFF");
    eqButton.setToggleState (on, juce::dontSendNotification);
}

void LiveEQPanel::bandChanged (int band, float dB)
{
    if (band < 0 || band >= (int) eqGains.size())
        return;
    eqGains[(size_t) band] = dB;
    pushGains();
    saveChannelEq();
}

void LiveEQPanel::toggleEq()
{
    setEqSwitch (!eqOn);
}

void LiveEQPanel::toggleAutoEq()
{
    autoEqOn = !autoEqOn;
    autoEqButton.setToggleState (autoEqOn, juce::dontSendNotification);
    autoEqButton.setButtonText (autoEqOn ? "Auto: ON" : "Auto EQ");
    if (autoEqOn && !eqOn)
        setEqSwitch (true);
}

void LiveEQPanel::resetEq()
{
    eqGains.fill (0.0f);
    eqDisplay->resetGains();
    pushGains();
    if (currentChannel.isNotEmpty())
        channelEq.erase (currentChannel);
}

void LiveEQPanel::saveChannelEq()
{
    if (currentChannel.isNotEmpty())
        channelEq[currentChannel] = eqGains;
}

void LiveEQPanel::channelChanged()
{
    saveChannelEq();
    auto index = channelCombo.getSelectedId() - 2;
    currentChannel =
        index >= 0 && index < (int) comboChannels.size() ? comboChannels[(size_t) index] : juce::String();
    auto stored = channelEq.find (currentChannel);
    if (currentChannel.isNotEmpty() && stored != channelEq.end())
        eqGains = stored->second;
    else
        eqGains.fill (0.0f);
    eqDisplay->setGains (std::vector<float> (eqGains.begin(), eqGains.end()));
    pushGains();
}

void LiveEQPanel::rebuildChannelCombo()
{
    const auto kept = currentChannel;
    channelCombo.clear (juce::dontSendNotification);
    comboChannels.clear();
    channelCombo.addItem ("(No Channel)", 1);
    int selected = 1;
    for (const auto& row : channelTable())
    {
        if (!activeChannels.empty() && activeChannels.count (row.id) == 0)
            continue;
        comboChannels.push_back (row.id);
        auto id = (int) comboChannels.size() + 1;
        channelCombo.addItem (row.text, id);
        if (kept == row.id)
            selected = id;
    }
    channelCombo.setSelectedId (selected, juce::dontSendNotification);
    if (selected == 1)
        currentChannel = {};
}

void LiveEQPanel::setChannels (const ActiveChannelSet& channels)
{
    activeChannels = channels;
    rebuildChannelCombo();
}

void LiveEQPanel::applyEqCorrections (const EqCorrections& corrections)
{
    eqGains = gainsFromCorrections (corrections);
    eqDisplay->setGains (std::vector<float> (eqGains.begin(), eqGains.end()));
    pushGains();
    saveChannelEq();
    if (!eqOn)
        setEqSwitch (true);
}

//==============================================================================
void LiveEQPanel::visibilityChanged()
{
    if (isVisible() && !isTimerRunning())
        startTimer (refreshIntervalMs);
    if (!isVisible())
        return;
    applyOutputGain();
    refreshTransportRow();
}

void LiveEQPanel::timerCallback()
{
    const bool visible = isVisible();
    if (visible)
        refreshTransportRow();

    // The engine stops by itself when its device stops: give the analyser back and show "Play".
    if (!isPlaying() && (measurement.holdsTransferAnalyser() || playButton.getToggleState()))
        deactivate();

    if (!screenTimerShouldRun (*this, isPlaying()))
        return stopTimer();

    LiveEqMeasurement::Settings settings;
    settings.transferOn = transferOn;
    settings.autoEq = autoEqOn;
    settings.showing = visible;
    settings.graphDelayMs = graphDelayMs;
    settings.smoothingOctaves = smoothingOctaves;
    measurement.tick (juce::Time::currentTimeMillis(), settings, frame);
    showFrame (frame);
}

void LiveEQPanel::showFrame (const LiveEqMeasurement::Frame& f)
{
    const auto& grid = liveEqDisplayGrid();
    if (f.hasOrigin)
        display->setOverlay (0, grid, f.originGrid, 0xff64d2ffu, "Origin", true, false);
    if (f.hasCurve)
        display->setOverlay (1, grid, f.curveGrid, 0xffffd60au, f.curveFromTransfer ? "Mic (H1)" : "Mic",
                             false, false);
    if (f.hasPhase)
        phaseStrip->setData (f.phaseDeg, f.coherence, f.phaseSampleRate);
    if (f.hasScore)
        gauge->setScore (f.score);
    if (f.gainsChanged)
    {
        eqDisplay->setGains (std::vector<float> (eqGains.begin(), eqGains.end()));
        pushGains();
        saveChannelEq();
    }
}

//==============================================================================
void LiveEQPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    auto card = eqDisplay->getBounds().expanded (6).toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xff1c1c1eu));
    g.fillRoundedRectangle (card, 16.0f);
    g.setColour (juce::Colour (0x9938383au));
    g.drawRoundedRectangle (card, 16.0f, 1.0f);
}

void LiveEQPanel::resized()
{
    const int W = getWidth() - 12;
    auto place = [] (juce::Component& c, juce::Rectangle<int> slot, int controlHeight)
    {
        c.setBounds (slot.getX() + 2, slot.getY() + (slot.getHeight() - controlHeight) / 2,
                     slot.getWidth() - 4, controlHeight);
    };

    // Top row; a window too narrow for one row puts the view options on a second row.
    const bool twoRows = W - 112 < topRowWidth + 80;
    auto top = juce::Rectangle<int> (6, 6, W, twoRows ? 80 : 40);
    auto row = top.withTrimmedRight (112).withY (8).withHeight (36);
    place (sourceCombo, row.removeFromLeft (130), 36);
    place (browseButton, row.removeFromLeft (28), 36);
    place (volumeSlider, row.removeFromLeft (120), 36);
    place (volumeLabel, row.removeFromLeft (88), 36);
    if (twoRows)
    {
        place (fileLabel, row, 36);
        row = juce::Rectangle<int> (6, 48, W, 36);
    }
    place (delayCombo, row.removeFromRight (112), 36);
    place (delayCaption, row.removeFromRight (88), 36);
    place (smoothingCombo, row.removeFromLeft (90), 36);
    place (barsButton, row.removeFromLeft (60), 36);
    place (xoverButton, row.removeFromLeft (60), 36);
    place (transferButton, row.removeFromLeft (90), 36);
    if (!twoRows)
        place (fileLabel, row, 36);
    playButton.setBounds (getWidth() - 106, 2, 100, 36);

    int y = top.getBottom() + 4;
    if (sourceCombo.getSelectedId() == 2)
    {
        auto transport = juce::Rectangle<int> (6, y, W, 26);
        place (positionCaption, transport.removeFromLeft (72), 22);
        place (timeLabel, transport.removeFromRight (110), 22);
        place (seekSlider, transport, 22);
        y += 26 + 6;
    }

    const int H = getHeight() - 6 - y;
    auto chartArea = juce::Rectangle<int> (6, y, W, (int) (0.45 * H));
    if (transferOn)
    {
        // In a small window the strip takes a third of the area, so the chart stays readable.
        auto strip = chartArea.removeFromBottom (juce::jmin (90, chartArea.getHeight() / 3));
        phaseStrip->setBounds (strip);
        chartArea.removeFromBottom (4);
    }
    display->setBounds (chartArea);

    // The gauge never grows past the chart's own height.
    const int side = juce::jmin (juce::jlimit (110, 190, 2 * juce::jmin (display->getHeight(), W) / 5),
                                 juce::jmax (60, display->getHeight() - 20));
    gauge->setBounds (getWidth() - 6 - side - 10, display->getY() + 10, side, side);

    y = (transferOn ? phaseStrip->getBottom() : display->getBottom()) + 6 + 2;
    auto eqRow = juce::Rectangle<int> (6, y, W, 34);
    place (eqButton, eqRow.removeFromLeft (88), 30);
    place (autoEqButton, eqRow.removeFromLeft (96), 30);
    place (resetEqButton, eqRow.removeFromLeft (76), 30);
    place (channelCombo, eqRow.withWidth (juce::jmin (136, eqRow.getWidth())), 30);
    y = eqRow.getBottom() + 2;
    eqDisplay->setBounds (6, y, W, juce::jmax (0, getHeight() - 6 - y));
}
