#include <gtest/gtest.h>

#include "engine/SimScene.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweepSimRig.h"

#include <cmath>

namespace
{
/** A full car in which every speaker has its own reverberation: tweeters, midwoofers with resonances,
    midranges and two subwoofers low-passed at 80 Hz with the longest tails, one of them wired in reverse. */
const char* const fullReverberantCar =
    R"({"latencySamples":256,"noiseDb":-72,"speakers":[)"
    R"({"output":0,"delayMs":0.9,"gainDb":-8,"hpHz":3000,"h3":0.01,"rt60Ms":60},)"
    R"({"output":1,"delayMs":1.9,"gainDb":-6,"hpHz":3000,"h3":0.01,"rt60Ms":60},)"
    R"({"output":2,"delayMs":1.3,"gainDb":-4,"hpHz":70,"lpHz":3000,"h2":0.02,"h3":0.02,"rt60Ms":80,)"
    R"("peaks":[{"hz":250,"gainDb":6,"q":2},{"hz":1200,"gainDb":-5,"q":3}]},)"
    R"({"output":3,"delayMs":3.0,"gainDb":-2,"polarity":-1,"hpHz":70,"lpHz":3000,"h2":0.02,"h3":0.02,)"
    R"("rt60Ms":80,"peaks":[{"hz":180,"gainDb":5,"q":2}]},)"
    R"({"output":4,"delayMs":4.2,"gainDb":-9,"hpHz":80,"rt60Ms":90},)"
    R"({"output":5,"delayMs":4.8,"gainDb":-10,"hpHz":80,"rt60Ms":90},)"
    R"({"output":6,"delayMs":5.5,"lpHz":80,"h2":0.05,"rt60Ms":120},)"
    R"({"output":7,"delayMs":6.1,"gainDb":-1,"polarity":-1,"lpHz":80,"h2":0.05,"rt60Ms":120}]})";

bool measure (SweepPanel& panel, const juce::String& id, int output)
{
    panel.getOutputBox().setSelectedId (output < 0 ? 1 : output + 2, juce::sendNotificationSync);
    panel.startMeasurement (id);
    return tzo::test::pumpMessagesUntil ([&] { return !panel.isBusy(); }, 60000);
}

/** How far a measured arrival may lie from the truth: one sample, or for a low-passed speaker, whose peak
    is flat over a good part of its period, 3 % of the period of its corner. */
double toleranceMs (const SimScene::Speaker& s, double rate)
{
    return std::max (1000.0 / rate, s.lpHz > 0.0 ? 30.0 / s.lpHz : 0.0);
}

class ReverberantCarSweepEndToEnd : public testing::TestWithParam<double>
{
};
} // namespace

TEST_P (ReverberantCarSweepEndToEnd, e2eEverySpeakerSubwoofersIncludedArrivesWithItsPolarity)
{
    const double rate = GetParam();
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (SimScene::fromJson (fullReverberantCar, scene, error)) << error;

    tzo::test::SimRig rig (rate, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    SweepPanel panel (rig.engine);
    panel.setSize (1230, 700);

    auto loop = scene;
    loop.loopback = true;
    rig.device->setScene (loop);
    ASSERT_TRUE (measure (panel, SweepPanel::loopbackId, -1));
    ASSERT_TRUE (panel.isLoopbackCalibrated()) << panel.getStatusText();
    rig.device->setScene (scene);

    // The truth of each speaker: its acoustic delay plus the peak time of its band (the round trip is what
    // the loopback calibration takes off), and its wiring, which a certain polarity verdict must give.
    std::vector<tzo::test::SweepTruth> truth;
    std::vector<juce::String> ids;
    for (size_t i = 0; i < scene.speakers.size(); ++i)
    {
        const auto& speaker = scene.speakers[i];
        const juce::String id (sweepChannelTable[i].id);
        SCOPED_TRACE (id + " on output " + juce::String (speaker.output + 1) + " at " + juce::String (rate));
        ASSERT_TRUE (measure (panel, id, speaker.output));
        const auto it = panel.getMeasurements().find (id);
        ASSERT_NE (it, panel.getMeasurements().end()) << panel.getStatusText();
        const auto expected = tzo::test::sweepTruthFor (speaker, rate, 1000);
        truth.push_back (expected);
        ids.push_back (id);
        EXPECT_NEAR (it->second.delayMs, expected.arrivalMs, toleranceMs (speaker, rate));
        if (it->second.confidence > 0.25f)
        {
            EXPECT_EQ (it->second.polarityPositive, expected.positive)
                << "confidence " << it->second.confidence;
        }
    }

    // The delay table, with the furthest speaker as the reference, advises each speaker what it lacks.
    size_t furthest = 0;
    for (size_t i = 1; i < truth.size(); ++i)
        if (truth[i].arrivalMs > truth[furthest].arrivalMs)
            furthest = i;
    auto& reference = panel.getReferenceBox();
    const auto furthestName = SweepPanel::displayNameFor (ids[furthest]);
    for (int item = 0; item < reference.getNumItems(); ++item)
        if (reference.getItemText (item) == furthestName)
            reference.setSelectedItemIndex (item, juce::sendNotificationSync);
    ASSERT_EQ (reference.getText(), furthestName);
    const auto advice = juce::StringArray::fromLines (panel.getAdviceText());
    for (size_t i = 0; i < truth.size(); ++i)
    {
        const auto name = SweepPanel::displayNameFor (ids[i]);
        juce::String line;
        for (const auto& l : advice)
            if (l.startsWith (name + ": add +"))
                line = l;
        const double lacking = truth[furthest].arrivalMs - truth[i].arrivalMs;
        const double tolerance =
            toleranceMs (scene.speakers[i], rate) + toleranceMs (scene.speakers[furthest], rate) + 0.005;
        if (lacking > 0.1 + tolerance)
        {
            ASSERT_TRUE (line.isNotEmpty()) << name << "\n" << panel.getAdviceText();
            EXPECT_NEAR (line.fromFirstOccurrenceOf ("+", false, false).getDoubleValue(), lacking, tolerance)
                << line;
        }
        else if (i == furthest)
        {
            EXPECT_TRUE (line.isEmpty()) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ReverberantCarSweepEndToEnd, testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const testing::TestParamInfo<double>& rate)
                          { return std::to_string ((int) rate.param); });
