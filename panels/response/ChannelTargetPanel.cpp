/*
 * Scores a selection of speaker channels against a target curve, from live pink noise or from
 * sweep measurements. Changes of the channels, the selection, the target or the shape lead to
 * refreshResult, which evaluates the selection and fills the chart, the gauge and the labels.
 * While playing, the timer averages microphone spectra, first of the background noise and then of
 * the signal, into a capture kept under the selection's key. The audio callback runs on the
 * device's thread and learns what to play through atomics: the two state flags, the output mask
 * and the packed channel numbers.
 */
#include "panels/response/ChannelTargetPanel.h"

#include "engine/CallbackOutputs.h"
#include "engine/NumberText.h"
#include "engine/SpeakerChannels.h"

#include "engine/AudioEngine.h"
#include "engine/BandLevels.h"
#include "panels/setup/ChannelGroup.h"

#include <cmath>
#include <limits>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

constexpr juce::uint32 grey = 0xff6e6e76;
constexpr juce::uint32 lightGrey = 0xff9a9aa2;
constexpr juce::uint32 green = 0xff30d158;
constexpr juce::uint32 yellow = 0xffffd60a;
constexpr juce::uint32 red = 0xffff453a;
constexpr juce::uint32 card = 0xff1c1c1e;
} // namespace

// Built once, on the first call, from the first 19 rows of speakerChannelTable. The rows hold the
// table's pointers, not copies of its text. rebuildChannels looks up names here for channels that
// belong to no group.
const std::array<std::pair<const char*, const char*>, 19>& ChannelTargetPanel::channelDisplayNames()
{
    static const auto table = []
    {
        std::array<std::pair<const char*, const char*>, 19> rows{};
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = {speakerChannelTable[i].id, speakerChannelTable[i].koreanName};
        return rows;
    }();
    return table;
}

ChannelTargetPanel::ChannelTargetPanel (AudioEngine& e) : engine (e)
{
    // -1 stands for an output that the device has not enabled; audioDeviceAboutToStart fills in
    // the real positions.
    for (auto& p : packedOutput)
        p.store (-1);

    display = makeSpectrumDisplay();
    display->setDbRange (-60.0f, 15.0f);
    addAndMakeVisible (*display);
    gauge = std::make_unique<HarmanGaugeComponent>();
    addAndMakeVisible (*gauge);

    // Sets font and colour and also makes the label a visible child, so each label passes through
    // here once.
    auto setupLabel = [this] (juce::Label& label, float height, juce::uint32 colour, bool bold = false)
    {
        label.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
        label.setColour (juce::Label::textColourId, juce::Colour (colour));
        addAndMakeVisible (label);
    };
    hintLabel.setText (
        utf8 ("채널을 눌러 고르세요. 두 개 이상 고르면 함께 울려서 잽니다. 고른 뒤 핑크노이즈를 재생하면 "
              "목표에 얼마나 가까운지 점수로 나옵니다."),
        juce::dontSendNotification);
    setupLabel (hintLabel, 16.0f, lightGrey);
    hintLabel.setMinimumHorizontalScale (0.8f);
    setupLabel (statusLabel, 12.0f, grey);
    setupLabel (messageLabel, 16.0f, grey);
    adviceReasonLabel.setJustificationType (juce::Justification::topLeft);
    setupLabel (adviceReasonLabel, 12.0f, grey);
    setupLabel (unitAverageLabel, 16.0f, lightGrey, true);
    tiltCaption.setText (utf8 ("성향"), juce::dontSendNotification);
    setupLabel (tiltCaption, 12.0f, grey);
    levelCaption.setText (utf8 ("레벨"), juce::dontSendNotification);
    setupLabel (levelCaption, 12.0f, grey);

    playButton.setButtonText (utf8 ("핑크노이즈 재생"));
    // The button flips its own state before onClick runs, so playClicked reads the state the user
    // wants, not the one before the click.
    playButton.setClickingTogglesState (true);
    playButton.onClick = [this] { playClicked(); };
    clearButton.setButtonText (utf8 ("선택 해제"));
    clearButton.onClick = [this]
    {
        // The emptied selection goes through selectionChanged like any other change, which also
        // ends a running measurement.
        selectedIds.clear();
        selectionChanged();
    };
    liveEqButton.setButtonText (utf8 ("이 보정을 Live EQ로"));
    liveEqButton.onClick = [this] { applyToLiveEq(); };
    liveEqButton.setEnabled (false);
    for (auto* b : {&playButton, &clearButton, &liveEqButton})
        addAndMakeVisible (*b);

    // Item ID 1 means all outputs and ID n + 1 means output n. With the zero-based outputIndex
    // this makes the ID outputIndex + 2, the conversion that selectionChanged and outputChanged
    // rely on.
    outputCombo.addItem ("Out: All", 1);
    for (int n = 1; n <= 8; ++n)
        outputCombo.addItem ("Out: " + juce::String (n), n + 1);
    outputCombo.setSelectedId (1, juce::dontSendNotification);
    outputCombo.setEnabled (false);
    outputCombo.onChange = [this] { outputChanged(); };
    addAndMakeVisible (outputCombo);

    tiltCombo.addItem (utf8 ("기본"), 1);
    tiltCombo.addItem (utf8 ("밝게 (+1dB/oct)"), 2);
    tiltCombo.addItem (utf8 ("부드럽게 (-1dB/oct)"), 3);
    // Set without a notification, so that tiltChanged does not run while the panel is still being
    // built.
    tiltCombo.setSelectedId (1, juce::dontSendNotification);
    tiltCombo.onChange = [this] { tiltChanged(); };
    addAndMakeVisible (tiltCombo);

    levelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    levelSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 28);
    levelSlider.setRange (-20.0, 20.0, 0.5);
    levelSlider.setTextValueSuffix (" dB");
    levelSlider.setValue (0.0, juce::dontSendNotification);
    levelSlider.onValueChange = [this] { levelChanged(); };
    addAndMakeVisible (levelSlider);
}

ChannelTargetPanel::~ChannelTargetPanel()
{
    // The device must let go of this object before its members are destroyed. stop also refreshes
    // the display and the gauge, so it has to run while both still exist.
    if (playing.load() || callbackRegistered)
        stop();
    channelButtons.clear();
    groupBoxes.clear();
    gauge.reset();
}

