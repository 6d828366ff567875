#pragma once

/** The priority of the threads that work for the screens in the background (loading and saving files,
    making traces, freeing large records).

    Such a thread runs at the same priority as the message thread unless told otherwise, and on a busy
    machine the scheduler shares the program's part of the CPU among them: while a load decodes and its
    traces are made, the message thread then waits tens of milliseconds at a time for its turn. A worker
    that calls lowerForThisThread() yields to the message thread whenever both want the CPU, and runs as
    fast as before when a core is free.
*/
struct WorkerPriority
{
    /** Lowers the calling thread's priority (a nice value of 10 on Linux; lowering needs no rights). */
    static void lowerForThisThread() noexcept;
};
