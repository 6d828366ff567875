/*
 * Drives the target curve screen without a window: each test makes an engine and a panel, moves
 * the panel's controls and reads the curve or the layout back from its fields. Preset and slider
 * changes are sent synchronously, so their effect can be checked on the next line, while button
 * clicks are posted to the message loop and need pumpMessagesUntil first. The preview in targetDb
 * follows the preset, the tilt and the custom bands at once, but a listener gets the curve only
 * through the apply step.
 */
#include "panels/response/TargetPanel.h"

#include "engine/AudioEngine.h"
#include "tests/SnapshotSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
// Finds the nearest grid point by ratio, not by difference in Hz, so 500 and 2000 count as equally
// far from 1000. A tie keeps the lower index, and an empty list gives 0, so the caller checks the
// size first. Frequencies must be above zero.
size_t gridIndexOf (const std::vector<float>& freqs, float hz)
{
    size_t best = 0;
    for (size_t i = 1; i < freqs.size(); ++i)
        if (std::abs (std::log (freqs[i] / hz)) < std::abs (std::log (freqs[best] / hz)))
            best = i;
    return best;
}
} // namespace

TEST (TargetPanel, StartsWithTheDefaultCurveAndAppliesOnlyOnRequest)
{
    AudioEngine engine;
    TargetPanel panel (engine);
    panel.setSize (836, 528);

    EXPECT_EQ (panel.presetBox.getSelectedId(), 1);
    EXPECT_EQ (panel.presetBox.getItemText (1), "Harman In-Car 2015");
    ASSERT_EQ (panel.freqs.size(), 301u);
    ASSERT_EQ (panel.targetDb.size(), 301u);
    EXPECT_NEAR (panel.targetDb.front(), 1.431f, 0.01f);
    EXPECT_NEAR (panel.targetDb[gridIndexOf (panel.freqs, 1000.0f)], 0.0f, 1e-4f);
    EXPECT_NEAR (panel.targetDb.back(), -9.0f, 0.01f);
    EXPECT_TRUE (panel.chart->hasTarget);
    EXPECT_EQ (panel.chart->targetDb, panel.targetDb);

    int applied = 0;
    std::vector<float> gotFreqs, gotDb;
    panel.onApplyCurve = [&] (const std::vector<float>& f, const std::vector<float>& d)
    {
        ++applied;
        gotFreqs = f;
        gotDb = d;
    };

    // Tilting the flat preset changes the preview but reaches nobody before "Apply Curve".
    panel.presetBox.setSelectedId (3, juce::sendNotificationSync);
    // The tilt turns about 1 kHz: 20 Hz lies log2 (20 / 1000) = -5.64 octaves away, which times
    // -1.5 gives +8.47 dB, and 20 kHz lies 4.32 octaves away, which gives -6.48 dB.
    panel.tiltSlider.setValue (-1.5, juce::sendNotificationSync);
    EXPECT_EQ (panel.tiltLabel.getText(), "Tilt: -1.5 dB/oct");
    EXPECT_NEAR (panel.targetDb.front(), 8.47f, 0.01f);
    EXPECT_NEAR (panel.targetDb.back(), -6.48f, 0.01f);
    EXPECT_EQ (applied, 0);
    std::vector<float> shownFreqs, shownDb;
    panel.getCurve (shownFreqs, shownDb);
    EXPECT_EQ (shownDb, panel.targetDb);

    panel.applyButton.triggerClick();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return applied == 1; }, 5000));
    EXPECT_EQ (gotFreqs, panel.freqs);
    EXPECT_EQ (gotDb, panel.targetDb);
    EXPECT_EQ (panel.statusLabel.getText(), "Curve applied to RTA and Live EQ");

    panel.onApplyCurve = nullptr;
    // The text left by the first apply is cleared, so the message checked below must come from
    // this call, made with no listener.
    panel.statusLabel.setText ({}, juce::dontSendNotification);
    panel.applyCurve();
    EXPECT_EQ (panel.statusLabel.getText(), "Curve applied to RTA and Live EQ");
}

TEST (TargetPanel, CustomCurveIsEditedResetAndKeptWhileAnotherPresetIsShown)
{
    AudioEngine engine;
    TargetPanel panel (engine);
    panel.setSize (836, 528);
    EXPECT_FALSE (panel.customEditor->isVisible());
    EXPECT_FALSE (panel.resetButton.isVisible());

    panel.presetBox.setSelectedId (TargetPanel::customPresetId, juce::sendNotificationSync);
    ASSERT_TRUE (panel.customEditor->isVisible());
    EXPECT_TRUE (panel.resetButton.isVisible());
    for (auto v : panel.targetDb)
        EXPECT_FLOAT_EQ (v, 0.0f);
    EXPECT_EQ (panel.customEditor->getHeight(), 190 - 24);
    EXPECT_EQ (panel.chart->getY(), panel.customEditor->getBottom() + 4);

    auto& editor = *panel.customEditor;
    editor.wheelAt (editor.xForBand (0), 8.0f); // +4 dB on the 20 Hz band
    EXPECT_FLOAT_EQ (panel.targetDb.front(), 4.0f);

    // Set while the custom curve is shown, this tilt must survive both the preset changes and the
    // reset.
    panel.tiltSlider.setValue (1.0, juce::sendNotificationSync);
    panel.presetBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FALSE (panel.customEditor->isVisible());
    panel.presetBox.setSelectedId (TargetPanel::customPresetId, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (editor.bandGains[0], 4.0f);

    panel.resetButton.triggerClick();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return editor.bandGains[0] == 0.0f; }, 5000));
    EXPECT_EQ (panel.presetBox.getSelectedId(), TargetPanel::customPresetId);
    EXPECT_DOUBLE_EQ (panel.tiltSlider.getValue(), 1.0);
    const auto& f = panel.freqs;
    EXPECT_NEAR (panel.targetDb.front(), std::log2 (f.front() / 1000.0f), 1e-4f); // flat again, tilt kept
}

TEST (TargetPanel, FitsTheSmallestAndLargestWindows)
{
    AudioEngine engine;
    TargetPanel panel (engine);
    panel.presetBox.setSelectedId (TargetPanel::customPresetId, juce::sendNotificationSync);
    for (auto [w, h, name] :
         {std::tuple{836, 528, "target-836x528"}, std::tuple{1656, 904, "target-1656x904"}})
    {
        panel.setSize (w, h);
        // The gains go back to flat on each pass, or the edits made at the first size would add to
        // those at the second.
        panel.customEditor->setGains (std::vector<float> (31, 0.0f));
        panel.customEditor->wheelAt (panel.customEditor->xForBand (20), 6.0f);
        panel.customEditor->wheelAt (panel.customEditor->xForBand (5), -8.0f);
        for (auto* c : panel.getChildren())
            if (c->isVisible())
            {
                EXPECT_TRUE (panel.getLocalBounds().contains (c->getBounds())) << name;
            }
        EXPECT_GT (panel.chart->getHeight(), 200) << name;
        EXPECT_GE (panel.statusLabel.getWidth(), 200) << name;
        tzo::test::saveSnapshot (panel, name);
    }
}
