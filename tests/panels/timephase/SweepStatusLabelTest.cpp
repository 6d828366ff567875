#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/SimScene.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/SimulatedDeviceSupport.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"
#include "tests/panels/timephase/SweepProgram.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

// The time-alignment screen's status line is shown whole at the window's smallest size: the long sentences
// of a unit (or a loopback) beyond reach wrap onto the lines they need and the screen gives them the room,
// without covering the charts, the channel list, the delay table or a control.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** The lines a text needs in a font at a width when it is broken greedily between words; 0 when a single
    word is wider than the width, so that no wrapping can show it whole. */
int linesNeeded (const juce::String& text, const juce::Font& font, float width)
{
    const float space = font.getStringWidthFloat (" ");
    int lines = 1;
    float used = -1.0f;
    for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
    {
        if (word.isEmpty())
            continue;
        const float w = font.getStringWidthFloat (word);
        if (w > width)
            return 0;
        if (used < 0.0f)
            used = w;
        else if (used + space + w <= width)
            used += space + w;
        else
        {
            ++lines;
            used = w;
        }
    }
    return lines;
}

/** Whether the screen shows its status whole, in the room it gave it, and leaves every other part and
    control of the screen where it can be seen and reached. */
void expectStatusWhole (SweepPanel& panel)
{
    const auto& label = panel.getStatusLabel();
    const auto text = label.getText();
    SCOPED_TRACE ("status \"" + text + "\"");
    const auto font = label.getFont();
    const auto area = label.getTextArea();
    const int lines = linesNeeded (text, font, (float) area.getWidth());
    ASSERT_GT (lines, 0) << "a word is wider than the " << area.getWidth() << " px the status is drawn in";
    EXPECT_LE ((float) lines * font.getHeight(), (float) area.getHeight())
        << lines << " lines of " << font.getHeight() << " px in " << area.getHeight() << " px";

    const auto statusBounds = label.getBounds();
    EXPECT_TRUE (panel.getLocalBounds().contains (statusBounds)) << statusBounds.toString().toStdString();
    for (auto* child : panel.getChildren())
    {
        if (child == &label || !child->isVisible())
            continue;
        EXPECT_FALSE (child->getBounds().intersects (statusBounds)) << child->getBounds().toString();
        EXPECT_TRUE (panel.getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();
        EXPECT_GT (child->getHeight(), 0);
        for (auto* control : child->getChildren())
        {
            if (control->isVisible() && dynamic_cast<juce::Viewport*> (child) == nullptr)
            {
                EXPECT_TRUE (child->getLocalBounds().contains (control->getBounds()))
                    << control->getBounds().toString();
            }
        }
    }
}

/** The program with its time-alignment screen shown. */
struct Program : tzo::test::SweepProgram
{
    explicit Program (const SimScene& s) : SweepProgram (s, rate, blockSize) { mc.showPanel ("sweep"); }
};
} // namespace

TEST (SweepStatusLabel, e2e_EveryStatusOfAUnitBeyondReachIsShownWholeAtTheSmallestWindow)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh";
    const juce::StringArray ids{"fl_mw", "fr_mw", "fl_tw", "sub_l", "fr_tw", "rl_mr"};
    // Behind 23400 samples some units come back within reach and some not; behind a whole second none does.
    for (int latency : {23400, 48000})
    {
        SCOPED_TRACE ("latency " + juce::String (latency) + " samples");
        auto scene = SimScene::defaultCar();
        scene.latencySamples = latency;
        ASSERT_LE (scene.speakers.size(), (size_t) ids.size());
        Program program (scene);
        ASSERT_NE (program.sweep, nullptr);
        auto& sweep = *program.sweep;
        ASSERT_GT (sweep.getWidth(), 0);

        int longerThanOneLine = 0;
        for (size_t i = 0; i < scene.speakers.size(); ++i)
        {
            ASSERT_TRUE (program.measure (ids[(int) i], scene.speakers[i].output));
            const auto& label = sweep.getStatusLabel();
            if (label.getFont().getStringWidthFloat (label.getText()) >
                (float) label.getTextArea().getWidth())
                ++longerThanOneLine;
            expectStatusWhole (sweep);
            if (latency == 48000)
            {
                EXPECT_TRUE (label.getText().startsWith ("Delay out of reach")) << label.getText();
            }
        }
        // The sentences that needed more than one line were the point of the check.
        EXPECT_GT (longerThanOneLine, 0);
        tzo::test::saveSnapshot (program.mc, "status-whole-latency-" + juce::String (latency));

        // The loopback's own refusal is as long; a short status after it gives the room back.
        program.scene.loopback = true;
        program.open (rate);
        ASSERT_TRUE (program.measure (SweepPanel::loopbackId, 0));
        expectStatusWhole (sweep);
        if (latency == 48000)
        {
            EXPECT_TRUE (sweep.getStatusText().startsWith ("Loopback latency")) << sweep.getStatusText();
            tzo::test::saveSnapshot (program.mc, "status-whole-loopback");
        }
        // A status of one line gives the room back to the charts and the channel list.
        sweep.deactivate();
        ASSERT_EQ (sweep.getStatusText(), "Stopped");
        EXPECT_EQ (sweep.getStatusLabel().getHeight(), SweepStatusLabel::rowHeight);
        expectStatusWhole (sweep);
    }
}
