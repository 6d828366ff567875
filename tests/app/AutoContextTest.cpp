#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "tests/guide/AutoFlowTestSupport.h"
#include "engine/AudioEngine.h"
#include "guide/AutoFlow.h"
#include "panels/levels/SoundMeterPanel.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/response/TargetPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"

namespace
{
using tzo::test::stepWithCheck;

ChannelResult flatMidwoofer()
{
    ChannelResult r;
    r.id = "fl_mw";
    r.name = "FL Midwoofer";
    r.magDb.assign (8193, 0.0f);
    r.phaseDeg.assign (8193, 0.0f);
    r.sampleRate = 48000.0;
    r.snrDb = 40.0f;
    return r;
}
} // namespace

// The channel-target step scores against the Target Curve screen's curve: the one applied, and an edit made
// since as soon as the context is filled again.
TEST (AutoContext, CarriesTheTargetCurveScreensCurve)
{
    MainComponent mc;
    auto* target = mc.panelAs<TargetPanel> ("target");
    auto* channelTarget = mc.panelAs<ChannelTargetPanel> ("channel_target");
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    ASSERT_NE (target, nullptr);
    ASSERT_NE (channelTarget, nullptr);
    ASSERT_NE (sweep, nullptr);
    sweep->setResults ({flatMidwoofer()});

    mc.showPanel ("target");
    target->presetBox.setSelectedId (10, juce::sendNotificationSync); // "V-Shape (Smiley)"
    tzo::test::click (target->applyButton);
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&] { return !channelTarget->targetDb.empty() && channelTarget->targetDb == target->targetDb; },
        10000));

    AutoFlow::Context ctx;
    mc.fillAutoContext (ctx);
    EXPECT_EQ (ctx.targetFreqs, target->freqs);
    ASSERT_EQ (ctx.targetDb.size(), 301u);
    EXPECT_EQ (ctx.targetDb, channelTarget->targetDb) << "the applied curve";
    EXPECT_NEAR (ctx.targetDb.front(), 4.38f, 0.006f);

    const auto& step = stepWithCheck (AutoFlow::ChannelTarget);
    const auto applied = AutoFlow::evaluate (step, ctx);
    auto withoutCurve = ctx;
    withoutCurve.targetFreqs.clear();
    withoutCurve.targetDb.clear();
    const auto againstDefault = AutoFlow::evaluate (step, withoutCurve);
    ASSERT_NE (applied.state, AutoFlow::Verdict::NotEvaluated) << applied.headline;
    // The scores, without the last line that names the target curve.
    auto scoresOf = [] (const AutoFlow::Verdict& v)
    {
        auto lines = v.details;
        lines.removeRange (lines.size() - 1, 1);
        return lines.joinIntoString ("\n");
    };
    EXPECT_NE (scoresOf (applied), scoresOf (againstDefault))
        << "scored against the applied curve, not the default target";

    target->tiltSlider.setValue (-1.0, juce::sendNotificationSync);
    mc.fillAutoContext (ctx);
    EXPECT_EQ (ctx.targetDb, target->targetDb);
    EXPECT_NE (ctx.targetDb, channelTarget->targetDb) << "not applied, yet the curve shown";
}

// The noise check judges the sound meter's last reading, also once the meter was stopped.
TEST (AutoContext, NoiseCheckJudgesTheMetersLastReadingAlsoAfterItStopped)
{
    MainComponent mc;
    auto* meter = mc.panelAs<SoundMeterPanel> ("soundmeter");
    ASSERT_NE (meter, nullptr);
    const auto& step = stepWithCheck (AutoFlow::Noise);

    // The meter reads on its own screen; leaving the screen stops it.
    mc.showPanel ("soundmeter");
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [meter] { return meter->isLevelLive() && meter->levelDb != 0.0f; }, 30000));
    mc.showPanel ("device");
    EXPECT_FALSE (meter->isLevelLive());
    AutoFlow::Context ctx;
    mc.fillAutoContext (ctx);
    EXPECT_EQ (ctx.noiseDb, meter->levelDb);

    // A calibrated 55.9 dB left on the stopped meter is judged: a warning between 50 and 60 dB.
    meter->levelDb = 55.9f;
    mc.fillAutoContext (ctx);
    EXPECT_FLOAT_EQ (ctx.noiseDb, 55.9f);
    const auto verdict = AutoFlow::evaluate (step, ctx);
    EXPECT_EQ (verdict.state, AutoFlow::Verdict::Warning);
    EXPECT_TRUE (verdict.headline.contains ("55.9")) << verdict.headline;
}

// Only a meter that never read anything leaves the noise check not evaluated.
TEST (AutoContext, AMeterThatNeverReadGivesNoNoiseVerdict)
{
    AudioEngine engine; // no device: no block ever reaches the meter
    SoundMeterPanel meter (engine);
    meter.deactivate();
    AutoFlow::Context ctx;
    ctx.micCalibrated = true;
    ctx.noiseDb = meter.getLevelDb();
    EXPECT_LE (ctx.noiseDb, 0.0f);
    EXPECT_EQ (AutoFlow::evaluate (stepWithCheck (AutoFlow::Noise), ctx).state,
               AutoFlow::Verdict::NotEvaluated);
}
