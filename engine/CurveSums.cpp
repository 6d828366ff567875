#include "engine/CurveSums.h"

namespace AcousticsAnalysis
{
CurveSums::CurveSums (const std::vector<float>& curve, int count)
    : x ((size_t) count + 1, 0.0L), y (x), xx (x), xy (x)
{
    for (size_t k = 0; k < (size_t) count; ++k)
    {
        const auto at = (long double) k, level = (long double) curve[k];
        x[k + 1] = x[k] + at;
        y[k + 1] = y[k] + level;
        xx[k + 1] = xx[k] + at * at;
        xy[k + 1] = xy[k] + at * level;
    }
}

double CurveSums::timeMs (int from, int to, double sampleRate) const
{
    const auto sum = [from, to] (const std::vector<long double>& s)
    { return s[(size_t) to + 1] - s[(size_t) from]; };
    const long double m = to - from + 1, den = m * sum (xx) - sum (x) * sum (x);
    if (den <= 0.0L)
        return 0.0;
    const auto slope = (double) ((m * sum (xy) - sum (x) * sum (y)) / den);
    return slope < 0.0 ? -60.0 / slope * 1000.0 / sampleRate : 0.0;
}
} // namespace AcousticsAnalysis