//==============================================================================
void ChannelTargetPanel::reloadMeasurements()
{
    // A provider that is not set counts as one with nothing to report. The rebuild then refreshes
    // the result through selectionChanged.
    measurements = measuredProvider ? measuredProvider() : std::vector<Measured>{};
    refusals = refusalProvider ? refusalProvider() : std::vector<ChannelRefusal>{};
    rebuildChannels();
}

void ChannelTargetPanel::setTarget (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    targetFreqs = freqs;
    targetDb = dB;
    refreshResult();
}

void ChannelTargetPanel::setChannels (const ActiveChannelSet& channels)
{
    activeChannels = channels;
    rebuildChannels();
}

void ChannelTargetPanel::deactivate()
{
    if (playing.load() || callbackRegistered)
        stop();
}

//==============================================================================
void ChannelTargetPanel::rebuildChannels()
{
    // The output chosen for each channel lives in its entry, so it is saved by ID before the
    // entries are cleared and handed back through outputOf. A channel that is gone after this
    // rebuild loses its choice.
    std::map<juce::String, int> outputs;
    for (auto& e : channelEntries)
        outputs[e.id] = e.outputIndex;
    channelEntries.clear();

    // The panel offers the active channels and those with a measurement; the set merges the two,
    // so a channel in both appears once.
    std::set<juce::String> channelSet (activeChannels.begin(), activeChannels.end());
    for (auto& m : measurements)
        channelSet.insert (m.id);
    // Selected channels that are no longer offered are dropped. erase returns the next valid
    // iterator, which lets the loop go on after a removal.
    for (auto it = selectedIds.begin(); it != selectedIds.end();)
        it = channelSet.count (*it) == 0 ? selectedIds.erase (it) : std::next (it);

    // channelButtons owns the buttons and the boxes receive plain pointers to them, so both lists
    // are renewed together.
    channelButtons.clear();
    groupBoxes.clear();
    groupRowHeight = 0;

    auto outputOf = [&outputs] (const juce::String& id)
    {
        auto it = outputs.find (id);
        return it != outputs.end() ? it->second : -1;
    };
    auto addButton = [this] (ChannelGroupBox& box, const ChannelEntry& entry, const juce::String& bandText)
    {
        auto button =
            std::make_unique<ChannelBtn> (entry.id, entry.name, juce::Colour (entry.colour), bandText);
        button->on = selectedIds.count (entry.id) > 0;
        // The callback captures the panel and gets the ID as an argument. A reference to the entry
        // would not last, because channelEntries moves its elements as it grows. A click leads to
        // a new selection but not to a rebuild, so the button outlives its own callback.
        button->onToggle = [this] (const juce::String& id, bool) { toggleChannel (id); };
        box.addButton (button.get());
        channelButtons.push_back (std::move (button));
    };

    // Collects the channels that found a place in a group; the others get a box of their own
    // below.
    std::set<juce::String> grouped;
    for (auto& group : channelGroups())
    {
        std::vector<const ChannelGroupInfo::Item*> items;
        for (auto& item : group.items)
            if (channelSet.count (item.id) > 0)
                items.push_back (&item);
        if (items.empty())
            continue;
        auto box = std::make_unique<ChannelGroupBox> (group.name);
        addAndMakeVisible (*box);
        for (auto* item : items)
        {
            channelEntries.push_back ({item->id, item->name, item->colour.getARGB(), outputOf (item->id)});
            grouped.insert (item->id);
            addButton (*box, channelEntries.back(), item->bandText);
        }
        // The row is as high as its tallest box needs: 36 pixels plus 44 for each button, so four
        // buttons ask for 212.
        groupRowHeight = std::max (groupRowHeight, 36 + 44 * (int) items.size());
        groupBoxes.push_back (std::move (box));
    }

    // grouped holds nothing but members of channelSet, so comparing the sizes is enough to tell
    // that some channel was left over.
    if (grouped.size() < channelSet.size())
    {
        auto box = std::make_unique<ChannelGroupBox> (utf8 ("기타"));
        addAndMakeVisible (*box);
        int count = 0;
        for (auto& id : channelSet)
        {
            if (grouped.count (id) > 0)
                continue;
            // The ID itself serves as the name of a channel that the table does not know.
            juce::String name = id;
            for (auto& row : channelDisplayNames())
                if (id == row.first)
                    name = utf8 (row.second);
            // A channel outside the groups has no colour of its own here: it takes that of its
            // measurement, or this default when it is merely active.
            juce::uint32 colour = 0xff64d2ff;
            for (auto& m : measurements)
                if (m.id == id)
                    colour = m.colour;
            channelEntries.push_back ({id, name, colour, outputOf (id)});
            addButton (*box, channelEntries.back(), {});
            ++count;
        }
        groupRowHeight = std::max (groupRowHeight, 36 + 44 * count);
        groupBoxes.push_back (std::move (box));
    }

    // A rebuild does not leave the selection empty while there are channels. This also applies
    // after the user has cleared it: the next rebuild selects the first entry again.
    if (selectedIds.empty() && !channelEntries.empty())
        selectedIds.insert (channelEntries.front().id);
    selectionChanged();
    resized();
}

void ChannelTargetPanel::toggleChannel (const juce::String& id)
{
    if (selectedIds.count (id) > 0)
        selectedIds.erase (id);
    else
        selectedIds.insert (id);
    selectionChanged();
}

