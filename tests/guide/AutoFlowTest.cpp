#include <gtest/gtest.h>

#include "engine/ChannelTargetEvaluation.h"
#include "engine/PolarityAdvice.h"
#include "guide/AutoFlow.h"
#include "tests/guide/AutoFlowTestSupport.h"

#include <cmath>

namespace
{
using tzo::test::stepWithCheck;

using AutoFlow::Verdict;

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

Verdict judge (int kind, const AutoFlow::Context& ctx)
{
    return AutoFlow::evaluate (stepWithCheck (kind), ctx);
}

ChannelResult channel (const char* id, float delayMs = 1.0f, float snrDb = 30.0f, bool positive = true,
                       bool certain = true)
{
    ChannelResult c;
    c.id = id;
    c.name = id;
    c.delayMs = delayMs;
    c.snrDb = snrDb;
    c.polarityPositive = positive;
    c.polarityCertain = certain;
    c.sampleRate = 48000.0;
    return c;
}

/** A flat magnitude at levelDb on a 1025-bin grid (47 Hz bins at 96 kHz). */
ChannelResult flatChannel (const char* id, float levelDb)
{
    auto c = channel (id);
    c.magDb.assign (1025, levelDb);
    return c;
}

/** A unit that plays its band's pass band at levelDb: the band's crossover filters on a flat curve. */
ChannelResult bandChannel (const char* id, float levelDb, const ChannelTarget::Band& band)
{
    auto c = channel (id);
    std::vector<float> curve (1025);
    const double bin = c.sampleRate * 0.5 / (double) (curve.size() - 1);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = levelDb + (float) (crossoverMagnitude ((double) i * bin, c.sampleRate, band.hpfHz,
                                                          band.hpfSlope, band.hpfType, true) +
                                      crossoverMagnitude ((double) i * bin, c.sampleRate, band.lpfHz,
                                                          band.lpfSlope, band.lpfType, false));
    c.magDb = std::move (curve);
    return c;
}

/** The gain a level-match line advises (0 for the reference). */
double advisedGain (const juce::String& line)
{
    return line.contains (utf8 ("그대로 (기준)"))
               ? 0.0
               : line.fromFirstOccurrenceOf (utf8 ("DSP 게인 "), false, false).getDoubleValue();
}
} // namespace

TEST (AutoFlow, StepTableAndNames)
{
    const auto& steps = AutoFlow::steps();
    ASSERT_EQ (steps.size(), 18u);
    EXPECT_STREQ (steps[5].id, "xover");
    EXPECT_STREQ (steps[8].id, "unitcheck");
    EXPECT_EQ (AutoFlow::indexOf ("xover"), 5);
    EXPECT_EQ (AutoFlow::indexOf ("verify"), 17);
    EXPECT_EQ (AutoFlow::indexOf (""), -1);
    EXPECT_EQ (AutoFlow::indexOf ("XOVER"), -1);
    EXPECT_EQ (AutoFlow::indexOf (steps[8].backTo), 5);

    int required = 0, withoutScreen = 0;
    for (auto& step : steps)
    {
        required += step.required ? 1 : 0;
        ASSERT_NE (step.panelId, nullptr);
        withoutScreen += juce::String (step.panelId).isEmpty() ? 1 : 0;
    }
    EXPECT_EQ (required, 10);
    EXPECT_EQ (withoutScreen, 3);

    EXPECT_EQ (AutoFlow::displayName ("sub_c", "whatever"), utf8 ("서브우퍼 중앙"));
    EXPECT_EQ (AutoFlow::displayName ("fl", "Front Left"), "Front Left");
    EXPECT_EQ (AutoFlow::displayName ("zz", ""), "zz");
}

