#include "session/HandOverQueue.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
/** A queue and the record of what ran, in order: a step's number or a letter for a message posted by a step.
 */
struct QueueRig
{
    std::vector<juce::String> ran;
    std::unique_ptr<HandOverQueue> queue = std::make_unique<HandOverQueue>();

    HandOverQueue::Step step (const juce::String& name, bool postsAMessage = false)
    {
        return [this, name, postsAMessage]
        {
            ran.push_back (name);
            if (postsAMessage)
                juce::MessageManager::callAsync ([this, name] { ran.push_back (name + "'"); });
        };
    }

    bool waitUntilIdle()
    {
        return tzo::test::pumpMessagesUntil ([this] { return !queue->isBusy(); }, 60000);
    }
};
} // namespace

// Each step runs in a message of its own, in the order queued: what a step posts runs before the next step.
TEST (HandOverQueue, StepsRunInOrderEachInAMessageOfItsOwn)
{
    QueueRig r;
    r.queue->add (r.step ("1", true));
    r.queue->add (r.step ("2", true));
    r.queue->add (
        [&r]
        {
            r.ran.push_back ("3");
            r.queue->add (r.step ("4")); // queued by a step: after it, still in order
        });
    EXPECT_TRUE (r.queue->isBusy());
    EXPECT_TRUE (r.ran.empty()) << "nothing runs inside add()";
    ASSERT_TRUE (r.waitUntilIdle());
    EXPECT_EQ (r.ran, (std::vector<juce::String>{"1", "1'", "2", "2'", "3", "4"}));
}

// A step that waits for what a worker makes holds back the steps behind it, and runs once the worker says
// it has made it; finish() runs every step at once, ready or not (a step that needs what is still being
// made waits for it itself).
TEST (HandOverQueue, AStepWaitsUntilReadyAndFinishRunsEverything)
{
    for (const bool finishAtOnce : {false, true})
    {
        SCOPED_TRACE (finishAtOnce ? "finish()" : "message loop");
        QueueRig r;
        std::atomic<bool> made{false}, release{false};
        r.queue->add (r.step ("1"));
        r.queue->add (r.step ("2"), [&made] { return made.load(); });
        r.queue->add (r.step ("3"));
        r.queue->startWork (
            [&] (const std::atomic<bool>&, const std::function<void()>& madeSomething)
            {
                while (!release)
                    std::this_thread::yield();
                made = true;
                madeSomething();
            });

        if (finishAtOnce)
        {
            release = true;
            r.queue->finish();
            while (!made)
                std::this_thread::yield();
        }
        else
        {
            ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&r] { return r.ran.size() == 1; }, 60000));
            ASSERT_TRUE (tzo::test::flushMessages());
            EXPECT_EQ (r.ran, (std::vector<juce::String>{"1"}))
                << "step 2 waits; step 3 must not overtake it";
            EXPECT_TRUE (r.queue->isBusy());
            // What a test that waited too long prints: the waiting step and that its work is not made.
            EXPECT_TRUE (
                r.queue->describeState().startsWith ("2 steps queued, the first waits for work, not made"))
                << r.queue->describeState();
            release = true;
            ASSERT_TRUE (r.waitUntilIdle());
            EXPECT_EQ (r.queue->describeState(), "no step queued");
        }
        EXPECT_EQ (r.ran, (std::vector<juce::String>{"1", "2", "3"}));
        EXPECT_FALSE (r.queue->isBusy());
    }
}

// A worker told to stop ends: cancelWork() and the queue's end wait for it, and nothing queued runs after.
TEST (HandOverQueue, CancellingEndsTheWorkerAndDestroyingDropsTheSteps)
{
    for (const bool destroy : {false, true})
    {
        SCOPED_TRACE (destroy ? "destroyed" : "cancelled");
        QueueRig r;
        std::atomic<bool> started{false}, ended{false};
        r.queue->startWork (
            [&] (const std::atomic<bool>& cancelled, const std::function<void()>&)
            {
                started = true;
                while (!cancelled)
                    std::this_thread::yield();
                ended = true;
            });
        r.queue->add (r.step ("1"));
        while (!started)
            std::this_thread::yield();

        if (destroy)
            r.queue.reset();
        else
            r.queue->cancelWork();
        EXPECT_TRUE (ended);
        ASSERT_TRUE (tzo::test::flushMessages());
        EXPECT_EQ (r.ran, destroy ? std::vector<juce::String>{} : std::vector<juce::String>{"1"});
    }
}
