/*
 * Runs queued jobs, oldest first, on a fixed set of threads that sleep until addJob notifies them.
 */
#include "panels/timephase/ChartWorkers.h"

ChartWorkers::ChartWorkers (int numThreads)
{
    for (int i = 0; i < numThreads; ++i)
        threads.add (new Worker (*this))->startThread();
}

ChartWorkers::~ChartWorkers()
{
    // Signalling every thread before the first join lets their last jobs finish side by side.
    for (auto* thread : threads)
        thread->signalThreadShouldExit();
    for (auto* thread : threads)
        thread->stopThread (-1);
}

void ChartWorkers::addJob (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        jobs.push_back (std::move (job));
    }
    for (auto* thread : threads)
        thread->notify();
}

std::function<void()> ChartWorkers::nextJob()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (jobs.empty())
        return {};
    auto job = std::move (jobs.front());
    jobs.pop_front();
    return job;
}

void ChartWorkers::Worker::run()
{
    while (!threadShouldExit())
    {
        // The thread's event remembers a notify that arrives before wait, so a job queued in
        // between still runs.
        if (auto job = owner.nextJob())
            job();
        else
            wait (-1); // until notified of a job or of the end
    }
}
