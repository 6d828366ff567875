#pragma once

#include <vector>

namespace AcousticsAnalysis
{
/** The top of a response's loudest lobe, in samples from its largest sample: the vertex of the parabola
   fitted by least squares to the lobe's samples within 1 dB of the largest, with its standard uncertainty
   from the fit's scatter (no more than that of a top anywhere among those samples, which it is where the
   parabola does not open downwards). A lobe of fewer than five samples there, a full-range unit's, is not
   broad: its top is its largest sample. The noise moves the largest sample along a low unit's broad lobe from
   one update to the next, and the decay read from it moves with it; the lobe's top, read from all its
   samples, hardly does. */
struct LobeTop
{
    double at = 0.0, uncertainty = 0.0;
    bool broad = false; // five samples or more within 1 dB of the largest

    /** The top of the lobe of ir around its largest sample `peak`, within its first `end` samples. */
    static LobeTop of (const std::vector<float>& ir, int peak, int end);
};
} // namespace AcousticsAnalysis
