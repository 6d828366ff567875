#pragma once

namespace AcousticsAnalysis
{
/** The noise a response's figures were counted against, measured on some of its samples: its power, whether
    it was taken off each sample, how many samples lie between two independent ones, how well its power is
    known, and the decay its first part may still hold. */
struct MeasuredNoise
{
    double power = 0.0;
    bool subtracted = false;
    double correlation = 1.0;      // samples between independent ones (correlationSamples)
    double powerUncertainty = 0.0; // standard uncertainty of the power
    double decayLeft = 0.0;        // energy of decay the noise's first part may hold (see findDecayLeft)
    int decayLeftAt = 0;           // the sample it lies around

    /** The noise measured on samples `from` to `to` of a tail, of the power given: its power is known to
        within sqrt (2 / its independent samples) of it, and no better than its two halves agree (a decay that
        goes on in what was taken for noise lifts the first). */
    static MeasuredNoise measure (const float* tail, int from, int to, double power, bool subtracted);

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
