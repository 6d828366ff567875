/*
 * Reports a stall once when neither the callback count nor the start count has moved for the
 * timeout.
 */
#include "engine/CallbackWatchdog.h"

bool CallbackWatchdog::hasStalled (bool deviceShouldRun, double nowSeconds) noexcept
{
    const auto count = callbacks.load (std::memory_order_relaxed);
    const auto startCount = starts.load (std::memory_order_relaxed);

    if (!deviceShouldRun || !watching || count != lastCount || startCount != lastStarts)
    {
        // The first check of a running device lands here too, so its wait begins at that check.
        watching = deviceShouldRun;
        reported = false;
        lastCount = count;
        lastStarts = startCount;
        lastProgress = nowSeconds;
        return false;
    }

    if (reported || nowSeconds - lastProgress < timeout)
        return false;

    reported = true;
    return true;
}
