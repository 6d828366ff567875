/*
 * Keeps one set of crossover and EQ settings per speaker channel and lets the user edit the
 * selected one. An edit is written into that channel's entry and then goes through updateResponse,
 * which computes the curve, draws it, passes the settings to the engine while the preview runs and
 * informs the listener. Loading goes the other way: selectChannel and resetCurrentChannel put
 * stored values into the controls without notification, so the edit handlers stay quiet. The band
 * rows are disposable views, rebuilt from the stored bands. The flag previewOn governs the
 * preview, with routePreview able to refuse an output and end it.
 */
#include "panels/setup/XoverPanel.h"

#include "app/SpectrumDisplay.h"

#include "engine/DeviceChannelMap.h"
#include "engine/SpeakerChannels.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The speaker channels in the screen's own button order. */
std::vector<const SpeakerChannel*> xoverButtonOrder()
{
    std::vector<const SpeakerChannel*> order;
    // Taken by reference because the pointers must refer to the table's own entries; pointers to
    // loop copies would dangle.
    for (const auto& channel : speakerChannelTable)
        order.push_back (&channel);
    // std::sort promises no order among equal keys, so the shortOrder values have to differ for a
    // fixed button order.
    std::sort (order.begin(), order.end(), [] (auto* a, auto* b) { return a->shortOrder < b->shortOrder; });
    return order;
}

// Returns the item id that fillSlopeBox gives this slope. 0 is no item: selectChannel tests for it
// and leaves the box as it is when the slope is none of the three.
int slopeToId (int slope)
{
    switch (slope)
    {
    case 12:
        return 1;
    case 24:
        return 2;
    case 48:
        return 3;
    default:
        return 0;
    }
}

// The reverse of slopeToId. Ids other than 1 and 3 give 24, so an empty selection (id 0) falls
// back to the default slope.
int idToSlope (int id)
{
    return id == 1 ? 12 : (id == 3 ? 48 : 24);
}

// The ids are the type plus one because a JUCE combo box reserves id 0 for no selection. A type
// outside 0 to 2 shows as the last item.
int typeToId (int type)
{
    return type == 0 ? 1 : (type == 1 ? 2 : 3);
}

/** Shrinks a rectangle on every side, never below an empty size. */
juce::Rectangle<int> shrink (juce::Rectangle<int> r, int n)
{
    return {r.getX() + n, r.getY() + n, juce::jmax (0, r.getWidth() - 2 * n),
            juce::jmax (0, r.getHeight() - 2 * n)};
}

// The ids must agree with slopeToId and idToSlope, and the preselected 24 dB item with the default
// in ChannelFilters.
void fillSlopeBox (juce::ComboBox& box)
{
    box.addItem ("12 dB/oct", 1);
    box.addItem ("24 dB/oct", 2);
    box.addItem ("48 dB/oct", 3);
    box.setSelectedId (2, juce::dontSendNotification);
}

void fillTypeBox (juce::ComboBox& box)
{
    box.addItem ("Linkwitz-Riley", 1);
    box.addItem ("Butterworth", 2);
    box.addItem ("Bessel", 3);
    box.setSelectedId (1, juce::dontSendNotification);
}

// The range starts at 0 because that position stands for a filter that is off. The skew puts 1000
// Hz at half of the travel: ln 0.5 / ln (1000 / 20000) gives a factor of about 0.23, so the low
// frequencies get far more room than on a linear scale.
void setUpFrequencySlider (juce::Slider& s)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setRange (0.0, 20000.0, 1.0);
    s.setSkewFactorFromMidPoint (1000.0);
    s.setValue (0.0, juce::dontSendNotification);
}
} // namespace

