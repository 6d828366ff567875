#include <gtest/gtest.h>

#include "engine/SimScene.h"
#include "engine/SimulatedAudioDevice.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweepSimRig.h"

// The output box tells its choice in a message of its own (a choice from its menu or with the keys arrives
// that way), and a click on Measure can come before it: the sweep must still play on the output the box
// shows, not on the one chosen before (at the start "Out: All", which files the sum of every speaker under
// the channel measured).
TEST (SweepOutputChoiceE2E, e2e_AnOutputChosenAndMeasuredAtOncePlaysOnlyThatOutput)
{
    constexpr double rate = 48000.0;
    SimScene scene;
    scene.noiseDb = -70.0;
    scene.latencySamples = 256;
    scene.input2 = SimScene::Input2::silence;
    scene.speakers = {
        {0, 1.25, -6.0, 1, 0.0, 0.0},     // left midwoofer, the loudest
        {1, 3.10, -7.5, 1, 0.0, 0.0},     // right midwoofer
        {2, 0.85, -9.0, -1, 2500.0, 0.0}, // tweeter wired in reverse
    };
    tzo::test::SimRig rig (rate, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    SweepPanel panel (rig.engine);
    panel.setSize (1230, 700);
    ASSERT_EQ (panel.getOutputBox().getText(), "Out: All");

    // The speakers' arrivals lie at least 0.3 ms apart; one played alone reads within a few samples.
    constexpr double toleranceMs = 0.1;
    struct Case
    {
        const char* id;
        size_t speaker;
    };
    const Case cases[] = {{"fl_tw", 2}, {"fl_mw", 0}, {"fr_mw", 1}, {"fl_tw", 2}};
    for (const auto& c : cases)
    {
        const auto& speaker = scene.speakers[c.speaker];
        const auto truth = tzo::test::sweepTruthFor (speaker, rate, 1000);
        SCOPED_TRACE (juce::String (c.id) + " on Out: " + juce::String (speaker.output + 1));
        panel.getOutputBox().setSelectedId (speaker.output + 2, juce::sendNotificationAsync);
        panel.startMeasurement (c.id); // before the box's message is delivered
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !panel.isBusy(); }, 120000));
        const auto it = panel.getMeasurements().find (c.id);
        ASSERT_NE (it, panel.getMeasurements().end()) << panel.getStatusText();
        EXPECT_NEAR (it->second.delayMs, truth.arrivalMs, toleranceMs);
        if (it->second.confidence > 0.25f)
        {
            EXPECT_EQ (it->second.polarityPositive, truth.positive);
        }
    }
    rig.engine.deviceManager.removeAudioCallback (&rig.engine);
    rig.engine.shutdownAudio();
}
