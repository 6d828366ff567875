#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/AudioEngine.h"
#include "guide/AutoFlow.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"
#include "tests/guide/AutoFlowTestSupport.h"

#include <cmath>

// What the channel-target screen and AUTO's channel-target step make of a score: the thresholds and the unit
// average take it unrounded, the gauge shows it truncated, AUTO's lines round it; and the screen's other
// figures and texts.
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

constexpr double rate = 48000.0;
constexpr size_t bins = 2049;

const std::vector<float> flatTargetHz{20.0f, 20000.0f}, flatTargetDb{0.0f, 0.0f};
const ChannelTarget::Band noEdges{0.0f, 0.0f, 24, 24, 0, 0}; // scored over the sweep's trusted 30 Hz - 18 kHz

/** A sweep response tilted by dbPerOctave around 1 kHz: against a flat target, the larger the tilt the lower
    the score. */
std::vector<float> tilted (float dbPerOctave)
{
    std::vector<float> db (bins);
    for (size_t i = 0; i < bins; ++i)
    {
        const double hz = std::max<double> ((double) i, 1.0) * rate * 0.5 / (double) (bins - 1);
        db[i] = (float) (dbPerOctave * std::log2 (hz / 1000.0));
    }
    return db;
}

bool crossoverOfNoEdges (const juce::String&, ChannelTarget::Band& band)
{
    band = noEdges;
    return true;
}

float scoreOfTilt (float dbPerOctave)
{
    std::vector<ChannelTarget::Entry> entries{{"fl_mw", "", 0, -1}};
    std::set<juce::String> selected{"fl_mw"};
    std::vector<ChannelTarget::Measured> measured{{"fl_mw", "", 0, tilted (dbPerOctave), rate, 30.0f}};
    std::map<juce::String, ChannelTarget::LiveCapture> captures;
    ChannelTarget::EvaluationInput in;
    in.entries = &entries;
    in.selected = &selected;
    in.measurements = &measured;
    in.captures = &captures;
    in.targetHz = &flatTargetHz;
    in.targetDb = &flatTargetDb;
    in.bandProvider = crossoverOfNoEdges;
    return ChannelTarget::evaluateSelection (in).score.score;
}

/** The tilt whose response scores the given score (found by halving: the score falls as the tilt grows). */
float tiltScoring (float score)
{
    float low = 0.0f, high = 4.0f;
    for (int i = 0; i < 60; ++i)
    {
        const float mid = 0.5f * (low + high);
        (scoreOfTilt (mid) > score ? low : high) = mid;
    }
    return 0.5f * (low + high);
}

const char* const unitIds[] = {"fl_mw", "fr_mw", "fl_mr", "fr_mr"};
} // namespace

// The edges of the thresholds and averages: scores of 64.51 and 90 fail (the threshold compares 64.51, not
// the 65 the line shows), 79.6 warns, four units of 80.4, 80.4, 80.4 and 80.9 average 81 (not the 80 of
// their rounded scores), 99.9 shows 99 on the gauge and 70.01 draws green.
TEST (ChannelTargetScores, ThresholdsAndAveragesTakeScoresUnroundedAndTheGaugeTruncates)
{
    struct Case
    {
        std::vector<float> scores;
        AutoFlow::Verdict::State verdict;
        const char* headlineStart;
        int average;           // the screen's "유닛 평균"
        const char* gaugeText; // of the first unit, selected alone
        juce::uint32 gaugeColour;
    };
    constexpr juce::uint32 green = 0xff30d158, orange = 0xffff9f0a;
    const Case cases[] = {
        {{64.51f, 90.0f}, AutoFlow::Verdict::Fail, "가장 낮은 채널이 65점입니다.", 77, "64", orange},
        {{79.6f, 90.0f}, AutoFlow::Verdict::Warning, "평균 85점, 가장 낮은 채널 80점.", 85, "79", green},
        {{80.4f, 80.4f, 80.4f, 80.9f}, AutoFlow::Verdict::Pass, "평균 81점.", 81, "80", green},
        {{99.9f}, AutoFlow::Verdict::Pass, "평균 100점.", 100, "99", green},
        {{70.01f, 40.6f}, AutoFlow::Verdict::Fail, "가장 낮은 채널이 41점입니다.", 55, "70", green},
        {{40.6f, 99.9f}, AutoFlow::Verdict::Fail, "가장 낮은 채널이 41점입니다.", 70, "40", orange},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.scores[0]) + " ...");
        AudioEngine engine;
        ChannelTargetPanel screen (engine);
        screen.setSize (1100, 700);
        screen.bandProvider = crossoverOfNoEdges;
        screen.setTarget (flatTargetHz, flatTargetDb);
        AutoFlow::Context ctx;
        ctx.targetFreqs = flatTargetHz;
        ctx.targetDb = flatTargetDb;
        std::vector<ChannelTargetPanel::Measured> measured;
        for (size_t i = 0; i < c.scores.size(); ++i)
        {
            ChannelResult r;
            r.id = unitIds[i];
            r.name = r.id;
            r.magDb = tilted (tiltScoring (c.scores[i]));
            r.snrDb = 30.0f;
            r.sampleRate = rate;
            ctx.session.channels.push_back (r);
            ctx.bands[r.id] = noEdges;
            measured.push_back ({r.id, r.name, 0xff64d2ff, r.magDb, rate, r.snrDb});
        }
        screen.measuredProvider = [measured] { return measured; };
        screen.reloadMeasurements();

        // Each unit scores what the case asks for, on the screen as in AUTO.
        for (size_t i = 0; i < c.scores.size(); ++i)
        {
            screen.selectedIds = {unitIds[i]};
            screen.selectionChanged();
            ASSERT_NEAR (screen.result.score.score, c.scores[i], 0.002f) << unitIds[i];
        }
        const auto verdict = AutoFlow::evaluate (tzo::test::stepWithCheck (AutoFlow::ChannelTarget), ctx);
        EXPECT_EQ (verdict.state, c.verdict) << verdict.headline;
        EXPECT_TRUE (verdict.headline.startsWith (utf8 (c.headlineStart))) << verdict.headline;
        EXPECT_TRUE (screen.unitAverageLabel.getText().startsWith (utf8 ("유닛 평균 ") +
                                                                   juce::String (c.average) + utf8 ("점")))
            << screen.unitAverageLabel.getText();

        screen.selectedIds = {unitIds[0]};
        screen.selectionChanged();
        EXPECT_EQ (HarmanGaugeComponent::valueText (screen.gauge->score), c.gaugeText);
        EXPECT_EQ (HarmanGaugeComponent::needleColour (screen.gauge->score), juce::Colour (c.gaugeColour));
    }
}

