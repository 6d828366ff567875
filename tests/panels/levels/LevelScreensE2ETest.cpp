#include <gtest/gtest.h>

#include "engine/LevelProbe.h"
#include "panels/levels/LRLevelPanel.h"
#include "panels/levels/LevelMatchPanel.h"
#include "tests/MeasuredScatter.h"
#include "tests/TestSupport.h"
#include "tests/engine/PlayedNoiseTruth.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <cmath>

namespace
{
/** Three speakers above 400 Hz, as midranges and tweeters, at different gains: the scene when TZO_SIM_SCENE
    names none. */
SimScene ownScene()
{
    SimScene scene;
    scene.noiseDb = -85.0;
    scene.input2 = SimScene::Input2::silence;
    scene.speakers = {
        {0, 1.0, 0.0, 1, 150.0, 0.0}, {1, 2.0, -2.5, 1, 150.0, 0.0}, {2, 3.0, -6.0, -1, 150.0, 0.0}};
    return scene;
}

/** Blocks of 512 samples that cover the meter's half-second window and a little more. */
constexpr int windowBlocks = 60;

/** A half-second reading of pink noise scatters by 0.03 dB (a tweeter) to 0.55 dB (a quarter of the noise's
    power lies below 20 Hz, where half a second holds few cycles): each channel is read 32 times in a row,
    as a technician watching the number would, and the checks allow four sigmas of the readings' own
    scatter. Eight readings measured that scatter too loosely: four of a sigma they read low by chance
    missed one run in a hundred. */
constexpr int readingsPerChannel = 32;

struct Readings
{
    double mean = 0.0, sigma = 0.0;
    /** The scatter of one reading and of the mean of all, as measured from the readings. */
    tzo::test::Scatter ofOne() const { return {sigma, readingsPerChannel - 1.0}; }
    tzo::test::Scatter ofMean() const
    {
        return {sigma / std::sqrt ((double) readingsPerChannel), readingsPerChannel - 1.0};
    }
};

/** Blocks for the tails of what played before to die away. */
int settleBlocks (const SimulatedAudioDevice& device)
{
    double longestMs = 0.0;
    for (const auto& s : device.getScene().speakers)
        longestMs = std::max (longestMs, s.rt60Ms);
    return (int) std::ceil (longestMs * 48.0 / 512.0);
}

template <typename Panel> Readings readChannel (Panel& panel, SimulatedAudioDevice& device, int row)
{
    device.processBlocks (settleBlocks (device));
    std::vector<double> values;
    for (int k = 0; k < readingsPerChannel; ++k)
    {
        device.processBlocks (windowBlocks);
        panel.timerCallback();
        values.push_back (panel.rows[(size_t) row].measuredDb);
    }
    Readings r;
    for (double v : values)
        r.mean += v / readingsPerChannel;
    for (double v : values)
        r.sigma += (v - r.mean) * (v - r.mean) / (readingsPerChannel - 1);
    r.sigma = std::sqrt (r.sigma);
    return r;
}

/** The level an output gives with the screens' pink noise, over draws of the scene's tails. */
tzo::test::Expected truthOf (const SimScene& scene, int output)
{
    return tzo::test::pinkLevelDb (tzo::test::speakersOn (scene, output), scene.noiseDb, 48000.0,
                                   LevelProbe::noiseGain);
}

/** How far a reading's mean may lie from truth.middle(): what the scene leaves open (a fractional delay rolls
    the top octave off by a little the scene does not fix) and four standard deviations of the reading's and
    the tails' scatter. */
double levelAllowance (const tzo::test::Expected& truth, tzo::test::Scatter reading)
{
    return truth.halfOpen() + tzo::test::fourSigmaOf ({reading, tzo::test::tailScatter (truth)});
}
} // namespace

