#include "engine/StudentCoverage.h"

#include <cmath>

namespace StudentCoverage
{
namespace
{
    double cornishFisher (double z, double n)
    {
        const double z2 = z * z;
        const double g1 = z * (z2 + 1.0) / 4.0;
        const double g2 = z * ((5.0 * z2 + 16.0) * z2 + 3.0) / 96.0;
        const double g3 = z * (((3.0 * z2 + 19.0) * z2 + 17.0) * z2 - 15.0) / 384.0;
        const double g4 = z * ((((79.0 * z2 + 776.0) * z2 + 1482.0) * z2 - 1920.0) * z2 - 945.0) / 92160.0;
        return z + g1 / n + g2 / (n * n) + g3 / (n * n * n) + g4 / (n * n * n * n);
    }
} // namespace

double factor (double normalFactor, double degrees)
{
    if (std::isinf (degrees))
        return normalFactor;
    if (degrees >= 3.0)
        return cornishFisher (normalFactor, degrees);
    // The share of a normal distribution within the factor, and t at it for one and two degrees of freedom.
    const double covered = std::erf (normalFactor / std::sqrt (2.0));
    if (degrees >= 2.0)
        return covered * std::sqrt (2.0 / (1.0 - covered * covered));
    return std::tan (1.5707963267948966 * covered);
}
} // namespace StudentCoverage
