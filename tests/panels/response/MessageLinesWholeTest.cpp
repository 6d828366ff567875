#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/NumberText.h"
#include "guide/AutoFlow.h"
#include "engine/SweepAnalyser.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/response/EQRecommendPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/panels/response/MeasuredUnit.h"

#include <cmath>

// At the window's smallest size, the message and status lines of the response screens show a refused unit's
// reason, a band too narrow to score and the channel target's other lines whole: each text, at the font its
// label draws it with and wrapped at its words, takes no more lines than the label's height holds.
namespace
{
using tzo::test::flatResponse;
using tzo::test::measuredUnit;
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** Lines the text takes when wrapped word by word within the width; 0 when a word alone is too wide. */
int linesNeeded (const juce::String& text, const juce::Font& font, float width)
{
    int lines = 0;
    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        float used = 0.0f;
        ++lines;
        for (const auto& word : juce::StringArray::fromTokens (paragraph, " ", {}))
        {
            const float w = font.getStringWidthFloat (word), space = font.getStringWidthFloat (" ");
            if (w > width)
                return 0;
            if (used > 0.0f && used + space + w > width)
            {
                ++lines;
                used = 0.0f;
            }
            used += (used > 0.0f ? space : 0.0f) + w;
        }
    }
    return lines;
}

void expectWhole (const WrappingLabel& label, const juce::String& what)
{
    SCOPED_TRACE (what + ": " + label.getText());
    if (label.getText().trim().isEmpty())
        return;
    ASSERT_TRUE (label.isVisible() && label.getParentComponent() != nullptr);
    EXPECT_TRUE (label.getParentComponent()->getLocalBounds().contains (label.getBounds()))
        << label.getBounds().toString();
    const int lines = linesNeeded (label.getText(), label.getFont(), (float) (label.getWidth() - 4));
    EXPECT_GT (lines, 0) << "a word wider than " << label.getWidth() - 4 << " px";
    EXPECT_LE ((float) lines * label.getFont().getHeight(), (float) label.getHeight())
        << lines << " lines of " << label.getFont().getHeight() << " px in " << label.getBounds().toString();
}

/** Today's longest refusal, the sweep coming back out of the screen's reach, and one half as long again. */
std::vector<juce::String> refusalReasons()
{
    const auto today = SweepAnalyser::outOfReach ("fl_tw", 512.3f).statusText;
    return {today, today + " " + today.substring (0, today.length() / 2 + 1)};
}

} // namespace

TEST (MessageLinesWhole, ARefusedUnitsReasonReadsWholeOnEveryScreenThatShowsIt)
{
    for (const auto& reason : refusalReasons())
    {
        SCOPED_TRACE (juce::String (reason.length()) + " characters");
        MainComponent mc;
        mc.setSize (1100, 700);
        auto* sweep = mc.panelAs<SweepPanel> ("sweep");
        auto* target = mc.panelAs<ChannelTargetPanel> ("channel_target");
        auto* recommend = mc.panelAs<EQRecommendPanel> ("eq_recommend");
        auto* waterfall = mc.panelAs<WaterfallPanel> ("waterfall");
        ASSERT_TRUE (sweep != nullptr && target != nullptr && recommend != nullptr && waterfall != nullptr);
        const ChannelRefusal tweeter{"fl_tw", "FL Tweeter", reason, "Out of reach (500 ms)"};
        const ChannelRefusal other{"fr_tw", "FR Tweeter", reason, "Out of reach (500 ms)"};
        // A unit measured beside them puts the unit average on the screen too.
        sweep->setResults ({measuredUnit ("fl_mw")}, {tweeter, other});

        // Three groups of channels make the chart row as short as it gets.
        mc.showPanel ("channel_target");
        target->setChannels ({"fl_mw", "fl_tw", "fr_tw", "sub"});
        for (const auto& selection :
             {std::set<juce::String>{"fl_tw"}, std::set<juce::String>{"fl_tw", "fr_tw"}})
        {
            target->selectedIds = selection;
            target->selectionChanged();
            expectWhole (target->messageLabel, "channel target, message line");
            expectWhole (target->adviceReasonLabel, "channel target, advice card");
            expectWhole (target->unitAverageLabel, "channel target, unit average");
            EXPECT_TRUE (target->adviceReasonLabel.getText().contains (tweeter.noResultText()));
        }
        tzo::test::saveSnapshot (mc, "whole-channel-target-" + juce::String (reason.length()));

        mc.showPanel ("eq_recommend");
        recommend->updateChart (flatResponse(), 24000.0f / 2048.0f, "fl_tw");
        recommend->dropMeasurement ("fl_tw", tweeter.noResultText());
        EXPECT_EQ (recommend->statusLabel.getText(), tweeter.noResultText());
        expectWhole (recommend->statusLabel, "eq recommend, status line");
        tzo::test::saveSnapshot (mc, "whole-eq-recommend-" + juce::String (reason.length()));

        mc.showPanel ("waterfall");
        std::vector<float> ir (12240, 0.0f);
        ir[240] = 1.0f;
        waterfall->setMeasurement (ir, 48000.0, std::vector<float> (8193, 0.0f),
                                   std::vector<float> (8193, 0.0f), "fl_tw");
        waterfall->dropMeasurement ("fl_tw", tweeter.noResultText());
        EXPECT_EQ (waterfall->statusLabel.getText(), tweeter.noResultText());
        expectWhole (waterfall->statusLabel, "waterfall, status line");
        tzo::test::saveSnapshot (mc, "whole-waterfall-" + juce::String (reason.length()));
    }
}

