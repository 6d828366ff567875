#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

/** Runs the file work of the save and report actions (encoding, writing, reading, page rendering) on a
    thread of its own, one job at a time, so that the window stays responsive, and hands each job's outcome
    back to the message thread.

    A job is a function run on the worker that returns the function to run on the message thread when it
    is done (showing the outcome, restoring what was loaded). Destroying the worker waits for a running job
    to end, so that no file is left half-written when the program quits; its outcome is then dropped. The
    quit waits for such a job too, however long it takes, wherever its worker lives (a window that the
    framework deletes only after the application's last step included): see waitUntilNoWaitedForJobRuns. A
    job that only reads (a load) is not waited for: it is told to stop and left to end on its own, so that
    quitting never waits on a slow or stuck file. Such a job must own everything it uses, and the process
    must not destroy its static objects while one still runs: see waitUntilNoJobRuns.
*/
class FileWorker
{
public:
    using Finish = std::function<void()>;
    using Job = std::function<Finish()>;
    /** A job given a flag that is set when the worker is destroyed before the job ends: it may stop early,
        and its outcome is dropped. */
    using AbandonableJob = std::function<Finish (const std::atomic<bool>& abandoned)>;

    FileWorker();
    ~FileWorker();

    /** Message thread: true from start until the job's outcome has been handed over. */
    bool isBusy() const noexcept { return busy; }

    /** Message thread: starts the job unless one is running; false (and nothing started) when one is, or
        when no thread could be started for it (isBusy() then stays false; see threadStartFailureText). */
    bool start (Job job);

    /** As start, with a job that destroying the worker does not wait for. */
    bool startAbandonable (AbandonableJob job);

    /** Message thread: frees what the object holds on the worker's thread, so that giving back the memory of
       a large record does not hold up the message thread. Waits for a running job first; call it when idle.
     */
    void release (std::shared_ptr<void> object);

    /** Called on the message thread after each job's outcome has been handed over. */
    std::function<void()> onIdle;

    /** Waits until no job of any worker runs on its thread any more, those left to stop on their own
        included, for at most timeoutMs; true when none runs. A job uses the library's shared objects (its
        string pool, its message queue) up to its thread's last step, so the process may destroy them only
        once this is true. */
    static bool waitUntilNoJobRuns (int timeoutMs);

    /** Waits, however long it takes, until no job that is waited for (one started with start(): a save, and
        work that reads its owner) runs on its thread any more, whichever worker runs it. */
    static void waitUntilNoWaitedForJobRuns();

    /** The status text of an action whose job got no thread (the system has none to give just now). */
    static juce::String threadStartFailureText();

    /** Starts a thread running the function, as std::thread does (throwing std::system_error when the system
        gives none); replaceable so that tests can make a start fail. Null (the default) starts a std::thread.
     */
    using ThreadStart = std::function<std::thread (std::function<void()>)>;
    static ThreadStart& threadStartForTests();

private:
    bool begin (AbandonableJob job, bool waitedFor);
    void finish (const Finish& outcome);
    static void run (const std::weak_ptr<FileWorker*>& owner, const std::atomic<bool>& abandoned,
                     const AbandonableJob& job);
    static std::thread startThread (std::function<void()> body);

    std::thread thread, releaser;
    bool busy = false, jobWaitedFor = true;
    std::shared_ptr<std::atomic<bool>> abandoned;
    std::shared_ptr<FileWorker*> self;

    JUCE_DECLARE_NON_COPYABLE (FileWorker)
};
