/*
 * Hands jobs and objects to be freed from calling threads to one background thread, which is
 * created on first use. Callers change the shared fields under the lock and then signal wake;
 * loop() takes work out under the lock but runs and destroys it with the lock released, so callers
 * are not held up by it.
 */
#include "panels/timephase/LatestJobWorker.h"

#include "session/WorkerPriority.h"

LatestJobWorker::~LatestJobWorker()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        quitting = true;
        waiting = nullptr;
        if (runningFlag != nullptr)
            runningFlag->store (true);
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void LatestJobWorker::run (Job job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (runningFlag != nullptr)
            runningFlag->store (true);
        waiting = std::move (job);
        startThreadIfNeeded();
    }
    wake.notify_all();
}

void LatestJobWorker::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (runningFlag != nullptr)
        runningFlag->store (true);
    waiting = nullptr;
}

void LatestJobWorker::release (std::shared_ptr<void> object)
{
    if (object == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard (lock);
        toFree.push_back (std::move (object));
        startThreadIfNeeded();
    }
    wake.notify_all();
}

void LatestJobWorker::startThreadIfNeeded()
{
    // The caller must hold the lock, so two threads cannot both create the thread. The new thread
    // then blocks on that lock until the caller lets go.
    if (!thread.joinable())
        thread = std::thread ([this] { loop(); });
}

void LatestJobWorker::loop()
{
    WorkerPriority::lowerForThisThread();
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [this] { return quitting || waiting != nullptr || !toFree.empty(); });
        // Freeing comes before the quitting test, so objects already handed over are freed before
        // the thread ends.
        if (!toFree.empty())
        {
            auto objects = std::move (toFree);
            toFree.clear();
            guard.unlock();
            objects.clear();
            guard.lock();
            continue;
        }
        if (quitting)
            return;
        auto job = std::move (waiting);
        waiting = nullptr;
        // A new flag for each job means that raising it for an old job cannot stop the next one.
        auto flag = runningFlag = std::make_shared<std::atomic<bool>> (false);
        guard.unlock();
        job (*flag);
        job = nullptr; // what the job holds is freed here too
        guard.lock();
        if (runningFlag == flag)
            runningFlag = nullptr;
    }
}
