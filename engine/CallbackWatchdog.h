#pragma once

#include <atomic>
#include <cstdint>

/** Notices a device that stops calling back while it still says it is playing.

    Some devices end their audio thread on a failure without telling anyone (an ALSA device that
    is unplugged: its thread leaves its loop, the device still reports that it plays). The audio
    thread counts its callbacks here; a check on the message thread compares the count with the
    one it saw before and reports a stall once no callback has come for the timeout while the
    device should have been running all along.
*/
class CallbackWatchdog
{
public:
    explicit CallbackWatchdog (double timeoutSeconds) noexcept : timeout (timeoutSeconds) {}

    /** Audio thread: one callback ran. */
    void noteCallback() noexcept { callbacks.fetch_add (1, std::memory_order_relaxed); }

    /** Any thread: the device (re)started, so that the wait for its first callback starts now. */
    void noteStart() noexcept { starts.fetch_add (1, std::memory_order_relaxed); }

    /** Message thread: true once, when the device should run (open and playing) but no callback came
        for the timeout. Time runs only while the device should run: any pause of it, any start, any
        callback restarts the count. nowSeconds is any steadily increasing clock. */
    bool hasStalled (bool deviceShouldRun, double nowSeconds) noexcept;

    double getTimeoutSeconds() const noexcept { return timeout; }

private:
    const double timeout;
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::uint64_t> starts{0};

    // Message thread only.
    bool watching = false;
    bool reported = false;
    std::uint64_t lastCount = 0;
    std::uint64_t lastStarts = 0;
    double lastProgress = 0.0;
};
