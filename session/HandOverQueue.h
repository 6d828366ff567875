#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

/** Hands work over to the message thread in steps, each in a message of its own, so that the message thread
    is never kept long by showing a large result; what the steps show may be made on a thread of its own.

    A step runs after those queued before it. A step given a `ready` check waits until the check says that
    what it needs has been made: the thread making it calls madeSomething() each time, and the queue looks
    again. Message thread only, except madeSomething() and the cancel flag a worker reads.
*/
class HandOverQueue : private juce::AsyncUpdater
{
public:
    using Step = std::function<void()>;
    using Ready = std::function<bool()>;
    /** Runs on the worker; it should end soon once `cancelled` turns true, and call `madeSomething` each time
        it has made what a waiting step needs. */
    using Work =
        std::function<void (const std::atomic<bool>& cancelled, const std::function<void()>& madeSomething)>;

    HandOverQueue() = default;
    /** Stops the worker (cancelled) and drops the steps still queued. */
    ~HandOverQueue() override;

    /** Queues a step after those already queued. */
    void add (Step step, Ready ready = nullptr);

    /** True while a step is queued or running. */
    bool isBusy() const noexcept { return !steps.empty(); }

    /** Where the queue stands, in words (for a test that waited too long): how many steps wait, whether the
        first waits for work and whether that work was made, and whether a worker runs. */
    juce::String describeState() const;

    /** Runs every queued step now, waiting for what a step needs where it must: before anything that changes
        what the steps show. */
    void finish();

    /** Starts the work on a thread of its own, after stopping the one before (see cancelWork()). */
    void startWork (Work work);

    /** Tells the worker that what it makes is not needed any more and waits for it to end. */
    void cancelWork();

    /** Any thread: what a waiting step needs may have been made. */
    void madeSomething() { triggerAsyncUpdate(); }

private:
    struct Entry
    {
        Step run;
        Ready ready;
    };

    void handleAsyncUpdate() override;
    void runNext();

    std::deque<Entry> steps;
    bool running = false;
    std::thread worker;
    std::atomic<bool> cancelled{false};

    JUCE_DECLARE_NON_COPYABLE (HandOverQueue)
};
