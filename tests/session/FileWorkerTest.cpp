#include "session/FileWorker.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace tzo::test;

// Destroying the worker while a job that may be abandoned is held up (a load from a slow or stuck file)
// returns without waiting for it: the job is told, ends on its own later, and its outcome is dropped.
TEST (FileWorker, DestroyingItDoesNotWaitForAnAbandonableJob)
{
    // What the job uses is its own: it outlives the worker and this test's frame.
    struct Shared
    {
        juce::WaitableEvent entered, goOn{true}, destroyed;
        std::atomic<bool> sawAbandoned{false}, ended{false}, outcomeShown{false}, goOnByWatchdog{false};
    };
    auto shared = std::make_shared<Shared>();

    auto worker = std::make_unique<FileWorker>();
    ASSERT_TRUE (worker->startAbandonable (
        [shared] (const std::atomic<bool>& abandoned) -> FileWorker::Finish
        {
            shared->entered.signal();
            shared->goOn.wait();
            shared->sawAbandoned = abandoned.load();
            shared->ended = true;
            return [shared] { shared->outcomeShown = true; };
        }));
    ASSERT_TRUE (shared->entered.wait (60000));

    // Were the destructor to wait for the job, only this would let it go on.
    std::thread watchdog (
        [shared]
        {
            if (!shared->destroyed.wait (120000))
            {
                shared->goOnByWatchdog = true;
                shared->goOn.signal();
            }
        });
    worker.reset();
    EXPECT_FALSE (shared->goOnByWatchdog) << "the worker waited for the job";
    shared->destroyed.signal();
    shared->goOn.signal();
    watchdog.join();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return shared->ended.load(); }, 60000));
    EXPECT_TRUE (flushMessages());
    EXPECT_TRUE (shared->sawAbandoned);
    EXPECT_FALSE (shared->outcomeShown);
}

// A job that is not abandoned hands its outcome over on the message thread, told it was not abandoned.
TEST (FileWorker, AnAbandonableJobThatEndsHandsOverItsOutcome)
{
    FileWorker worker;
    bool sawAbandoned = true, shown = false;
    ASSERT_TRUE (worker.startAbandonable (
        [&sawAbandoned, &shown] (const std::atomic<bool>& abandoned) -> FileWorker::Finish
        {
            sawAbandoned = abandoned.load();
            return [&shown] { shown = true; };
        }));
    EXPECT_FALSE (worker.start ([]() -> FileWorker::Finish { return nullptr; })) << "one job at a time";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !worker.isBusy(); }, 60000));
    EXPECT_TRUE (shown);
    EXPECT_FALSE (sawAbandoned);
}
