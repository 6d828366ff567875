#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tzo::test
{
/** The text body returns when run by a user without root's right to read every file: in a child process,
    which gives up root first when it has it (becoming "nobody"). */
inline juce::String runAsOrdinaryUser (const std::function<juce::String()>& body)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (fds[0]);
        if (::geteuid() == 0 && (::setgid (65534) != 0 || ::setuid (65534) != 0))
            ::_exit (1);
        const auto text = body();
        const auto size = text.getNumBytesAsUTF8();
        ::_exit (::write (fds[1], text.toRawUTF8(), size) == (ssize_t) size ? 0 : 1);
    }
    ::close (fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read (fds[0], buffer, sizeof (buffer))) != 0;)
    {
        if (n > 0)
            got.append (buffer, (size_t) n);
        else if (errno != EINTR)
            break;
    }
    ::close (fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || !WIFEXITED (status) ||
        WEXITSTATUS (status) != 0)
        return "(the child process failed)";
    return juce::String::fromUTF8 (got.data(), (int) got.size());
}
} // namespace tzo::test
