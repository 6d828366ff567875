/*
 * Shows six rows of speaker levels under a spectrum chart. The base screen asks outputToPlay() for
 * the output of the row to play, and outputChanged() writes a new choice back to the row that is
 * playing. displayLevel() decides which level a row shows, for its number and its bar alike.
 * chartHeight() and rowTop() hold the vertical layout that resized() and paint() share, so that
 * the painted cards line up with the buttons.
 */
#include "panels/levels/LRLevelPanel.h"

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

LRLevelPanel::LRLevelPanel (AudioEngine& e) : LevelProbeScreen (e)
{
    clearButton.onClick = [this] { clearLevels(); };

    for (auto& info : lrLevelGroupTable())
    {
        GroupRow row;
        initRow (row, info.id, info.name, info.colour, *this);
        row.levelLabel = std::make_unique<juce::Label> (juce::String(), "--");
        row.levelLabel->setColour (juce::Label::textColourId, juce::Colour (info.colour));
        row.levelLabel->setJustificationType (juce::Justification::centredRight);
        row.levelLabel->setFont (
            juce::Font (juce::Font::getDefaultMonospacedFontName(), 17.0f, juce::Font::bold));
        addAndMakeVisible (*row.levelLabel);
        // Moving the row leaves its label at the same address, so the child pointer the panel
        // holds stays valid.
        rows.push_back (std::move (row));
    }
}

LRLevelPanel::~LRLevelPanel()
{
    // Done here because the rows still exist and virtual calls still reach this class; neither
    // holds in the base destructor.
    deactivate();
}

juce::String LRLevelPanel::playButtonText (const Row& row, bool isPlaying) const
{
    return (isPlaying ? "Stop " : "Play ") + row.name;
}

int LRLevelPanel::outputToPlay (int index)
{
    // A group plays on the output it was last given.
    const int output = rows[(size_t) index].outputIndex;
    // No notification: outputChanged() would write this output to whichever row playingIndex names
    // at that moment.
    outputBox.setSelectedId (levelscreen::idForOutput (output), juce::dontSendNotification);
    return output;
}

void LRLevelPanel::outputChanged()
{
    const int value = levelscreen::outputForId (outputBox.getSelectedId());
    probe.setOutput (value);
    // With nothing playing, no row remembers the choice, and the next play puts the box back to
    // that row's own output.
    if (playingIndex >= 0 && playingIndex < (int) rows.size())
        rows[(size_t) playingIndex].outputIndex = value;
}

// Forgets the measured levels as well as the saved ones, but keeps each row's output.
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

float LRLevelPanel::displayLevel (int index) const
{
    if (index < 0 || index >= (int) rows.size())
        return -120.0f;
    const auto& row = rows[(size_t) index];
    // The playing row shows its live level over a saved one: saved at -20 and now at -17, it reads
    // -17 until it stops being the playing row.
    if (index == playingIndex)
        return row.measuredDb;
    return row.hasSaved ? row.savedDb : row.measuredDb;
}

void LRLevelPanel::refreshRows()
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const float v = displayLevel ((int) i);
        rows[i].levelLabel->setText (v <= -119.0f ? juce::String ("--") : juce::String (v, 1) + " dB",
                                     juce::dontSendNotification);
    }
}

int LRLevelPanel::chartHeight() const
{
    const int A = juce::jmax (0, getHeight() - 82);
    const int chart = juce::jmin (A, juce::jmax (200, (int) (A * 0.46)));
    // On a short screen the chart gives way, so that all six rows stay reachable.
    const int rowsHeight = 16 + 58 * 5 + 34 + 12;
    // The rows need 16 + 290 + 34 + 12 = 352. At height 600, A is 518: the chart would take 238
    // but gets the 166 left over. At 800 it gets its full 330. The rows do not push it below 90.
    return juce::jmin (chart, juce::jmax (minChartHeight, A - rowsHeight));
}

int LRLevelPanel::rowTop (int index) const
{
    const int A = juce::jmax (0, getHeight() - 82);
    const int chart = chartHeight();
    // 78 is the chart's top, 70, plus the 8 by which a card reaches above its row.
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

        // At width 900 the track runs from 216 to 618, 12 clear of the play button (ends at 204)
        // and of the level label (starts at 630). These numbers must follow those in resized(). At
        // 498 or less no track is left.
        const float x = 24.0f + (float) juce::jmin (192, W - 48);
        const float width = (float) juce::jmax (0, W - 48 - 192 - 96 - 162);
        const juce::Rectangle<float> track (x, (float) y + 8.0f, width, 18.0f);
        g.setColour (juce::Colour (0xff323238));
        g.fillRoundedRectangle (track, 9.0f);
        const float f = levelscreen::levelFraction (displayLevel ((int) i));
        if (f > 0.001f && width > 0.0f)
        {
            const auto base = juce::Colour (row.colour);
            // At least as wide as it is tall, so that the rounded ends keep their shape.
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
    const int W = getWidth();
    noticeLabel.setBounds (layOutTopBar());

    spectrumDisplay->setBounds (12, 70, juce::jmax (0, W - 24), chartHeight());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int y = rowTop ((int) i);
        rows[i].playButton->setBounds (24, y, juce::jmax (0, juce::jmin (180, W - 48)), 34);
        const int saveWidth = juce::jmax (0, juce::jmin (84, W - 48));
        rows[i].saveButton->setBounds (W - 24 - saveWidth, y, saveWidth, 34);
        // The label takes what the save button leaves, down to nothing on a narrow screen.
        const int labelWidth = juce::jmax (0, juce::jmin (150, W - 24 - saveWidth - 12 - 24));
        rows[i].levelLabel->setBounds (W - 24 - saveWidth - 12 - labelWidth, y, labelWidth, 20);
    }
}
