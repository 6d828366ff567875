#include "session/FileWorker.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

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

// A job that gets no thread (the system has none to give just now) leaves nothing counted as running: the
// quit has nothing to wait for, the worker takes the next job, and what it was to free is freed at once.
TEST (FileWorker, AJobThatGetsNoThreadLeavesNothingForTheQuitToWaitFor)
{
    ASSERT_TRUE (FileWorker::waitUntilNoJobRuns (60000));
    auto& threadStart = FileWorker::threadStartForTests();
    threadStart = [] (std::function<void()>) -> std::thread
    { throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again)); };

    FileWorker worker;
    std::atomic<int> ran{0};
    auto job = [&ran]() -> FileWorker::Finish
    {
        ++ran;
        return {};
    };
    EXPECT_FALSE (worker.start (job));
    EXPECT_FALSE (worker.isBusy());
    EXPECT_FALSE (worker.startAbandonable ([&job] (const std::atomic<bool>&) { return job(); }));
    EXPECT_FALSE (worker.isBusy());
    auto released = std::make_shared<int> (1);
    const std::weak_ptr<int> watch = released;
    worker.release (std::move (released));
    EXPECT_TRUE (watch.expired());
    threadStart = nullptr;

    EXPECT_TRUE (FileWorker::waitUntilNoJobRuns (0)) << "a job that never ran is counted as running";
    // A quit waits for the jobs that are waited for without a time limit: were one counted wrongly, this
    // thread would never end, and is left behind.
    auto waitedForEnded = std::make_shared<std::atomic<bool>> (false);
    std::thread waiter (
        [waitedForEnded]
        {
            FileWorker::waitUntilNoWaitedForJobRuns();
            *waitedForEnded = true;
        });
    const bool quitWouldEnd = waitUntil ([&] { return waitedForEnded->load(); }, 60000, 5);
    quitWouldEnd ? waiter.join() : waiter.detach();
    EXPECT_TRUE (quitWouldEnd) << "the quit waits for a job that never ran";

    EXPECT_TRUE (worker.start (job));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return !worker.isBusy(); }, 60000));
    EXPECT_EQ (ran.load(), 1);
}
