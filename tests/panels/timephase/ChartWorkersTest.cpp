/*
 * Runs small counting jobs through the worker pool, first letting all of them finish, then ending
 * the pool while jobs still wait behind a blocked one.
 */
#include <gtest/gtest.h>

#include "panels/timephase/ChartWorkers.h"

#include <atomic>
#include <memory>

// Every job handed to the workers runs once, whichever thread takes it; jobs still waiting when the workers
// end are dropped without running.
TEST (ChartWorkers, RunEveryJobOnceAndEndWithJobsLeft)
{
    std::atomic<int> runs{0};
    {
        ChartWorkers workers (3);
        EXPECT_EQ (workers.getNumThreads(), 3);
        for (int i = 0; i < 200; ++i)
            workers.addJob ([&runs] { ++runs; });
        // The time limit turns a lost job into a failed count instead of a test that hangs.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (runs.load() < 200 && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::yield();
        EXPECT_EQ (runs.load(), 200);
    }

    auto started = std::make_shared<std::atomic<int>> (0);
    {
        ChartWorkers workers (1);
        juce::WaitableEvent release;
        workers.addJob (
            [started, &release]
            {
                // Keeps the only thread busy, so the five jobs added next have to queue.
                ++*started;
                release.wait (10000);
            });
        for (int i = 0; i < 5; ++i)
            workers.addJob ([started] { ++*started; });
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (started->load() == 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::yield();
        release.signal();
    }
    // The released thread and the ending pool race for the queue, so between one job and all six
    // (1 + 5) may have run.
    EXPECT_GE (started->load(), 1);
    EXPECT_LE (started->load(), 6);
}
