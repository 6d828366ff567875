#include "engine/LobeTop.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace AcousticsAnalysis
{
namespace
{
    using Matrix3 = std::array<std::array<double, 3>, 3>;

    /** The inverse of a 3 x 3 matrix (its adjugate over its determinant); none where it is singular. */
    std::optional<Matrix3> inverseOf (const Matrix3& m)
    {
        Matrix3 adjugate{};
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j)
            {
                const size_t r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
                adjugate[i][j] = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
            }
        const double determinant =
            m[0][0] * adjugate[0][0] + m[0][1] * adjugate[1][0] + m[0][2] * adjugate[2][0];
        if (!std::isfinite (determinant) || std::abs (determinant) < 1e-300)
            return std::nullopt;
        for (auto& row : adjugate)
            for (auto& v : row)
                v /= determinant;
        return adjugate;
    }

    /** The first and last samples of the lobe around `peak` (within the first `end`) within 1 dB of it. */
    std::pair<int, int> samplesOnTop (const std::vector<float>& ir, int peak, int end)
    {
        const float top = ir[(size_t) peak];
        const auto onTop = [&] (int k)
        { return k >= 0 && k < end && ir[(size_t) k] * top >= 0.891f * top * top; };
        int first = peak, last = peak;
        while (onTop (first - 1))
            --first;
        while (onTop (last + 1))
            ++last;
        return {first, last};
    }

    /** The vertex of the parabola fitted by least squares to the magnitude of samples first ... last of ir,
       in samples from `peak`, with its standard uncertainty from the fit's scatter (no more than `within`'s);
        `within` where the parabola cannot be read or does not open downwards. */
    LobeTop parabolaTop (const std::vector<float>& ir, int peak, int first, int last, const LobeTop& within)
    {
        // Normal equations of y = a + b x + c x^2, x from the largest sample, y the lobe's magnitude.
        std::array<double, 5> xs{};
        std::array<double, 3> xy{};
        for (int k = first; k <= last; ++k)
        {
            const double x = k - peak, y = std::abs ((double) ir[(size_t) k]);
            double power = 1.0;
            for (size_t i = 0; i < xs.size(); ++i, power *= x)
            {
                xs[i] += power;
                if (i < xy.size())
                    xy[i] += power * y;
            }
        }
        const auto inverse =
            inverseOf ({{{xs[0], xs[1], xs[2]}, {xs[1], xs[2], xs[3]}, {xs[2], xs[3], xs[4]}}});
        if (!inverse.has_value())
            return within;
        std::array<double, 3> coefficients{};
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j)
                coefficients[i] += (*inverse)[i][j] * xy[j];
        const double a = coefficients[0], b = coefficients[1], c = coefficients[2];
        if (c >= 0.0)
            return within;
        double scatter = 0.0;
        for (int k = first; k <= last; ++k)
        {
            const double x = k - peak, off = std::abs ((double) ir[(size_t) k]) - (a + b * x + c * x * x);
            scatter += off * off;
        }
        scatter /= std::max (1, last - first + 1 - 3);
        // The vertex -b / 2c, and its variance through b and c.
        const double db = -0.5 / c, dc = 0.5 * b / (c * c);
        const double variance = scatter * (db * db * (*inverse)[1][1] + 2.0 * db * dc * (*inverse)[1][2] +
                                           dc * dc * (*inverse)[2][2]);
        return {juce::jlimit ((double) (first - peak), (double) (last - peak), -b / (2.0 * c)),
                std::min (within.uncertainty, std::sqrt (std::max (0.0, variance))), true};
    }
} // namespace

LobeTop LobeTop::of (const std::vector<float>& ir, int peak, int end)
{
    const auto [first, last] = samplesOnTop (ir, peak, end);
    if (last - first + 1 < 5)
        return {};
    // Where no parabola can be read, the top lies anywhere among the lobe's samples within 1 dB of the
    // largest, as likely at one as at another.
    return parabolaTop (ir, peak, first, last, {0.0, (last - first) / std::sqrt (12.0), true});
}
} // namespace AcousticsAnalysis
