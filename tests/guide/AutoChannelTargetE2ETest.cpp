#include "app/MainComponent.h"
#include "guide/AutoFlow.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/response/TargetPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"
#include "tests/guide/AutoFlowTestSupport.h"
#include "tests/panels/timephase/MeasuredCar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** The score AUTO's channel-target step gives a channel ("name : N점"), or -1 when it lists none. */
int autoScoreOf (const AutoFlow::Verdict& verdict, const juce::String& name)
{
    for (const auto& line : verdict.details)
        if (line.startsWith (name + " : ") && line.contains (utf8 ("점")))
            return line.fromFirstOccurrenceOf (" : ", false, false).getIntValue();
    return -1;
}
} // namespace

// The default car's four units measured by sweeps, nothing measured in between: the channel-target screen and
// AUTO's channel-target step score each unit alike and give the same first advice once both score against
// the same target curve, and the screen's unit average is the rounded mean of the units' scores. Until the
// Target Curve screen's curve is applied (AUTO takes it as shown, the screen only once applied), each says
// which target it scores against.
TEST (AutoChannelTargetE2E, e2e_TheScreenAndAutoScoreTheDefaultCarAlike)
{
    const juce::StringArray ids{"fl_mw", "fr_mw", "fl_tw", "sub_l"};
    tzo::test::MeasuredCar car (SimScene::defaultCar(), ids);
    ASSERT_NE (car.rig.device, nullptr) << car.rig.error;
    ASSERT_EQ (car.handedOver, ids.size()) << car.sweep.getStatusText();
    const auto results = car.sweep.getResults();

    MainComponent mc;
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    auto* screen = mc.panelAs<ChannelTargetPanel> ("channel_target");
    auto* target = mc.panelAs<TargetPanel> ("target");
    ASSERT_NE (sweep, nullptr);
    ASSERT_NE (screen, nullptr);
    ASSERT_NE (target, nullptr);
    sweep->setResults (results);
    const auto& step = tzo::test::stepWithCheck (AutoFlow::ChannelTarget);

    mc.showPanel ("channel_target");
    ASSERT_EQ (screen->channelEntries.size(), (size_t) ids.size());
    EXPECT_TRUE (screen->statusLabel.getText().contains (utf8 ("목표: 기본 차량 곡선")))
        << screen->statusLabel.getText();
    AutoFlow::Context ctx;
    mc.fillAutoContext (ctx);
    auto verdict = AutoFlow::evaluate (step, ctx);
    EXPECT_TRUE (verdict.details.joinIntoString ("\n").contains (
        utf8 ("목표 곡선: Target Curve 화면에 지금 보이는 곡선")))
        << verdict.details.joinIntoString ("\n");

    mc.showPanel ("target");
    tzo::test::click (target->applyButton);
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return screen->targetDb == target->targetDb; }, 10000));
    mc.showPanel ("channel_target");
    EXPECT_TRUE (screen->statusLabel.getText().contains (utf8 ("목표: 적용된 목표 곡선")))
        << screen->statusLabel.getText();
    mc.fillAutoContext (ctx);
    verdict = AutoFlow::evaluate (step, ctx);
    const auto autoText = verdict.headline + "\n" + verdict.details.joinIntoString ("\n");
    SCOPED_TRACE (autoText);

    float sum = 0.0f;
    for (const auto& r : results)
    {
        SCOPED_TRACE (r.id);
        screen->selectedIds = {r.id};
        screen->selectionChanged();
        ASSERT_TRUE (screen->result.score.valid) << screen->messageLabel.getText();
        // The same score: the gauge shows it truncated, AUTO's line rounded.
        const float score = screen->gauge->score;
        sum += score;
        EXPECT_EQ (HarmanGaugeComponent::valueText (score), juce::String ((int) score));
        EXPECT_EQ ((int) std::round (score), autoScoreOf (verdict, AutoFlow::displayName (r.id, r.name)));
        // The first advice is the same: AUTO names the screen's first correction, or none.
        const auto& corrections = screen->result.score.corrections;
        juce::String line;
        for (const auto& l : verdict.details)
            if (l.startsWith (AutoFlow::displayName (r.id, r.name) + " : "))
                line = l;
        if (corrections.empty())
            EXPECT_TRUE (line.contains (utf8 ("손댈 곳 없음"))) << line;
        else
            EXPECT_TRUE (line.contains ((corrections[0].gainDb > 0.0f ? "+" : "") +
                                        juce::String (corrections[0].gainDb, 1) + " dB"))
                << line;
    }
    // The average of the four is the mean of the scores, rounded, as AUTO's mean is.
    const auto average = (int) std::round (sum / 4.0f);
    EXPECT_TRUE (screen->unitAverageLabel.getText().startsWith (utf8 ("유닛 평균 ") + juce::String (average) +
                                                                utf8 ("점")))
        << screen->unitAverageLabel.getText() << " for a sum of " << sum;
    EXPECT_TRUE (screen->unitAverageLabel.getText().contains (utf8 ("측정된 유닛 4개")));
    if (verdict.headline.contains (utf8 ("평균 ")))
    {
        EXPECT_TRUE (verdict.headline.contains (utf8 ("평균 ") + juce::String (average) + utf8 ("점")));
    }
}