void ChannelTargetPanel::selectionChanged()
{
    // A measurement ends with the selection it was started for. The timer files each spectrum
    // under the current key, so playing on would mix the sound of one selection into the average
    // of another.
    if (playing.load())
        stop();

    // Tilt and level are remembered per selection. find is used instead of the index operator, so
    // that merely looking at a selection does not create an entry; without one the default shape
    // applies.
    Shape shape;
    if (auto it = shapes.find (selectionKey()); it != shapes.end())
        shape = it->second;
    // The controls are set without notifications, since their handlers would write the values
    // straight back into shapes. Half a dB separates the three stored tilts of -1, 0 and 1.
    tiltCombo.setSelectedId (shape.tiltDbPerOct > 0.5f    ? 2
                             : shape.tiltDbPerOct < -0.5f ? 3
                                                          : 1,
                             juce::dontSendNotification);
    levelSlider.setValue (shape.offsetDb, juce::dontSendNotification);

    for (auto& b : channelButtons)
    {
        b->on = selectedIds.count (b->id) > 0;
        b->repaint();
    }

    // An output can be assigned to one channel at a time; with several selected the box merely
    // reports.
    outputCombo.setEnabled (selectedIds.size() == 1);
    if (selectedIds.size() == 1)
    {
        int id = 1;
        // Output index 0 appears as \"Out: 1\", which has ID 2. A channel without an output keeps
        // ID 1, all outputs.
        for (auto& e : channelEntries)
            if (e.id == *selectedIds.begin() && e.outputIndex >= 0)
                id = e.outputIndex + 2;
        outputCombo.setSelectedId (id, juce::dontSendNotification);
    }
    else if (selectedIds.size() > 1)
    {
        // With several channels the box shows how many of them have an output, as free text that
        // matches no item. If none has one, it shows all outputs, which is what computeOutputMask
        // gives then.
        int withOutput = 0;
        for (auto& e : channelEntries)
            if (selectedIds.count (e.id) > 0 && e.outputIndex >= 0)
                ++withOutput;
        if (withOutput == 0)
            outputCombo.setSelectedId (1, juce::dontSendNotification);
        else
            outputCombo.setText (utf8 ("출력 ") + juce::String (withOutput) + utf8 ("개"),
                                 juce::dontSendNotification);
    }

    // The audio callback picks up the new mask with its next block; no lock is involved.
    outputMask.exchange (computeOutputMask());
    refreshResult();
}

juce::String ChannelTargetPanel::selectionKey() const
{
    // Shapes and captures are both stored under this key, so a set of channels finds its tilt,
    // level and live capture again when it is selected anew.
    return ChannelTarget::selectionKey (selectedIds);
}

juce::String ChannelTargetPanel::selectionDisplayName() const
{
    if (selectedIds.empty())
        return {};
    juce::StringArray names;
    // The names follow the order of the entries, not the order of the clicks. Two channels give
    // \"A + B\"; with four, the text names the first two and adds that there are 2 more.
    for (auto& e : channelEntries)
        if (selectedIds.count (e.id) > 0)
            names.add (e.name);
    if (selectedIds.size() == 1)
        return names.isEmpty() ? juce::String() : names[0];
    auto text = names.size() >= 2 ? names[0] + " + " + names[1] : names.joinIntoString (" + ");
    if (selectedIds.size() > 2)
        text += utf8 (" 외 ") + juce::String ((int) selectedIds.size() - 2) + utf8 ("개");
    return text;
}

// Gives one bit per device output, or -1 for all of them. Channels on outputs 0 and 2 give 1 + 4 =
// 5. A selected channel without an output adds no bit, so it does not widen the mask while another
// one has an output. When no bit is set the noise goes everywhere.
int ChannelTargetPanel::computeOutputMask() const
{
    if (channelEntries.empty())
        return -1;
    int mask = 0;
    for (auto& e : channelEntries)
        if (selectedIds.count (e.id) > 0 && e.outputIndex >= 0)
            mask |= 1 << std::min (e.outputIndex, 31);
    return mask != 0 ? mask : -1;
}

void ChannelTargetPanel::outputChanged()
{
    if (selectedIds.size() != 1)
        return;
    const int id = outputCombo.getSelectedId();
    // IDs 2 to 9 become outputs 0 to 7. Other IDs, among them that of the first item, mean no
    // fixed output.
    const int output = id >= 2 && id <= 9 ? id - 2 : -1;
    for (auto& e : channelEntries)
        if (e.id == *selectedIds.begin())
            e.outputIndex = output;
    outputMask.exchange (computeOutputMask());
}

void ChannelTargetPanel::tiltChanged()
{
    if (!selectedIds.empty())
    {
        const int id = tiltCombo.getSelectedId();
        // The index operator creates the shape on the first change, with the level at its default.
        shapes[selectionKey()].tiltDbPerOct = id == 2 ? 1.0f : id == 3 ? -1.0f : 0.0f;
    }
    refreshResult();
}

void ChannelTargetPanel::levelChanged()
{
    // The level is kept beside the tilt in the same shape, so changing one leaves the other as it
    // was.
    if (!selectedIds.empty())
        shapes[selectionKey()].offsetDb = (float) levelSlider.getValue();
    refreshResult();
}

//==============================================================================
void ChannelTargetPanel::playClicked()
{
    if (playButton.getToggleState())
        start();
    else
        stop();
}

// Starts a measurement of the current selection: silence first, while the timer measures the
// noise, then pink noise. The timer moves from one phase to the other through measuringNoise.
void ChannelTargetPanel::start()
{
    if (selectedIds.empty())
    {
        // The click has already switched the button on, so it is switched back when there is
        // nothing to measure.
        playButton.setToggleState (false, juce::dontSendNotification);
        return;
    }
    // The flag keeps the registration single. Until playing is set below, the callback gives
    // silence.
    if (!callbackRegistered)
    {
        engine.deviceManager.addAudioCallback (this);
        callbackRegistered = true;
    }
    // A new run starts its averages from zero, which discards the earlier capture of this same
    // selection. Captures of other selections stay.
    captures[selectionKey()] = LiveCapture();
    outputMask.exchange (computeOutputMask());
    // Set before playing, so that a callback which sees playing does not send noise into the phase
    // that measures the background.
    measuringNoise.exchange (true);
    playing.exchange (true);
    playButton.setToggleState (true, juce::dontSendNotification);
    startTimer (33);
}

// Returns to idle and can be called twice without harm. The capture is kept, so the refresh at the
// end can still score what was measured.
void ChannelTargetPanel::stop()
{
    playing.exchange (false);
    measuringNoise.exchange (true);
    playButton.setToggleState (false, juce::dontSendNotification);
    if (callbackRegistered)
    {
        // Once the callback has been removed the device no longer calls this object, which the
        // destructor depends on.
        engine.deviceManager.removeAudioCallback (this);
        callbackRegistered = false;
    }
    stopTimer();
    refreshResult();
}

