#include "engine/ThreadExitWatch.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

void ThreadExitWatch::noteCallingThread() noexcept
{
#if defined(__linux__)
    threadId.store ((int) gettid());
#endif
}

bool ThreadExitWatch::otherThreadStillRuns() const noexcept
{
#if defined(__linux__)
    const auto id = threadId.load();
    if (id == 0 || id == (int) gettid())
        return false;
    // Signal 0 only asks whether the thread exists. The id of a thread that ended is not given to a new
    // one before the kernel has cycled through every other id, far longer than anyone waits here.
    return tgkill (getpid(), (pid_t) id, 0) == 0 || errno != ESRCH;
#else
    return false;
#endif
}
