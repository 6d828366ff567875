/*
 * Shows speaker channels in a scrolling list where one row can be the reference the others are
 * compared with. The set of active channels decides which rows rebuildChannelList() creates; it
 * resets the playing and reference indices too, since both point into rows. The base screen plays
 * a row through the overrides here, with one output for all rows. ListContent paints the levels
 * straight from the row data, so a change needs a repaint to show. rowLayout() gives resized() and
 * ListContent::paint() the same areas.
 */
#include "panels/levels/LevelMatchPanel.h"

#include "panels/levels/LevelScreenParts.h"

const std::array<ChannelInfo, 19>& LevelMatchPanel::levelMatchChannelTable()
{
    // The order here is the order of the rows, whatever the order of the active set.
    static const std::array<ChannelInfo, 19> table{{
        {"ce_tw", "Center Tweeter", 0xffff6eb4}, {"ce_wf", "Center Woofer", 0xffc2185b},
        {"fl_tw", "FL Tweeter", 0xff00ffc8},     {"fl_mr", "FL Midrange", 0xff00b4d8},
        {"fl_mw", "FL Midwoofer", 0xff0077b6},   {"fl_wf", "FL Woofer", 0xff03045e},
        {"fr_tw", "FR Tweeter", 0xffffe600},     {"fr_mr", "FR Midrange", 0xffff8c00},
        {"fr_mw", "FR Midwoofer", 0xffff3300},   {"fr_wf", "FR Woofer", 0xff8b0000},
        {"rl_tw", "RL Tweeter", 0xffd4aaff},     {"rl_mr", "RL Midrange", 0xff9b30ff},
        {"rl_wf", "RL Woofer", 0xff3d00bf},      {"rr_tw", "RR Tweeter", 0xffccff00},
        {"rr_mr", "RR Midrange", 0xff66ff44},    {"rr_wf", "RR Woofer", 0xff2e7d32},
        {"sub_l", "Sub Left", 0xffffffff},       {"sub_c", "Sub Center", 0xffb0bec5},
        {"sub_r", "Sub Right", 0xff607d8b},
    }};
    return table;
}

LevelMatchPanel::RowLayout LevelMatchPanel::rowLayout (juce::Rectangle<int> row)
{
    RowLayout l;
    const int x = row.getX(), y = row.getY(), w = row.getWidth(), h = row.getHeight();
    const int innerH = juce::jmax (0, h - 16);
    // What is left of the row for each area, served in order; the right margin is 12.
    int left = x + 12, right = juce::jmax (left, x + w - 12);
    // Gives the wanted width or what is left, down to 0. In a row 800 wide the name gets 30 to
    // 180, the buttons 568 to 788, the difference 468 to 556, the level 372 to 468 and the bar 188
    // to 364. At 300 the buttons shrink to 100, and nothing remains for difference, level or bar.
    auto take = [&] (int width) { return juce::jlimit (0, juce::jmax (0, right - left), width); };

    l.swatch = {left, y + 12, take (6), juce::jmax (0, h - 24)};
    left += l.swatch.getWidth() + 12;
    left = juce::jmin (left, right);
    l.name = {left, y + 8, take (150), innerH};
    left += l.name.getWidth() + 8;
    left = juce::jmin (left, right);

    const int buttonsWidth = take (220);
    l.buttons = {right - buttonsWidth, y + 8, buttonsWidth, innerH};
    right -= buttonsWidth + 12;
    right = juce::jmax (left, right);
    const int diffWidth = take (88);
    l.difference = {right - diffWidth, y + 8, diffWidth, innerH};
    right -= diffWidth;
    const int levelWidth = take (96);
    l.level = {right - levelWidth, y + 8, levelWidth, innerH};
    right -= levelWidth;
    l.bar = {left, y + 8, juce::jmax (0, right - left - 8), innerH};
    return l;
}