//==============================================================================
/** One parametric band: number, frequency, gain, Q and a remove button. */
class XoverPanel::PeqRow : public juce::Component
{
public:
    // The index counts from 0 and the label from 1, so band 0 reads PEQ1. It has to equal the
    // band's position in the stored list.
    explicit PeqRow (int index)
    {
        label.setText ("PEQ" + juce::String (index + 1), juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
        label.setFont (juce::Font (9.5f));
        label.setComponentID ("label");

        setUp (freq, "freq", 20.0, 20000.0, 1.0, 56);
        freq.setSkewFactorFromMidPoint (1000.0);
        setUp (gain, "gain", -12.0, 12.0, 0.1, 48);
        setUp (q, "q", 0.3, 10.0, 0.1, 40);
        removeButton.setComponentID ("remove");

        // The positions are fixed and end at 516 + 24 = 540, so a row narrower than that cuts off
        // the remove button.
        label.setBounds (0, 0, 42, 24);
        freq.setBounds (44, 0, 190, 24);
        gain.setBounds (238, 0, 150, 24);
        q.setBounds (392, 0, 120, 24);
        removeButton.setBounds (516, 0, 24, 24);

        for (auto* c : std::initializer_list<juce::Component*>{&label, &freq, &gain, &q, &removeButton})
            addAndMakeVisible (c);
    }

    juce::Label label;
    juce::Slider freq, gain, q;
    juce::TextButton removeButton{"x"};

private:
    static void setUp (juce::Slider& s, const char* id, double lo, double hi, double step, int boxWidth)
    {
        s.setComponentID (id);
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::TextBoxRight, false, boxWidth, 24);
        s.setRange (lo, hi, step);
    }
};

