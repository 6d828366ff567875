#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/SimScene.h"
#include "engine/SimulatedAudioDevice.h"
#include "guide/AutoFlow.h"
#include "panels/response/EQRecommendPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "session/ReportFileDialogs.h"
#include "session/SessionFile.h"
#include "session/SessionPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/guide/AutoFlowTestSupport.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <functional>
#include <set>

// A channel measured again replaces its entry: when the new measurement is refused (a sweep that comes back
// later than the screen records, here behind a raised round trip or from a speaker half a second away), the
// channel has no result any more, and the screen and AUTO name it and say why instead of judging old numbers
// or naming a reference that leaves it out.
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double sweepTailMs = 500.0; // how long the screen records after its sweep

const juce::StringArray carIds{"fl_mw", "fr_mw", "fl_tw"};

SimScene threeSpeakerCar()
{
    SimScene scene;
    scene.noiseDb = -70.0;
    scene.latencySamples = 256;
    scene.input2 = SimScene::Input2::silence;
    scene.speakers = {
        {0, 1.25, -6.0, 1, 0.0, 0.0},     // left midwoofer
        {1, 3.10, -7.5, 1, 0.0, 0.0},     // right midwoofer
        {2, 0.85, -9.0, -1, 2500.0, 0.0}, // tweeter wired in reverse
    };
    return scene;
}

/** Whether the scene's sweep of a speaker comes back later than the screen records. */
bool beyondReach (const SimScene& scene, size_t speaker)
{
    const double roundTripMs = scene.roundTripSamples (blockSize) * 1000.0 / rate;
    return roundTripMs + tzo::test::sweepTruthFor (scene.speakers[speaker], rate, 1000).arrivalMs >
           sweepTailMs;
}

/** The program with the Simulated device on the scene and the car's channels switched on. */
struct Program
{
    MainComponent mc;
    SimulatedAudioDevice* device = nullptr;
    SweepPanel* sweep = nullptr;

    explicit Program (const SimScene& scene)
    {
        mc.setSize (1230, 800);
        device = tzo::test::openSimulated (mc.engine.deviceManager, scene, rate, blockSize,
                                           SimScene::numOutputs, 0.0);
        sweep = mc.panelAs<SweepPanel> ("sweep");
        auto* channels = mc.panelAs<ChannelsPanel> ("channels");
        if (channels == nullptr)
            return;
        for (const auto& id : carIds)
            for (auto& button : channels->getChannelButtons())
                if (button->id == id && !button->on)
                    button->mouseDown (tzo::test::mouseAt (*button, 5.0f, 5.0f));
    }

    bool measure (const juce::String& id, int output)
    {
        sweep->getOutputBox().setSelectedId (output + 2, juce::sendNotificationSync);
        sweep->startMeasurement (id);
        return tzo::test::pumpMessagesUntil ([this] { return !sweep->isBusy(); }, 120000);
    }

    AutoFlow::Verdict verdictOf (int kind)
    {
        AutoFlow::Context ctx;
        mc.fillAutoContext (ctx);
        return AutoFlow::evaluate (tzo::test::stepWithCheck (kind), ctx);
    }

    Session::Data savedRecord()
    {
        auto* session = mc.panelAs<SessionPanel> ("session");
        return session != nullptr && session->dataProvider ? session->dataProvider() : Session::Data();
    }
};

/** Saves the job through the Save & Report screen's button into the file, or loads it from there. */
bool saveOrLoad (MainComponent& mc, const juce::File& file, bool save)
{
    auto* session = mc.panelAs<SessionPanel> ("session");
    if (session == nullptr)
        return false;
    ReportFileDialogs::chooserForTests() = [file] (const ReportFileDialogs::Request&,
                                                   ReportFileDialogs::Done done) { done (file); };
    (save ? session->getSaveButton() : session->getLoadButton()).triggerClick();
    tzo::test::flushMessages(); // the click is delivered as a message
    const bool ended = tzo::test::pumpMessagesUntil ([session] { return !session->isBusy(); }, 120000);
    ReportFileDialogs::chooserForTests() = nullptr;
    return ended;
}

std::set<juce::String> idsOf (const std::vector<ChannelResult>& channels)
{
    std::set<juce::String> ids;
    for (const auto& c : channels)
        ids.insert (c.id);
    return ids;
}