LevelMatchPanel::Difference LevelMatchPanel::differenceFor (const ChannelRow& row,
                                                            const ChannelRow* reference)
{
    const juce::String saved ("saved");
    // Only a saved level is compared, and only with a saved reference. The reference's own row,
    // and a saved row while there is no saved reference, fall through to the plain "saved" below.
    if (reference != nullptr && reference != &row && reference->hasSaved)
    {
        if (!row.hasSaved)
            return {};
        // A stored row without a level (it never played) has nothing to compare.
        if (row.savedDb <= -119.0f || reference->savedDb <= -119.0f)
            return {saved, 0xff6e6e76};
        const float d = row.savedDb - reference->savedDb;
        const float size = std::abs (d);
        // Saved at -18.2 against -20.0 gives "+1.8" in orange; under 0.5 dB either way is green,
        // and 3 dB or more is red.
        const juce::uint32 colour = size < 0.5f ? 0xff30d158 : size < 3.0f ? 0xffff9f0a : 0xffff453a;
        return {(d >= 0.0f ? "+" : "") + juce::String (d, 1), colour, true};
    }
    if (row.hasSaved)
        return {saved, 0xff6e6e76};
    return {};
}

LevelMatchPanel::LevelMatchPanel (AudioEngine& e) : LevelProbeScreen (e)
{
    listContent = std::make_unique<ListContent> (*this);
    // false leaves listContent owned by this panel; with true the viewport would delete it as well
    // as the unique_ptr.
    viewport.setViewedComponent (listContent.get(), false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    clearButton.onClick = [this] { clearSaved(); };
    referenceLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    addAndMakeVisible (referenceLabel);
    coverageLabel.setText (coverageText(), juce::dontSendNotification);
    coverageLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    coverageLabel.setFont (juce::Font (11.0f));
    coverageLabel.setMinimumHorizontalScale (0.7f);
    coverageLabel.setBorderSize ({});
    addAndMakeVisible (coverageLabel);

    for (auto& info : levelMatchChannelTable())
        activeChannels.insert (info.id);
    // Comes last: it calls resized(), which needs the list and its viewport, and it reads
    // activeChannels, just filled with the whole table.
    rebuildChannelList();
}

LevelMatchPanel::~LevelMatchPanel()
{
    // The rows and this class's overrides are still in place while this body runs; once the base
    // destructor begins they are gone.
    deactivate();
}

juce::String LevelMatchPanel::coverageText()
{
    // Tells the user, in Korean, why differences here may not match those of AUTO: averages of
    // full-band noise against one part of a sweep. fromUTF8 is needed because juce::String does
    // not read a plain literal as UTF-8.
    return juce::String::fromUTF8 (
        "레벨: 핑크 노이즈 0.5초 평균, 전 대역 (저역과 잔향 포함). AUTO의 레벨 단계는 "
        "스윕의 200 Hz ~ 4 kHz 레벨로 비교하므로 차이가 다를 수 있습니다.");
}

void LevelMatchPanel::setChannels (const ActiveChannelSet& channels)
{
    if (&channels != &activeChannels)
        activeChannels = channels;
    // Rebuilds even for an unchanged set, so saved levels and the reference are lost on every
    // call.
    rebuildChannelList();
}

// Deletes the rows' buttons, so it must not be called from one of their onClick handlers.
void LevelMatchPanel::rebuildChannelList()
{
    probe.stop();
    rows.clear();
    playingIndex = -1;
    referenceIndex = -1;

    for (auto& info : levelMatchChannelTable())
    {
        if (activeChannels.count (info.id) == 0)
            continue;
        ChannelRow row;
        initRow (row, info.id, info.name, info.colour, *listContent);
        row.refButton = std::make_unique<juce::TextButton> ("Ref");
        row.refButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffbf5af2));
        const juce::String id (info.id);
        // Captures the id rather than a pointer to the row, which is about to be moved into the
        // vector and may move again as that grows.
        row.refButton->onClick = [this, id] { toggleReference (id); };
        listContent->addAndMakeVisible (*row.refButton);
        rows.push_back (std::move (row));
    }
    resized();
    listContent->repaint();
}