TEST (AutoFlow, SetupChecks)
{
    AutoFlow::Context ctx;
    for (int kind : {0, 12, -1})
    {
        AutoFlow::Step step{"x", "", "", "", false, kind, 0, false, nullptr};
        auto v = AutoFlow::evaluate (step, ctx);
        EXPECT_EQ (v.state, Verdict::NotEvaluated);
        EXPECT_TRUE (v.headline.isEmpty());
    }

    EXPECT_EQ (judge (AutoFlow::Device, ctx).state, Verdict::Fail);
    ctx.deviceOpen = true;
    ctx.deviceName = "Simulated Car";
    ctx.sampleRate = 48000.0;
    EXPECT_EQ (judge (AutoFlow::Device, ctx).headline,
               utf8 ("입력 채널이 없습니다 — 마이크를 받을 수 없습니다."));
    ctx.inputChannels = 2;
    EXPECT_EQ (judge (AutoFlow::Device, ctx).headline, utf8 ("Simulated Car  ·  48.0 kHz  ·  입력 2ch"));

    struct NoiseCase
    {
        float noise;
        bool calibrated;
        Verdict::State state;
    };
    const NoiseCase noise[] = {{0.0f, true, Verdict::NotEvaluated}, {-3.0f, false, Verdict::NotEvaluated},
                               {55.0f, false, Verdict::Warning},    {50.0f, true, Verdict::Pass},
                               {55.0f, true, Verdict::Warning},     {60.0f, true, Verdict::Warning},
                               {60.1f, true, Verdict::Fail}};
    for (auto& c : noise)
    {
        ctx.noiseDb = c.noise;
        ctx.micCalibrated = c.calibrated;
        EXPECT_EQ (judge (AutoFlow::Noise, ctx).state, c.state) << c.noise;
    }
    ctx.noiseDb = 55.0f;
    ctx.micCalibrated = false;
    EXPECT_TRUE (judge (AutoFlow::Noise, ctx).headline.contains ("55.0"));

    ctx.micCalibrated = true;
    for (auto [offset, state] : {std::pair (59.9f, Verdict::Warning), std::pair (60.0f, Verdict::Pass),
                                 std::pair (130.0f, Verdict::Pass), std::pair (130.1f, Verdict::Warning)})
    {
        ctx.micCalOffset = offset;
        EXPECT_EQ (judge (AutoFlow::ReferenceLevel, ctx).state, state) << offset;
    }

    ctx.activeChannels = 0;
    EXPECT_EQ (judge (AutoFlow::Crossover, ctx).headline, utf8 ("채널을 먼저 선택하세요."));
    EXPECT_EQ (judge (AutoFlow::Channels, ctx).state, Verdict::Fail);
}

TEST (AutoFlow, CrossoverJudgesTheActiveChannelsOwnBands)
{
    AutoFlow::Context ctx;
    ctx.activeChannels = 3;
    ctx.crossoverChannels = 5; // the screen's table also holds channels switched off since
    ctx.activeChannelIds = {"fl_mw", "fl_tw", "sub_c"};
    ctx.bands["fl_mw"].lpfHz = 2500.0f;
    ctx.bands["sub_c"].lpfHz = 80.0f;
    ctx.bands["fl_tw"].lpfHz = 20000.0f; // a tweeter with only a low-pass is not protected
    auto v = judge (AutoFlow::Crossover, ctx);
    EXPECT_EQ (v.state, Verdict::Warning);
    EXPECT_EQ (v.headline, "1" + utf8 ("개 채널에 크로스오버가 설정되지 않았습니다."));

    ctx.bands["fl_tw"].hpfHz = 2500.0f;
    v = judge (AutoFlow::Crossover, ctx);
    EXPECT_EQ (v.state, Verdict::Pass);
    EXPECT_EQ (v.headline, "3" + utf8 ("개 채널에 크로스오버가 설정되었습니다."));

    // Without the list of ids the counts decide, as the screen reports them.
    AutoFlow::Context counts;
    counts.activeChannels = 3;
    counts.crossoverChannels = 1;
    EXPECT_EQ (judge (AutoFlow::Crossover, counts).headline,
               "2" + utf8 ("개 채널에 크로스오버가 설정되지 않았습니다."));
}

TEST (AutoFlow, AnUncertainPolarityIsUndecidedAndACleanOneIsAdvisedOnItsPeakNotOnNoise)
{
    // An uncertain polarity is never judged from the main peak's sign (a high-passed unit's largest lobe can
    // point either way whatever its wiring). In a clean recording the line says that the first peak is not
    // clear and how to check it; only a noisy one gets the noise advice.
    struct Case
    {
        float snrDb;
        bool positive;
        bool peakAdvice; // the unclear-peak advice instead of the noise advice
    };
    for (auto c :
         {Case{82.9f, true, true}, Case{82.9f, false, true}, Case{PolarityAdvice::cleanSnrDb, true, true},
          Case{12.0f, true, false}, Case{12.0f, false, false}})
    {
        SCOPED_TRACE (juce::String (c.snrDb) + (c.positive ? " dB, positive" : " dB, negative"));
        AutoFlow::Context ctx;
        ctx.session.channels = {channel ("fl_mw"), channel ("fl_tw", 1.0f, c.snrDb, c.positive, false)};
        auto v = judge (AutoFlow::Polarity, ctx);
        EXPECT_EQ (v.state, Verdict::Fail);
        EXPECT_EQ (v.headline, utf8 ("역상 0개, 판정 불가 1개 — 고친 뒤 다시 측정하세요."));
        ASSERT_EQ (v.details.size(), 1);
        const auto& line = v.details[0];
        EXPECT_TRUE (line.startsWith (AutoFlow::displayName ("fl_tw", "fl_tw") + utf8 (" : 판정 불가 (SNR ") +
                                      juce::String (c.snrDb, 1) + utf8 (" dB) — ")))
            << line;
        EXPECT_EQ (line.contains (PolarityAdvice::unclearPeak()), c.peakAdvice) << line;
        EXPECT_EQ (line.contains (PolarityAdvice::checkWithNeighbour()), c.peakAdvice) << line;
        EXPECT_EQ (line.endsWith (utf8 ("출력을 올리고 다시 측정")), !c.peakAdvice) << line;
        EXPECT_FALSE (line.contains (utf8 ("반전(Invert)"))) << line;
    }
}

