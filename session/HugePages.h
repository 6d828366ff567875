#pragma once

#include <cstddef>

/** Asks the system to back a large buffer with huge pages before it is first touched: on the machines the
    program runs on, the first touch of each 4 KiB page of fresh memory costs far more than copying it, and
    a 100 MB session file has 25,000 of them. Only the 2 MiB-aligned inside of the range is advised; a
    system without transparent huge pages ignores it. */
struct HugePages
{
    static void advise (void* start, size_t numBytes) noexcept;
};