//==============================================================================
XoverPanel::XoverPanel (AudioEngine& e) : engine (e)
{
    chart = makeSpectrumDisplay();
    chart->sampleRate = 48000.0;
    chart->setDbRange (-60.0f, 10.0f);
    addAndMakeVisible (*chart);

    for (const auto* ch : xoverButtonOrder())
    {
        // A named copy, captured by value below, because the click comes long after this loop has
        // ended.
        const juce::String id (ch->id);
        auto* b = channelButtons.add (new juce::TextButton (ch->shortName));
        b->setComponentID (id);
        b->setToggleable (true);
        // The highlight is set by selectChannel rather than by the click, so it also follows a
        // selection made by setActiveChannels.
        b->setClickingTogglesState (false);
        b->onClick = [this, id] { selectChannel (id); };
        addAndMakeVisible (b);
        // Index i here belongs to index i in channelButtons; the loops that highlight, show and
        // select buttons rely on the two lists staying in step.
        channelIds.add (id);
        channelSettings[id] = ChannelFilters{};
    }

    setUpFrequencySlider (hpfFreqSlider);
    hpfFreqSlider.setComponentID ("hpfFreqSlider");
    hpfFreqSlider.onValueChange = [this]
    {
        auto v = (float) hpfFreqSlider.getValue();
        setSliderLabel (hpfLabel, "HPF: ", v);
        if (auto* s = currentSettings())
        {
            s->hpfHz = v;
            updateResponse();
        }
    };
    hpfLabel.setComponentID ("hpfLabel");
    hpfLabel.setText ("HPF: OFF", juce::dontSendNotification);
    hpfLabel.setColour (juce::Label::textColourId, juce::Colour (0xff60a5fa));
    fillSlopeBox (hpfSlopeBox);
    hpfSlopeBox.setComponentID ("hpfSlopeBox");
    hpfSlopeBox.onChange = [this]
    {
        if (auto* s = currentSettings())
        {
            s->hpfSlope = idToSlope (hpfSlopeBox.getSelectedId());
            updateResponse();
        }
    };
    fillTypeBox (hpfTypeBox);
    hpfTypeBox.setComponentID ("hpfTypeBox");
    hpfTypeBox.onChange = [this]
    {
        if (auto* s = currentSettings())
        {
            // An empty selection has id 0 and would give type -1; the limit turns it into type 0.
            s->hpfType = juce::jlimit (0, 2, hpfTypeBox.getSelectedId() - 1);
            updateResponse();
        }
    };

    setUpFrequencySlider (lpfFreqSlider);
    lpfFreqSlider.setComponentID ("lpfFreqSlider");
    lpfFreqSlider.onValueChange = [this]
    {
        auto v = (float) lpfFreqSlider.getValue();
        setSliderLabel (lpfLabel, "LPF: ", v);
        if (auto* s = currentSettings())
        {
            s->lpfHz = v;
            updateResponse();
        }
    };
    lpfLabel.setComponentID ("lpfLabel");
    lpfLabel.setText ("LPF: OFF", juce::dontSendNotification);
    lpfLabel.setColour (juce::Label::textColourId, juce::Colour (0xfff87171));
    fillSlopeBox (lpfSlopeBox);
    lpfSlopeBox.setComponentID ("lpfSlopeBox");
    lpfSlopeBox.onChange = [this]
    {
        if (auto* s = currentSettings())
        {
            s->lpfSlope = idToSlope (lpfSlopeBox.getSelectedId());
            updateResponse();
        }
    };
    fillTypeBox (lpfTypeBox);
    lpfTypeBox.setComponentID ("lpfTypeBox");
    lpfTypeBox.onChange = [this]
    {
        if (auto* s = currentSettings())
        {
            s->lpfType = juce::jlimit (0, 2, lpfTypeBox.getSelectedId() - 1);
            updateResponse();
        }
    };

    for (auto* c :
         std::initializer_list<juce::Component*>{&hpfLabel, &hpfFreqSlider, &hpfSlopeBox, &hpfTypeBox,
                                                 &lpfLabel, &lpfFreqSlider, &lpfSlopeBox, &lpfTypeBox})
        addAndMakeVisible (c);

    resetButton.setComponentID ("resetButton");
    resetButton.onClick = [this] { resetCurrentChannel(); };
    addAndMakeVisible (resetButton);

    addBandButton.setComponentID ("addBandButton");
    addBandButton.onClick = [this]
    {
        if (auto* s = currentSettings())
        {
            // A new band is neutral: at 0 dB the numerator and denominator in computeResponse are
            // equal, so the curve does not move until the gain does.
            s->bands.push_back ({1000.0f, 0.0f, 1.0f});
            rebuildPEQRows();
            updateResponse();
        }
    };
    addAndMakeVisible (addBandButton);

    previewButton.setComponentID ("previewButton");
    previewButton.setToggleable (true);
    // A click alone must not light the button, because routePreview may refuse the start.
    previewButton.setClickingTogglesState (false);
    previewButton.onClick = [this] { togglePreview(); };
    addAndMakeVisible (previewButton);

    previewOutputBox.setComponentID ("previewOutputBox");
    previewOutputBox.addItem ("Out: All", 1);
    // Id 1 means all outputs and id n + 1 the output labelled n. The engine counts outputs from 0,
    // so its index is the id minus 2: "Out: 3" has id 4 and index 2.
    for (int n = 1; n <= 8; ++n)
        previewOutputBox.addItem ("Out: " + juce::String (n), n + 1);
    previewOutputBox.setSelectedId (1, juce::dontSendNotification);
    previewOutputBox.setTooltip ("The device output the preview of this channel plays on");
    previewOutputBox.onChange = [this] { previewOutputChanged(); };
    addAndMakeVisible (previewOutputBox);

    previewStatusLabel.setComponentID ("previewStatusLabel");
    previewStatusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff9f0a));
    previewStatusLabel.setFont (juce::Font (12.0f));
    addAndMakeVisible (previewStatusLabel);

    peqContainer.setComponentID ("peqContainer");
    // The false keeps ownership here: peqContainer is a member, and a viewport that deleted it
    // would destroy it twice.
    peqViewport.setViewedComponent (&peqContainer, false);
    peqViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (peqViewport);

    // Comes last because it fills the controls, the band rows and the chart, which must exist by
    // now.
    selectChannel ("fl_tw");
}

