#include "session/HandOverQueue.h"

#include "session/WorkerPriority.h"

HandOverQueue::~HandOverQueue()
{
    cancelWork();
    cancelPendingUpdate();
    steps.clear();
}

void HandOverQueue::add (Step step, Ready ready)
{
    steps.push_back ({std::move (step), std::move (ready)});
    if (!running)
        triggerAsyncUpdate();
}

void HandOverQueue::handleAsyncUpdate()
{
    // A step still waiting for what it shows is run when the thread making it says it is ready.
    if (steps.empty() || (steps.front().ready && !steps.front().ready()))
        return;
    running = true;
    runNext();
    running = false;
    // Posted after whatever the step caused (a repaint, a timer, a message), which then runs first.
    if (!steps.empty())
        triggerAsyncUpdate();
}

juce::String HandOverQueue::describeState() const
{
    if (steps.empty())
        return "no step queued";
    juce::String text (juce::String ((int) steps.size()) + " steps queued");
    if (running)
        text << ", one running";
    const auto& ready = steps.front().ready;
    if (!ready)
        text << ", the first needs no work";
    else
        text << ", the first waits for work, " << (ready() ? "made" : "not made yet");
    text << (worker.joinable() ? ", a worker was started" : ", no worker");
    text << (isUpdatePending() ? ", a run is posted" : ", no run posted");
    return text;
}

void HandOverQueue::finish()
{
    while (!steps.empty())
        runNext();
    cancelPendingUpdate();
}

void HandOverQueue::runNext()
{
    // Taken out of the queue first: a step may queue others.
    auto step = std::move (steps.front());
    steps.pop_front();
    step.run();
}

void HandOverQueue::startWork (Work work)
{
    cancelWork();
    worker = std::thread (
        [this, work = std::move (work)]
        {
            WorkerPriority::lowerForThisThread();
            work (cancelled, [this] { madeSomething(); });
        });
}

void HandOverQueue::cancelWork()
{
    cancelled = true;
    if (worker.joinable())
        worker.join();
    cancelled = false;
}
