#include "session/FileWorker.h"

#include "session/WorkerPriority.h"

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

    std::weak_ptr<FileWorker*> owner = self;
    thread = std::thread (
        [owner, flag = abandoned, job = std::move (job)]
        {
            WorkerPriority::lowerForThisThread();
            auto outcome = job (*flag);
            if (*flag)
                return;
            juce::MessageManager::callAsync (
                [owner, outcome = std::move (outcome)]
                {
                    if (auto alive = owner.lock())
                        (*alive)->finish (outcome);
                });
        });
    return true;
}

void FileWorker::release (std::shared_ptr<void> object)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (object == nullptr)
        return;
    if (releaser.joinable())
        releaser.join(); // the previous one: done long ago unless two records are let go in a row
    releaser = std::thread (
        [object = std::move (object)]() mutable
        {
            WorkerPriority::lowerForThisThread();
            object.reset();
        });
}

void FileWorker::finish (const Finish& outcome)
{
    busy = false;
    if (outcome)
        outcome();
    if (onIdle)
        onIdle();
}
