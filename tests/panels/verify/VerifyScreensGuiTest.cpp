/*
 * Runs three measurement panels on a simulated rig and checks what they show. Each screen test
 * builds a rig from a scene, snapshots the idle panel, clicks its button, pumps messages until the
 * panel reaches the awaited state and snapshots it again. Every snapshot goes through one helper,
 * which also checks the layout at both window sizes. The summary test needs no rig: it hands a
 * filled-in result straight to the function that writes the text.
 */
#include <gtest/gtest.h>

#include "app/TZOLookAndFeel.h"
#include "panels/verify/DistortionPanel.h"
#include "panels/verify/ImpedancePanel.h"
#include "panels/verify/THDPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"

#include <limits>

namespace
{
constexpr int generousMs = 120000;

/** The content area of the smallest (1100 x 700) and of a full-HD main window. */
const juce::Rectangle<int> contentSizes[] = {{0, 0, 836, 528}, {0, 0, 1656, 908}};

/** Every visible child lies inside the screen, has room, and overlaps no other child. */
void expectTidyLayout (juce::Component& panel, const juce::String& name)
{
    // Hidden children are left out, so a panel may keep controls it does not show at any bounds.
    // The index in a failure message counts visible children only.
    std::vector<juce::Component*> shown;
    for (auto* child : panel.getChildren())
        if (child->isVisible())
            shown.push_back (child);
    for (size_t i = 0; i < shown.size(); ++i)
    {
        const auto b = shown[i]->getBounds();
        EXPECT_TRUE (panel.getLocalBounds().contains (b)) << name << " child " << i;
        EXPECT_GE (b.getWidth(), 60) << name << " child " << i;
        EXPECT_GE (b.getHeight(), 18) << name << " child " << i;
        // Starting at i + 1 tests each pair once and no child against itself. Rectangles that
        // merely share an edge do not intersect, so controls may touch.
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE (b.intersects (shown[j]->getBounds())) << name << " children " << i << ", " << j;
    }
}

void snapshotAtBothSizes (juce::Component& panel, const juce::String& name)
{
    for (const auto& size : contentSizes)
    {
        // The bounds come first because resizing makes the panel lay out its children, whose
        // places the check below reads.
        panel.setBounds (size);
        // The size is part of the name, as in "distortion-empty-836x528", which keeps the two
        // pictures of one state apart.
        const auto label =
            name + "-" + juce::String (size.getWidth()) + "x" + juce::String (size.getHeight());
        expectTidyLayout (panel, label);
        EXPECT_TRUE (tzo::test::saveSnapshot (panel, label).existsAsFile());
    }
}

SimScene oneSpeaker (double h2, double h3)
{
    SimScene scene;
    scene.noiseDb = -70.0;
    scene.speakers = {{0, 1.0, 0.0, 1, 40.0, 0.0, h2, h3, 0.0}};
    scene.input2 = SimScene::Input2::silence;
    return scene;
}
} // namespace

TEST (VerifyScreensGui, DistortionScreenShowsItsMeasurement)
{
    tzo::test::SimRig rig (48000.0, oneSpeaker (0.05, 0.2));
    ASSERT_NE (rig.device, nullptr) << rig.error;
    DistortionPanel panel (rig.engine);
    snapshotAtBothSizes (panel, "distortion-empty");

    panel.getStartButton().triggerClick();
    // Waiting for the start first matters: straight after the click the panel may not be running
    // yet, and the wait for the end would then pass before any sweep.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel.isRunning(); }, generousMs));
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !panel.isRunning(); }, generousMs));
    ASSERT_TRUE (panel.result.valid) << panel.getStatusText();
    EXPECT_EQ (panel.getChart().getResult().freqs, panel.result.freqs);
    EXPECT_EQ (panel.getStartButton().getButtonText(), "Start Sweep");
    snapshotAtBothSizes (panel, "distortion-result");
}

TEST (VerifyScreensGui, DistortionSummaryWritesFrequenciesThatAreNotNumbersAsDashes)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float hz;
        const char* shown;
    };
    // 3.0e38f is finite but far outside the range of an int, so it must show as a dash like
    // infinity. 1234.9 must show as 1234, cut off and not rounded.
    for (const auto& c : {Case{nan, "-"}, Case{inf, "-"}, Case{-inf, "-"}, Case{3.0e38f, "-"},
                          Case{-3.0e38f, "-"}, Case{1234.9f, "1234"}})
    {
        DistortionSweepResult r;
        r.valid = true;
        r.freqs = {31.5f, 1000.0f};
        r.thdPct = r.rubBuzzPct = {1.0f, 2.0f};
        r.worstThdPct = r.worstRubPct = 2.0f;
        r.worstThdHz = r.worstRubHz = r.firstStrongHz = r.firstHz = r.lastHz = c.hz;
        // Written as a negation so that NaN, which compares false with everything, takes this
        // branch along with the two negative cases.
        if (!(c.hz > 0.0f))
            r.firstStrongHz = 20.0f; // a headline with the worst values needs a strong point
        const auto s = DistortionPanel::summarise (r);
        const auto expected = juce::String ("@ ") + c.shown + " Hz";
        EXPECT_TRUE (s.headline.contains (expected)) << c.hz << ": " << s.headline;
        EXPECT_TRUE (s.notes.contains (juce::String (c.shown) + " ~ " + c.shown + " Hz"))
            << c.hz << ": " << s.notes;
    }
}

TEST (VerifyScreensGui, ThdScreenShowsBarsAndItsLine)
{
    tzo::test::SimRig rig (48000.0, oneSpeaker (0.1, 0.4));
    ASSERT_NE (rig.device, nullptr) << rig.error;
    THDPanel panel (rig.engine);
    snapshotAtBothSizes (panel, "thd-empty");
    panel.getStartButton().triggerClick();
    // The first bars are enough here; the run is not awaited to its end, so the button must still
    // read "Stop".
    ASSERT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return !panel.getBars().getBars().empty(); }, generousMs));
    EXPECT_EQ (panel.getStartButton().getButtonText(), "Stop");
    // No messages are pumped before the next check, so the button text must change within this
    // call.
    panel.deactivate();
    EXPECT_EQ (panel.getStartButton().getButtonText(), "Start");
    snapshotAtBothSizes (panel, "thd-result");
}

TEST (VerifyScreensGui, ImpedanceScreenShowsTheCurve)
{
    SimScene scene;
    scene.noiseDb = -70.0;
    scene.impedance.enabled = true;
    scene.impedance.rRefOhm = 10.0;
    scene.impedance.leMh = 0.05;
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    ImpedancePanel panel (rig.engine);
    snapshotAtBothSizes (panel, "impedance-empty");
    panel.getMeasureButton().triggerClick();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel.isRunning(); }, generousMs));
    // These two hold only during a run, so they stand between the wait for its start and the wait
    // for its end.
    EXPECT_FALSE (panel.getMeasureButton().isEnabled());
    EXPECT_TRUE (panel.getStopButton().isEnabled());
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !panel.isRunning(); }, generousMs));
    // That the panel stopped running does not tell how the run ended; the status text does.
    EXPECT_EQ (panel.getStatusText(), "Done");
    EXPECT_TRUE (panel.getMeasureButton().isEnabled());
    snapshotAtBothSizes (panel, "impedance-result");
}
