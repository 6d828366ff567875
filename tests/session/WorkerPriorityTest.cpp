#include "panels/timephase/LatestJobWorker.h"
#include "session/FileWorker.h"
#include "session/WorkerPriority.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

namespace
{
int niceOfThisThread()
{
    return getpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid));
}

/** Records the nice value of the thread that frees it. */
struct NiceWhenFreed
{
    std::shared_ptr<std::atomic<int>> seen;
    ~NiceWhenFreed() { seen->store (niceOfThisThread()); }
};
} // namespace

// The threads that load, save, make traces and free large records yield the CPU to the message thread:
// they run at a lower priority than the thread that started them, which keeps its own.
TEST (WorkerPriority, BackgroundWorkersRunBelowTheMessageThread)
{
    constexpr int unseen = -100;
    const int messageThreadNice = niceOfThisThread();
    const struct
    {
        const char* what;
        std::function<void (std::shared_ptr<std::atomic<int>>)> run;
    } workers[]{
        {"a file job",
         [] (std::shared_ptr<std::atomic<int>> seen)
         {
             FileWorker worker;
             ASSERT_TRUE (worker.start (
                 [seen]() -> FileWorker::Finish
                 {
                     seen->store (niceOfThisThread());
                     return nullptr;
                 }));
             ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !worker.isBusy(); }, 60000));
         }},
        {"a record freed by the file worker",
         [] (std::shared_ptr<std::atomic<int>> seen)
         {
             FileWorker worker;
             worker.release (std::make_shared<NiceWhenFreed> (seen));
         }},
        {"a trace job",
         [] (std::shared_ptr<std::atomic<int>> seen)
         {
             LatestJobWorker worker;
             worker.run ([seen] (const std::atomic<bool>&) { seen->store (niceOfThisThread()); });
             ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return seen->load() != unseen; }, 60000));
         }},
    };
    for (const auto& w : workers)
    {
        SCOPED_TRACE (w.what);
        auto seen = std::make_shared<std::atomic<int>> (unseen);
        w.run (seen);
        ASSERT_NE (seen->load(), unseen);
        EXPECT_GE (seen->load(), 10);
        EXPECT_GT (seen->load(), messageThreadNice);
    }
    EXPECT_EQ (niceOfThisThread(), messageThreadNice);
}
