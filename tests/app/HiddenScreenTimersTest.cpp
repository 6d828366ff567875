#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/PanelActivity.h"
#include "app/SpectrumDisplay.h"
#include "panels/levels/SoundMeterPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/setup/XoverPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"

// A screen's timers run while it is shown (or measuring) and stop when another screen is shown, so that an
// idle program does not wake for screens nobody sees.
TEST (HiddenScreenTimers, StopWhenTheScreenIsLeftAndRunAgainWhenItIsShown)
{
    MainComponent mc;
    mc.setSize (1230, 700);
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    auto* xover = mc.panelAs<XoverPanel> ("xover");
    auto* meter = mc.panelAs<SoundMeterPanel> ("soundmeter");
    ASSERT_NE (sweep, nullptr);
    ASSERT_NE (xover, nullptr);
    ASSERT_NE (meter, nullptr);

    struct Case
    {
        const char* what;
        std::function<bool()> running;
    };
    const Case cases[] = {
        {"time-alignment progress timer", [&] { return sweep->isProgressTimerRunning(); }},
        {"crossover chart timer", [&] { return xover->getChart().isRefreshTimerRunning(); }},
        // It measures from the start, but behind another screen only its level, which needs no timer.
        {"sound meter refresh while it measures behind another screen",
         [&] { return meter->isTimerRunning(); }},
    };

    mc.showPanel ("sweep");
    EXPECT_TRUE (sweep->isProgressTimerRunning());
    mc.showPanel ("device");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !c.running(); }, 10000));
    }

    // Shown again: the screen's own timer starts with it, the chart's with its next paint.
    mc.showPanel ("sweep");
    EXPECT_TRUE (sweep->isProgressTimerRunning());
    mc.showPanel ("xover");
    if (xover->getChart().getLocalBounds().isEmpty())
        xover->getChart().setSize (600, 300);
    auto image = xover->getChart().createComponentSnapshot (xover->getChart().getLocalBounds());
    EXPECT_TRUE (xover->getChart().isRefreshTimerRunning());
}

// Every screen with a refresh timer: a timer left running when its screen is left (a measurement ended, or
// the screen was never shown) stops by itself, so hidden screens cost nothing at idle.
TEST (HiddenScreenTimers, EveryScreensRefreshTimerStopsWhileTheScreenIsHiddenAndIdle)
{
    MainComponent mc;
    mc.setSize (1230, 700);

    const char* screens[] = {"soundmeter", "lr_level", "pinknoise", "levelmatch", "rta",
                             "acoustics",  "spl",      "scope",     "liveeq"};
    for (const auto* id : screens)
    {
        SCOPED_TRACE (id);
        auto* timer = dynamic_cast<juce::Timer*> (mc.panelAs<juce::Component> (id));
        ASSERT_NE (timer, nullptr);

        // A screen that measures from its start (the sound meter) keeps its timer while it measures; once
        // stopped, hidden and idle, a running timer stops at its next tick.
        if (auto* activity = mc.panelAs<PanelActivity> (id))
            activity->deactivate();
        timer->startTimer (10);
        EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !timer->isTimerRunning(); }, 10000));

        // Shown, then left for another screen: the same.
        mc.showPanel (id);
        timer->startTimer (10);
        mc.showPanel ("device");
        EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !timer->isTimerRunning(); }, 10000));
    }
}

// A measurement handed to the waterfall screen while it is hidden is analysed when the screen is shown, so
// that a series of time-alignment measurements does not wait for a screen nobody looks at.
TEST (HiddenScreenTimers, WaterfallAnalysesAMeasurementWhenItIsShown)
{
    MainComponent mc;
    mc.setSize (1230, 700);
    auto* waterfall = mc.panelAs<WaterfallPanel> ("waterfall");
    ASSERT_NE (waterfall, nullptr);

    std::vector<float> ir (12240, 0.0f);
    ir[240] = 1.0f;
    const std::vector<float> mag (8193, 0.0f), phase (8193, 0.0f);
    waterfall->setMeasurement (ir, 48000.0, mag, phase);
    EXPECT_TRUE (waterfall->hasPendingMeasurement());
    EXPECT_TRUE (waterfall->waterfallDisplay->slices.empty());

    mc.showPanel ("waterfall");
    EXPECT_FALSE (waterfall->hasPendingMeasurement());
    EXPECT_EQ (waterfall->waterfallDisplay->slices.size(), 26u);

    // While it is shown, a new measurement is analysed at once.
    ir[300] = 0.5f;
    waterfall->setMeasurement (ir, 48000.0, mag, phase);
    EXPECT_FALSE (waterfall->hasPendingMeasurement());
}
