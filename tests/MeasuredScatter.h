#pragma once

#include <cmath>
#include <initializer_list>
#include <limits>

/** Allowances of four standard deviations where the deviations are themselves measured.

    A standard deviation read from a handful of readings scatters too (from eight readings a run reads it a
    quarter low one time in five), and four of a low one is a bound a run then misses by chance. Such a sigma
    is scaled by the Student-t multiple that is exceeded as rarely as four sigmas of a known scatter are
    (6.3e-5, both sides), for the degrees of freedom it was measured with.
*/
namespace tzo::test
{
/** A standard deviation and the degrees of freedom it was measured with (infinite: known exactly). */
struct Scatter
{
    double sigma = 0.0;
    double dof = std::numeric_limits<double>::infinity();
};

/** The multiple of a sigma measured with `dof` degrees of freedom that stands for four known sigmas:
   Student's t quantile by its Cornish-Fisher expansion around the normal one (within 0.6 % from 7 degrees
   up: 8.47 at 7, 5.48 at 15, 4.62 at 31). */
inline double fourSigmaMultiple (double dof)
{
    if (!std::isfinite (dof))
        return 4.0;
    constexpr double z = 4.0;
    const double z2 = z * z, z3 = z2 * z, z5 = z3 * z2, z7 = z5 * z2, z9 = z7 * z2;
    const double g1 = (z3 + z) / 4.0;
    const double g2 = (5.0 * z5 + 16.0 * z3 + 3.0 * z) / 96.0;
    const double g3 = (3.0 * z7 + 19.0 * z5 + 17.0 * z3 - 15.0 * z) / 384.0;
    const double g4 = (79.0 * z9 + 776.0 * z7 + 1482.0 * z5 - 1920.0 * z3 - 945.0 * z) / 92160.0;
    const double n = dof;
    return z + g1 / n + g2 / (n * n) + g3 / (n * n * n) + g4 / (n * n * n * n);
}

/** Four sigmas of the sum of independent scatters: their combined sigma times the multiple for the degrees of
    freedom the combination has (Welch-Satterthwaite). */
inline double fourSigmaOf (std::initializer_list<Scatter> parts)
{
    double variance = 0.0, spread = 0.0;
    for (const auto& p : parts)
    {
        const double v = p.sigma * p.sigma;
        variance += v;
        if (std::isfinite (p.dof) && v > 0.0)
            spread += v * v / p.dof;
    }
    if (variance <= 0.0)
        return 0.0;
    const double dof = spread > 0.0 ? variance * variance / spread : std::numeric_limits<double>::infinity();
    return fourSigmaMultiple (dof) * std::sqrt (variance);
}
} // namespace tzo::test
