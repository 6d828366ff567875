#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/PanelActivity.h"
#include "app/SpectrumDisplay.h"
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
    ASSERT_NE (sweep, nullptr);
    ASSERT_NE (xover, nullptr);

    struct Case
    {
        const char* what;
        std::function<bool()> running;
    };
    const Case cases[] = {
        {"time-alignment progress timer", [&] { return sweep->isProgressTimerRunning(); }},
        {"crossover chart timer", [&] { return xover->getChart().isRefreshTimerRunning(); }},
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
