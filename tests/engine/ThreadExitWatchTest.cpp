#include <gtest/gtest.h>

#include "engine/ThreadExitWatch.h"
#include "tests/TestSupport.h"

#include <future>
#include <thread>

TEST (ThreadExitWatch, TellsWhetherTheThreadThatWasNotedStillRuns)
{
    ThreadExitWatch watch;
    EXPECT_FALSE (watch.otherThreadStillRuns()) << "no thread noted";

    std::promise<void> leave;
    std::promise<void> noted;
    std::thread other (
        [&]
        {
            watch.noteCallingThread();
            noted.set_value();
            leave.get_future().wait();
        });
    noted.get_future().wait();
    EXPECT_TRUE (watch.otherThreadStillRuns());

    leave.set_value();
    other.join();
    // join returns once the kernel has cleared the thread's id for it, a moment before the thread is gone.
    EXPECT_TRUE (tzo::test::waitUntil ([&] { return !watch.otherThreadStillRuns(); }, 60000))
        << "the thread ended";

    watch.noteCallingThread();
    EXPECT_FALSE (watch.otherThreadStillRuns()) << "the calling thread is not inside anything while it asks";
}

TEST (ThreadExitWatch, ADetachedThreadIsSeenToEndAndAClearedWatchWaitsForNothing)
{
    ThreadExitWatch watch, cleared;
    std::promise<void> leave;
    auto left = leave.get_future().share();
    std::promise<void> noted;
    std::thread (
        [&watch, &cleared, &noted, left]
        {
            watch.noteCallingThread();
            cleared.noteCallingThread();
            noted.set_value();
            left.wait();
        })
        .detach();
    noted.get_future().wait();
    EXPECT_TRUE (watch.otherThreadStillRuns());
    cleared.clear();
    EXPECT_FALSE (cleared.otherThreadStillRuns());

    leave.set_value();
    // Nothing joins it: the watch sees it go once the system has ended it.
    EXPECT_TRUE (tzo::test::waitUntil ([&] { return !watch.otherThreadStillRuns(); }, 60000));
}
