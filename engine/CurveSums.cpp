#include "engine/CurveSums.h"

#include "engine/ThreadSpare.h"

namespace AcousticsAnalysis
{
CurveSums::CurveSums (const std::vector<float>& curve, int count)
    : sums (ThreadSpare<std::vector<long double>, CurveSums>::take (2 * ((size_t) count + 1)))
{
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        const auto at = (long double) k, level = (long double) curve[k];
        sums[2 * k + 2] = sums[2 * k] + level;
        sums[2 * k + 3] = sums[2 * k + 1] + at * level;
    }
}

CurveSums::~CurveSums()
{
    ThreadSpare<std::vector<long double>, CurveSums>::giveBack (sums);
}

double CurveSums::timeMs (int from, int to, double sampleRate) const
{
    // Element 2 k of the sums is over the levels of samples 0 ... k - 1, element 2 k + 1 over k times them.
    const auto sum = [this, from, to] (size_t which)
    { return sums[2 * ((size_t) to + 1) + which] - sums[2 * (size_t) from + which]; };
    // The sums of k and of k squared over samples 0 ... n - 1 are whole numbers, held exactly.
    const auto ofK = [] (long double n) { return n * (n - 1.0L) / 2.0L; };
    const auto ofKSquared = [] (long double n) { return (n - 1.0L) * n * (2.0L * n - 1.0L) / 6.0L; };
    const auto x = ofK (to + 1.0L) - ofK (from), xx = ofKSquared (to + 1.0L) - ofKSquared (from);
    const long double m = to - from + 1, den = m * xx - x * x;
    if (den <= 0.0L)
        return 0.0;
    const auto slope = (double) ((m * sum (1) - x * sum (0)) / den);
    return slope < 0.0 ? -60.0 / slope * 1000.0 / sampleRate : 0.0;
}
} // namespace AcousticsAnalysis