void ChannelTargetPanel::timerCallback()
{
    // A tick that brings no spectrum is skipped and does not count as a frame.
    if (!playing.load() || selectedIds.empty() || !engine.micAnalyser->getSpectrum (spectrumBuffer) ||
        spectrumBuffer.empty())
        return;

    auto& capture = captures[selectionKey()];
    capture.sampleRate = sampleRate;
    // The second phase: noise is playing, and the spectra go into the signal average. This comes
    // first because the phase can change further down, in which case the signal begins with a
    // later tick.
    if (!measuringNoise.load())
    {
        LiveCapture::average (capture.signalDb, capture.signalFrames, spectrumBuffer);
        // Evaluating on every third frame, at 3, 6, 9 and so on, limits the work to about ten
        // refreshes a second at the timer's 33 ms.
        if (capture.signalFrames > 1 && capture.signalFrames % 3 == 0)
            refreshResult();
        return;
    }

    LiveCapture::average (capture.noiseDb, capture.noiseFrames, spectrumBuffer);
    // Enough background has been averaged. Clearing the flag lets the callback start the pink
    // noise and sends the following spectra to the signal average.
    if (capture.noiseFrames >= LiveCapture::noiseFramesNeeded)
        measuringNoise.exchange (false);
    if (capture.noiseFrames % 5 == 0)
    {
        // The bins run from 0 Hz to half the sample rate, so their spacing is that range divided
        // by one less than their number: 24000 Hz over 2048 steps is about 11.7 Hz. The lower
        // limit of 1 covers a spectrum with a single bin.
        const double binHz =
            capture.sampleRate * 0.5 / (double) std::max<size_t> (capture.noiseDb.size() - 1, 1);
        double sum = 0.0;
        // Thirteen third-octave bands, evenly spaced on a logarithmic scale: i = 0 gives 100 Hz, i
        // = 6 gives 1 kHz and i = 12 gives 10 kHz. The message shows the plain mean of their dB
        // values.
        for (int i = 0; i <= 12; ++i)
            sum += bandLevelDb (capture.noiseDb, binHz, (float) (100.0 * std::pow (100.0, i / 12.0)),
                                1.0f / 3.0f);
        setMessage (utf8 ("차 안 소음을 먼저 재고 있습니다. 조용히 해주세요...   ") +
                    juce::String (sum / 13.0, 1) + " dBFS");
        repaint();
    }
}

//==============================================================================
ChannelTarget::EvaluationInput ChannelTargetPanel::evaluationInput()
{
    // Most of the input is pointers to the panel's own lists, not copies. It is meant for use at
    // once, as in refreshResult, before any of those lists changes.
    ChannelTarget::EvaluationInput in;
    in.entries = &channelEntries;
    in.selected = &selectedIds;
    in.measurements = &measurements;
    in.captures = &captures;
    // An unshaped selection leaves the input's own default in place.
    if (auto it = shapes.find (selectionKey()); it != shapes.end())
        in.shape = it->second;
    in.targetHz = &targetFreqs;
    in.targetDb = &targetDb;
    in.bandProvider = bandProvider;
    return in;
}

void ChannelTargetPanel::setMessage (const juce::String& text)
{
    messageLabel.setText (text, juce::dontSendNotification);
}

// Evaluates the selection anew and updates the screen from it. The order matters: the message, the
// advice and the status text read the member result, so they follow evaluateSelection. The unit
// average follows evaluateUnits, which adds its sums to the same result.
void ChannelTargetPanel::refreshResult()
{
    // Cleared first, so that the early return below leaves no score or corrections from an earlier
    // selection for paint to draw.
    result = {};
    if (channelEntries.empty() || selectedIds.empty())
    {
        display->clearAllTraces();
        display->clearTarget();
        gauge->setScore (0.0f);
        setMessage (channelEntries.empty()
                        ? utf8 ("Channels 화면에서 채널을 먼저 선택해 주세요.")
                        : utf8 ("잴 채널을 하나 이상 눌러 주세요. 두 개 이상 고르면 함께 울려서 잽니다."));
        statusLabel.setText ({}, juce::dontSendNotification);
        // With channels present but none selected, the unit average stays, as it does not describe
        // the selection.
        if (channelEntries.empty())
            unitAverageLabel.setText ({}, juce::dontSendNotification);
        showAdviceReason();
        repaint();
        return;
    }

    auto in = evaluationInput();
    result = ChannelTarget::evaluateSelection (in);
    if (result.source == ChannelTarget::DataSource::none)
    {
        display->clearAllTraces();
        display->clearTarget();
        // A unit whose sweep was refused has no score, not a score of 0: the dial shows no value.
        gauge->setScore (refusedText().isEmpty() ? 0.0f : std::numeric_limits<float>::quiet_NaN());
        statusLabel.setText ({}, juce::dontSendNotification);
    }
    else
    {
        display->clearAllTraces();
        display->sampleRate = result.sampleRate;
        // The trace takes the colour of the first selected ID in the set's sorted order, also when
        // several channels are measured together.
        juce::uint32 colour = 0xff64d2ff;
        for (auto& e : channelEntries)
            if (e.id == *selectedIds.begin())
                colour = e.colour;
        display->setTraces (0, result.chartDb, colour, selectionDisplayName().toStdString(), false, true);
        display->setTarget (result.expectedHz, result.expectedDb);
        // A score measured too close to the noise is not shown on the dial, even though the
        // evaluation calls it valid; messageText explains why.
        gauge->setScore (result.score.valid && !result.lowSnr ? result.score.score : 0.0f);
        statusLabel.setText (statusText(), juce::dontSendNotification);
    }
    setMessage (messageText());
    showAdviceReason();

    ChannelTarget::evaluateUnits (in, result);
    // Without a scored unit there is no average, and the division below would have a zero divisor.
    if (result.unitCount == 0)
        unitAverageLabel.setText ({}, juce::dontSendNotification);
    else
    {
        const float avg = result.unitScoreSum / (float) result.unitCount;
        unitAverageLabel.setText (utf8 ("유닛 평균 ") + juce::String ((int) std::round (avg)) +
                                      utf8 ("점  ·  측정된 유닛 ") + juce::String (result.unitCount) +
                                      utf8 ("개") + unitSourcesText(),
                                  juce::dontSendNotification);
        // The colour follows the exact average and the text the rounded one: 84.6 reads as 85 but
        // is still yellow.
        unitAverageLabel.setColour (juce::Label::textColourId, juce::Colour (avg >= 85.0f   ? green
                                                                             : avg >= 70.0f ? yellow
                                                                                            : red));
    }
    // Both conditions are checked again in applyToLiveEq before the corrections are passed on.
    liveEqButton.setEnabled (!result.score.corrections.empty() && onApplyToLiveEq != nullptr);
    repaint();
}

