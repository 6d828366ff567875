#pragma once

#include "engine/WeightedOff.h"

#include <vector>

namespace AcousticsAnalysis
{
/** How much an analyser's weighting of badly heard bins widened the gap between a response's largest sample
    and another sample of its top, as what the weighting left out measures it: the gap in the unweighted
    response (the weighted one plus that part) less the gap in the weighted one. The weighting smooths a
    band-limited unit's top, and may order two of its samples otherwise than the response does.

    That measurement holds the noise of the bins left out. Its power is measured on the part's own samples
    where the response holds only noise, its correlation between samples taken from the bins' noise (the
    covariance WeightedOff gives), so the noise of the difference between samples a lag apart is
    2 power (1 - correlation). Only a widening that stands out of it counts, by what
    lies beyond the noise's expanded reach: each of the top's samples is such a test, and for many of them the
    reach is widened so that the chance that noise alone carries any one of them past it stays that of one
    sample beyond ratioCoverage standard deviations (Sidak's correction). A low unit's broad top thus counts
    no widening its noise makes up. */
class TopGapWeighting
{
public:
    /** For the response ir, its largest sample `peak`, the samples first ... last of its top that are tested
        (the largest among them), and the samples noiseFrom ... noiseTo - 1 where it holds only its noise.
        Counts nothing where the response was not weighted. */
    TopGapWeighting (const WeightedOff& weightedOff, const std::vector<float>& ir, int peak, int first,
                     int last, int noiseFrom, int noiseTo);

    /** The widening of the gap between the largest sample and sample k that stands out of its noise, beyond
        its reach (0 where the weighting narrowed it, the widening lies within the reach, or k was not
        tested). */
    double widened (int k) const noexcept;

    /** The coverage factor for a test among `tests`: the chance of a normal draw beyond it in any of them is
        that of one draw beyond ratioCoverage. */
    static double coverageAmong (int tests);

private:
    int peak = 0, first = 0;
    std::vector<double> part, covariance;
    double sign = 1.0, noisePower = 0.0, coverage = 0.0;
};
} // namespace AcousticsAnalysis
