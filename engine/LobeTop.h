#pragma once

#include <vector>

namespace AcousticsAnalysis
{
/** The top of a response's loudest lobe: whether it is broad, five samples or more within 1 dB of its largest
    sample (a low unit's lobe; a full-range unit's top is its largest sample alone). The noise moves the
    largest sample along a broad top from one update to the next, and a decay read from it moves with it. */
struct LobeTop
{
    bool broad = false;
    int first = 0, last = 0; // the first and last samples of the top

    /** The top of the lobe of ir around its largest sample `peak`, within its first `end` samples. */
    static LobeTop of (const std::vector<float>& ir, int peak, int end);
};
} // namespace AcousticsAnalysis