juce::String ChannelTargetPanel::statusText() const
{
    using ChannelTarget::formatHz;
    const auto source = result.source == ChannelTarget::DataSource::live ? utf8 ("핑크노이즈 실시간")
                        : result.source == ChannelTarget::DataSource::sweepSum ? utf8 ("스윕 합산(추정)")
                                                                               : utf8 ("스윕 측정값");
    // The order of these texts must match the values of bandSource, which serves as the index.
    // Clamping keeps an unexpected value inside the array.
    const char* bandSources[] = {"크로스오버 설정 기준", "측정에서 읽은 대역", "기본값 기준"};
    auto text = source + " · " + utf8 (bandSources[juce::jlimit (0, 2, result.bandSource)]) + "   " +
                ChannelTarget::bandText (result.band);
    if (result.score.valid)
        text += "   " + utf8 ("채점 구간 ") + formatHz (result.score.lowHz) + " ~ " +
                formatHz (result.score.highHz) + "Hz";
    // At -119 dBFS or below the level and the noise ratio are both left out.
    if (result.levelDbfs > -119.0f)
        text += "   " + juce::String (result.levelDbfs, 1) + " dBFS" + utf8 ("  ·  신호 대 잡음 ") +
                NumberText::general (result.snrDb) + " dB";
    text += utf8 ("   ·  ") + targetText();
    Shape shape;
    if (auto it = shapes.find (selectionKey()); it != shapes.end())
        shape = it->second;
    // A level that would be shown as 0.0 with one decimal is not mentioned. A positive one needs
    // its sign added, a negative one brings its own.
    if (std::abs (shape.offsetDb) > 0.05f)
        text += utf8 ("   ·  목표 레벨 ") + (shape.offsetDb > 0.0f ? "+" : "") +
                juce::String (shape.offsetDb, 1) + " dB";
    return text;
}

juce::String ChannelTargetPanel::unitSourcesText() const
{
    // Which measurements the average takes (AUTO scores the sweeps only), and that it takes no tilt.
    const int live = result.liveUnitCount, sweeps = result.unitCount - result.liveUnitCount;
    juce::String text;
    // With 5 units of which 2 are live, the text names 3 sweeps and 2 pink noise measurements.
    // Without sweeps their part drops out, and without live units there is no bracket at all.
    if (live > 0)
        text << " (" << (sweeps > 0 ? utf8 ("스윕 ") + juce::String (sweeps) + " · " : juce::String())
             << utf8 ("핑크노이즈 ") << juce::String (live) << ")";
    // Comparing with exactly zero works because tiltChanged stores the plain values -1, 0 and 1.
    if (auto it = shapes.find (selectionKey()); it != shapes.end() && it->second.tiltDbPerOct != 0.0f)
        text << utf8 ("  ·  성향 '기본' 기준");
    return text;
}

// A curve whose levels and frequencies differ in number counts as no curve.
juce::String ChannelTargetPanel::targetText() const
{
    // AUTO scores against the Target Curve screen's current curve, applied or not: say which one this is.
    return targetDb.empty() || targetDb.size() != targetFreqs.size()
               ? utf8 ("목표: 기본 차량 곡선(적용된 곡선 없음)")
               : utf8 ("목표: 적용된 목표 곡선");
}

// Picks the most useful line for the current state, from the top: remarks on a valid score, the
// progress of a running measurement, the reason why there is no score, and finally the invitation
// to start. A good score needs no remark and gives an empty text.
juce::String ChannelTargetPanel::messageText() const
{
    if (result.score.valid)
    {
        // Checked before the milder hint below, which also looks at the noise ratio and would
        // otherwise play down a measurement that is too quiet.
        if (result.lowSnr)
            return utf8 ("소리가 너무 작습니다 — 소음보다 ") + NumberText::general (result.snrDb) +
                   utf8 (" dB 클 뿐입니다 (채점에는 ") + "12" +
                   utf8 (" dB 이상 필요). 출력을 올리고 다시 재세요.");
        if (result.snrDb > 0.0f && result.snrDb < ChannelTarget::snrHintDb)
            return utf8 ("신호가 소음보다 ") + NumberText::general (result.snrDb) +
                   utf8 (" dB 큽니다. 점수는 나오지만, 출력을 조금 더 올리면 더 정확합니다.");
        return {};
    }
    // Repeats the wording of the timer's message without the level, so that a refresh during the
    // noise phase does not replace it with something unrelated.
    if (playing.load() && measuringNoise.load())
        return utf8 ("차 안 소음을 먼저 재고 있습니다. 조용히 해주세요...");
    // Noise is playing, but the capture does not count as live yet.
    if (playing.load())
        if (auto it = captures.find (selectionKey()); it != captures.end() && !it->second.isLive())
            return utf8 ("측정 중입니다. 잠시만 기다려 주세요...");
    // The message line beside the controls holds two lines: the whole reason is in the advice card.
    if (tooNarrowText().isNotEmpty())
        return utf8 ("채점할 수 없습니다 — 재생 대역(") + ChannelTarget::bandText (result.band) +
               utf8 (")에서 채점할 부분이 한 옥타브보다 좁습니다.");
    if (const auto refused = refusedShortText(); refused.isNotEmpty())
        return refused;
    return utf8 ("'핑크노이즈 재생'을 눌러 고른 채널을 측정하세요.");
}

juce::String ChannelTargetPanel::tooNarrowText() const
{
    // Empty unless there is data that is too narrow to score. Callers use the empty text as the
    // answer to whether this case applies.
    if (result.source == ChannelTarget::DataSource::none || !tooNarrowToScore (result.score))
        return {};
    return utf8 ("채점할 수 없습니다 — 재생 대역(") + ChannelTarget::bandText (result.band) +
           narrowBandReason (result.band, result.scoredBand, result.score);
}

