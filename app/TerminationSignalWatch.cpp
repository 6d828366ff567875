#include "app/TerminationSignalWatch.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The pipe lives as long as the process, so that the handler never writes to a descriptor that was closed
// and perhaps given to a file since.
int pipeEnds[2] = {-1, -1};
volatile sig_atomic_t writeEnd = -1;

void onTerminationSignal (int)
{
    const auto savedErrno = errno;
    const char byte = 1;
    if (writeEnd >= 0) [[maybe_unused]]
        const auto written = ::write (writeEnd, &byte, 1);
    errno = savedErrno;
}

/** Has the signal wake the message loop. A SIGHUP that the program was started to ignore (nohup) stays
    ignored: the terminal closing is then no reason to quit. */
bool watch (int signal)
{
    struct sigaction before
    {
    };
    if (::sigaction (signal, nullptr, &before) != 0)
        return false;
    if (signal == SIGHUP && before.sa_handler == SIG_IGN)
        return true;
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction (signal, &action, nullptr) == 0;
}

bool setUpOnce()
{
    static const bool ready = []
    {
        if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        writeEnd = pipeEnds[1];
        return watch (SIGTERM) && watch (SIGHUP);
    }();
    return ready;
}
} // namespace

TerminationSignalWatch::TerminationSignalWatch()
{
    if (!setUpOnce())
        return;
    watching = true;
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int) { quitOnSignal(); });
}

TerminationSignalWatch::~TerminationSignalWatch()
{
    if (watching)
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
}

void TerminationSignalWatch::quitOnSignal()
{
    char bytes[64];
    while (::read (pipeEnds[0], bytes, sizeof (bytes)) > 0)
    {
    }
    juce::JUCEApplicationBase::quit();
}
