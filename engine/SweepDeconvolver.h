#pragma once

#include "engine/LogSweep.h"
#include "engine/RealFft.h"

#include <memory>
#include <vector>

/** Deconvolves sweep recordings, keeping its transform plans, its working buffers and the spectrum of the
    last sweep's inverse filter from one recording to the next: a series of measurements with one sweep then
    costs two transforms each, and touches no fresh memory after the first.

    Gives what deconvolveSweep gives. Not thread-safe; the result stays valid until the next call.
*/
class SweepDeconvolver
{
public:
    SweepDeconvolver();
    ~SweepDeconvolver();

    const ImpulseResponse& process (const float* recording, size_t numSamples, const LogSweep& sweep);

private:
    bool prepare (int order);
    bool sameFilterAs (const LogSweep& sweep, int order) const;
    void transformFilter (const LogSweep& sweep);

    int order = -1;
    FftBuffer spectrum, filter;
    std::unique_ptr<RealFft> forward, inverse;

    // What the filter spectrum was made from.
    int filterOrder = -1;
    std::vector<float> filterSource;
    double filterRate = 0.0;

    ImpulseResponse result;
};