// Signal-to-noise ratios are printed in the string class's default form (up to six significant digits), in
// the message line for a sweep and in the status line for live pink noise; the status line's separators are
// the middle dots they are written as.
TEST (ChannelTargetScores, SignalToNoiseInTheDefaultFormAndTheStatusLineReadsWhole)
{
    AudioEngine engine;
    ChannelTargetPanel screen (engine);
    screen.setSize (1100, 700);
    screen.bandProvider = crossoverOfNoEdges;
    screen.setTarget (flatTargetHz, flatTargetDb);
    struct Case
    {
        float snrDb;
        const char* message;
    };
    const Case cases[] = {
        {17.3482f,
         "신호가 소음보다 17.3482 dB 큽니다. 점수는 나오지만, 출력을 조금 더 올리면 더 정확합니다."},
        {12.0f, "신호가 소음보다 12 dB 큽니다. 점수는 나오지만, 출력을 조금 더 올리면 더 정확합니다."},
        {11.25f, "소리가 너무 작습니다 — 소음보다 11.25 dB 클 뿐입니다 (채점에는 12 dB 이상 필요). 출력을 "
                 "올리고 다시 재세요."},
        {20.0f, ""},
    };
    for (const auto& c : cases)
    {
        screen.measuredProvider = [&c] {
            return std::vector<ChannelTargetPanel::Measured>{{"fl_mw", "M", 0, tilted (0.5f), rate, c.snrDb}};
        };
        screen.reloadMeasurements();
        ASSERT_EQ (screen.selectedIds, (std::set<juce::String>{"fl_mw"}));
        EXPECT_EQ (screen.messageLabel.getText(), utf8 (c.message)) << c.snrDb;
    }

    // Live: the signal 17.25 dB above the cabin noise at every frequency.
    auto& capture = screen.captures["fl_mw"];
    capture.signalDb.assign (bins, -40.0f);
    capture.noiseDb.assign (bins, -57.25f);
    capture.signalFrames = ChannelTarget::LiveCapture::liveFrames;
    capture.noiseFrames = ChannelTarget::LiveCapture::noiseFramesNeeded;
    capture.sampleRate = rate;
    screen.refreshResult();
    const auto status = screen.statusLabel.getText();
    EXPECT_TRUE (status.startsWith (utf8 ("핑크노이즈 실시간 · 크로스오버 설정 기준   HP 없음 · LP 없음")))
        << status;
    EXPECT_TRUE (status.contains (utf8 ("-40.0 dBFS  ·  신호 대 잡음 17.25 dB"))) << status;
    EXPECT_TRUE (status.endsWith (utf8 ("   ·  목표: 적용된 목표 곡선"))) << status;
    for (auto c = status.getCharPointer(); !c.isEmpty(); ++c)
        EXPECT_TRUE (*c < 0x80 || *c == 0xb7 || *c == 0x2014 || *c >= 0x1100)
            << "a stray U+" << juce::String::toHexString ((int) *c) << " in " << status;
}

