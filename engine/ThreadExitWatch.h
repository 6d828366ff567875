#pragma once

#include <atomic>

/** Remembers one thread and tells, from any other thread, whether it has ended.

    A device may stop the audio callback from a thread that it does not own and then go on running its
    own code on that thread for a moment after the callback has returned: JUCE's JACK device, when its
    server goes away, closes itself on a thread of libjack that nothing ever joins. Deleting such a device
    before that thread has ended frees memory the thread still writes to. Watching the thread end is the
    only sign that it has left the device for good.
*/
class ThreadExitWatch
{
public:
    /** Remembers the calling thread (any thread; no allocation, no lock). */
    void noteCallingThread() noexcept;

    /** Forgets the thread. */
    void clear() noexcept { threadId.store (0); }

    /** True while the remembered thread runs and is not the calling one (which cannot be inside a
        device while it asks). */
    bool otherThreadStillRuns() const noexcept;

private:
    std::atomic<int> threadId{0};
};
