#include "engine/CurveSums.h"

namespace AcousticsAnalysis
{
CurveSums::CurveSums (const std::vector<float>& curve, int count) : y ((size_t) count + 1, 0.0L), xy (y)
{
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        const auto at = (long double) k, level = (long double) curve[k];
        y[k + 1] = y[k] + level;
        xy[k + 1] = xy[k] + at * level;
    }
}

double CurveSums::timeMs (int from, int to, double sampleRate) const
{
    const auto sum = [from, to] (const std::vector<long double>& s)
    { return s[(size_t) to + 1] - s[(size_t) from]; };
    // The sums of k and of k squared over samples 0 ... n - 1 are whole numbers, held exactly.
    const auto ofK = [] (long double n) { return n * (n - 1.0L) / 2.0L; };
    const auto ofKSquared = [] (long double n) { return (n - 1.0L) * n * (2.0L * n - 1.0L) / 6.0L; };
    const auto x = ofK (to + 1.0L) - ofK (from), xx = ofKSquared (to + 1.0L) - ofKSquared (from);
    const long double m = to - from + 1, den = m * xx - x * x;
    if (den <= 0.0L)
        return 0.0;
    const auto slope = (double) ((m * sum (xy) - x * sum (y)) / den);
    return slope < 0.0 ? -60.0 / slope * 1000.0 / sampleRate : 0.0;
}
} // namespace AcousticsAnalysis
