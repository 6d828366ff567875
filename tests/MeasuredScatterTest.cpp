#include <gtest/gtest.h>

#include "tests/MeasuredScatter.h"

#include <cmath>

// The multiples are Student's t quantiles exceeded (both sides) as rarely as four normal sigmas, 6.334e-5.
TEST (MeasuredScatter, MultiplesFollowStudentsT)
{
    const struct
    {
        double dof, quantile;
    } cases[] = {{7.0, 8.4669}, {15.0, 5.4804}, {31.0, 4.6216}, {63.0, 4.2867}};
    for (const auto& c : cases)
        EXPECT_NEAR (tzo::test::fourSigmaMultiple (c.dof), c.quantile, 0.006 * c.quantile) << c.dof;
    EXPECT_EQ (tzo::test::fourSigmaMultiple (std::numeric_limits<double>::infinity()), 4.0);
}

// Known sigmas add as four of their sum; measured ones get the multiple of their pooled degrees of freedom,
// which are never fewer than the fewest of any part.
TEST (MeasuredScatter, SumsPoolTheirDegreesOfFreedom)
{
    EXPECT_NEAR (tzo::test::fourSigmaOf ({{0.3}, {0.4}}), 2.0, 1.0e-12);
    EXPECT_NEAR (tzo::test::fourSigmaOf ({{0.3, 31.0}, {0.0}}), 0.3 * tzo::test::fourSigmaMultiple (31.0),
                 1.0e-12);
    // Two equal parts of 31 degrees pool to 62.
    EXPECT_NEAR (tzo::test::fourSigmaOf ({{0.3, 31.0}, {0.3, 31.0}}),
                 std::sqrt (0.18) * tzo::test::fourSigmaMultiple (62.0), 1.0e-12);
    const double mixed = tzo::test::fourSigmaOf ({{0.1, 31.0}, {0.3, 15.0}});
    EXPECT_GT (mixed, std::sqrt (0.1) * tzo::test::fourSigmaMultiple (31.0));
    EXPECT_LE (mixed, std::sqrt (0.1) * tzo::test::fourSigmaMultiple (15.0));
    EXPECT_EQ (tzo::test::fourSigmaOf ({}), 0.0);
}
