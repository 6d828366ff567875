#include <gtest/gtest.h>

#include "panels/timephase/LatestJobWorker.h"
#include "tests/TestSupport.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace
{
/** What the jobs of a test did, in order, read from any thread. */
struct Journal
{
    std::mutex lock;
    std::vector<std::string> entries;
    std::thread::id jobThread;

    void add (const std::string& entry)
    {
        const std::lock_guard<std::mutex> guard (lock);
        entries.push_back (entry);
    }
    std::vector<std::string> read()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return entries;
    }
};

/** Waits, at most a minute, until the condition holds. */
bool waitFor (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

/** Frees itself into the journal, with the thread it was freed on. */
struct Freed
{
    Journal& journal;
    std::thread::id* freedOn;
    ~Freed()
    {
        *freedOn = std::this_thread::get_id();
        journal.add ("freed");
    }
};
} // namespace

// A newer job supersedes the running one, which is told so and ends, and drops one still waiting; handing a
// job over never waits for the running one.
TEST (LatestJobWorker, ANewerJobSupersedesTheRunningOneWithoutWaitingForIt)
{
    Journal journal;
    std::atomic<bool> firstStarted{false}, bothHandedOver{false};
    {
        LatestJobWorker worker;
        worker.run (
            [&] (const std::atomic<bool>& superseded)
            {
                journal.jobThread = std::this_thread::get_id();
                firstStarted = true;
                journal.add (waitFor ([&] { return superseded.load(); }) ? "first superseded"
                                                                         : "first timed out");
                waitFor ([&] { return bothHandedOver.load(); });
            });
        ASSERT_TRUE (waitFor ([&] { return firstStarted.load(); }));
        // The first job runs until it is superseded: these calls come back while it still runs.
        worker.run ([&] (const std::atomic<bool>&) { journal.add ("second"); });
        worker.run ([&] (const std::atomic<bool>& superseded)
                    { journal.add (superseded ? "third superseded" : "third"); });
        bothHandedOver = true;
        ASSERT_TRUE (waitFor ([&] { return journal.read().size() == 2; }));
    }
    EXPECT_EQ (journal.read(), (std::vector<std::string>{"first superseded", "third"}));
    EXPECT_NE (journal.jobThread, std::this_thread::get_id());
}

// What is released is freed on the worker's thread, even while jobs come and go, and never dropped.
TEST (LatestJobWorker, FreesWhatItIsGivenOnItsOwnThread)
{
    Journal journal;
    std::thread::id freedOn;
    std::atomic<bool> started{false};
    {
        LatestJobWorker worker;
        worker.run (
            [&] (const std::atomic<bool>& superseded)
            {
                started = true;
                waitFor ([&] { return superseded.load(); });
                journal.add ("job ended");
            });
        ASSERT_TRUE (waitFor ([&] { return started.load(); }));
        worker.release (std::make_shared<Freed> (journal, &freedOn));
        worker.cancel();
        ASSERT_TRUE (waitFor ([&] { return journal.read().size() == 2; }));
    }
    EXPECT_EQ (journal.read(), (std::vector<std::string>{"job ended", "freed"}));
    EXPECT_NE (freedOn, std::this_thread::get_id());
}
