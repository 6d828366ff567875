#include "session/WorkerPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void WorkerPriority::lowerForThisThread() noexcept
{
    // On Linux a thread has a nice value of its own, set through its thread id.
    const auto thread = (id_t) syscall (SYS_gettid);
    const int current = getpriority (PRIO_PROCESS, thread);
    if (current < 10)
        setpriority (PRIO_PROCESS, thread, 10);
}
