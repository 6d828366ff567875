/*
 * Checks the factor that widens a normal coverage factor when few degrees of freedom are known.
 */
#include "engine/StudentCoverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Student's t at the probability a normal factor covers, from the distribution's own integral.
TEST (StudentCoverage, MatchesStudentsTAndTakesTheWholeDegreesBelowThree)
{
    struct Case
    {
        double normal, degrees, t;
    };
    // The tolerance is 2.5 % of each value, about 0.23 for 9.219. Degrees of 0.2 and 1.9 both
    // count as one.
    for (const Case c :
         {Case{3.0, 0.2, 235.8}, Case{3.0, 1.0, 235.8}, Case{3.0, 1.9, 235.8}, Case{3.0, 2.0, 19.21},
          Case{3.0, 2.9, 19.21}, Case{3.0, 3.0, 9.219}, Case{3.0, 4.0, 6.620}, Case{3.0, 5.0, 5.507},
          Case{3.0, 10.0, 3.957}, Case{3.0, 20.0, 3.422}, Case{3.0, 100.0, 3.077}, Case{2.0, 3.0, 3.307},
          Case{2.0, 10.0, 2.284}, Case{2.0, 30.0, 2.087}})
        EXPECT_NEAR (StudentCoverage::factor (c.normal, c.degrees), c.t, 0.025 * c.t)
            << c.normal << " at " << c.degrees << " degrees";
    // With infinite degrees Student's t is the normal distribution, so 3.0 must come back exactly.
    EXPECT_EQ (StudentCoverage::factor (3.0, std::numeric_limits<double>::infinity()), 3.0);
}