XoverPanel::~XoverPanel()
{
    // Destroying the screen leaves the engine alone; only the rows must go before their container.
    peqRows.clear();
    retiredPeqRows.clear();
}

// Gives the entry that the edit handlers write to, or null when no channel is selected. The
// pointer stays valid while other channels are added, since std::map does not move its entries.
XoverPanel::ChannelFilters* XoverPanel::currentSettings()
{
    if (currentChannel.isEmpty())
        return nullptr;
    return &channelSettings[currentChannel];
}

void XoverPanel::setSliderLabel (juce::Label& label, const char* prefix, double value)
{
    if (value > 0.0)
        label.setText (juce::String (prefix) + juce::String ((int) value) + " Hz",
                       juce::dontSendNotification);
    else
        label.setText (juce::String (prefix) + "OFF", juce::dontSendNotification);
}

void XoverPanel::selectChannel (const juce::String& id)
{
    // Set before anything else because routePreview, rebuildPEQRows and updateResponse below all
    // read currentChannel instead of taking the id.
    currentChannel = id;

    for (int i = 0; i < channelButtons.size(); ++i)
        channelButtons[i]->setToggleState (channelIds[i] == id, juce::dontSendNotification);

    const auto& s = channelSettings[id];

    // Without dontSendNotification the handlers would store values back and recompute the response
    // while the other controls still show the previous channel.
    hpfFreqSlider.setValue (s.hpfHz, juce::dontSendNotification);
    lpfFreqSlider.setValue (s.lpfHz, juce::dontSendNotification);
    setSliderLabel (hpfLabel, "HPF: ", s.hpfHz);
    setSliderLabel (lpfLabel, "LPF: ", s.lpfHz);

    if (auto sid = slopeToId (s.hpfSlope))
        hpfSlopeBox.setSelectedId (sid, juce::dontSendNotification);
    if (auto sid = slopeToId (s.lpfSlope))
        lpfSlopeBox.setSelectedId (sid, juce::dontSendNotification);
    hpfTypeBox.setSelectedId (typeToId (s.hpfType), juce::dontSendNotification);
    lpfTypeBox.setSelectedId (typeToId (s.lpfType), juce::dontSendNotification);

    // The stored output is -1 for all or an index from 0, so adding 2 gives the item ids 1 and 2
    // upwards.
    previewOutputBox.setSelectedId (getPreviewOutput (id) + 2, juce::dontSendNotification);
    // Routing comes before updateResponse: if the new channel's output is refused, previewOn is
    // already false and the filters are not sent to the engine.
    if (previewOn)
        routePreview();

    rebuildPEQRows();
    updateResponse();
}

// Looks up with find so that asking does not create an entry; a channel without a choice plays on
// all outputs.
int XoverPanel::getPreviewOutput (const juce::String& channelId) const
{
    auto it = previewOutputs.find (channelId);
    return it != previewOutputs.end() ? it->second : AudioEngine::allOutputs;
}

void XoverPanel::previewOutputChanged()
{
    if (currentChannel.isEmpty())
        return;
    const int id = previewOutputBox.getSelectedId();
    previewOutputs[currentChannel] = id >= 2 ? id - 2 : AudioEngine::allOutputs;
    if (previewOn)
        routePreview();
}

// Returns false when the engine refuses the output, in which case the preview is already off and
// the status label says why. Callers set previewOn first, because deactivate does nothing without
// it.
bool XoverPanel::routePreview()
{
    // The preview plays only on the current channel's output; one the device has not enabled stops it
    // rather than letting another speaker play the channel's sound.
    const int output = getPreviewOutput (currentChannel);
    if (engine.setSignalOutput (output))
    {
        previewStatusLabel.setText ({}, juce::dontSendNotification);
        return true;
    }
    deactivate();
    previewStatusLabel.setText (DeviceChannelMap::outputNotEnabledText (output), juce::dontSendNotification);
    return false;
}

