#pragma once

namespace StudentCoverage
{
/** The coverage factor of an uncertainty counted with `degrees` effective degrees of freedom that covers what
    `normalFactor` standard uncertainties cover of a normal distribution: Student's t at that probability.
    An uncertainty read from a noise of few independent samples is itself uncertain, and the errors it
    bounds stray further than a normal spread's. From three degrees of freedom on, found by the
    Cornish-Fisher expansion of t about the normal quantile (Abramowitz and Stegun 26.7.5), within 2.5 % of
    it for factors up to 3; below three, t exactly for two degrees of freedom, or for one below two, so that
    the factor is never smaller than t for the degrees given. */
double factor (double normalFactor, double degrees);
} // namespace StudentCoverage