// A band whose part the sweep measures well is narrower than an octave: the longest of the reasons.
TEST (MessageLinesWhole, ABandTooNarrowToScoreReadsWhole)
{
    MainComponent mc;
    mc.setSize (1100, 700);
    auto* target = mc.panelAs<ChannelTargetPanel> ("channel_target");
    ASSERT_TRUE (target != nullptr);
    mc.showPanel ("channel_target");
    target->bandProvider = [] (const juce::String&, ChannelTarget::Band& band)
    {
        band = {15.0f, 60.0f, 24, 24, 0, 0};
        return true;
    };
    target->measuredProvider = [] {
        return std::vector<ChannelTargetPanel::Measured>{{"sub", "Sub", 0, flatResponse(), 48000.0, 30.0f}};
    };
    target->reloadMeasurements();
    target->setChannels ({"fl_mw", "fl_tw", "fr_tw", "sub"});
    target->selectedIds = {"sub"};
    target->selectionChanged();
    ASSERT_TRUE (target->messageLabel.getText().startsWith (utf8 ("채점할 수 없습니다 — 재생 대역(")))
        << target->messageLabel.getText();
    EXPECT_TRUE (target->adviceReasonLabel.getText().contains (utf8 ("스윕이 믿을 만하게 재는")))
        << target->adviceReasonLabel.getText();
    expectWhole (target->messageLabel, "channel target, message line");
    expectWhole (target->adviceReasonLabel, "channel target, advice card");
    expectWhole (target->statusLabel, "channel target, status line");
    tzo::test::saveSnapshot (mc, "whole-channel-target-narrow-band");
}

// The screen's own long messages of a live capture with little signal over the noise: the one that withholds
// the score (11.9 dB) and the hint that more output would help (15 dB).
TEST (MessageLinesWhole, TheLowSignalMessagesReadWhole)
{
    for (const float snrDb : {11.9f, 15.0f})
    {
        SCOPED_TRACE (snrDb);
        MainComponent mc;
        mc.setSize (1100, 700);
        auto* target = mc.panelAs<ChannelTargetPanel> ("channel_target");
        ASSERT_TRUE (target != nullptr);
        mc.showPanel ("channel_target");
        target->setChannels ({"fl_mw", "fl_tw", "fr_tw", "sub"});
        target->selectedIds = {"fl_mw"};
        ChannelTargetPanel::LiveCapture capture;
        capture.signalDb = flatResponse();
        capture.noiseDb.assign (capture.signalDb.size(), -snrDb);
        capture.signalFrames = ChannelTargetPanel::LiveCapture::liveFrames;
        capture.noiseFrames = ChannelTargetPanel::LiveCapture::noiseFramesNeeded;
        target->captures[target->selectionKey()] = capture;
        target->selectionChanged();
        ASSERT_TRUE (target->messageLabel.getText().contains (NumberText::general (target->result.snrDb)))
            << target->messageLabel.getText();
        expectWhole (target->messageLabel, "channel target, message line");
        expectWhole (target->statusLabel, "channel target, status line");
        expectWhole (target->unitAverageLabel, "channel target, unit average");
        tzo::test::saveSnapshot (mc, "whole-channel-target-snr-" + juce::String (snrDb, 1));
    }
}

// In the AUTO mode its bar takes the bottom of the window: the channel-target step's screen is shorter still.
TEST (MessageLinesWhole, ARefusedUnitsReasonReadsWholeInTheAutoMode)
{
    const auto reason = refusalReasons().back();
    MainComponent mc;
    mc.setSize (1100, 700);
    mc.launchAutoGuide = [] (const AutoFlow::Step&, int, int, AutoFlow::Verdict, std::function<void()>,
                             std::function<void()>, std::function<void()>) {};
    mc.startAutoMode();
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    auto* target = mc.panelAs<ChannelTargetPanel> ("channel_target");
    ASSERT_TRUE (sweep != nullptr && target != nullptr);
    const ChannelRefusal tweeter{"fl_tw", "FL Tweeter", reason, "Out of reach (500 ms)"};
    sweep->setResults ({measuredUnit ("fl_mw")}, {tweeter});
    const auto& steps = AutoFlow::steps();
    for (size_t i = 0; i < steps.size(); ++i)
        if (juce::String (steps[i].id) == "chtarget")
            mc.goToAutoStep ((int) i);
    ASSERT_EQ (mc.getCurrentId(), "channel_target");
    target->setChannels ({"fl_mw", "fl_tw", "fr_tw", "sub"});
    target->selectedIds = {"fl_tw"};
    target->selectionChanged();
    expectWhole (target->messageLabel, "channel target, message line");
    expectWhole (target->adviceReasonLabel, "channel target, advice card");
    EXPECT_EQ (target->adviceReasonLabel.getText(), tweeter.noResultText());
    tzo::test::saveSnapshot (mc, "whole-channel-target-auto");
}
