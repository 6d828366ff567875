#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** A thread of its own that runs the latest job handed to it, so that work a newer request makes useless
    (traces for display settings changed since) never keeps the message thread waiting.

    A job handed over while another runs supersedes it: the running job's flag is raised, and it should end
    soon; a job still waiting to start is dropped. Nothing here waits for a job but the destructor, which
    raises the flag and waits for the running job to end. Objects handed to release() are freed on the
    thread too, before the next job starts, so that giving back the memory of a large trace does not hold
    up the message thread; they are never dropped.
*/
class LatestJobWorker
{
public:
    using Job = std::function<void (const std::atomic<bool>& superseded)>;

    LatestJobWorker() = default;
    ~LatestJobWorker();

    /** Runs the job after the one running now, which is told to stop; a job still waiting is dropped. */
    void run (Job job);

    /** Tells the running job to stop and drops the one waiting, without waiting for either. */
    void cancel();

    /** Frees the object on the thread. */
    void release (std::shared_ptr<void> object);

private:
    void startThreadIfNeeded();
    void loop();

    std::mutex lock;
    std::condition_variable wake;
    Job waiting;
    std::vector<std::shared_ptr<void>> toFree;
    std::shared_ptr<std::atomic<bool>> runningFlag;
    bool quitting = false;
    std::thread thread;

    LatestJobWorker (const LatestJobWorker&) = delete;
    LatestJobWorker& operator= (const LatestJobWorker&) = delete;
};
