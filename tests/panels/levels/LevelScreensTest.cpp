/*
 * Tests the level match and left/right level screens with levels set by hand. The first tests call
 * static functions with fixed values; the flow tests act as the user, write a level into the probe
 * and call timerCallback themselves. That tick carries the level to the playing row and the
 * labels, and saveLevel stores the row's last measured value, so the order is level, tick, save.
 * The last test lays both screens out at two window sizes and saves snapshots.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "panels/levels/LRLevelPanel.h"
#include "panels/levels/LevelMatchPanel.h"
#include "panels/levels/LevelScreenParts.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"

namespace
{
using Row = LevelMatchPanel::ChannelRow;

Row storedRow (float savedDb, bool hasSaved = true)
{
    Row r;
    r.savedDb = savedDb;
    r.hasSaved = hasSaved;
    return r;
}
} // namespace

// The difference is row minus reference, and its size alone picks the colour: one below 0.5 dB,
// the next from 0.5, the last from 3.0. Thus -22.9 against -20 gives "-2.9" and the middle colour,
// while -23 gives "-3.0" and the last.
TEST (LevelMatchDifference, TextsAndColours)
{
    struct Case
    {
        float ref, row;
        const char* text;
        juce::uint32 colour;
    };
    const Case cases[] = {
        {-20.0f, -19.51f, "+0.5", 0xff30d158}, // 0.49 shows rounded, coloured by its value
        {-20.0f, -20.0f, "+0.0", 0xff30d158},  {-20.0f, -19.5f, "+0.5", 0xffff9f0a},
        {-20.0f, -22.9f, "-2.9", 0xffff9f0a},  {-20.0f, -17.0f, "+3.0", 0xffff453a},
        {-20.0f, -23.0f, "-3.0", 0xffff453a},  {-20.0f, -20.4f, "-0.4", 0xff30d158},
    };
    for (const auto& c : cases)
    {
        auto ref = storedRow (c.ref);
        auto row = storedRow (c.row);
        const auto d = LevelMatchPanel::differenceFor (row, &ref);
        EXPECT_EQ (d.text, c.text) << c.row;
        EXPECT_EQ (d.colour, c.colour) << c.row;
    }
    // 0.49 and -0.49 exactly are green.
    for (float delta : {0.49f, -0.49f})
    {
        auto ref = storedRow (-30.0f);
        auto row = storedRow (-30.0f + delta);
        EXPECT_EQ (LevelMatchPanel::differenceFor (row, &ref).colour, 0xff30d158u) << delta;
    }

    // The reference is recognised as the same object, not by an equal level: two rows at -20 gave
    // "+0.0" above, but ref against itself gives "saved". That text also stands in when there is
    // no usable reference.
    auto ref = storedRow (-20.0f);
    auto unsaved = storedRow (-10.0f, false);
    EXPECT_EQ (LevelMatchPanel::differenceFor (ref, &ref).text, "saved"); // the reference itself
    EXPECT_EQ (LevelMatchPanel::differenceFor (unsaved, &ref).text, "");  // nothing stored yet
    EXPECT_EQ (LevelMatchPanel::differenceFor (storedRow (-5.0f), nullptr).text, "saved");
    auto refUnsaved = storedRow (-20.0f, false);
    EXPECT_EQ (LevelMatchPanel::differenceFor (storedRow (-5.0f), &refUnsaved).text, "saved");

    // A row stored without ever playing (-120) has no level: no difference, not a red -100 dB.
    auto neverPlayed = storedRow (-120.0f);
    EXPECT_EQ (LevelMatchPanel::differenceFor (neverPlayed, &ref).text, "saved");
    EXPECT_EQ (LevelMatchPanel::differenceFor (storedRow (-20.0f), &neverPlayed).text, "saved");
}

TEST (LevelMatchLayout, RowAreasShareTheWidthAndNeverGoNegative)
{
    // The columns are cut from both ends and the bar takes what is left. From the right: 800 - 12
    // = 788, buttons from 568, a gap of 12, difference from 468, level from 372, a gap of 8. The
    // name ends at 180, so after 8 more the bar runs from 188 to 364, 176 wide.
    const auto l = LevelMatchPanel::rowLayout ({0, 56, 800, 52});
    EXPECT_EQ (l.swatch, juce::Rectangle<int> (12, 68, 6, 28));
    EXPECT_EQ (l.name, juce::Rectangle<int> (30, 64, 150, 36));
    EXPECT_EQ (l.buttons, juce::Rectangle<int> (568, 64, 220, 36));
    EXPECT_EQ (l.difference, juce::Rectangle<int> (468, 64, 88, 36));
    EXPECT_EQ (l.level, juce::Rectangle<int> (372, 64, 96, 36));
    EXPECT_EQ (l.bar, juce::Rectangle<int> (188, 64, 176, 36));

    // The fixed columns and gaps need 800 - 176 = 624, so these widths are all too small, and the
    // bar's share would come out negative without a limit.
    for (int w : {0, 20, 100, 250, 400, 500})
    {
        const auto n = LevelMatchPanel::rowLayout ({0, 0, w, 52});
        for (auto r : {n.swatch, n.name, n.bar, n.level, n.difference, n.buttons})
        {
            EXPECT_GE (r.getWidth(), 0) << w;
            // At width 0 an empty area may still lie at the left margin of 12, hence the larger
            // limit.
            EXPECT_LE (r.getRight(), juce::jmax (12, w)) << w;
        }
    }
    EXPECT_EQ (levelscreen::levelText (-119.0f), "--");
    EXPECT_EQ (levelscreen::levelText (-118.9f), "-118.9");
    EXPECT_EQ (levelscreen::levelFraction (-60.0f), 0.0f);
    EXPECT_EQ (levelscreen::levelFraction (0.0f), 1.0f);
    // The bar's scale is linear from -60 to 0 dB: (-20 + 60) / 60 = 2/3.
    EXPECT_EQ (levelscreen::levelFraction (-20.0f), 2.0f / 3.0f);
}

TEST (LevelMatchPanelFlow, PlaySaveReferenceAndChannelSets)
{
    AudioEngine engine;
    LevelMatchPanel panel (engine);
    panel.setSize (836, 528);
    EXPECT_EQ (panel.rows.size(), 19u);
    EXPECT_EQ (panel.rows.front().id, "ce_tw");
    // A line between the list and the chart says what a row's level covers, beside AUTO's level step.
    EXPECT_EQ (panel.coverageLabel.getText(), LevelMatchPanel::coverageText());
    EXPECT_TRUE (panel.coverageLabel.isVisible());
    EXPECT_EQ (panel.coverageLabel.getBottom() + 12, panel.spectrumDisplay->getY());
    EXPECT_LE (panel.viewport.getBottom(), panel.coverageLabel.getY());
    EXPECT_GT (panel.coverageLabel.getHeight(), 10);

    // The unknown id "custom" is dropped, and the rows keep the panel's own order, not the
    // caller's, so "fl_tw" comes first.
    panel.setChannels ({"fr_tw", "fl_tw", "custom"});
    ASSERT_EQ (panel.rows.size(), 2u);
    EXPECT_EQ (panel.rows[0].id, "fl_tw");

    // Play with the microphone off starts it, once the queued click is handled.
    panel.rows[0].playButton->triggerClick();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel.micRunning; }, 5000));
    EXPECT_EQ (panel.startMicButton.getButtonText(), "Stop Mic");
    EXPECT_TRUE (panel.probe.isPlaying());
    EXPECT_EQ (panel.rows[0].playButton->getButtonText(), "Stop");

    panel.probe.micLevel.levelDb = -23.4f;
    panel.timerCallback();
    EXPECT_EQ (panel.rows[0].measuredDb, -23.4f);

    // Another row takes over the noise without a gap; "Stop" on it silences but keeps the microphone.
    panel.togglePlay ("fr_tw");
    EXPECT_EQ (panel.playingIndex, 1);
    EXPECT_EQ (panel.rows[0].playButton->getButtonText(), "Play");
    panel.togglePlay ("fr_tw");
    EXPECT_FALSE (panel.probe.isPlaying());
    EXPECT_TRUE (panel.micRunning);

    // Neither row plays now, but FL keeps its last measured level, so -23.4 is what gets saved and
    // shown as the reference.
    panel.saveLevel ("fl_tw");
    panel.toggleReference ("fl_tw");
    panel.timerCallback();
    EXPECT_EQ (panel.referenceLabel.getText(), "Ref: FL Tweeter  -23.4 dBFS");
    panel.toggleReference ("fl_tw");
    EXPECT_EQ (panel.referenceLabel.getText(), "Ref: FL Tweeter  -23.4 dBFS"); // until the next tick
    panel.timerCallback();
    EXPECT_EQ (panel.referenceLabel.getText(), "");

    panel.clearSaved();
    EXPECT_FALSE (panel.rows[0].hasSaved);
    EXPECT_EQ (panel.rows[0].measuredDb, -23.4f);

    // Output 3 on a device that does not have it: the screen says why nothing is heard.
    panel.outputBox.setSelectedId (4, juce::sendNotificationSync);
    // Item ids in the box are the output index plus 2, so id 4 is index 2.
    EXPECT_EQ (panel.outputIndex, 2);

    panel.deactivate();
    EXPECT_EQ (panel.startMicButton.getButtonText(), "Start Mic");
    // An empty set means no rows; it does not bring back the full list of 19.
    panel.setChannels ({});
    EXPECT_TRUE (panel.rows.empty());
    panel.rows.clear();
}

TEST (LRLevelPanelFlow, GroupsRememberTheirOutputs)
{
    AudioEngine engine;
    LRLevelPanel panel (engine);
    panel.setSize (836, 528);
    ASSERT_EQ (panel.rows.size(), 6u);
    EXPECT_EQ (panel.rows[5].playButton->getButtonText(), "Play Subwoofer");

    panel.togglePlay ("fl");
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel.micRunning; }, 5000));
    EXPECT_EQ (panel.rows[0].playButton->getButtonText(), "Stop Front Left");

    // Output 2 while Front Left plays: it moves there and Front Left remembers it.
    panel.outputBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (panel.probe.outputIndex.load(), 1);
    EXPECT_EQ (panel.rows[0].outputIndex, 1);
    // The output goes both ways: the box writes to the playing group, and starting a group writes
    // its own output back to the box and the probe. Front Right has not been given one yet, so
    // index -1 and id 1 come up, and Front Left then brings back 1 and 3.
    panel.togglePlay ("fr");
    EXPECT_EQ (panel.probe.outputIndex.load(), -1);
    EXPECT_EQ (panel.outputBox.getSelectedId(), 1);
    panel.togglePlay ("fl");
    EXPECT_EQ (panel.probe.outputIndex.load(), 1);
    EXPECT_EQ (panel.outputBox.getSelectedId(), 3);

    // The live level shows while playing even over a stored one; the stored one comes back after stopping.
    panel.probe.micLevel.levelDb = -30.0f;
    panel.timerCallback();
    panel.saveLevel ("fl");
    panel.probe.micLevel.levelDb = -25.0f;
    panel.timerCallback();
    EXPECT_EQ (panel.rows[0].levelLabel->getText(), "-25.0 dB");
    panel.togglePlay ("fl");
    panel.timerCallback();
    EXPECT_EQ (panel.rows[0].levelLabel->getText(), "-30.0 dB");

    // A group never played shows "--"; "Save" on it stores -120.
    panel.saveLevel ("sub");
    EXPECT_EQ (panel.displayLevel (5), -120.0f);
    EXPECT_EQ (panel.rows[5].levelLabel->getText(), "--");
    // Index 9 is past the six rows and gives the same -120 as a group without a level, instead of
    // reading beyond the list.
    EXPECT_EQ (panel.displayLevel (9), -120.0f);

    // Drops the measured level as well as the stored one: neither -25 nor -30 is left to show, and
    // the label changes without a tick.
    panel.clearLevels();
    EXPECT_EQ (panel.rows[0].levelLabel->getText(), "--");
    panel.deactivate();
    EXPECT_FALSE (panel.micRunning);
}

TEST (LevelScreensSnapshot, FitTheSmallestWindowAndFullHd)
{
    AudioEngine engine;
    LevelMatchPanel match (engine);
    LRLevelPanel lr (engine);
    match.setChannels ({"fl_tw", "fl_wf", "fr_tw", "fr_wf", "sub_c"});
    match.rows[0].measuredDb = -18.2f;
    match.saveLevel ("fl_tw");
    match.rows[2].measuredDb = -21.7f;
    match.saveLevel ("fr_tw");
    match.toggleReference ("fl_tw");
    lr.rows[0].measuredDb = -20.5f;
    lr.saveLevel ("fl");
    lr.rows[1].measuredDb = -21.1f;
    lr.timerCallback();
    for (auto size : {juce::Point<int> (836, 528), juce::Point<int> (1656, 900)})
    {
        // The casts give the list one element type; pointers to two different panel classes would
        // not deduce.
        for (juce::Component* screen : {(juce::Component*) &match, (juce::Component*) &lr})
        {
            screen->setSize (size.x, size.y);
            for (auto* child : screen->getChildren())
                if (child->isVisible() && child->getWidth() > 0)
                {
                    EXPECT_TRUE (screen->getLocalBounds().contains (child->getBounds()))
                        << screen->getName() << " " << size.x << " " << child->getBounds().toString();
                }
        }
        tzo::test::saveSnapshot (match, "levelmatch_" + juce::String (size.x));
        tzo::test::saveSnapshot (lr, "lr_level_" + juce::String (size.x));
    }
}
