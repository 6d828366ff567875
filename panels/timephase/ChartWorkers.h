#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <mutex>

/** A few threads that help a chart paint: each runs the jobs handed to it and otherwise sleeps, without
    waking up, until the next job or the end. */
class ChartWorkers
{
public:
    explicit ChartWorkers (int numThreads);
    /** Waits for the jobs being run; jobs not started yet are dropped. */
    ~ChartWorkers();

    int getNumThreads() const { return threads.size(); }

    /** Runs job on one of the threads, as soon as one is free. */
    void addJob (std::function<void()> job);

private:
    class Worker : public juce::Thread
    {
    public:
        explicit Worker (ChartWorkers& workers) : juce::Thread ("Chart worker"), owner (workers) {}
        void run() override;

    private:
        ChartWorkers& owner;
    };

    std::function<void()> nextJob();

    std::mutex lock;
    std::deque<std::function<void()>> jobs;
    juce::OwnedArray<Worker> threads;

    JUCE_DECLARE_NON_COPYABLE (ChartWorkers)
};
