/*
 * Rounds a buffer inward to 2 MiB boundaries and advises that part on Linux; elsewhere it does
 * nothing.
 */
#include "session/HugePages.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <sys/mman.h>
#endif

void HugePages::advise (void* start, size_t numBytes) noexcept
{
#if JUCE_LINUX
    constexpr auto hugePage = (std::uintptr_t) 2 * 1024 * 1024;
    const auto from = ((std::uintptr_t) start + hugePage - 1) & ~(hugePage - 1);
    const auto to = ((std::uintptr_t) start + numBytes) & ~(hugePage - 1);
    // Below 2 MiB no whole huge page fits, and `to` may even lie before `from`.
    if (to > from)
        madvise ((void*) from, to - from, MADV_HUGEPAGE);
#else
    juce::ignoreUnused (start, numBytes);
#endif
}
