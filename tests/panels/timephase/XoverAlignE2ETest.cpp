#include "app/MainComponent.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "tests/TestSupport.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char8_t* text)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
}
} // namespace

TEST (XoverAlignE2E, e2e_AutoAlignFindsTheSceneDelayAndPolarityOfAMeasuredCrossover)
{
    // A midrange (second-order low-pass) on output 1 and a tweeter (second-order high-pass) on output 2,
    // crossed over at 2 kHz. Such a pair is 180 degrees apart at every frequency: it adds up best when both
    // arrive together with one of them inverted. The truth comes from the scene: the tweeter needs the
    // scene's arrival difference as extra delay, and an inversion unless the scene already wired it inverted.
    struct Case
    {
        double midDelayMs, tweeterDelayMs;
        int tweeterPolarity;
    };
    for (const auto& c : {Case{2.0, 1.0, -1}, Case{1.0, 1.6, 1}})
    {
        SimScene scene;
        scene.noiseDb = -90.0;
        scene.input2 = SimScene::Input2::silence;
        scene.speakers = {{0, c.midDelayMs, -6.0, 1, 0.0, 2000.0, 0.0, 0.0, 0.0},
                          {1, c.tweeterDelayMs, -6.0, c.tweeterPolarity, 2000.0, 0.0, 0.0, 0.0, 0.0}};
        const bool expectInvert = c.tweeterPolarity == scene.speakers[0].polarity;
        const double expectedTotalMs = c.midDelayMs - c.tweeterDelayMs;

        MainComponent mc;
        ASSERT_NE (tzo::test::openSimulated (mc.engine.deviceManager, scene, 48000.0, 512, 2, 0.0), nullptr);

        // Measure both speakers on the time-alignment screen, each on its own output.
        mc.showPanel ("sweep");
        auto* sweep = mc.panelAs<SweepPanel> ("sweep");
        ASSERT_NE (sweep, nullptr);
        for (auto [id, outputItem] : {std::pair{"fl_mr", 2}, std::pair{"fl_tw", 3}})
        {
            sweep->getOutputBox().setSelectedId (outputItem, juce::sendNotificationSync);
            sweep->startMeasurement (id);
            ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !sweep->isBusy(); }, 20000)) << id;
        }
        const auto results = sweep->getResults();
        ASSERT_EQ (results.size(), 2u);
        const float mid = results[0].delayMs, tweeter = results[1].delayMs;

        // The crossover screen gets both through its provider when it is shown.
        mc.showPanel ("xoveralign");
        auto* align = mc.panelAs<XoverAlignPanel> ("xoveralign");
        ASSERT_NE (align, nullptr);
        ASSERT_EQ (align->getMeasured().size(), 2u);
        EXPECT_EQ (align->comboA.getText(), results[0].name);
        EXPECT_EQ (align->comboB.getText(), results[1].name);

        tzo::test::click (align->autoAlignButton);
        const auto text = align->resultLabel.getText();
        const auto tau = align->delaySlider.getValue();
        EXPECT_TRUE (text.startsWith (utf8 (u8"권장: ") + results[1].name)) << text;
        EXPECT_TRUE (text.contains (juce::String (tau, 2) + " ms")) << text;
        EXPECT_EQ (align->isBInverted(), expectInvert) << text;
        EXPECT_TRUE (text.contains (expectInvert ? utf8 (u8"+ 극성 반전") : utf8 (u8"(극성 그대로)")))
            << text;

        // The time-alignment delays line the peaks up; Auto Align adds what the filters' shapes need.
        EXPECT_NEAR ((mid - tweeter) + tau, expectedTotalMs, 0.03)
            << "mid " << mid << " ms, tweeter " << tweeter << " ms, Auto Align " << tau << " ms";

        tzo::test::saveSnapshot (*align, expectInvert ? "xoveralign-e2e-invert" : "xoveralign-e2e");
        mc.engine.deviceManager.closeAudioDevice();
    }
}
