#pragma once

#include <cstddef>
#include <vector>

namespace AcousticsAnalysis
{
/** Sums over the first samples of a decay curve, from which the line through any part of them is fitted at
    once, as fitDecayTime fits it. */
class CurveSums
{
public:
    CurveSums (const std::vector<float>& curve, int count);
    ~CurveSums();

    CurveSums (const CurveSums&) = delete;
    CurveSums& operator= (const CurveSums&) = delete;

    /** The decay time of the line through samples from ... to (both in), in ms; 0 where it does not fall. */
    double timeMs (int from, int to, double sampleRate) const;

private:
    std::vector<long double> sums; // over samples 0 ... k - 1: of the level at 2 k, of k times it at 2 k + 1
};
} // namespace AcousticsAnalysis