// Each channel is played on its own output and saved; the differences to the reference follow the scene's
// levels and carry the colours of their size.
TEST (LevelMatchScreenE2E, e2e_ReadsEachChannelsLevelRelativeToTheReference)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (tzo::test::sceneUnderTest (scene, ownScene(), error)) << error;
    const auto outputs = tzo::test::outputsWithSpeakers (scene);
    if (scene.impedance.enabled || scene.loopback || outputs.size() < 3)
    {
        GTEST_SKIP() << "the screen compares three channels: the scene needs speakers on three outputs ("
                     << (scene.impedance.enabled ? "it is an impedance jig" : "it has fewer") << ")";
    }
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);

    LevelMatchPanel panel (rig.engine);
    panel.setSize (836, 528);
    const char* ids[] = {"fl_tw", "fr_tw", "sub_c"};
    panel.setChannels ({ids[0], ids[1], ids[2]});
    panel.toggleMicrophone();
    ASSERT_TRUE (panel.micRunning);

    Readings read[3];
    tzo::test::Expected truth[3];
    for (int i = 0; i < 3; ++i)
    {
        panel.outputBox.setSelectedId (outputs[(size_t) i] + 2, juce::sendNotificationSync);
        panel.togglePlay (ids[i]);
        read[i] = readChannel (panel, *rig.device, panel.indexOf (ids[i]));
        panel.saveLevel (ids[i]);
        truth[i] = truthOf (scene, outputs[(size_t) i]);
    }
    panel.toggleReference (ids[0]);
    panel.deactivate();

    const auto& ref = panel.rows[(size_t) panel.indexOf (ids[0])];
    for (int i = 1; i < 3; ++i)
    {
        SCOPED_TRACE (juce::String ("output ") + juce::String (outputs[(size_t) i] + 1));
        const auto& row = panel.rows[(size_t) panel.indexOf (ids[i])];
        const double expected = truth[i].middle() - truth[0].middle();
        const double open = truth[i].halfOpen() + truth[0].halfOpen();
        EXPECT_NEAR (read[i].mean - read[0].mean, expected,
                     open + tzo::test::fourSigmaOf ({read[i].ofMean(), read[0].ofMean(),
                                                     tzo::test::tailScatter (truth[i]),
                                                     tzo::test::tailScatter (truth[0])}))
            << ids[i];
        // The saved level is a single reading.
        EXPECT_NEAR (row.savedDb - ref.savedDb, expected,
                     open + tzo::test::fourSigmaOf ({read[i].ofOne(), read[0].ofOne(),
                                                     tzo::test::tailScatter (truth[i]),
                                                     tzo::test::tailScatter (truth[0])}))
            << ids[i];
        const auto d = LevelMatchPanel::differenceFor (row, &ref);
        const double size = std::abs (row.savedDb - ref.savedDb);
        EXPECT_EQ (d.colour, size < 0.5 ? 0xff30d158u : size < 3.0 ? 0xffff9f0au : 0xffff453au) << ids[i];
        EXPECT_EQ (d.text,
                   (row.savedDb >= ref.savedDb ? "+" : "") + juce::String (row.savedDb - ref.savedDb, 1));
    }
}

