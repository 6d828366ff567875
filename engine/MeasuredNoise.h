#pragma once

#include "engine/NoiseCovariance.h"

#include <memory>
#include <vector>

namespace AcousticsAnalysis
{
/** The noise a response's figures were counted against, measured on some of its samples: its power, whether
    it was taken off each sample, how many samples lie between two independent ones, its covariance between
    samples, how well its power is known, and the decay its first part may still hold. */
struct MeasuredNoise
{
    double power = 0.0;
    bool subtracted = false;
    double correlation = 1.0;      // samples between independent ones (correlationSamples)
    int measuredOn = 0;            // the samples it was measured on
    double powerUncertainty = 0.0; // standard uncertainty of the power
    double decayLeft = 0.0;        // energy of decay the noise's first part may hold (see findDecayLeft)
    int decayLeftAt = 0;           // the sample it lies around
    // The decay's energy past the cut: what the samples from the cut up to measuredPastTo hold above the
    // noise (taken off them too), and the decay's line carried on past them (carriedOn, which starts at the
    // noise's level at the cut, so grows with it).
    int measuredPastTo = 0;
    double carriedOn = 0.0;
    double carriedOnUncertainty = 0.0; // where carriedOn is what the response holds of the line, its noise
    // The noise's covariance between samples, as measured (empty: too few samples to measure it).
    std::shared_ptr<const NoiseCovariance> covariance;

    /** The variance the noise gives one sample's energy (x squared, its noise taken off), per sample of
        the response: each independent sample's noise n gives it 2 s n + n^2 - noise, of variance
        4 s^2 noise + 2 noise^2 (s the sample's signal), and correlation samples share one draw. */
    double energyVariance (float x) const;

    /** The variance the noise gives a weighted sum of the energies of a tail's first n samples (each x
        squared, its noise taken off; weight (k) for sample k, called with k = 0 ... n - 1 a few times each,
        so that no array of the tail's length is made for it): each sample's noise n gives its energy
        2 s n + n^2 - noise, and the noise of every pair of samples is correlated as the covariance measured
        says, which the signal of the two takes in (4 s s' times it); the part of the noise alone is counted
        as energyVariance counts it. Where no covariance was measured, or the sum is longer than it was
        measured for, each sample as energyVariance counts it. */
    template <typename Weight> double weightedEnergyVariance (const float* tail, int n, Weight&& weight) const
    {
        const bool measured = covariance != nullptr && !covariance->empty() && n <= covariance->span();
        double squares = 0.0;
        for (int k = 0; k < n; ++k)
        {
            const double w = weight (k);
            squares += w * w * (measured ? 1.0 : energyVariance (tail[k]));
        }
        if (!measured)
            return squares;
        // The samples hold their noise as well as their signal: the products of the noise of two samples add
        // the square of their covariance to what the samples' products give, twice what the noise alone
        // leaves.
        const double noiseAlone = 2.0 * covariance->squaredSum() * squares;
        const double form =
            covariance->quadraticForm (n, [&] (int k) { return weight (k) * (double) tail[k]; });
        return std::max (4.0 * form - noiseAlone, noiseAlone);
    }

    /** The effective degrees of freedom of an uncertainty counted from this noise's power and covariance:
        the independent samples they were measured over (those measured over, over correlation); infinite
        where none were measured. */
    double degreesOfFreedom() const;

    /** How many of a tail's samples carry the energy counted for it when it is cut at sample `count`: those
        up to the cut, and those measured past it where the noise was taken off them (up to measuredPastTo),
        whose energy counts as the decay's past the cut. */
    int energySpan (int count) const;

    /** How the decay's energy counted past sample `count` (the cut) changes with the noise's power, per unit
        of it: the noise taken off each sample measured past the cut lowers it, the line carried on raises
        it. */
    double pastEndPerPower (int count) const;

    /** The noise measured on samples `from` to `to` of a tail, of the power given: its power is known to
        within sqrt (2 / its independent samples) of it, and no better than its two halves agree (a decay that
        goes on in what was taken for noise lifts the first); its covariance for sums over the tail's first
        `span` samples (at least `to`). */
    static MeasuredNoise measure (const float* tail, int from, int to, double power, bool subtracted,
                                  int span = 0);

    /** Finds the decay that the first part of what was taken for noise (samples `from` to `to` of the tail)
        may still hold: the largest excess of the 10 ms blocks from its start over the noise's power, less
        twice its scatter (the scatter of the blocks of the noise's second half, which holds that of a noise
        confined to a narrow band too). A low unit's tail may rise out of its noise again past the cut; taken
        for noise, that energy is in no part of the figures. Where the part's level falls beyond the scatter
        of its blocks, it is no stationary noise: it may hold at least as much as lies in it above the mean
        square of its second half (another unit's slow ring, standing a few dB above the noise where the
        decay meets it). */
    void findDecayLeft (const float* tail, int from, int to, double sampleRate);

    /** How many samples of a noise lie between two independent ones: the sum over all lags of the square
        of its normalised autocorrelation, read from the periodogram of its last 2^n samples (the square of
        a bin of Gaussian noise is on average twice the square of its power). 1 for white noise, fs / 2B for
        a noise confined to a band B wide: a low unit's measurement holds noise only where the unit plays. */
    static double correlationSamples (const float* noise, int count);
};
} // namespace AcousticsAnalysis
