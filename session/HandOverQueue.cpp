#include "session/HandOverQueue.h"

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
    worker = std::thread ([this, work = std::move (work)] { work (cancelled, [this] { madeSomething(); }); });
}

void HandOverQueue::cancelWork()
{
    cancelled = true;
    if (worker.joinable())
        worker.join();
    cancelled = false;
}