// Puts the current channel back to the ChannelFilters defaults, bands included. Its preview output
// is kept, as that lives in previewOutputs, and a running preview receives the cleared settings
// through updateResponse.
void XoverPanel::resetCurrentChannel()
{
    auto* s = currentSettings();
    if (s == nullptr)
        return;

    *s = ChannelFilters{};
    hpfFreqSlider.setValue (0.0, juce::dontSendNotification);
    lpfFreqSlider.setValue (0.0, juce::dontSendNotification);
    setSliderLabel (hpfLabel, "HPF: ", 0.0);
    setSliderLabel (lpfLabel, "LPF: ", 0.0);
    // Ids 2 and 1 are the items for 24 dB and type 0, written out here; they have to change
    // together with the defaults in ChannelFilters.
    hpfSlopeBox.setSelectedId (2, juce::dontSendNotification);
    lpfSlopeBox.setSelectedId (2, juce::dontSendNotification);
    hpfTypeBox.setSelectedId (1, juce::dontSendNotification);
    lpfTypeBox.setSelectedId (1, juce::dontSendNotification);
    rebuildPEQRows();
    updateResponse();
}

void XoverPanel::togglePreview()
{
    if (previewOn)
    {
        deactivate();
        return;
    }

    // Must precede routePreview: on a refused output that calls deactivate, which returns at once
    // while previewOn is false. No noise is stopped on that path, since previewStartedNoise is
    // still false.
    previewOn = true;
    if (!routePreview())
        return;
    previewButton.setToggleState (true, juce::dontSendNotification);
    previewButton.setButtonText ("Preview: ON");
    engine.xoverEnabled.store (true);
    // Remembers who started the sound. If something was already playing, the preview filters that
    // signal and deactivate leaves it running.
    previewStartedNoise = !engine.playing.load();
    if (previewStartedNoise)
        engine.startSource (1);
    pushPreviewToEngine();
}

void XoverPanel::deactivate()
{
    // Makes repeated calls harmless; the button, a refused output and generatorWatch can each lead
    // here.
    if (!previewOn)
        return;

    // Cleared before the engine calls, so a call that comes back in from one of them returns at
    // the check above.
    previewOn = false;
    previewButton.setToggleState (false, juce::dontSendNotification);
    previewButton.setButtonText ("Preview");
    engine.xoverEnabled.store (false);
    // The output choice is engine-wide, so it goes back to all outputs instead of leaving later
    // signals on the previewed one.
    engine.setSignalOutput (AudioEngine::allOutputs);
    if (previewStartedNoise)
        engine.stopPlayback();
    previewStartedNoise = false;
}

// Sends the complete filter set of the current channel, not just the changed value. It does
// nothing while the preview is off, so updateResponse can call it after every edit.
void XoverPanel::pushPreviewToEngine()
{
    if (!previewOn || currentChannel.isEmpty())
        return;

    const auto& s = channelSettings[currentChannel];
    engine.setXoverFilters (s.hpfHz, s.hpfSlope, s.hpfType, s.lpfHz, s.lpfSlope, s.lpfType, s.bands);
}

void XoverPanel::setActiveChannels (const ActiveChannelSet& set)
{
    activeChannels = set;

    for (int i = 0; i < channelButtons.size(); ++i)
        channelButtons[i]->setVisible (set.empty() || set.count (channelIds[i]) > 0);

    // The edited channel must keep a visible button, so the first visible one in button order
    // takes over. If the set matches no button, the selection stays as it was.
    if (!set.empty() && set.count (currentChannel) == 0)
    {
        for (int i = 0; i < channelButtons.size(); ++i)
        {
            if (channelButtons[i]->isVisible())
            {
                selectChannel (channelIds[i]);
                break;
            }
        }
    }

    // The button heights depend on how many are visible, and setVisible on a child does not lay
    // out its parent again.
    resized();
}

