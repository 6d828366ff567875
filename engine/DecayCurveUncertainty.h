#pragma once

#include "engine/MeasuredNoise.h"

#include <vector>

namespace AcousticsAnalysis
{
/** How far the noise leaves a decay curve uncertain, to first order in each sample's energy (as the energy
    ratios' uncertainty is counted). The curve at sample k is the energy left from k on against the whole:
    each sample's noise n gives its energy 2 s n + n^2 - noise, correlated between samples as the noise's
    measured covariance says (MeasuredNoise::weightedEnergyVariance), and so for each sample measured past
    the cut, whose energy counts past the curve's end; the noise taken off every sample up to where it was
    measured, and the energy carried on past that from the noise's level at the cut, are known only as well
    as the noise's power; a noise not taken off lifts the curve by its energy. Keeps a reference to
    `remaining` (the energy left from each sample on, as the curve counts it) and to the tail, which must
    outlive it. */
class DecayCurveUncertainty
{
public:
    DecayCurveUncertainty (const float* tail, const std::vector<double>& remaining,
                           const MeasuredNoise& measured, bool noiseLeftIn);

    /** The standard uncertainty of the curve's level at sample k, in dB: the energy left from k on against
        the whole, as the noise of each sample moves both, and the decay the noise may still hold (its
        decayLeft) as that energy at its sample would. */
    double levelDb (int k) const;

    /** The standard uncertainty of the slope of the line fitted through samples from ... to (both in) of the
        curve (in dB), as a share of the slope: the noise of each sample moves the level of the curve at and
        before it, and so does the decay the noise may still hold (its decayLeft), as that energy at its
        sample would. */
    double slopeShare (const float* tail, const std::vector<float>& curve, int from, int to) const;

private:
    static constexpr double dB = 4.342944819032518; // 10 / ln 10

    /** The energy left from sample k on, for a change of the noise's power, against that energy. */
    double perPower (int k) const;

    const float* samples;
    const std::vector<double>& left;
    const MeasuredNoise noise;
    int count;
    int past; // the samples whose energy counts: up to the end, or up to where the noise was measured from
    bool biased;
};
} // namespace AcousticsAnalysis