TEST (AutoFlow, PolarityAndTimeAlignment)
{
    AutoFlow::Context ctx;
    EXPECT_EQ (judge (AutoFlow::Polarity, ctx).state, Verdict::Fail);
    ctx.session.channels = {channel ("fl_tw"), channel ("fr_tw", 1.0f, 30.0f, false),
                            channel ("sub_c", 1.0f, 7.25f, true, false)};
    auto v = judge (AutoFlow::Polarity, ctx);
    EXPECT_EQ (v.state, Verdict::Fail);
    EXPECT_EQ (v.headline, utf8 ("역상 1개, 판정 불가 1개 — 고친 뒤 다시 측정하세요."));
    ASSERT_EQ (v.details.size(), 2);
    EXPECT_TRUE (v.details[0].startsWith (utf8 ("프론트 우측 트위터 : 역상")));
    EXPECT_TRUE (v.details[1].contains ("(SNR 7.3 dB)") || v.details[1].contains ("(SNR 7.2 dB)"));

    ctx.session.channels = {channel ("fl_tw", 3.10f), channel ("fr_tw", 1.00f), channel ("fl_mw", 3.10f)};
    v = judge (AutoFlow::TimeAlignment, ctx);
    EXPECT_EQ (v.state, Verdict::Warning);
    ASSERT_EQ (v.details.size(), 3);
    EXPECT_TRUE (v.details[0].contains (utf8 ("프론트 좌측 트위터")));
    EXPECT_TRUE (v.details[1].contains ("2.10 ms") && v.details[1].contains ("72.0 cm"));
    EXPECT_TRUE (v.details[2].contains ("0.00 ms") && v.details[2].contains ("0.0 cm"));

    ctx.session.channels = {channel ("fl_tw", 2.0f), channel ("fr_tw", 2.0f, 9.9f)};
    v = judge (AutoFlow::TimeAlignment, ctx);
    EXPECT_EQ (v.state, Verdict::Fail);
    EXPECT_EQ (v.details[0], utf8 ("출력을 올리거나 주변 소음을 줄이고 다시 측정하세요."));
}

TEST (AutoFlow, LevelsUseTheAbsoluteLevelTheResultsCarry)
{
    AutoFlow::Context ctx;
    ctx.session.channels = {flatChannel ("fl_tw", -20.0f), flatChannel ("fr_tw", -20.2f),
                            flatChannel ("sub_c", -31.0f)};
    auto v = judge (AutoFlow::LevelMatch, ctx);
    EXPECT_EQ (v.state, Verdict::Warning);
    EXPECT_TRUE (v.headline.contains ("11.0"));
    EXPECT_TRUE (v.details[0].contains (utf8 ("DSP 게인 -11.0 dB")));
    EXPECT_TRUE (v.details[1].contains (utf8 ("DSP 게인 -10.8 dB")));
    EXPECT_TRUE (v.details[2].contains (utf8 ("그대로 (기준)")));

    // Curves referred to their own 1 kHz bin all read 0 dB: the level they were referred to puts them back in
    // relation.
    auto left = flatChannel ("fl_mw", 0.0f), right = flatChannel ("fr_mw", 0.0f);
    left.levelDb = -18.0f;
    left.levelKnown = true;
    right.levelDb = -24.0f;
    right.levelKnown = true;
    ctx.session.channels = {left, right};
    v = judge (AutoFlow::LeftRight, ctx);
    EXPECT_EQ (v.state, Verdict::Warning);
    EXPECT_EQ (v.details[0], utf8 ("왼쪽이 더 큽니다 — DSP에서 왼쪽 그룹을 6.0 dB 내리세요."));
    EXPECT_TRUE (judge (AutoFlow::LevelMatch, ctx).details[0].contains ("-6.0"));

    ctx.session.channels = {flatChannel ("sub_c", 0.0f), flatChannel ("ce_tw", 0.0f),
                            flatChannel ("sub_lx", 0.0f)};
    EXPECT_EQ (judge (AutoFlow::LeftRight, ctx).state, Verdict::NotEvaluated);

    auto tiny = channel ("fl_tw");
    tiny.magDb.assign (7, 0.0f);
    ctx.session.channels = {tiny, flatChannel ("fr_tw", 0.0f)};
    EXPECT_EQ (judge (AutoFlow::LevelMatch, ctx).headline, utf8 ("자동 계산할 스윕 데이터가 아직 없습니다."));
}