bool XoverPanel::getChannelFilters (const juce::String& channelId, ChannelTarget::Band& band) const
{
    auto it = channelSettings.find (channelId);
    if (it == channelSettings.end())
        return false;

    const auto& s = it->second;
    // A channel with nothing but EQ bands counts as having no filters here. Written as !(x > 0),
    // the test also turns away NaN.
    if (!(s.hpfHz > 0.0f) && !(s.lpfHz > 0.0f))
        return false;

    band.hpfHz = s.hpfHz;
    band.lpfHz = s.lpfHz;
    band.hpfSlope = s.hpfSlope;
    band.lpfSlope = s.lpfSlope;
    band.hpfType = s.hpfType;
    band.lpfType = s.lpfType;
    return true;
}

// Uses the same condition as getChannelFilters, so the number equals the channels for which that
// returns true.
int XoverPanel::countConfiguredChannels() const
{
    int n = 0;
    for (const auto& [id, s] : channelSettings)
        if (s.hpfHz > 0.0f || s.lpfHz > 0.0f)
            ++n;
    return n;
}

//==============================================================================
void XoverPanel::rebuildPEQRows()
{
    // Rows of the rebuild before last can go now: none of their handlers can still be running.
    retiredPeqRows.clear();
    // Only detaches the rows without deleting them; the unique_ptrs in peqRows own them and move
    // to the retired list next.
    peqContainer.removeAllChildren();
    for (auto& row : peqRows)
        retiredPeqRows.push_back (std::move (row));
    peqRows.clear();

    if (currentChannel.isEmpty())
    {
        peqContainer.setBounds (peqContainer.getX(), peqContainer.getY(), peqContainer.getWidth(), 4);
        return;
    }

    const auto& bands = channelSettings[currentChannel].bands;
    int y = 2;

    for (size_t k = 0; k < bands.size(); ++k)
    {
        auto row = std::make_unique<PeqRow> ((int) k);
        row->setComponentID ("peq" + juce::String ((int) k));
        // The width comes from the container as the previous rebuild left it. Its minimum of 544
        // less 4 gives 540, exactly where the remove button ends.
        row->setBounds (2, y, juce::jmax (400, peqContainer.getWidth() - 4), 24);
        row->freq.setValue (bands[k].freqHz, juce::dontSendNotification);
        row->gain.setValue (bands[k].gainDb, juce::dontSendNotification);
        row->q.setValue (bands[k].q, juce::dontSendNotification);

        auto* r = row.get();
        // Captures the index and not a pointer to the band, because adding or removing bands can
        // move the vector's elements. The channel is looked up at call time, and the size check
        // ignores a row whose band is gone. The pointer r holds because the sliders that own this
        // handler are part of that row.
        auto onSlider = [this, k, r]
        {
            auto* s = currentSettings();
            if (s == nullptr || k >= s->bands.size())
                return;
            s->bands[k] = {(float) r->freq.getValue(), (float) r->gain.getValue(), (float) r->q.getValue()};
            updateResponse();
        };
        r->freq.onValueChange = onSlider;
        r->gain.onValueChange = onSlider;
        r->q.onValueChange = onSlider;

        // Erasing shifts the later bands down, so the rows must be rebuilt to make their captured
        // indexes fit again: after removing band 1 of 0 to 2, the old band 2 is band 1 and reads
        // PEQ2. The rebuild retires the row this handler belongs to, which keeps its captured this
        // valid for the updateResponse call that follows.
        r->removeButton.onClick = [this, k]
        {
            auto* s = currentSettings();
            if (s == nullptr || k >= s->bands.size())
                return;
            s->bands.erase (s->bands.begin() + (std::ptrdiff_t) k);
            rebuildPEQRows();
            updateResponse();
        };

        peqContainer.addAndMakeVisible (r);
        peqRows.push_back (std::move (row));
        y += 26;
    }

    // Starting at 2 and adding 26 per band, three bands give a height of 80. With none, the
    // minimum of 4 applies.
    peqContainer.setBounds (peqContainer.getX(), peqContainer.getY(),
                            juce::jmax (544, peqViewport.getWidth()), juce::jmax (4, y));
}