// Tells the case in which the chart and the gauge give way to the advice card. layOut,
// showAdviceReason, placeAdviceReason and paintAdvice all ask here, which keeps the layout and the
// drawing in step.
bool ChannelTargetPanel::refusedWithoutResult() const
{
    return result.source == ChannelTarget::DataSource::none && !selectedIds.empty() &&
           refusedText().isNotEmpty();
}

juce::String ChannelTargetPanel::refusedShortText() const
{
    return refusalLines (&ChannelRefusal::shortNoResultText);
}

juce::String ChannelTargetPanel::refusedText() const
{
    return refusalLines (&ChannelRefusal::noResultText);
}

// The member pointer chooses between the short and the full wording, so both texts cover the same
// channels under the same condition. Each refused channel in the selection gives one line.
juce::String ChannelTargetPanel::refusalLines (juce::String (ChannelRefusal::*lineOf)() const) const
{
    // Only while the selection has nothing to score: a live capture of it is a result of its own.
    if (result.source != ChannelTarget::DataSource::none)
        return {};
    juce::StringArray lines;
    for (const auto& refusal : refusals)
        if (selectedIds.count (refusal.id) > 0)
            lines.add ((refusal.*lineOf)());
    return lines.joinIntoString ("\n");
}

void ChannelTargetPanel::applyToLiveEq()
{
    if (!onApplyToLiveEq || result.score.corrections.empty())
        return;
    // Each correction is reduced to its frequency and gain; the receiver gets its own list,
    // independent of later refreshes.
    EqCorrections list;
    for (auto& c : result.score.corrections)
        list.emplace_back (c.freqHz, c.gainDb);
    onApplyToLiveEq (list);
}

//==============================================================================
void ChannelTargetPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Without a usable rate from the device, 48 kHz is assumed. The timer copies this value into
    // the capture, where it sets the frequency of each bin.
    sampleRate =
        device != nullptr && device->getCurrentSampleRate() > 0.0 ? device->getCurrentSampleRate() : 48000.0;
    // The memory is obtained here, so that the callback does not have to allocate on the audio
    // thread.
    noiseBuffer.assign (2048, 0.0f);
    pink.reset();
    // Cleared before the new device is read, since outputs of the previous one may not be enabled
    // here.
    for (auto& p : packedOutput)
        p.store (-1);
    if (device != nullptr)
    {
        // The callback gets just the enabled outputs, numbered without gaps. If outputs 0, 2 and 3
        // are enabled, they become channels 0, 1 and 2, and output 1 stays at -1.
        const auto active = device->getActiveOutputChannels();
        int packed = 0;
        for (int ch = 0; ch < (int) packedOutput.size(); ++ch)
            if (active[ch])
                packedOutput[(size_t) ch].store (packed++);
    }
}

void ChannelTargetPanel::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                           float* const* outputChannelData,
                                                           int numOutputChannels, int numSamples,
                                                           const juce::AudioIODeviceCallbackContext&)
{
    // Comes before the early return, so that idle time, the noise phase and the channels not
    // selected are silent instead of holding whatever the buffers contained.
    clearCallbackOutputs (outputChannelData, numOutputChannels, numSamples);
    if (!playing.load() || measuringNoise.load() || noiseBuffer.empty())
        return;

    // The mask names device outputs; the callback's channels are the enabled ones, packed.
    const int mask = outputMask.load();
    // Translates the mask from device outputs to callback channels. If it names just outputs that
    // are not enabled, nothing is marked and the block stays silent.
    bool wanted[32] = {};
    for (int output = 0; output < 32; ++output)
        if (mask == -1 || (mask & (1 << output)) != 0)
        {
            const int packed = packedOutput[(size_t) output].load();
            if (packed >= 0 && packed < 32)
                wanted[packed] = true;
        }

    // Works through blocks longer than the noise buffer in pieces: 5000 samples are rendered as
    // 2048, 2048 and 904.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, (int) noiseBuffer.size());
        pink.renderBlock (noiseBuffer.data(), n, 0.1);
        // The same piece of noise is copied to each wanted channel, so speakers measured together
        // play an identical signal.
        for (int ch = 0; ch < std::min (numOutputChannels, 32); ++ch)
            if (outputChannelData[ch] != nullptr && (mask == -1 || wanted[ch]))
                juce::FloatVectorOperations::copy (outputChannelData[ch] + done, noiseBuffer.data(), n);
        done += n;
    }
}

//==============================================================================
juce::Rectangle<int> ChannelTargetPanel::chartRowArea() const
{
    // The whole row, whether it is split between the chart and the card or left to the card alone.
    return chartPart.getUnion (advicePart);
}

void ChannelTargetPanel::resized()
{
    layOut();
    // A line without text may get no room on a short screen.
    for (auto* label : {&statusLabel, &unitAverageLabel, &adviceReasonLabel})
        label->setVisible (!label->getBounds().isEmpty());
}

