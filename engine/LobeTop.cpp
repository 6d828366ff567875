/*
 * Walks outwards from a response's peak to find the unbroken run of samples near its height.
 */
#include "engine/LobeTop.h"

#include <cstddef>

namespace AcousticsAnalysis
{
LobeTop LobeTop::of (const std::vector<float>& ir, int peak, int end)
{
    const float top = ir[(std::size_t) peak];
    // Multiplying by top makes the test work for negative peaks too; 0.891 is -1 dB.
    const auto onTop = [&] (int k)
    { return k >= 0 && k < end && ir[(std::size_t) k] * top >= 0.891f * top * top; };
    int first = peak, last = peak;
    while (onTop (first - 1))
        --first;
    while (onTop (last + 1))
        ++last;
    return {last - first + 1 >= 5, first, last};
}
} // namespace AcousticsAnalysis
