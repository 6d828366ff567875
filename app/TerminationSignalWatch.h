#pragma once

/** Treats a SIGTERM (a logout, a service manager, a kill) and a SIGHUP (the terminal that started the program
    closed) as the framework treats a SIGINT: the application is asked to quit, so that a save in progress is
    finished and its file left whole before the program ends. A SIGHUP that the program was started to ignore
    (nohup) stays ignored.

    While a watch exists, the signal wakes the message loop through a pipe of the process's own, and the loop
    asks the application to quit. Once the watch is gone (the program is quitting), either signal is ignored
    as a SIGINT then is, so that a second signal does not cut short a save the quit waits for. Create it on
    the message thread while the message loop exists.
*/
class TerminationSignalWatch
{
public:
    TerminationSignalWatch();
    ~TerminationSignalWatch();

    /** True when the signal is watched (the pipe and the handler could be set up). */
    bool isWatching() const noexcept { return watching; }

private:
    void quitOnSignal();

    bool watching = false;

    TerminationSignalWatch (const TerminationSignalWatch&) = delete;
    TerminationSignalWatch& operator= (const TerminationSignalWatch&) = delete;
};
