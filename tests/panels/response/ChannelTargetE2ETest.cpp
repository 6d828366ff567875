#include <gtest/gtest.h>

#include "panels/response/ChannelTargetPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweepSimRig.h"

#include <cmath>

namespace
{
/** Two midranges with the same band on outputs 1 and 2; the second has a 6 dB hole in the middle of it. The
    target is flat, as the speakers are. */
SimScene ownScene()
{
    SimScene scene;
    scene.noiseDb = -85.0;
    scene.input2 = SimScene::Input2::silence;
    SimScene::Speaker a;
    a.output = 0;
    a.delayMs = 1.0;
    a.hpHz = 150.0;
    a.lpHz = 6000.0;
    auto b = a;
    b.output = 1;
    b.delayMs = 1.5;
    b.peaks = {{1000.0, -6.0, 2.0}};
    scene.speakers = {a, b};
    return scene;
}

/** The scene's pair for the check, or why it has none: a band-passed speaker alone on output 1 and one
    alone on output 2 whose only peak is a hole of more than 3 dB, both without a reverberation tail (a tail
    lays a ripple of its own over the live spectrum, which the score judges too). */
juce::String pairOf (SimScene& scene)
{
    const auto a = tzo::test::speakersOn (scene, 0), b = tzo::test::speakersOn (scene, 1);
    if (a.size() != 1 || b.size() != 1 || a[0].hpHz <= 0.0 || a[0].lpHz <= 0.0 || !a[0].peaks.empty() ||
        b[0].peaks.size() != 1 || b[0].peaks[0].gainDb >= -3.0)
        return "the check needs a band-passed speaker alone on output 1 and one with a single hole of more "
               "than "
               "3 dB alone on output 2";
    // The hole must lie in the band the screen scores, and hold its 3 dB over the third of an octave the
    // screen's corrections are placed in (a narrow notch, or one beyond a corner, is no hole the score sees).
    const auto& hole = b[0].peaks[0];
    const double lowest = std::max (20.0, b[0].hpHz) * std::pow (2.0, 1.0 / 3.0);
    const double highest = (b[0].lpHz > 0.0 ? b[0].lpHz : 20000.0) * std::pow (2.0, -1.0 / 3.0);
    if (hole.hz < lowest || hole.hz > highest)
        return "the hole of the speaker on output 2 (" + juce::String (juce::roundToInt (hole.hz)) +
               " Hz) does not lie a third of an octave or more inside its band's corners";
    auto withoutHole = b[0];
    withoutHole.peaks.clear();
    double with = 0.0, without = 0.0;
    for (double f = hole.hz * std::pow (2.0, -1.0 / 6.0); f <= hole.hz * std::pow (2.0, 1.0 / 6.0); f *= 1.01)
    {
        with += tzo::test::speakerPowerAt (b[0], 48000.0, f);
        without += tzo::test::speakerPowerAt (withoutHole, 48000.0, f);
    }
    if (10.0 * std::log10 (with / without) > -3.0)
        return "the hole of the speaker on output 2 is less than 3 dB deep over a third of an octave";
    if (a[0].rt60Ms > 0.0 || b[0].rt60Ms > 0.0)
        return "the speakers on outputs 1 and 2 have reverberation tails, whose ripple the score judges as "
               "much as the hole: the check needs them dry";
    scene.speakers = {a[0], b[0]};
    return {};
}
} // namespace