juce::String LevelMatchPanel::playButtonText (const Row&, bool isPlaying) const
{
    return isPlaying ? "Stop" : "Play";
}

int LevelMatchPanel::outputToPlay (int)
{
    // Every channel plays on the output chosen in the top bar.
    return outputIndex;
}

void LevelMatchPanel::toggleReference (const juce::String& id)
{
    const int index = indexOf (id);
    if (index < 0)
        return;
    // A second click on the reference clears it. A row can be chosen before it is saved; the
    // differences appear once it has a saved level.
    referenceIndex = referenceIndex == index ? -1 : index;
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].refButton->setToggleState ((int) i == referenceIndex, juce::dontSendNotification);
    repaintRows();
}

void LevelMatchPanel::outputChanged()
{
    // Kept for outputToPlay(), so that the next row played uses it as well.
    outputIndex = levelscreen::outputForId (outputBox.getSelectedId());
    probe.setOutput (outputIndex);
}

void LevelMatchPanel::clearSaved()
{
    // measuredDb stays, so the bars fall back to the last measured level.
    for (auto& r : rows)
    {
        r.hasSaved = false;
        r.savedDb = -120.0f;
        r.refButton->setToggleState (false, juce::dontSendNotification);
    }
    referenceIndex = -1;
    repaintRows();
}

void LevelMatchPanel::refreshRows()
{
    if (referenceIndex >= 0 && referenceIndex < (int) rows.size())
    {
        const auto& ref = rows[(size_t) referenceIndex];
        // The same choice ListContent::paint() makes, so that the label and the row agree.
        const float value = ref.hasSaved ? ref.savedDb : ref.measuredDb;
        referenceLabel.setText ("Ref: " + ref.name + "  " + juce::String (value, 1) + " dBFS",
                                juce::dontSendNotification);
    }
    else
    {
        referenceLabel.setText ({}, juce::dontSendNotification);
    }
}

void LevelMatchPanel::repaintRows()
{
    repaint();
    listContent->repaint();
}

void LevelMatchPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void LevelMatchPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    auto bar = layOutTopBar();
    // Half the bar, but at least 220 where that fits: a bar of 600 leaves 300 for the notice, one
    // of 300 leaves 80.
    referenceLabel.setBounds (
        bar.removeFromLeft (juce::jmin (bar.getWidth(), juce::jmax (220, bar.getWidth() / 2))));
    noticeLabel.setBounds (bar);

    const int top = 12 + juce::jmax (0, juce::jmin (46, H - 24)) + 12;
    const int L = juce::jmax (0, H - 24 - juce::jmax (0, juce::jmin (46, H - 24)) - 12);
    // At height 800, top is 70, L is 718 and the chart is 143 high, from 645 to 788. The list then
    // ends at 617 and the caption at 633, which leaves 12 above the chart.
    const int chartHeight = juce::jmin (L, juce::jlimit (120, 200, L / 5));
    spectrumDisplay->setBounds (12, top + L - chartHeight, juce::jmax (0, W - 24), chartHeight);
    const int listHeight = juce::jmax (0, L - chartHeight - 12);
    const int captionHeight = juce::jmin (16, listHeight / 4);
    viewport.setBounds (12, top, juce::jmax (0, W - 24), listHeight - captionHeight);
    coverageLabel.setBounds (12, top + listHeight - captionHeight, juce::jmax (0, W - 24), captionHeight);

    // Read after the viewport has its new bounds, since it depends on them.
    const int listWidth = juce::jmax (1, viewport.getMaximumVisibleWidth());
    listContent->setSize (listWidth,
                          juce::jmax (rowPitch * (int) rows.size(), viewport.getMaximumVisibleHeight()));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto buttons = rowLayout ({0, rowPitch * (int) i, listWidth, rowHeight}).buttons;
        // Uses up the strip from the left: 72 + 8 + 66 + 8 + 58 = 212 fits in 220. With only 100,
        // Play keeps 72, Save gets 20 and Ref nothing.
        auto place = [&buttons] (juce::Component& c, int width, int gap)
        {
            c.setBounds (buttons.removeFromLeft (juce::jmin (width, buttons.getWidth())));
            buttons.removeFromLeft (juce::jmin (gap, buttons.getWidth()));
        };
        place (*rows[i].playButton, 72, 8);
        place (*rows[i].saveButton, 66, 8);
        place (*rows[i].refButton, 58, 0);
    }
}