//==============================================================================
std::vector<float> XoverPanel::computeResponse (const ChannelFilters& s, double sampleRate)
{
    const float fs = sampleRate > 0.0 ? (float) sampleRate : 48000.0f;
    // At 48000 Hz a bin is about 2.93 Hz wide, and the last one, 8192, lands on 24000 Hz, half the
    // sample rate.
    const float binHz = fs / 16384.0f;
    std::vector<float> dB ((size_t) responseSize, 0.0f);

    // One second-order section contributes 12 dB per octave, so 24 gives two sections and 48 gives
    // four. The upper limit is also the size of the Q arrays below.
    const int hpfCount = juce::jlimit (1, 4, s.hpfSlope / 12);
    const int lpfCount = juce::jlimit (1, 4, s.lpfSlope / 12);
    float hpfQ[4]{}, lpfQ[4]{};
    for (int j = 0; j < hpfCount; ++j)
        hpfQ[j] = crossoverSectionQ (s.hpfType, j, hpfCount);
    for (int j = 0; j < lpfCount; ++j)
        lpfQ[j] = crossoverSectionQ (s.lpfType, j, lpfCount);

    // Bin 0 keeps its initial 0 dB; at 0 Hz the high-pass would take the logarithm of zero.
    for (int i = 1; i < responseSize; ++i)
    {
        const float f = (float) i * binHz;
        float total = 0.0f;

        if (s.hpfHz > 0.0f)
        {
            // x is the frequency relative to the corner. The squared magnitude of a section is x^4
            // / ((1 - x^2)^2 + x^2 / Q^2), hence 10 and not 20 times the logarithm. At the corner
            // this is Q^2, so a section with Q 0.7071 gives -3 dB and two of them -6 dB.
            const float x = f / s.hpfHz;
            const float x2 = x * x;
            for (int j = 0; j < hpfCount; ++j)
            {
                const float den = (1.0f - x2) * (1.0f - x2) + x2 / (hpfQ[j] * hpfQ[j]);
                total += 10.0f * std::log10 (x2 * x2 / std::max (1e-20f, den));
            }
        }

        if (s.lpfHz > 0.0f)
        {
            // Same denominator as the high-pass, with 1 as the numerator. One octave above the
            // corner with Q 0.7071 it is 9 + 8 = 17, which gives -12.3 dB per section.
            const float x = f / s.lpfHz;
            const float x2 = x * x;
            for (int j = 0; j < lpfCount; ++j)
            {
                const float den = (1.0f - x2) * (1.0f - x2) + x2 / (lpfQ[j] * lpfQ[j]);
                total += 10.0f * std::log10 (1.0f / std::max (1e-20f, den));
            }
        }

        for (const auto& b : s.bands)
        {
            // A bell whose numerator and denominator differ only in whether A multiplies or
            // divides the x / q term. At the centre u is 0 and the ratio is A^4, which is why the
            // gain is divided by 40: +6 dB gives A = 1.413, A^4 = 3.98 and so 6 dB again. freqHz
            // and q must be above zero, which the row sliders ensure with minimums of 20 and 0.3.
            const float x = f / b.freqHz;
            const float A = std::pow (10.0f, b.gainDb / 40.0f);
            const float u = x * x - 1.0f;
            const float w = x / (A * b.q);
            const float den = u * u + w * w;
            // Stands in for a division by almost zero with the value at the centre. Within the
            // slider limits the centre stays well above this, at about 0.0025 for q 10 and +12 dB.
            if (den < 1e-12f)
            {
                total += b.gainDb;
            }
            else
            {
                const float v = A * x / b.q;
                total += 10.0f * std::log10 ((u * u + v * v) / den);
            }
        }

        dB[(size_t) i] = total;
    }

    return dB;
}