// Live pink-noise measurements of the two: the speaker that follows its expected response scores higher than
// the one with the hole, whose first correction is a boost at the hole.
TEST (ChannelTargetScreenE2E, e2e_ScoresTheMatchingSpeakerAboveTheOneWithAHole)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (tzo::test::sceneUnderTest (scene, ownScene(), error)) << error;
    if (const auto why = pairOf (scene); why.isNotEmpty())
    {
        GTEST_SKIP() << why;
    }
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);

    ChannelTargetPanel panel (rig.engine);
    panel.setSize (1656, 900);
    const char* ids[] = {"fl_mr", "fr_mr"};
    panel.bandProvider = [&scene, &ids] (const juce::String& id, ChannelTarget::Band& band)
    {
        const auto& s = scene.speakers[id == ids[0] ? 0 : 1];
        band = {(float) s.hpHz, (float) s.lpHz, 24, 24, 0, 0};
        return true;
    };
    panel.onApplyToLiveEq = [] (const EqCorrections&) {};
    panel.setTarget ({20.0f, 20000.0f}, {0.0f, 0.0f});
    panel.setChannels ({ids[0], ids[1]});

    ChannelTarget::Evaluation results[2];
    for (int i = 0; i < 2; ++i)
    {
        panel.selectedIds = {ids[i]};
        panel.selectionChanged();
        panel.outputCombo.setSelectedId (scene.speakers[(size_t) i].output + 2, juce::sendNotificationSync);
        panel.playButton.setToggleState (true, juce::dontSendNotification);
        panel.playClicked();
        ASSERT_TRUE (panel.playing.load());
        for (int tick = 0; tick < 400 && panel.captures[ids[i]].signalFrames < 80; ++tick)
        {
            rig.device->processBlocks (8);
            panel.timerCallback();
        }
        ASSERT_GE (panel.captures[ids[i]].signalFrames, 80);
        EXPECT_EQ (panel.captures[ids[i]].noiseFrames, ChannelTarget::LiveCapture::noiseFramesNeeded);
        if (i == 1)
            tzo::test::saveSnapshot (panel, "channel_target_simulated_hole");
        panel.deactivate();
        results[i] = panel.result;
        ASSERT_EQ (results[i].source, ChannelTarget::DataSource::live);
        ASSERT_TRUE (results[i].score.valid);
        EXPECT_FALSE (results[i].lowSnr);
        EXPECT_GT (results[i].snrDb, 20.0f);
    }

    EXPECT_GT (results[0].score.score, results[1].score.score + 5.0f)
        << results[0].score.score << " " << results[1].score.score;
    ASSERT_FALSE (results[1].score.corrections.empty());
    const auto& first = results[1].score.corrections[0];
    EXPECT_NEAR (std::log2 (first.freqHz / scene.speakers[1].peaks[0].hz), 0.0, 1.0 / 3.0) << first.freqHz;
    EXPECT_GT (first.gainDb, 0.0f);
    EXPECT_TRUE (panel.liveEqButton.isEnabled());
}

// Live pink noise on a subwoofer low-passed at 60 Hz in a reverberant car, its band read from the capture:
// the band and the part of it scored are fixed on first use and stay while the average settles, and the score
// reaches down to 20 Hz (the sweep's fall at its ends is no part of a live capture).
TEST (ChannelTargetScreenE2E, e2e_TheScoredBandOfALiveCaptureStaysWhileTheAverageSettles)
{
    SimScene scene;
    scene.noiseDb = -85.0;
    scene.input2 = SimScene::Input2::silence;
    SimScene::Speaker sub;
    sub.output = 0;
    sub.delayMs = 4.6;
    sub.lpHz = 60.0;
    sub.rt60Ms = 400.0;
    scene.speakers = {sub};
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);

    ChannelTargetPanel panel (rig.engine);
    panel.setSize (1656, 900);
    panel.setChannels ({"sub_l"});
    panel.selectedIds = {"sub_l"};
    panel.selectionChanged();
    panel.outputCombo.setSelectedId (2, juce::sendNotificationSync);
    panel.playButton.setToggleState (true, juce::dontSendNotification);
    panel.playClicked();
    ASSERT_TRUE (panel.playing.load());

    std::vector<ChannelTarget::Evaluation> seen;
    auto& capture = panel.captures["sub_l"];
    for (int tick = 0; tick < 600 && capture.signalFrames < 120; ++tick)
    {
        rig.device->processBlocks (8);
        const int before = capture.signalFrames;
        panel.timerCallback();
        if (capture.signalFrames != before &&
            capture.signalFrames >= ChannelTarget::LiveCapture::liveFrames && capture.signalFrames % 15 == 0)
            seen.push_back (panel.result);
    }
    panel.deactivate();
    ASSERT_GE (seen.size(), 5u);
    for (const auto& r : seen)
    {
        ASSERT_EQ (r.source, ChannelTarget::DataSource::live);
        ASSERT_EQ (r.bandSource, ChannelTarget::measuredBand);
        EXPECT_EQ (r.band.lpfHz, seen.front().band.lpfHz);
        EXPECT_EQ (r.scoredBand.lpfHz, seen.front().scoredBand.lpfHz);
        EXPECT_EQ (r.score.lowHz, seen.front().score.lowHz);
        EXPECT_EQ (r.score.highHz, seen.front().score.highHz);
        if (r.score.valid)
        {
            EXPECT_FLOAT_EQ (r.score.lowHz, 20.0f);
        }
    }
}