// New device settings while a row plays (the device stops and starts again): the screen's own noise goes on,
// the level of the row still follows its speaker, while the engine's generator stays stopped.
TEST (LevelMatchScreenE2E, e2e_ARowKeepsPlayingAndMeasuringThroughADeviceRestart)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (tzo::test::sceneUnderTest (scene, ownScene(), error)) << error;
    const auto outputs = tzo::test::outputsWithSpeakers (scene);
    if (scene.impedance.enabled || scene.loopback || outputs.empty())
    {
        GTEST_SKIP() << "the check hears a speaker: the scene has "
                     << (scene.impedance.enabled ? "an impedance jig" : "none");
    }
    const int output = outputs.front();
    const auto truth = truthOf (scene, output);
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);

    LevelMatchPanel panel (rig.engine);
    panel.setChannels ({"fl_tw"});
    panel.toggleMicrophone();
    panel.outputBox.setSelectedId (output + 2, juce::sendNotificationSync);
    panel.togglePlay ("fl_tw");
    const auto before = readChannel (panel, *rig.device, 0);

    auto setup = rig.engine.deviceManager.getAudioDeviceSetup();
    setup.bufferSize = 1024;
    ASSERT_TRUE (rig.engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
    auto* device = dynamic_cast<SimulatedAudioDevice*> (rig.engine.deviceManager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    device->setManualStepping (true);
    ASSERT_EQ (device->getCurrentBufferSizeSamples(), 1024);

    const auto after = readChannel (panel, *device, 0);
    EXPECT_TRUE (panel.probe.isPlaying());
    EXPECT_EQ (panel.rows[0].playButton->getButtonText(), "Stop");
    EXPECT_FALSE (rig.engine.playing.load());
    EXPECT_NEAR (after.mean, truth.middle(), levelAllowance (truth, after.ofMean()));
    EXPECT_NEAR (after.mean, before.mean,
                 tzo::test::fourSigmaOf ({after.ofMean(), before.ofMean(), tzo::test::tailScatter (truth)}));
    panel.deactivate();
}

// Output 3 on a device with two outputs: nothing is heard, and the screen says so.
TEST (LevelMatchScreenE2E, e2e_AnOutputTheDeviceLacksStaysSilent)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (tzo::test::sceneUnderTest (scene, ownScene(), error)) << error;
    if (scene.impedance.enabled || scene.loopback || tzo::test::speakersOn (scene, 0).empty())
    {
        GTEST_SKIP() << "the check hears a speaker on output 1, and the scene has none there";
    }
    const auto heard = truthOf (scene, 0);
    AudioEngine engine;
    auto* device = tzo::test::openSimulated (engine.deviceManager, scene, 48000.0, 512, 2, 0.0);
    ASSERT_NE (device, nullptr);
    device->setManualStepping (true);
    engine.deviceManager.addAudioCallback (&engine);

    LevelMatchPanel panel (engine);
    panel.setChannels ({"fl_tw"});
    panel.toggleMicrophone();
    panel.outputBox.setSelectedId (4, juce::sendNotificationSync); // output 3
    panel.togglePlay ("fl_tw");
    const auto silent = readChannel (panel, *device, 0);
    EXPECT_NEAR (silent.mean, scene.noiseDb, 4.0 * silent.sigma + 0.1);
    EXPECT_TRUE (panel.noticeLabel.getText().contains (juce::String::fromUTF8 ("출력 3")))
        << panel.noticeLabel.getText();

    // Output 1 is there: the speaker is heard at its level and the notice goes.
    panel.outputBox.setSelectedId (2, juce::sendNotificationSync);
    device->processBlocks (windowBlocks);
    const auto played = readChannel (panel, *device, 0);
    EXPECT_NEAR (played.mean, heard.middle(), levelAllowance (heard, played.ofMean()));
    EXPECT_EQ (panel.noticeLabel.getText(), "");
    panel.deactivate();
    engine.deviceManager.removeAudioCallback (&engine);
}

// Front left and front right on their own outputs: the saved levels give the scene's balance.
TEST (LRLevelScreenE2E, e2e_LeftRightBalanceFollowsTheScene)
{
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (tzo::test::sceneUnderTest (scene, ownScene(), error)) << error;
    const auto outputs = tzo::test::outputsWithSpeakers (scene);
    if (scene.impedance.enabled || scene.loopback || outputs.size() < 2)
    {
        GTEST_SKIP() << "the screen compares a left and a right channel: the scene needs speakers on two "
                        "outputs ("
                     << (scene.impedance.enabled ? "it is an impedance jig" : "it has fewer") << ")";
    }
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    rig.device->setManualStepping (true);

    LRLevelPanel panel (rig.engine);
    panel.toggleMicrophone();
    const char* groups[] = {"fl", "fr"};
    Readings read[2];
    tzo::test::Expected truth[2];
    for (int i = 0; i < 2; ++i)
    {
        panel.togglePlay (groups[i]);
        panel.outputBox.setSelectedId (outputs[(size_t) i] + 2, juce::sendNotificationSync);
        read[i] = readChannel (panel, *rig.device, i);
        panel.saveLevel (groups[i]);
        truth[i] = truthOf (scene, outputs[(size_t) i]);
    }
    panel.deactivate();

    const double expected = truth[1].middle() - truth[0].middle();
    const double open = truth[1].halfOpen() + truth[0].halfOpen();
    EXPECT_NEAR (
        read[1].mean - read[0].mean, expected,
        open + tzo::test::fourSigmaOf ({read[1].ofMean(), read[0].ofMean(), tzo::test::tailScatter (truth[1]),
                                        tzo::test::tailScatter (truth[0])}));
    // The saved level is a single reading.
    EXPECT_NEAR (
        panel.rows[1].savedDb - panel.rows[0].savedDb, expected,
        open + tzo::test::fourSigmaOf ({read[1].ofOne(), read[0].ofOne(), tzo::test::tailScatter (truth[1]),
                                        tzo::test::tailScatter (truth[0])}));
    EXPECT_EQ (panel.rows[0].outputIndex, outputs[0]);
    EXPECT_EQ (panel.rows[1].outputIndex, outputs[1]);
}