TEST (AutoFlow, ChannelTargetAndUnitCheck)
{
    AutoFlow::Context ctx;
    auto quiet = flatChannel ("fl_tw", 0.0f);
    quiet.snrDb = 6.0f;
    ctx.session.channels = {quiet};
    auto v = judge (AutoFlow::ChannelTarget, ctx);
    EXPECT_EQ (v.state, Verdict::Warning);
    EXPECT_EQ (v.headline, utf8 ("측정이 너무 조용해서 채점할 수 없습니다 — 출력을 올리고 다시 재세요."));
    EXPECT_TRUE (v.details.isEmpty());

    EXPECT_EQ (judge (AutoFlow::UnitCheck, ctx).state, Verdict::Fail);
    auto& d = ctx.session.distortion;
    d.present = true;
    d.channelName = "Out: 1";
    d.worstThdPct = 0.9f;
    d.noiseFloorPct = 0.5f;
    d.worstRubPct = 4.0f;
    d.worstThdHz = 1000.0f;
    v = judge (AutoFlow::UnitCheck, ctx);
    EXPECT_EQ (v.state, Verdict::Warning);
    EXPECT_EQ (v.details[1], utf8 ("최대 THD 0.90% @ 1000 Hz"));
    // A fractional frequency keeps its decimals, up to six significant digits in all.
    for (auto [hz, text] :
         {std::pair{414.359f, "414.359"}, std::pair{1234.5f, "1234.5"}, std::pair{19999.96f, "20000"}})
    {
        d.worstThdHz = hz;
        EXPECT_EQ (judge (AutoFlow::UnitCheck, ctx).details[1], utf8 ("최대 THD 0.90% @ ") + text + " Hz");
    }
    d.worstThdHz = 1000.0f;
    d.noiseFloorPct = 0.1f;
    EXPECT_EQ (judge (AutoFlow::UnitCheck, ctx).state, Verdict::Fail);
    d.worstRubPct = 1.0f;
    d.worstThdPct = 12.0f;
    EXPECT_EQ (judge (AutoFlow::UnitCheck, ctx).state, Verdict::Warning);
    d.worstThdPct = 1.0f;
    EXPECT_EQ (judge (AutoFlow::UnitCheck, ctx).state, Verdict::Pass);
}

TEST (AutoFlow, UnitCheckWithoutRepresentativeValuesIsNotNormal)
{
    // A sweep that kept points but none within 10 dB of the unit's strongest output (a tweeter below 4 kHz)
    // has no worst values: that is no verdict on the unit, with or without a noise reference.
    for (float noiseFloor : {0.0f, 0.02f})
    {
        AutoFlow::Context ctx;
        auto& d = ctx.session.distortion;
        d.present = true;
        d.channelName = "Out: 3";
        d.noiseFloorPct = noiseFloor;
        const auto v = judge (AutoFlow::UnitCheck, ctx);
        EXPECT_EQ (v.state, Verdict::Warning) << noiseFloor;
        EXPECT_TRUE (v.headline.contains (utf8 ("대표값이 없습니다"))) << v.headline;
        EXPECT_EQ (v.details[0], utf8 ("측정 채널: Out: 3"));
    }
}

// Each unit is judged over the part of 200 Hz - 4 kHz inside the band it plays: a subwoofer low-passed at 90
// Hz is left out with a line instead of making every other channel look 30 dB too loud, and left/right
// compares only units whose counterpart was measured.
TEST (AutoFlow, LevelsJudgeEachUnitInsideItsOwnBand)
{
    AutoFlow::Context ctx;
    auto sub = flatChannel ("sub_l", -50.0f);
    const ChannelTarget::Band tweeter{1000.0f, 0.0f, 24, 24, 0, 0};
    ctx.session.channels = {flatChannel ("fl_mw", -20.0f), flatChannel ("fr_mw", -21.0f), sub,
                            bandChannel ("fl_tw", -10.0f, tweeter)};
    ctx.bands["sub_l"] = {0.0f, 90.0f, 24, 24, 0, 0};
    ctx.bands["fl_tw"] = tweeter;

    float level = 0.0f;
    EXPECT_FALSE (AutoFlow::midBandLevel (sub, ctx.bands["sub_l"], level));
    EXPECT_FALSE (
        AutoFlow::midBandLevel (sub, {0.0f, 220.0f, 24, 24, 0, 0}, level)); // under a third of an octave
    ASSERT_TRUE (AutoFlow::midBandLevel (sub, {0.0f, 260.0f, 24, 24, 0, 0}, level));
    EXPECT_NEAR (level, -50.0f, 1e-3f);

    auto v = judge (AutoFlow::LevelMatch, ctx);
    EXPECT_EQ (v.state, Verdict::Warning); // the tweeter is 11 dB above the quietest midwoofer
    ASSERT_EQ (v.details.size(), 5);
    EXPECT_EQ (v.details[4], AutoFlow::levelCoverageNote()) << "what the compared levels cover, said last";
    EXPECT_TRUE (v.details[0].contains (utf8 ("DSP 게인 -1.0 dB")));
    EXPECT_TRUE (v.details[1].contains (utf8 ("그대로 (기준)")));
    EXPECT_TRUE (v.details[2].contains (utf8 ("DSP 게인 -11.0 dB")));
    EXPECT_TRUE (v.details[3].startsWith (AutoFlow::displayName ("sub_l", {}) + " : "));
    EXPECT_TRUE (v.details[3].contains (utf8 ("비교에서 뺐습니다"))) << v.details[3];
    EXPECT_TRUE (v.details[3].contains ("LP 90Hz")) << v.details[3];

    v = judge (AutoFlow::LeftRight, ctx);
    EXPECT_EQ (v.state, Verdict::Pass);
    EXPECT_EQ (v.headline, utf8 ("좌/우 평균 레벨 차이 1.0 dB — 3 dB 안쪽입니다."));
    EXPECT_EQ (v.details[v.details.size() - 1], AutoFlow::levelCoverageNote());
    EXPECT_TRUE (v.details.joinIntoString ("\n").contains (utf8 ("반대편 짝"))) << "the lone tweeter";

    // Without crossover settings the band is read from the measurement: a flat curve plays everything.
    ctx.bands.clear();
    EXPECT_EQ (judge (AutoFlow::LevelMatch, ctx).details.size(), 5);
    EXPECT_TRUE (judge (AutoFlow::LevelMatch, ctx).details[2].contains (utf8 ("그대로 (기준)")));
}

