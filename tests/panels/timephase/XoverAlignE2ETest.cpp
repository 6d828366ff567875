#include "app/MainComponent.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
juce::String utf8 (const char8_t* text)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
}

/** The response at f of a speaker of the scene as the car plays it: gain, polarity and its second-order
    Butterworth high- and low-pass (the cookbook design), without its delay. */
std::complex<double> speakerResponse (const SimScene::Speaker& s, double rate, double f)
{
    std::complex<double> h (juce::Decibels::decibelsToGain (s.gainDb) * s.polarity, 0.0);
    const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * f / rate);
    auto section = [&] (bool highPass, double corner)
    {
        if (corner <= 0.0)
            return;
        const auto c = tzo::test::bandSection (highPass, corner, rate);
        h *= (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
    };
    section (true, s.hpHz);
    section (false, s.lpHz);
    return h;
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
        // The advice names the unit to delay, by a delay the Delay screen can dial: the tweeter arriving
        // late (tau < 0) is the midrange delayed by as much.
        const bool delayMid = juce::roundToInt (tau * 100.0) < 0;
        EXPECT_TRUE (text.startsWith (utf8 (u8"권장: ") + results[delayMid ? 0 : 1].name +
                                      utf8 (u8" 에 지연 ") + juce::String (std::abs (tau), 2) + " ms"))
            << text;
        EXPECT_EQ (align->isBInverted(), expectInvert) << text;
        EXPECT_TRUE (text.contains (!expectInvert ? utf8 (u8"(극성 그대로)")
                                    : delayMid    ? "+ " + results[1].name + utf8 (u8" 극성 반전")
                                                  : utf8 (u8"+ 극성 반전")))
            << text;

        // The time-alignment delays line the peaks up; Auto Align adds what the filters' shapes need.
        EXPECT_NEAR ((mid - tweeter) + tau, expectedTotalMs, 0.03)
            << "mid " << mid << " ms, tweeter " << tweeter << " ms, Auto Align " << tau << " ms";

        tzo::test::saveSnapshot (*align, expectInvert ? "xoveralign-e2e-invert" : "xoveralign-e2e");
        mc.engine.deviceManager.closeAudioDevice();
    }
}

TEST (XoverAlignE2E, e2e_AutoAlignSumsTheTwoSpeakersAtTheirMeasuredRelativeLevel)
{
    // A woofer low-passed and a tweeter high-passed at 2.5 kHz, the tweeter 5 dB quieter and wired in
    // reverse. Each measured curve is referred to its own 1 kHz bin, where the tweeter is already 13 dB
    // down its slope: only with the measured levels do the two add up as they do in the car.
    SimScene scene;
    scene.noiseDb = -90.0;
    scene.input2 = SimScene::Input2::silence;
    scene.speakers = {{0, 2.0, -3.0, 1, 0.0, 2500.0, 0.0, 0.0, 0.0},
                      {1, 1.2, -8.0, -1, 2500.0, 0.0, 0.0, 0.0, 0.0}};
    const double rate = 48000.0;

    MainComponent mc;
    ASSERT_NE (tzo::test::openSimulated (mc.engine.deviceManager, scene, rate, 512, 2, 0.0), nullptr);
    mc.showPanel ("sweep");
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    ASSERT_NE (sweep, nullptr);
    for (auto [id, outputItem] : {std::pair{"fl_wf", 2}, std::pair{"fl_tw", 3}})
    {
        sweep->getOutputBox().setSelectedId (outputItem, juce::sendNotificationSync);
        sweep->startMeasurement (id);
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !sweep->isBusy(); }, 60000)) << id;
    }
    ASSERT_EQ (sweep->getResults().size(), 2u);
    for (const auto& r : sweep->getResults())
        ASSERT_TRUE (r.levelKnown) << r.id;

    mc.showPanel ("xoveralign");
    auto* align = mc.panelAs<XoverAlignPanel> ("xoveralign");
    ASSERT_NE (align, nullptr);
    ASSERT_EQ (align->getMeasured().size(), 2u);
    tzo::test::click (align->autoAlignButton);
    const auto tau = (float) align->delaySlider.getValue();
    const bool invert = align->isBInverted();

    // The truth: both speakers arriving together (Auto Align's delay on top of the measured arrivals lines
    // them up), the tweeter inverted or not, their complex sum over the overlap band, referred to the
    // woofer's level at 1 kHz like the screen's curves.
    const auto curves = XoverAlignPanel::resamplePair (align->getMeasured()[0], align->getMeasured()[1]);
    const auto& a = curves.first;
    const auto& b = curves.second;
    const auto band = XoverAlignPanel::overlapBand (a, b);
    ASSERT_TRUE (band.exists());
    // The screen's A and B in the scene (the results come in the time-alignment screen's channel order).
    const auto& measured = align->getMeasured();
    const auto& speakerA = scene.speakers[measured[0].id == "fl_wf" ? 0 : 1];
    const auto& speakerB = scene.speakers[measured[1].id == "fl_wf" ? 0 : 1];
    const double reference = std::abs (speakerResponse (speakerA, rate, 1000.0));
    auto truthLevel = [&] (bool inverted)
    {
        double sum = 0.0;
        int count = 0;
        for (auto f : a.freqs)
            if (f >= band.lowHz && f <= band.highHz)
            {
                sum += std::abs (speakerResponse (speakerA, rate, f) +
                                 (inverted ? -1.0 : 1.0) * speakerResponse (speakerB, rate, f)) /
                       reference;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };
    const bool truthInvert = truthLevel (true) > truthLevel (false);
    EXPECT_EQ (invert, truthInvert) << align->resultLabel.getText();
    const float measuredSum = XoverAlignPanel::summedLevel (a, b, tau, invert, band.lowHz, band.highHz);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (measuredSum),
                 juce::Decibels::gainToDecibels (truthLevel (truthInvert)), 0.5)
        << align->resultLabel.getText();

    // The total extra delay of the tweeter is the scene's arrival difference.
    const auto& results = sweep->getResults();
    EXPECT_NEAR ((results[0].delayMs - results[1].delayMs) + tau, speakerA.delayMs - speakerB.delayMs, 0.03);
    mc.engine.deviceManager.closeAudioDevice();
}