juce::String koreanName (const juce::String& id)
{
    return AutoFlow::displayName (id, SweepPanel::displayNameFor (id));
}

juce::String allText (const AutoFlow::Verdict& v)
{
    return v.headline + "\n" + v.details.joinIntoString ("\n");
}

/** The verdict names each refused channel with the screen's reason, and claims no result for it. */
void expectNamesTheRefused (const AutoFlow::Verdict& v, const std::set<juce::String>& refused)
{
    SCOPED_TRACE (allText (v));
    for (const auto& id : refused)
    {
        juce::String line;
        for (const auto& detail : v.details)
            if (detail.startsWith (koreanName (id) + " : "))
                line = detail;
        EXPECT_TRUE (line.startsWith (koreanName (id) + utf8 (" : 결과 없음 — "))) << id << ": " << line;
        EXPECT_TRUE (line.contains ("Delay out of reach")) << line;
    }
}

/** What the screen shows of a channel: a stored result, a table row, a trace in any chart. */
void expectScreenHoldsNothingOf (SweepPanel& sweep, const juce::String& id)
{
    SCOPED_TRACE (id);
    EXPECT_EQ (sweep.getMeasurements().count (id), 0u);
    EXPECT_EQ (idsOf (sweep.getResults()).count (id), 0u);
    for (const auto& row : sweep.getTableModel().rows)
        EXPECT_NE (row.id, id) << "a table row with " << row.delayText;
    for (auto* chart : {&sweep.getImpulseChart(), &sweep.getFrequencyChart(), &sweep.getPhaseChart()})
        EXPECT_EQ (chart->getTraces().count (id), 0u);
    const auto rowText = sweep.getRowWidgets (id).stateLabel->getText();
    EXPECT_TRUE (rowText.startsWith ("Out of reach")) << rowText;
    const auto advice = sweep.getAdviceText();
    EXPECT_TRUE (advice.contains (SweepPanel::displayNameFor (id)) && advice.contains ("Out of reach"))
        << advice;
    EXPECT_FALSE (advice.contains ("furthest")) << advice;
}
} // namespace

TEST (RefusedMeasurementE2E, e2e_ARefusedMeasurementAgainLeavesTheChannelWithoutItsOldResult)
{
    auto scene = threeSpeakerCar();
    Program program (scene);
    ASSERT_NE (program.device, nullptr);
    ASSERT_NE (program.sweep, nullptr);
    auto& sweep = *program.sweep;
    for (int i = 0; i < carIds.size(); ++i)
    {
        ASSERT_FALSE (beyondReach (scene, (size_t) i));
        ASSERT_TRUE (program.measure (carIds[i], scene.speakers[(size_t) i].output));
        ASSERT_EQ (sweep.getMeasurements().count (carIds[i]), 1u) << sweep.getStatusText();
    }
    EXPECT_TRUE (sweep.getAdviceText().contains ("furthest")) << sweep.getAdviceText();

    // The DSP's latency raised after the first measurements: the right midwoofer measured again is refused.
    scene.latencySamples = 30000;
    ASSERT_TRUE (beyondReach (scene, 1));
    program.device->setScene (scene);
    ASSERT_TRUE (program.measure ("fr_mw", 1));
    EXPECT_TRUE (sweep.getStatusText().startsWith ("Delay out of reach")) << sweep.getStatusText();
    expectScreenHoldsNothingOf (sweep, "fr_mw");
    ASSERT_EQ (sweep.getRefusals().size(), 1u);
    EXPECT_EQ (sweep.getRefusals().front().reason, sweep.getStatusText());

    // The record the session saves and AUTO reads.
    const auto record = program.savedRecord();
    EXPECT_EQ (idsOf (record.channels), (std::set<juce::String>{"fl_mw", "fl_tw"}));
    ASSERT_EQ (record.refusedChannels.size(), 1u);
    EXPECT_EQ (record.refusedChannels.front().id, "fr_mw");
    for (int kind : {(int) AutoFlow::Polarity, (int) AutoFlow::TimeAlignment, (int) AutoFlow::LevelMatch})
    {
        const auto verdict = program.verdictOf (kind);
        expectNamesTheRefused (verdict, {"fr_mw"});
        EXPECT_NE (verdict.state, AutoFlow::Verdict::Pass) << allText (verdict);
        EXPECT_FALSE (allText (verdict).contains (utf8 ("기준(가장 먼 유닛)"))) << allText (verdict);
        EXPECT_FALSE (allText (verdict).contains (utf8 ("그대로 (기준)"))) << allText (verdict);
    }

    // Measured again within reach, the channel has its new result and the refusal is gone.
    scene.latencySamples = 256;
    program.device->setScene (scene);
    ASSERT_TRUE (program.measure ("fr_mw", 1));
    ASSERT_EQ (sweep.getMeasurements().count ("fr_mw"), 1u) << sweep.getStatusText();
    EXPECT_NEAR (sweep.getMeasurements().at ("fr_mw").delayMs,
                 tzo::test::sweepTruthFor (scene.speakers[1], rate, 1000).arrivalMs, 1000.0 / rate);
    EXPECT_TRUE (sweep.getRefusals().empty());
    EXPECT_TRUE (program.savedRecord().refusedChannels.empty());
    EXPECT_TRUE (sweep.getAdviceText().contains ("furthest")) << sweep.getAdviceText();
    EXPECT_TRUE (program.verdictOf (AutoFlow::TimeAlignment)
                     .details.joinIntoString ("\n")
                     .contains (utf8 ("기준(가장 먼 유닛): ") + koreanName ("fr_mw")));
}