// A unit that plays only the top of 200 Hz - 4 kHz is judged over the band it shares with the others, its
// high-pass taken out, or left out with a line when it shares less than an octave of it: a tweeter
// high-passed at 2.5 kHz (the default car's) is never the reference that every midwoofer is cut to. The
// gains are the pass-band level differences of the units compared.
TEST (AutoFlow, LevelsCompareUnitsOverTheBandTheyShare)
{
    const auto sharesTooLittle = utf8 (")이 200 Hz ~ 4 kHz 안에서 비교 기준 유닛(") +
                                 AutoFlow::displayName ("fl_mw", {}) +
                                 utf8 (")과 겹치는 부분이 한 옥타브보다 좁습니다");
    const auto outsideRange = utf8 (")이 200 Hz ~ 4 kHz에 닿지 않습니다");
    struct Case
    {
        const char* what;
        float tweeterHpHz;
        int slope, type;
        juce::String leftOutBecause; // empty: compared
    };
    for (const auto& c : {Case{"the default car's tweeter", 2500.0f, 12, 1, sharesTooLittle},
                          Case{"a tweeter high-passed at 3 kHz", 3000.0f, 24, 0, sharesTooLittle},
                          Case{"a tweeter high-passed at 5 kHz", 5000.0f, 24, 0, outsideRange},
                          Case{"a tweeter high-passed at 1.5 kHz, Butterworth", 1500.0f, 12, 1, {}},
                          Case{"a tweeter high-passed at 1.9 kHz, Linkwitz-Riley", 1900.0f, 24, 0, {}},
                          Case{"a tweeter high-passed at 800 Hz", 800.0f, 24, 0, {}}})
    {
        SCOPED_TRACE (c.what);
        const ChannelTarget::Band midwoofer{60.0f, 0.0f, 12, 12, 1, 1},
            tweeter{c.tweeterHpHz, 0.0f, c.slope, c.slope, c.type, c.type};
        AutoFlow::Context ctx;
        ctx.session.channels = {bandChannel ("fl_mw", -6.0f, midwoofer),
                                bandChannel ("fr_mw", -7.5f, midwoofer),
                                bandChannel ("fl_tw", -9.0f, tweeter)};
        ctx.bands = {{"fl_mw", midwoofer}, {"fr_mw", midwoofer}, {"fl_tw", tweeter}};
        const auto v = judge (AutoFlow::LevelMatch, ctx);
        const auto text = v.headline + "\n" + v.details.joinIntoString ("\n");
        ASSERT_EQ (v.details.size(), 4) << text;
        EXPECT_EQ (v.details[3], AutoFlow::levelCoverageNote());
        // Gains are given to 0.1 dB.
        if (c.leftOutBecause.isEmpty())
        {
            EXPECT_NEAR (advisedGain (v.details[0]), -3.0, 0.06) << text;
            EXPECT_NEAR (advisedGain (v.details[1]), -1.5, 0.06) << text;
            EXPECT_TRUE (v.details[2].contains (utf8 ("그대로 (기준)"))) << text;
        }
        else
        {
            EXPECT_NEAR (advisedGain (v.details[0]), -1.5, 0.06) << text;
            EXPECT_TRUE (v.details[1].contains (utf8 ("그대로 (기준)"))) << text;
            EXPECT_EQ (v.details[2], AutoFlow::displayName ("fl_tw", {}) +
                                         utf8 (" : 비교에서 뺐습니다 — 재생 대역(") +
                                         ChannelTarget::bandText (tweeter) + c.leftOutBecause);
        }
    }
}