// The common end of every settings change: a handler that alters a channel's filters has to call
// this, or the chart, the preview and the listener keep the old values.
void XoverPanel::updateResponse()
{
    if (currentChannel.isEmpty())
        return;

    const double fs = engine.sampleRate > 0.0 ? engine.sampleRate : 48000.0;
    chart->sampleRate = fs;

    auto dB = computeResponse (channelSettings[currentChannel], fs);
    chart->setTraces (0, dB, 0xff0a84ff, "Filter Response", false, false);

    pushPreviewToEngine();

    if (onResponseChanged)
    {
        // Must use the same rate and bin width as computeResponse, so that freqs[j] is the
        // frequency of dB[j].
        const float binHz = (float) fs / 16384.0f;
        std::vector<float> freqs ((size_t) responseSize);
        for (int j = 0; j < responseSize; ++j)
            freqs[(size_t) j] = (float) j * binHz;
        onResponseChanged (freqs, dB);
    }
}

//==============================================================================
void XoverPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void XoverPanel::resized()
{
    // Each removeFrom call cuts a piece off what is left, so the order of the calls decides the
    // layout. The chart gets what remains after the button column and the bottom strip.
    auto area = shrink (getLocalBounds(), 6);

    auto column = area.removeFromLeft (140);
    area.removeFromLeft (4);

    auto strip = area.removeFromBottom (220);
    {
        auto row = strip.removeFromTop (34);
        hpfLabel.setBounds (shrink (row.removeFromLeft (90), 2));
        hpfFreqSlider.setBounds (shrink (row.removeFromLeft (160), 2));
        hpfSlopeBox.setBounds (shrink (row.removeFromLeft (110), 2));
        hpfTypeBox.setBounds (shrink (row.removeFromLeft (130), 2));
    }
    {
        auto row = strip.removeFromTop (34);
        lpfLabel.setBounds (shrink (row.removeFromLeft (90), 2));
        lpfFreqSlider.setBounds (shrink (row.removeFromLeft (160), 2));
        lpfSlopeBox.setBounds (shrink (row.removeFromLeft (110), 2));
        lpfTypeBox.setBounds (shrink (row.removeFromLeft (130), 2));
    }
    {
        auto row = strip.removeFromTop (34);
        resetButton.setBounds (shrink (row.removeFromLeft (80), 2));
        addBandButton.setBounds (shrink (row.removeFromLeft (100), 2));
        previewButton.setBounds (shrink (row.removeFromLeft (100), 2));
        previewOutputBox.setBounds (shrink (row.removeFromLeft (96), 2));
        previewStatusLabel.setBounds (shrink (row, 2));
    }
    strip.removeFromTop (2);
    // The three control rows and the gap use 104 of the strip's 220 pixels. The remaining 116 show
    // four bands (106 pixels) before scrolling starts.
    peqViewport.setBounds (strip);

    // Has to follow the viewport's setBounds, because the container takes its width from the
    // viewport.
    rebuildPEQRows();

    chart->setBounds (area);

    int visible = 0;
    for (auto* b : channelButtons)
        if (b->isVisible())
            ++visible;
    // Falls back to the full count when no button is visible, which avoids a division by zero
    // below.
    const int n = visible > 0 ? visible : channelButtons.size();
    // Fifteen visible buttons in a 600 pixel column get 40 pixels apiece; below 24 they stop
    // shrinking, and the last ones get whatever height is left, down to none.
    const int rowHeight = juce::jmax (24, column.getHeight() / n);

    for (auto* b : channelButtons)
    {
        if (!b->isVisible())
            continue;
        auto row = column.removeFromTop (juce::jmin (rowHeight, column.getHeight()));
        b->setBounds (shrink (row, 1));
    }
}
