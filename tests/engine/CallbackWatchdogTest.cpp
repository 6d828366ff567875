#include <gtest/gtest.h>

#include "engine/CallbackWatchdog.h"

TEST (CallbackWatchdog, ReportsOnceWhenARunningDeviceStopsCallingBack)
{
    // Each step: the time of a check, callbacks since the previous one, whether the device should run,
    // and whether the check reports a stall; a negative count of callbacks is a restart of the device.
    struct Step
    {
        double now;
        int callbacks;
        bool shouldRun;
        bool stalled;
    };
    const Step steps[] = {
        {0.0, 0, true, false},   // starts watching
        {3.9, 0, true, false},   // not yet the timeout
        {4.0, 0, true, true},    // no callback for 4 s
        {9.0, 0, true, false},   // told once only
        {9.5, 1, true, false},   // calls back again: a new count starts
        {13.0, 0, true, false},  //
        {13.6, 0, true, true},   // 4.1 s since the last callback
        {14.0, 0, false, false}, // stopped on purpose: not a stall
        {30.0, 0, false, false}, //
        {30.5, 0, true, false},  // restarted: the time of the pause does not count
        {34.0, 0, true, false},  //
        {34.4, 5, true, false},  // callbacks keep it alive however seldom the checks come
        {60.0, 7, true, false},  //
        {64.1, 0, true, true},
        {64.2, -1, true, false}, // reopened between two checks, and silent from its start
        {68.1, 0, true, false},  //
        {68.2, 0, true, true},
    };
    CallbackWatchdog watchdog (4.0);
    for (const auto& step : steps)
    {
        if (step.callbacks < 0)
            watchdog.noteStart();
        for (int i = 0; i < step.callbacks; ++i)
            watchdog.noteCallback();
        EXPECT_EQ (watchdog.hasStalled (step.shouldRun, step.now), step.stalled) << "at " << step.now << " s";
    }
}