// Sweeps of units of which fewer than two play 200 Hz - 4 kHz leave nothing to level against each other: the
// headline says so instead of asking for sweeps that are already there, and each unit left out is named. Only
// without any usable sweep does the step still ask for the time-alignment sweeps.
TEST (AutoFlow, LevelsWithFewerThanTwoUnitsInTheComparedRangeSaySo)
{
    const auto nothingToLevel =
        utf8 ("측정한 유닛 중 200 Hz ~ 4 kHz를 재생하는 유닛이 두 개보다 적어 서로 맞출 레벨이 없습니다.");
    const auto noSweepYet = utf8 ("자동 계산할 스윕 데이터가 아직 없습니다.");
    const auto byHand = utf8 ("Channel Level Match 화면의 미터를 보며 직접 맞춰도 됩니다.");
    const ChannelTarget::Band tweeter{4000.0f, 0.0f, 24, 24, 0, 0}, subwoofer{0.0f, 90.0f, 24, 24, 0, 0},
        midwoofer{80.0f, 3500.0f, 24, 24, 0, 0};
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, ChannelTarget::Band>> units;
        juce::String headline;
        int leftOut;
    };
    const std::vector<Case> cases{
        {"tweeters and subwoofers",
         {{"fl_tw", tweeter}, {"fr_tw", tweeter}, {"sub_l", subwoofer}, {"sub_r", subwoofer}},
         nothingToLevel,
         4},
        {"one midwoofer among them",
         {{"fl_tw", tweeter}, {"fl_mw", midwoofer}, {"sub_l", subwoofer}},
         nothingToLevel,
         2},
        {"no sweep at all", {}, noSweepYet, 0},
    };
    for (const auto& c : cases)
    {
        AutoFlow::Context ctx;
        for (const auto& [id, band] : c.units)
        {
            ctx.session.channels.push_back (flatChannel (id, -20.0f));
            ctx.bands[id] = band;
        }
        const auto v = judge (AutoFlow::LevelMatch, ctx);
        EXPECT_EQ (v.state, Verdict::Warning) << c.what;
        EXPECT_EQ (v.headline, c.headline) << c.what;
        ASSERT_FALSE (v.details.isEmpty()) << c.what;
        EXPECT_EQ (v.details[0], byHand) << c.what;
        const auto text = v.details.joinIntoString ("\n");
        EXPECT_FALSE (text.contains (utf8 ("DSP 게인"))) << c.what << ": a unit alone has nothing to match";
        EXPECT_EQ (v.details.size(), 1 + (c.leftOut > 0 ? c.leftOut : 1)) << text;
        for (int i = 1; i <= c.leftOut; ++i)
            EXPECT_TRUE (v.details[i].contains (utf8 ("비교에서 뺐습니다"))) << v.details[i];
        // Measuring again in the time-alignment step helps only where no sweep was measured.
        EXPECT_EQ (text.contains (utf8 ("다음 단계(타임 얼라인먼트)")), c.leftOut == 0) << c.what;
    }
}

// Every measured channel is named in the channel-target verdict, also one whose band is too narrow to score.
TEST (AutoFlow, ChannelTargetNamesAChannelItCannotScore)
{
    AutoFlow::Context ctx;
    ctx.session.channels = {flatChannel ("fl_mr", 0.0f), flatChannel ("fr_mr", 0.0f)};
    ctx.bands["fr_mr"] = {300.0f, 400.0f, 24, 24, 0, 0};
    auto v = judge (AutoFlow::ChannelTarget, ctx);
    ASSERT_EQ (v.details.size(), 3);
    EXPECT_TRUE (v.details[0].startsWith (AutoFlow::displayName ("fl_mr", {}) + " : "));
    EXPECT_EQ (v.details[1],
               AutoFlow::displayName ("fr_mr", {}) + " : " +
                   utf8 ("채점할 수 없습니다 — 재생 대역(HP 300Hz · LP 400Hz)이 한 옥타브보다 좁습니다"));
    // Last, the target curve the scores are against.
    EXPECT_TRUE (v.details[2].startsWith (utf8 ("목표 곡선: 기본 차량 목표"))) << v.details[2];

    ctx.session.channels.erase (ctx.session.channels.begin());
    v = judge (AutoFlow::ChannelTarget, ctx);
    EXPECT_EQ (v.headline, utf8 ("채점할 측정 데이터가 없습니다 — 타임 얼라인먼트에서 채널을 먼저 재세요."));
    ASSERT_EQ (v.details.size(), 1);
    EXPECT_TRUE (v.details[0].contains (utf8 ("채점할 수 없습니다")));
}

