#pragma once

#include <vector>

/** Short-time spectra of an impulse response for a waterfall view: slices of sliceMs from the start of the
    response over at most spanMs, each analysed with a Hann window over an N-point transform (N four slices
    long, 1024 ... 8192), read at 61 log-spaced frequencies from fMin to 20 kHz and normalised so that the
    loudest value of all slices is 0 dB.
*/
struct Waterfall
{
    std::vector<std::vector<float>> slices;
    std::vector<float> frequencies;
    int fftSize = 1024;
    float lowestHz = 20.0f;
    float sliceMs = 10.0f;

    static Waterfall compute (const std::vector<float>& ir, double sampleRate, float sliceMs, float spanMs);

    /** The transform length for a slice of that many samples. */
    static int fftSizeFor (int sliceSamples);
};
