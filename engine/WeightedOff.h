#pragma once

#include <complex>
#include <vector>

/** What a transfer-function analyser's weighting of badly heard bins leaves out of its impulse response: the
    bins' measured response times one less their weight, on the response's own scale. The response with it
    added back is the unweighted one, so its difference at a sample from the weighted one is the weighting's
    effect there, as measured. It is kept as those bins and worked out only at the samples asked for (a
    response's top, when its room figures are read), not over the whole frame every frame.

    That part holds the bins' noise: each bin's noise (as the frames' coherence measures it against its
    sound) times the square of one less its weight. Its correlation between samples a lag apart is the
    inverse transform of those noise powers over its value at lag 0; their level is only estimated, so the
    part's noise power is to be measured on its own samples where the response holds only noise. Empty where
    the response is not weighted. */
class WeightedOff
{
public:
    WeightedOff() = default;

    /** For a frame of frameLength samples (a power of two): bins 0 ... frameLength / 2 of the part left out
        and the power of their noise, which sample of the frame the response's first sample is, over how
        many samples the response is faded in with a raised cosine, and what the frame's samples are divided
        by to give the response's. */
    WeightedOff (std::vector<std::complex<float>> bins, std::vector<float> binNoise, int frameLength,
                 int firstSample, int fadeIn, float scale = 1.0f);

    bool empty() const noexcept { return bins.empty(); }

    /** The part at samples first ... last of the response. */
    std::vector<double> part (int first, int last) const;

    /** The covariance of the part's noise between two samples 0 ... lags - 1 apart, in the units of the
        bins' noise powers. */
    std::vector<double> noiseCovariance (int lags) const;

private:
    std::vector<std::complex<float>> bins;
    std::vector<float> binNoise;
    int frameLength = 0, firstSample = 0, fadeIn = 0;
    float scale = 1.0f;
};