// A channel whose last measurement was refused has no result: every step that judges measured channels names
// it with the screen's reason, and no step names a reference (the furthest or the quietest unit) without it.
TEST (AutoFlow, EveryStepNamesARefusedChannelAndNoneNamesAReferenceWithoutIt)
{
    const ChannelRefusal refusal{"fl_tw", "FL Tweeter", "Delay out of reach: the sweep comes back later.",
                                 "Out of reach (500 ms)"};
    const auto refusedLine = AutoFlow::displayName ("fl_tw", {}) + utf8 (" : 결과 없음 — ") + refusal.reason;
    auto measured = [] (const char* id, float delayMs, float levelDb)
    {
        auto c = flatChannel (id, levelDb);
        c.delayMs = delayMs;
        c.phaseDeg = c.magDb; // any curve: the checks here read only that there is one
        return c;
    };
    struct Case
    {
        const char* what;
        std::vector<ChannelResult> channels;
        juce::StringArray active; // empty: no list of active channels
    };
    const Case cases[] = {
        {"every channel refused", {}, {}},
        {"one of three refused", {measured ("fl_mw", 1.25f, 0.0f), measured ("fr_mw", 3.1f, -1.0f)}, {}},
        {"one of three refused, all switched on",
         {measured ("fl_mw", 1.25f, 0.0f), measured ("fr_mw", 3.1f, -1.0f)},
         {"fl_mw", "fr_mw", "fl_tw"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AutoFlow::Context ctx;
        ctx.session.channels = c.channels;
        ctx.session.refusedChannels = {refusal};
        ctx.activeChannelIds = c.active;
        ctx.activeChannels = (int) c.active.size();
        for (int kind : {(int) AutoFlow::Polarity, (int) AutoFlow::TimeAlignment, (int) AutoFlow::LevelMatch,
                         (int) AutoFlow::LeftRight, (int) AutoFlow::ChannelTarget})
        {
            const auto v = judge (kind, ctx);
            const auto text = v.headline + "\n" + v.details.joinIntoString ("\n");
            SCOPED_TRACE (text);
            EXPECT_TRUE (v.details.contains (refusedLine)) << kind;
            if (kind == AutoFlow::Polarity || kind == AutoFlow::TimeAlignment || kind == AutoFlow::LevelMatch)
            {
                EXPECT_NE (v.state, Verdict::Pass) << kind;
            }
            EXPECT_FALSE (text.contains (utf8 ("기준(가장 먼 유닛)")) || text.contains (utf8 ("(기준)")))
                << kind;
            EXPECT_FALSE (text.contains (utf8 ("측정된 채널이 없습니다")) ||
                          text.contains (utf8 ("최소 두 개")))
                << kind;
        }
        EXPECT_EQ (judge (AutoFlow::Polarity, ctx).state, Verdict::Fail);
        EXPECT_EQ (judge (AutoFlow::TimeAlignment, ctx).state, Verdict::Fail);

        // Switched off on the Channels screen, the unit is not one the car needs.
        if (c.active.isEmpty())
            continue;
        ctx.activeChannelIds.removeString ("fl_tw");
        ctx.activeChannels = (int) ctx.activeChannelIds.size();
        for (int kind : {(int) AutoFlow::Polarity, (int) AutoFlow::TimeAlignment, (int) AutoFlow::LevelMatch})
            EXPECT_FALSE (judge (kind, ctx).details.contains (refusedLine)) << kind;
        EXPECT_TRUE (judge (AutoFlow::TimeAlignment, ctx)
                         .details.joinIntoString ("\n")
                         .contains (utf8 ("기준(가장 먼 유닛): ") + AutoFlow::displayName ("fr_mw", {})));
    }
}

// The left/right balance and the channel-target scores are read from the channels that have a result: while a
// switched-on unit that they would hold has none, neither passes, and each says why and names the unit.
TEST (AutoFlow, LeftRightAndChannelTargetDoNotPassWithoutARefusedChannel)
{
    auto refusal = [] (const char* id)
    {
        return ChannelRefusal{id, id, "Delay out of reach: the sweep comes back later.",
                              "Out of reach (500 ms)"};
    };
    auto refusedLine = [] (const char* id)
    {
        return AutoFlow::displayName (id, id) + utf8 (" : 결과 없음 — ") +
               "Delay out of reach: the sweep comes back later.";
    };
    const std::vector<ChannelResult> balanced{flatChannel ("fl_mw", -20.0f), flatChannel ("fr_mw", -21.0f)};
    const std::vector<ChannelResult> leftLouder{flatChannel ("fl_mw", -20.0f), flatChannel ("fr_mw", -26.0f)};
    struct Case
    {
        const char* what;
        int kind;
        std::vector<ChannelResult> channels;
        const char* refusedId;
        juce::StringArray active; // empty: no list of switched-on channels
        Verdict::State withoutRefusal, expected;
        const char* headlineHas;
        const char* mustNotSay; // advice or a figure that would leave the refused unit out
    };
    const Case cases[] = {
        {"balanced midwoofers, a tweeter refused",
         AutoFlow::LeftRight,
         balanced,
         "fl_tw",
         {},
         Verdict::Pass,
         Verdict::Warning,
         "결과 없는 채널이 있어 좌/우 평균 레벨을 비교할 수 없습니다",
         "3 dB 안쪽"},
        {"the left louder, the right tweeter refused",
         AutoFlow::LeftRight,
         leftLouder,
         "fr_tw",
         {},
         Verdict::Warning,
         Verdict::Warning,
         "결과 없는 채널이 있어",
         "내리세요"},
        {"one midwoofer measured, its counterpart refused",
         AutoFlow::LeftRight,
         {balanced[0]},
         "fr_mw",
         {},
         Verdict::NotEvaluated,
         Verdict::Warning,
         "결과 없는 채널이 있어",
         "좌/우 채널이 모두 측정되면"},
        {"the right subwoofer refused",
         AutoFlow::LeftRight,
         balanced,
         "sub_r",
         {"fl_mw", "fr_mw", "sub_r"},
         Verdict::Pass,
         Verdict::Warning,
         "결과 없는 채널이 있어",
         "3 dB 안쪽"},
        {"a centre tweeter refused is on neither side",
         AutoFlow::LeftRight,
         balanced,
         "ce_tw",
         {},
         Verdict::Pass,
         Verdict::Pass,
         "3 dB 안쪽",
         nullptr},
        {"a refused tweeter switched off",
         AutoFlow::LeftRight,
         balanced,
         "fl_tw",
         {"fl_mw", "fr_mw"},
         Verdict::Pass,
         Verdict::Pass,
         "3 dB 안쪽",
         "결과 없음"},
        {"scored midwoofers, a tweeter refused",
         AutoFlow::ChannelTarget,
         balanced,
         "fl_tw",
         {},
         Verdict::Pass,
         Verdict::Warning,
         "결과 없는 채널 1개는 채점하지 못했습니다",
         "유닛별 음색은 맞았습니다"},
        {"scored midwoofers, a centre tweeter refused",
         AutoFlow::ChannelTarget,
         balanced,
         "ce_tw",
         {"fl_mw", "fr_mw", "ce_tw"},
         Verdict::Pass,
         Verdict::Warning,
         "채점한 채널 평균 ",
         "유닛별 음색은 맞았습니다"},
        {"scored midwoofers, a refused tweeter switched off",
         AutoFlow::ChannelTarget,
         balanced,
         "fl_tw",
         {"fl_mw", "fr_mw"},
         Verdict::Pass,
         Verdict::Pass,
         "유닛별 음색은 맞았습니다",
         "결과 없음"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AutoFlow::Context ctx;
        ctx.session.channels = c.channels;
        ctx.activeChannelIds = c.active;
        ctx.activeChannels = c.active.size();
        ctx.targetFreqs = {20.0f, 20000.0f}; // flat: the flat curves match it
        ctx.targetDb = {0.0f, 0.0f};
        ASSERT_EQ (judge (c.kind, ctx).state, c.withoutRefusal) << "without the refusal";

        ctx.session.refusedChannels = {refusal (c.refusedId)};
        const auto v = judge (c.kind, ctx);
        const auto text = v.headline + "\n" + v.details.joinIntoString ("\n");
        SCOPED_TRACE (text);
        EXPECT_EQ (v.state, c.expected);
        EXPECT_TRUE (v.headline.contains (utf8 (c.headlineHas))) << v.headline;
        if (c.mustNotSay != nullptr)
        {
            EXPECT_FALSE (text.contains (utf8 (c.mustNotSay)));
        }
        const bool switchedOn = c.active.isEmpty() || c.active.contains (c.refusedId);
        EXPECT_EQ (v.details.contains (refusedLine (c.refusedId)), switchedOn);
        // The unit was heard, only too late: it is one the car has, so switching it off is no remedy.
        EXPECT_FALSE (
            v.details.contains (utf8 ("이 차에 없는 유닛이면 Channels 화면에서 그 채널을 끄세요.")));
    }
}

// A unit refused for silence may be one the car does not have, and AUTO says it may then be switched off; a
// unit whose sweep came back out of reach was heard, and that advice would not help it.
TEST (AutoFlow, OnlyAUnitThatMayBeAbsentIsToldToBeSwitchedOff)
{
    const auto switchOff = utf8 ("이 차에 없는 유닛이면 Channels 화면에서 그 채널을 끄세요.");
    const ChannelRefusal outOfReach{"fl_tw", "FL Tweeter", "Delay out of reach: the sweep comes back later.",
                                    "Out of reach (500 ms)"};
    const ChannelRefusal silent{"fr_tw", "FR Tweeter", "No signal: the recording is silent.", "No signal"};
    struct Case
    {
        const char* what;
        std::vector<ChannelRefusal> refused;
        bool advised;
    };
    const Case cases[] = {
        {"out of reach", {outOfReach}, false},
        {"silent", {silent}, true},
        {"one of each", {outOfReach, silent}, true},
    };
    std::vector<ChannelResult> measured{flatChannel ("fl_mw", 0.0f), flatChannel ("fr_mw", -1.0f)};
    for (auto& c : measured)
        c.phaseDeg = c.magDb;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AutoFlow::Context ctx;
        ctx.session.channels = measured;
        ctx.session.refusedChannels = c.refused;
        for (int kind : {(int) AutoFlow::Polarity, (int) AutoFlow::TimeAlignment, (int) AutoFlow::LevelMatch,
                         (int) AutoFlow::LeftRight, (int) AutoFlow::ChannelTarget})
            EXPECT_EQ (judge (kind, ctx).details.contains (switchOff), c.advised) << kind;
    }
}