// Cuts the area from top to bottom: hint, channel groups, chart row, controls and text lines. The
// chart's height is whatever the parts below it leave, so their heights have to be known before
// the chart is placed.
void ChannelTargetPanel::layOut()
{
    auto area = getLocalBounds().reduced (16);
    const int W = area.getWidth();
    hintLabel.setBounds (area.removeFromTop (std::min (30, area.getHeight())));
    area.removeFromTop (std::min (12, area.getHeight()));
    if (!groupBoxes.empty())
    {
        auto row = area.removeFromTop (std::min (area.getHeight(), groupRowHeight));
        // Each box gets the same whole number of pixels; a remainder stays free at the right.
        const int share = W / (int) groupBoxes.size();
        for (auto& box : groupBoxes)
            box->setBounds (row.removeFromLeft (share).reduced (4, 0));
        area.removeFromTop (std::min (12, area.getHeight()));
    }
    // The control row needs about 1000 pixels; a narrower screen puts its second half on a row of its own.
    const bool twoControlRows = W < controlRowWidth;
    const int controlsHeight = twoControlRows ? 46 + 8 + 46 : 46;
    // Below the chart: the controls, the status line, the two-line message and the unit average. On a short
    // screen (channel groups shown, the AUTO mode's bar below) the message moves beside the second control
    // row, the status line and the unit average below the controls take the lines their texts need, and
    // the chart gives way before any of them; where even the smallest chart leaves no room for them, they
    // share the rest of the first control row.
    const int belowChart = 12 + controlsHeight + 12 + 22 + 8 + 40 + 8 + 30;
    // With two control rows the parts below the chart add up to 232 pixels, so the message moves
    // beside the controls when fewer than 452 are left here.
    const bool textBesideControls = twoControlRows && area.getHeight() - belowChart < 220;
    const int statusHeight = statusLabel.neededHeight (W),
              unitAverageHeight = unitAverageLabel.neededHeight (W);
    const int textBelowControls =
        (statusHeight > 0 ? 6 + statusHeight : 0) + (unitAverageHeight > 0 ? 2 + unitAverageHeight : 0);
    // Asks whether the two lines still fit once the smallest chart and the controls have had their
    // share.
    const bool textBelowFits = area.getHeight() - minChartHeight - (12 + controlsHeight) >= textBelowControls;
    const int belowChartHere = !textBesideControls ? belowChart
                               : textBelowFits     ? 12 + controlsHeight + textBelowControls
                                                   : 12 + controlsHeight;
    // The minimum chart height wins over the parts below it, but not over the space there is.
    auto chartRow = area.removeFromTop (
        std::min (area.getHeight(), std::max (area.getHeight() - belowChartHere, minChartHeight)));
    // A selection refused without a result has no curve and no score to show: the card, with the reason,
    // takes the whole row.
    chartPart = refusedWithoutResult() ? chartRow.withWidth (0) : chartRow.removeFromLeft (W * 62 / 100);
    chartRow.removeFromLeft (std::min (refusedWithoutResult() ? 0 : 12, chartRow.getWidth()));
    advicePart = chartRow;
    placeAdviceReason();
    display->setBounds (chartPart.reduced (8));
    // The dial lies over the lower right corner of the chart, 12 pixels from its side and 8 from
    // its bottom.
    gauge->setBounds (chartPart.getRight() - 12 - 128, chartPart.getBottom() - 8 - 128, 128, 128);

    area.removeFromTop (std::min (12, area.getHeight()));
    auto controls = area.removeFromTop (std::min (46, area.getHeight()));
    // Takes the next cell from the left of the current row and then the gap. Buttons, boxes and
    // the slider are inset by 4 pixels above and below, 38 of 46, while captions use the full
    // height. controls is captured by reference, so the same helper fills the second row once that
    // variable has been replaced.
    auto place = [&controls] (juce::Component& c, int width, int gap, bool fullHeight = false)
    {
        auto cell = controls.removeFromLeft (std::min (width, controls.getWidth()));
        c.setBounds (fullHeight ? cell
                                : cell.withTrimmedTop (4).withHeight (std::max (0, cell.getHeight() - 8)));
        controls.removeFromLeft (std::min (gap, controls.getWidth()));
    };
    place (playButton, 150, 8);
    place (clearButton, 100, 8);
    place (outputCombo, 110, 12);
    place (tiltCaption, 36, 0, true);
    place (tiltCombo, 140, 8);
    // The last resort on a short screen: the status line and the unit average each take half the
    // height of what is left in the first row. This must happen before controls moves on to the
    // second row.
    if (textBesideControls && !textBelowFits)
    {
        controls.removeFromLeft (std::min (8, controls.getWidth()));
        statusLabel.setBounds (controls.removeFromTop (controls.getHeight() / 2));
        unitAverageLabel.setBounds (controls);
    }
    if (twoControlRows)
    {
        area.removeFromTop (std::min (8, area.getHeight()));
        controls = area.removeFromTop (std::min (46, area.getHeight()));
    }
    place (levelCaption, 36, 0, true);
    place (levelSlider, 200, 8);
    place (liveEqButton, 180, 0);
    if (textBesideControls)
    {
        // The rest of the second row: the message.
        controls.removeFromLeft (std::min (8, controls.getWidth()));
        messageLabel.setBounds (controls);
        if (!textBelowFits)
            return;
        // A line without text takes neither height nor gap, so these steps use exactly the space
        // counted in textBelowControls.
        area.removeFromTop (std::min (statusHeight > 0 ? 6 : 0, area.getHeight()));
        statusLabel.setBounds (area.removeFromTop (std::min (statusHeight, area.getHeight())));
        area.removeFromTop (std::min (unitAverageHeight > 0 ? 2 : 0, area.getHeight()));
        unitAverageLabel.setBounds (area.removeFromTop (std::min (unitAverageHeight, area.getHeight())));
        return;
    }

    area.removeFromTop (std::min (12, area.getHeight()));
    statusLabel.setBounds (area.removeFromTop (std::min (22, area.getHeight())));
    area.removeFromTop (std::min (8, area.getHeight()));
    messageLabel.setBounds (area.removeFromTop (std::min (40, area.getHeight())));
    area.removeFromTop (std::min (8, area.getHeight()));
    unitAverageLabel.setBounds (area.removeFromTop (std::min (30, area.getHeight())));
}

// Shows or hides the chart and the dial to suit the result, and lays the panel out again, because
// a refusal changes how the chart row is divided.
void ChannelTargetPanel::showAdviceReason()
{
    adviceReasonLabel.setText (refusedWithoutResult() ? refusedText() : tooNarrowText(),
                               juce::dontSendNotification);
    display->setVisible (!refusedWithoutResult());
    gauge->setVisible (!refusedWithoutResult());
    resized();
}

void ChannelTargetPanel::placeAdviceReason()
{
    // Below the card's title row and the headline that paintAdvice draws above the reason, down to the
    // card's rounded corner.
    const int titleRow = std::min (advicePart.getHeight() - 24, 26) + 12;
    const int headline = refusedWithoutResult() ? 22 + 4 : 2 * 20 + 4;
    auto body = advicePart.reduced (16, 6).withTrimmedTop (6 + titleRow + headline);
    // Uses the same limit of 200 pixels as paint: where the card is not drawn, the label gets no
    // area and resized hides it.
    adviceReasonLabel.setBounds (advicePart.getWidth() > 200 ? body.expanded (2, 0) : juce::Rectangle<int>());
}

void ChannelTargetPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (card));
    // After a refusal this part has no width, so the card beside it is what shows.
    g.fillRoundedRectangle (chartPart.toFloat(), 16.0f);
    if (advicePart.getWidth() > 200)
        paintAdvice (g, advicePart);
}

// Draws the title and then one of several bodies, depending on the result. y moves down with each
// piece and bottom ends the space, so a low card loses its last pieces.
void ChannelTargetPanel::paintAdvice (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (juce::Colour (card));
    g.fillRoundedRectangle (area.toFloat(), 16.0f);
    const int innerWidth = area.getWidth() - 32;
    const int x = area.getX() + 16;
    int y = area.getY() + 12;
    const int bottom = area.getBottom() - 12;

    const int titleHeight = std::min (area.getHeight() - 24, 26);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    const int titleWidth = std::min (innerWidth, 200);
    g.drawText (utf8 ("이렇게 맞추세요"), x, y, titleWidth, titleHeight, juce::Justification::centredLeft,
                true);
    if (!selectedIds.empty())
    {
        g.setColour (juce::Colour (grey));
        g.setFont (juce::Font (12.0f));
        g.drawText (selectionDisplayName(), x + titleWidth, y, innerWidth - titleWidth, titleHeight,
                    juce::Justification::centredRight, true);
    }
    y += titleHeight + 12;

    // Draws a piece of text in what is left above bottom and moves y past it. With no room left
    // the height is zero and y stays where it is.
    auto line = [&] (const juce::String& text, juce::uint32 colour, float size, bool bold, int height)
    {
        const int h = std::max (0, std::min (height, bottom - y));
        g.setColour (juce::Colour (colour));
        g.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
        // Long advice wraps onto a second line in a narrow panel rather than being cut.
        g.drawFittedText (text, x, y, innerWidth, h, juce::Justification::centredLeft, 2, 1.0f);
        y += h;
    };

    // Tested first because a quiet measurement can still carry a score and corrections, which
    // should not be offered as advice.
    if (result.lowSnr)
    {
        line (utf8 ("측정이 너무 조용해서 무엇을 고쳐야 할지 알 수 없습니다."), red, 16.0f, true, 44);
        y += 12;
        line (utf8 ("출력이나 앰프 게인을 올려 신호가 차 안 소음보다 충분히 커지게 한 뒤 다시 재세요."), grey,
              16.0f, false, 44);
    }
    else if (result.score.valid && !result.score.corrections.empty())
    {
        line (selectedIds.size() == 1 ? utf8 ("DSP에서 이 채널의 아래 밴드를 그만큼 올리거나 내리세요. 고칠 "
                                              "때마다 점수가 바로 움직입니다.")
                                      : utf8 ("고른 채널들에 공통으로 걸 보정입니다. 한 유닛만의 문제라면 그 "
                                              "유닛만 골라 다시 재세요."),
              grey, 12.0f, false, 34);
        y += std::min (8, std::max (0, bottom - y));
        // Narrow panels give the numbers less room, so that the remark beside them still fits.
        const int valueWidth = innerWidth < 320 ? 76 : 90;
        int n = 1;
        for (auto& c : result.score.corrections)
        {
            // Corrections are listed in the order of the result as long as a whole row fits; the
            // rest are not drawn, though applyToLiveEq still passes them on.
            if (bottom - y < 34)
                break;
            g.setColour (juce::Colour (grey));
            g.setFont (juce::Font (16.0f));
            g.drawText (juce::String (n++), x, y, 24, 34, juce::Justification::centredLeft, false);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (16.0f, juce::Font::bold));
            g.drawText (ChannelTarget::formatHz (c.freqHz) + "Hz", x + 24, y, valueWidth, 34,
                        juce::Justification::centredLeft, true);
            // Green marks a band to lower and yellow one to raise. The remark beside it describes
            // the measured level, so it says the opposite of the gain's sign.
            g.setColour (juce::Colour (c.gainDb < 0.0f ? green : yellow));
            g.drawText ((c.gainDb > 0.0f ? "+" : "") + juce::String (c.gainDb, 1) + " dB",
                        x + 24 + valueWidth, y, valueWidth, 34, juce::Justification::centredLeft, true);
            g.setColour (juce::Colour (grey));
            g.setFont (juce::Font (12.0f));
            g.drawFittedText (c.gainDb < 0.0f ? utf8 ("지금 이 대역이 큽니다")
                                              : utf8 ("지금 이 대역이 작습니다"),
                              x + 24 + 2 * valueWidth, y, std::max (0, innerWidth - 24 - 2 * valueWidth), 34,
                              juce::Justification::centredLeft, 2, 1.0f);
            y += 34;
        }
    }
    else if (result.score.valid)
    {
        // A valid score without corrections means there is nothing to change, unlike the cases
        // below, which have no score at all.
        line (utf8 ("고칠 곳이 없습니다. 이대로 두세요."), green, 16.0f, true, 30);
    }
    else if (refusedWithoutResult())
    {
        // The whole reason is adviceReasonLabel, below this headline.
        line (utf8 ("측정 결과가 없습니다."), grey, 16.0f, true, 22);
    }
    else if (result.source != ChannelTarget::DataSource::none)
    {
        // Two lines, then the whole reason in adviceReasonLabel.
        g.setColour (juce::Colour (grey));
        g.setFont (juce::Font (16.0f));
        g.drawFittedText (utf8 ("이 측정으로는 채점할 수 없어 고칠 곳을 알려 드릴 수 없습니다."), x, y,
                          innerWidth, std::max (0, std::min (40, bottom - y)), juce::Justification::topLeft,
                          2, 1.0f);
    }
    else
    {
        // Nothing has been measured for this selection, or no channel is selected, so the card
        // says what will bring the advice.
        g.setColour (juce::Colour (grey));
        g.setFont (juce::Font (16.0f));
        g.drawFittedText (utf8 ("핑크노이즈를 재생하면 고칠 곳이 여기에 나옵니다."), x, y, innerWidth,
                          std::max (0, bottom - y), juce::Justification::topLeft, 3);
    }
}