void LevelMatchPanel::ListContent::paint (juce::Graphics& g)
{
    const auto& rows = panel.rows;
    const ChannelRow* reference = panel.referenceIndex >= 0 && panel.referenceIndex < (int) rows.size()
                                      ? &rows[(size_t) panel.referenceIndex]
                                      : nullptr;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto colour = juce::Colour (row.colour);
        const juce::Rectangle<int> box (0, rowPitch * (int) i, getWidth(), rowHeight);
        const auto l = rowLayout (box);
        const bool isPlaying = (int) i == panel.playingIndex;
        const bool isReference = (int) i == panel.referenceIndex;
        // A saved level wins even while the row plays, so its bar then stands still.
        const float v = row.hasSaved ? row.savedDb : row.measuredDb;

        g.setColour (juce::Colour (0xff1c1c1e));
        g.fillRoundedRectangle (box.toFloat(), 12.0f);
        if (isPlaying)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x24));
            g.fillRoundedRectangle (box.toFloat(), 12.0f);
            g.setColour (colour.withAlpha ((juce::uint8) 0xb2));
            g.drawRoundedRectangle (box.toFloat().reduced (0.5f), 12.0f, 1.4f);
        }
        g.setColour (colour);
        g.fillRoundedRectangle (l.swatch.toFloat(), 3.0f);

        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (15.0f, isPlaying || isReference ? juce::Font::bold : juce::Font::plain));
        g.drawText (row.name, l.name, juce::Justification::centredLeft, true);
        if (isReference)
        {
            g.setColour (juce::Colour (0xff0a84ff));
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            auto lower = l.name.withTrimmedTop (l.name.getHeight() / 2);
            g.drawText ("REF", lower, juce::Justification::bottomLeft, false);
        }

        const float b = (float) juce::jmin (14, l.bar.getHeight());
        auto track = juce::Rectangle<float> ((float) l.bar.getX(), (float) l.bar.getCentreY() - b / 2.0f,
                                             (float) l.bar.getWidth(), b);
        g.setColour (juce::Colour (0xff323238));
        g.fillRoundedRectangle (track, b / 2.0f);
        const float f = levelscreen::levelFraction (v);
        // Without this test a silent row would still show a stub, since the fill is made at least
        // as wide as it is tall.
        if (f > 0.001f)
        {
            g.setColour (colour);
            g.fillRoundedRectangle (track.withWidth (juce::jmax (f * track.getWidth(), b)), b / 2.0f);
        }
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        // Drawn after the fill and 3 pixels beyond the track above and below, so that a long bar
        // does not hide it.
        g.fillRect (track.getX() + track.getWidth() * 2.0f / 3.0f, track.getY() - 3.0f, 1.0f, b + 6.0f);

        g.setColour (row.hasSaved ? juce::Colours::white : juce::Colour (0xff9a9aa2));
        g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 16.0f, juce::Font::bold));
        g.drawText (levelscreen::levelText (v), l.level, juce::Justification::centredRight, false);

        const auto diff = differenceFor (row, reference);
        // A row that is not saved has an empty text here and leaves the area blank.
        if (diff.text.isNotEmpty())
        {
            g.setColour (juce::Colour (diff.colour));
            g.setFont (diff.monospaced
                           ? juce::Font (juce::Font::getDefaultMonospacedFontName(), 15.0f, juce::Font::bold)
                           : juce::Font (12.0f));
            g.drawText (diff.text, l.difference, juce::Justification::centredRight, false);
        }
    }
}
