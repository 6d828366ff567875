#pragma once

#include <cstdio>
#include <unistd.h>

namespace tzo::bench
{
constexpr double megabyte = 1024.0 * 1024.0;

/** Memory the process holds in RAM (its resident set), in MB. */
inline double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (statm);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / megabyte;
}
} // namespace tzo::bench
