#include "session/FileWorker.h"

#include "session/FileWorkSteps.h"
#include "session/WorkerPriority.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace
{
/** How many jobs of all workers are running on their threads, and how many of them are waited for. */
struct RunningJobs
{
    std::mutex lock;
    std::condition_variable changed;
    int count = 0, waitedFor = 0;

    void add (bool isWaitedFor)
    {
        const std::lock_guard<std::mutex> hold (lock);
        ++count;
        waitedFor += isWaitedFor ? 1 : 0;
    }

    void remove (bool isWaitedFor)
    {
        const std::lock_guard<std::mutex> hold (lock);
        --count;
        waitedFor -= isWaitedFor ? 1 : 0;
        changed.notify_all();
    }
};

RunningJobs& runningJobs()
{
    // Never destroyed: the last step of a job left to stop on its own may come while the process ends.
    static auto* jobs = new RunningJobs();
    return *jobs;
}
} // namespace

FileWorker::FileWorker() : self (std::make_shared<FileWorker*> (this)) {}

FileWorker::~FileWorker()
{
    self.reset(); // an outcome still on its way finds nobody to hand it to
    if (thread.joinable() && !jobWaitedFor)
    {
        abandoned->store (true);
        thread.detach(); // it owns what it uses, the flag included
    }
    for (auto* t : {&thread, &releaser})
        if (t->joinable())
            t->join();
}

bool FileWorker::start (Job job)
{
    return begin ([job = std::move (job)] (const std::atomic<bool>&) { return job(); }, true);
}

bool FileWorker::startAbandonable (AbandonableJob job)
{
    return begin (std::move (job), false);
}

bool FileWorker::begin (AbandonableJob job, bool waitedFor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (busy)
        return false;
    if (thread.joinable())
        thread.join(); // the previous job has handed over its outcome: it has ended or is about to
    busy = true;
    jobWaitedFor = waitedFor;
    abandoned = std::make_shared<std::atomic<bool>> (false);

    // Counted before the thread starts, so that a job is never running uncounted.
    runningJobs().add (waitedFor);
    try
    {
        thread = startThread (
            [owner = std::weak_ptr<FileWorker*> (self), flag = abandoned, job = std::move (job),
             waitedFor]() mutable
            {
                WorkerPriority::lowerForThisThread();
                run (owner, *flag, job);
                // What the job holds goes before it is counted as ended: nothing of it is left after that.
                job = nullptr;
                flag.reset();
                owner.reset();
                runningJobs().remove (waitedFor);
            });
    }
    catch (const std::system_error&)
    {
        // No job runs: nothing is left for a quit to wait for, and the worker takes the next one.
        runningJobs().remove (waitedFor);
        busy = false;
        return false;
    }
    return true;
}

std::thread FileWorker::startThread (std::function<void()> body)
{
    if (auto& start = threadStartForTests())
        return start (std::move (body));
    return std::thread (std::move (body));
}

FileWorker::ThreadStart& FileWorker::threadStartForTests()
{
    static ThreadStart start;
    return start;
}

juce::String FileWorker::threadStartFailureText()
{
    return juce::String::fromUTF8 (
        "작업 스레드를 시작할 수 없어 파일 작업을 하지 못했습니다. 잠시 뒤에 다시 시도하세요.");
}

void FileWorker::run (const std::weak_ptr<FileWorker*>& owner, const std::atomic<bool>& abandoned,
                      const AbandonableJob& job)
{
    FileWorkSteps::reached ("job starts");
    auto outcome = job (abandoned);
    FileWorkSteps::reached ("job ended");
    if (abandoned)
        return;
    juce::MessageManager::callAsync (
        [owner, outcome = std::move (outcome)]
        {
            if (auto alive = owner.lock())
                (*alive)->finish (outcome);
        });
    FileWorkSteps::reached ("outcome handed over");
}

bool FileWorker::waitUntilNoJobRuns (int timeoutMs)
{
    auto& jobs = runningJobs();
    std::unique_lock<std::mutex> hold (jobs.lock);
    return jobs.changed.wait_for (hold, std::chrono::milliseconds (timeoutMs),
                                  [&jobs] { return jobs.count == 0; });
}

void FileWorker::waitUntilNoWaitedForJobRuns()
{
    FileWorkSteps::reached ("quit waits for the saves");
    auto& jobs = runningJobs();
    std::unique_lock<std::mutex> hold (jobs.lock);
    jobs.changed.wait (hold, [&jobs] { return jobs.waitedFor == 0; });
}

void FileWorker::release (std::shared_ptr<void> object)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (object == nullptr)
        return;
    if (releaser.joinable())
        releaser.join(); // the previous one: done long ago unless two records are let go in a row
    try
    {
        releaser = startThread (
            [object = std::move (object)]() mutable
            {
                WorkerPriority::lowerForThisThread();
                object.reset();
            });
    }
    catch (const std::system_error&)
    {
        // No thread to give it back on: it went here, with the function that was to take it there.
    }
}

void FileWorker::finish (const Finish& outcome)
{
    busy = false;
    if (outcome)
        outcome();
    if (onIdle)
        onIdle();
}