// Part of the message line is the phase of a running measurement: the cabin noise, then the first spectra,
// take the line before a band too narrow to score does.
TEST (ChannelTargetScores, TheMeasurementsPhaseComesBeforeABandTooNarrowToScore)
{
    AudioEngine engine;
    ChannelTargetPanel screen (engine);
    screen.setSize (1100, 700);
    screen.bandProvider = [] (const juce::String&, ChannelTarget::Band& band)
    {
        band = {300.0f, 400.0f, 24, 24, 0, 0};
        return true;
    };
    screen.measuredProvider = [] {
        return std::vector<ChannelTargetPanel::Measured>{{"fl_mr", "M", 0, tilted (0.0f), rate, 30.0f}};
    };
    screen.reloadMeasurements();
    const auto tooNarrow = utf8 ("채점할 수 없습니다 — 재생 대역(");
    EXPECT_TRUE (screen.messageLabel.getText().startsWith (tooNarrow)) << screen.messageLabel.getText();

    screen.playButton.setToggleState (true, juce::dontSendNotification);
    screen.playClicked();
    ASSERT_TRUE (screen.playing.load() && screen.measuringNoise.load());
    screen.refreshResult();
    EXPECT_EQ (screen.messageLabel.getText(), utf8 ("차 안 소음을 먼저 재고 있습니다. 조용히 해주세요..."));
    screen.measuringNoise = false;
    screen.refreshResult();
    EXPECT_EQ (screen.messageLabel.getText(), utf8 ("측정 중입니다. 잠시만 기다려 주세요..."));
    screen.stop();
    EXPECT_TRUE (screen.messageLabel.getText().startsWith (tooNarrow)) << screen.messageLabel.getText();
}

// A unit whose sweep was refused has no result: the screen says so and why, as the EQ and waterfall screens
// do, and its gauge shows no value rather than a score of 0; a measured unit is scored as before.
TEST (ChannelTargetScores, AUnitWhoseSweepWasRefusedShowsNoScoreButWhy)
{
    MainComponent mc;
    mc.setSize (1100, 700);
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    auto* screen = mc.panelAs<ChannelTargetPanel> ("channel_target");
    ASSERT_TRUE (sweep != nullptr && screen != nullptr);
    ChannelResult measured;
    measured.id = "fl_mw";
    measured.magDb = tilted (0.5f);
    measured.phaseDeg.assign (bins, 0.0f);
    measured.snrDb = 30.0f;
    ChannelRefusal refused{"fl_tw", "FL Tweeter", "Delay out of reach: the sweep comes back later.",
                           "Out of reach (500 ms)"};
    sweep->setResults ({measured}, {refused});
    ASSERT_EQ (sweep->getRefusals().size(), 1u);
    const auto why = sweep->getRefusals().front().noResultText();
    EXPECT_TRUE (why.contains (refused.reason)) << why;

    mc.showPanel ("channel_target");
    screen->setChannels ({"fl_mw", "fl_tw"});
    screen->selectedIds = {"fl_tw"};
    screen->selectionChanged();
    // The message line beside the controls says it in short, the advice card gives the whole reason.
    EXPECT_EQ (screen->messageLabel.getText(), "No result for FL Tweeter: Out of reach (500 ms)");
    EXPECT_EQ (screen->adviceReasonLabel.getText(), why);
    EXPECT_EQ (HarmanGaugeComponent::valueText (screen->gauge->score), "-");
    EXPECT_TRUE (screen->unitAverageLabel.getText().contains (utf8 ("측정된 유닛 1개")))
        << screen->unitAverageLabel.getText();

    screen->selectedIds = {"fl_mw"};
    screen->selectionChanged();
    ASSERT_TRUE (screen->result.score.valid);
    EXPECT_EQ (screen->gauge->score, screen->result.score.score);
    EXPECT_TRUE (screen->messageLabel.getText().isEmpty() && screen->adviceReasonLabel.getText().isEmpty())
        << screen->messageLabel.getText();
    EXPECT_TRUE (screen->display->isVisible() && screen->gauge->isVisible());

    // Measured again within reach, the unit has its result and no refusal.
    ChannelResult tweeter = measured;
    tweeter.id = "fl_tw";
    sweep->setResults ({measured, tweeter});
    mc.showPanel ("channel_target");
    screen->selectedIds = {"fl_tw"};
    screen->selectionChanged();
    EXPECT_TRUE (screen->result.score.valid) << screen->messageLabel.getText();
    EXPECT_NE (screen->messageLabel.getText(), why);
    EXPECT_TRUE (screen->adviceReasonLabel.getText().isEmpty()) << screen->adviceReasonLabel.getText();
}