TEST (RefusedMeasurementE2E, e2e_TheScreenAndAutoNameEveryRefusedChannelAndNoReferenceLeavesOneOut)
{
    struct Case
    {
        const char* what;
        std::function<void (SimScene&)> change;
    };
    const Case cases[] = {
        {"every channel behind a 30,000-sample round trip", [] (SimScene& s) { s.latencySamples = 30000; }},
        {"the tweeter 510 ms away", [] (SimScene& s) { s.speakers[2].delayMs = 510.0; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto scene = threeSpeakerCar();
        c.change (scene);
        Program program (scene);
        ASSERT_NE (program.device, nullptr);
        auto& sweep = *program.sweep;
        std::set<juce::String> refused, measured;
        for (int i = 0; i < carIds.size(); ++i)
        {
            ASSERT_TRUE (program.measure (carIds[i], scene.speakers[(size_t) i].output));
            (beyondReach (scene, (size_t) i) ? refused : measured).insert (carIds[i]);
        }
        ASSERT_FALSE (refused.empty());

        for (const auto& id : refused)
            expectScreenHoldsNothingOf (sweep, id);
        EXPECT_EQ (idsOf (sweep.getResults()), measured);

        const auto polarity = program.verdictOf (AutoFlow::Polarity);
        expectNamesTheRefused (polarity, refused);
        EXPECT_EQ (polarity.state, AutoFlow::Verdict::Fail);
        EXPECT_FALSE (polarity.headline.contains (utf8 ("측정된 채널이 없습니다"))) << polarity.headline;

        const auto delays = program.verdictOf (AutoFlow::TimeAlignment);
        expectNamesTheRefused (delays, refused);
        EXPECT_EQ (delays.state, AutoFlow::Verdict::Fail);
        EXPECT_FALSE (allText (delays).contains (utf8 ("최소 두 개 채널"))) << allText (delays);
        EXPECT_FALSE (allText (delays).contains (utf8 ("기준(가장 먼 유닛)"))) << allText (delays);

        for (int kind :
             {(int) AutoFlow::LevelMatch, (int) AutoFlow::LeftRight, (int) AutoFlow::ChannelTarget})
            expectNamesTheRefused (program.verdictOf (kind), refused);

        // A unit the car does not have, switched off, is no longer asked for: the others are aligned.
        if (measured.size() < 2)
            continue;
        auto* channels = program.mc.panelAs<ChannelsPanel> ("channels");
        ASSERT_NE (channels, nullptr);
        for (auto& button : channels->getChannelButtons())
            if (refused.count (button->id) > 0 && button->on)
                button->mouseDown (tzo::test::mouseAt (*button, 5.0f, 5.0f));
        EXPECT_TRUE (sweep.getAdviceText().contains ("furthest")) << sweep.getAdviceText();
        const auto aligned = program.verdictOf (AutoFlow::TimeAlignment);
        EXPECT_FALSE (allText (aligned).contains (utf8 ("결과 없음"))) << allText (aligned);
        EXPECT_TRUE (allText (aligned).contains (utf8 ("기준(가장 먼 유닛)"))) << allText (aligned);
    }
}

// The EQ recommendation and the waterfall keep the last channel's curves the time-alignment screen handed
// them: when that channel is measured again and refused, both drop what they held of it (the curves, the
// bands and the waterfall worked out from them) and say why; a refusal of another channel leaves them as
// they were.
TEST (RefusedMeasurementE2E, e2e_TheEqAndWaterfallScreensDropTheCurveOfAChannelMeasuredAgainAndRefused)
{
    struct Case
    {
        const char* what;
        size_t movedAway; // the speaker half a second away when measured again
        bool dropped;
    };
    const Case cases[] = {
        {"the channel they show refused", 2, true},
        {"another channel refused", 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto scene = threeSpeakerCar();
        Program program (scene);
        ASSERT_NE (program.device, nullptr);
        auto* recommend = program.mc.panelAs<EQRecommendPanel> ("eq_recommend");
        auto* waterfall = program.mc.panelAs<WaterfallPanel> ("waterfall");
        ASSERT_TRUE (recommend != nullptr && waterfall != nullptr);
        for (int i = 0; i < carIds.size(); ++i)
            ASSERT_TRUE (program.measure (carIds[i], scene.speakers[(size_t) i].output));
        const juce::String shownId = carIds[carIds.size() - 1];
        ASSERT_EQ (recommend->measuredChannelId, shownId);
        ASSERT_EQ (waterfall->measuredChannelId, shownId);
        recommend->calculate();
        waterfall->computeWaterfall();
        ASSERT_FALSE (recommend->bands.empty());
        ASSERT_FALSE (recommend->chart->traces[0].dB.empty());
        ASSERT_FALSE (recommend->chart->traces[1].dB.empty());
        ASSERT_FALSE (waterfall->waterfallDisplay->slices.empty());
        const auto heldIr = waterfall->ir;

        scene.speakers[c.movedAway].delayMs = 510.0;
        ASSERT_TRUE (beyondReach (scene, c.movedAway));
        program.device->setScene (scene);
        const auto refusedId = carIds[(int) c.movedAway];
        ASSERT_TRUE (program.measure (refusedId, scene.speakers[c.movedAway].output));
        ASSERT_EQ (program.sweep->getRefusals().size(), 1u) << program.sweep->getStatusText();
        const auto why =
            "No result for " + SweepPanel::displayNameFor (refusedId) + ": " + program.sweep->getStatusText();
        EXPECT_TRUE (why.contains ("Delay out of reach")) << why;

        if (!c.dropped)
        {
            EXPECT_TRUE (recommend->hasMeasurement);
            EXPECT_EQ (recommend->measuredChannelId, shownId);
            EXPECT_FALSE (recommend->bands.empty());
            EXPECT_FALSE (recommend->chart->traces[0].dB.empty());
            EXPECT_TRUE (waterfall->ir.sharesWith (heldIr));
            EXPECT_FALSE (waterfall->waterfallDisplay->slices.empty());
            EXPECT_NE (recommend->statusLabel.getText(), why);
            EXPECT_NE (waterfall->statusLabel.getText(), why);
            continue;
        }
        EXPECT_FALSE (recommend->hasMeasurement);
        EXPECT_TRUE (recommend->bands.empty()) << "bands worked out from the dropped curve";
        for (int slot : {0, 1})
            EXPECT_TRUE (recommend->chart->traces[(size_t) slot].dB.empty() &&
                         !recommend->chart->traces[(size_t) slot].active)
                << slot;
        EXPECT_EQ (recommend->statusLabel.getText(), why);
        recommend->calculate();
        EXPECT_EQ (recommend->statusLabel.getText(), why) << "Auto Calc still says why there is nothing";
        EXPECT_TRUE (recommend->bands.empty());

        EXPECT_TRUE (waterfall->ir.empty() && waterfall->magnitudeDb.empty() && waterfall->phaseDeg.empty());
        EXPECT_TRUE (waterfall->display->traces[0].dB.empty() && !waterfall->display->traces[0].active);
        EXPECT_TRUE (waterfall->waterfallDisplay->slices.empty());
        EXPECT_TRUE (waterfall->phaseStrip->phaseDeg.empty());
        EXPECT_EQ (waterfall->statusLabel.getText(), why);
        waterfall->computeWaterfall();
        EXPECT_EQ (waterfall->statusLabel.getText(), why) << "Refresh still says why there is nothing";

        // Measured again within reach, the channel's new curves reach both screens.
        scene.speakers[c.movedAway].delayMs = threeSpeakerCar().speakers[c.movedAway].delayMs;
        program.device->setScene (scene);
        ASSERT_TRUE (program.measure (refusedId, scene.speakers[c.movedAway].output));
        EXPECT_TRUE (recommend->hasMeasurement);
        EXPECT_EQ (recommend->measuredChannelId, refusedId);
        EXPECT_FALSE (waterfall->ir.empty());
        EXPECT_TRUE (waterfall->ir.sharesWith (program.sweep->getMeasurements().at (refusedId).ir));
    }
}

// A job saved with a refused channel and loaded again, here into a fresh program, still holds the channel
// without a result and says why: the screen names it with no reference, AUTO names it in every step that
// judges measured channels, and a save keeps it until the channel is measured within reach.
TEST (RefusedMeasurementE2E, e2e_ASavedJobLoadsBackWithItsRefusedChannelAndWhy)
{
    const juce::File file = juce::File::createTempFile ("tzo-refused.tzo"); // a name of its own for each run
    auto scene = threeSpeakerCar();
    scene.speakers[2].delayMs = 510.0;
    juce::String reason;
    {
        Program first (scene);
        ASSERT_NE (first.device, nullptr);
        for (int i = 0; i < carIds.size(); ++i)
            ASSERT_TRUE (first.measure (carIds[i], scene.speakers[(size_t) i].output));
        ASSERT_EQ (first.sweep->getRefusals().size(), 1u);
        reason = first.sweep->getRefusals().front().reason;
        ASSERT_TRUE (saveOrLoad (first.mc, file, true));
        ASSERT_TRUE (file.existsAsFile());
    }
    Session::Data saved;
    juce::String error;
    ASSERT_TRUE (Session::load (saved, file, error)) << error;
    ASSERT_EQ (saved.refusedChannels.size(), 1u);
    EXPECT_EQ (saved.refusedChannels.front().id, "fl_tw");
    EXPECT_EQ (saved.refusedChannels.front().reason, reason);

    Program fresh (threeSpeakerCar());
    ASSERT_NE (fresh.device, nullptr);
    ASSERT_TRUE (saveOrLoad (fresh.mc, file, false));
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !fresh.sweep->isBusy(); }, 120000));
    ASSERT_EQ (fresh.sweep->getRefusals().size(), 1u);
    EXPECT_EQ (fresh.sweep->getRefusals().front().reason, reason);
    EXPECT_EQ (idsOf (fresh.sweep->getResults()), (std::set<juce::String>{"fl_mw", "fr_mw"}));
    expectScreenHoldsNothingOf (*fresh.sweep, "fl_tw");
    for (int kind : {(int) AutoFlow::Polarity, (int) AutoFlow::TimeAlignment, (int) AutoFlow::LevelMatch,
                     (int) AutoFlow::LeftRight, (int) AutoFlow::ChannelTarget})
    {
        const auto verdict = fresh.verdictOf (kind);
        expectNamesTheRefused (verdict, {"fl_tw"});
        EXPECT_NE (verdict.state, AutoFlow::Verdict::Pass) << allText (verdict);
        EXPECT_FALSE (allText (verdict).contains (utf8 ("기준(가장 먼 유닛)"))) << allText (verdict);
    }
    ASSERT_EQ (fresh.savedRecord().refusedChannels.size(), 1u);

    // Measured within reach, the channel has its result, and a save holds no refusal.
    ASSERT_TRUE (fresh.measure ("fl_tw", 2));
    EXPECT_TRUE (fresh.sweep->getRefusals().empty()) << fresh.sweep->getStatusText();
    ASSERT_TRUE (saveOrLoad (fresh.mc, file, true));
    ASSERT_TRUE (Session::load (saved, file, error)) << error;
    EXPECT_TRUE (saved.refusedChannels.empty());
    EXPECT_EQ (idsOf (saved.channels), (std::set<juce::String>{"fl_mw", "fr_mw", "fl_tw"}));
    file.deleteFile();
}
