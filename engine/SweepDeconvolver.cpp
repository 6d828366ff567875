/*
 * Finds the impulse response in a recorded sweep by multiplying the recording's spectrum with that
 * of the sweep's inverse filter and transforming back, then locates the peak between samples.
 * process() drives it all: it rejects unusable input, has prepare() set up the transform size and
 * calls transformFilter() only when the kept filter spectrum no longer fits. Both plans are made
 * on the shared spectrum buffer, so each step overwrites the one before.
 */
#include "engine/SweepDeconvolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

SweepDeconvolver::SweepDeconvolver() = default;
SweepDeconvolver::~SweepDeconvolver() = default;

bool SweepDeconvolver::prepare (int newOrder)
{
    if (newOrder == order && forward != nullptr && inverse != nullptr)
        return true;

    // The plans were made on spectrum's memory, which assign may replace, so they go first.
    forward.reset();
    inverse.reset();
    const auto bufferSize = RealFft::bufferSize (newOrder);
    spectrum.assign (bufferSize, 0.0f);
    filter.assign (bufferSize, 0.0f);
    forward = std::make_unique<RealFft> (newOrder, spectrum.data(), RealFft::Direction::forward);
    inverse = std::make_unique<RealFft> (newOrder, spectrum.data(), RealFft::Direction::inverse);
    order = newOrder;
    // The filter spectrum was just zeroed; -1 matches no order, so process() transforms the filter
    // again.
    filterOrder = -1;
    return true;
}

bool SweepDeconvolver::sameFilterAs (const LogSweep& sweep, int forOrder) const
{
    return filterOrder == forOrder && filterRate == sweep.sampleRate && filterSource == sweep.inverse;
}

void SweepDeconvolver::transformFilter (const LogSweep& sweep)
{
    std::fill (filter.begin(), filter.end(), 0.0f);
    std::copy (sweep.inverse.begin(), sweep.inverse.end(), filter.begin());
    forward->perform (filter.data());
    filterOrder = order;
    filterRate = sweep.sampleRate;
    filterSource = sweep.inverse;
}

const ImpulseResponse& SweepDeconvolver::process (const float* recording, size_t numSamples,
                                                  const LogSweep& sweep)
{
    result.valid = false;
    result.ir.clear();
    result.peakIndex = 0;
    result.peakPosition = 0.0f;
    result.sampleRate = sweep.sampleRate;

    if (recording == nullptr || numSamples < sweep.sweep.size() || sweep.inverse.empty() || numSamples == 0 ||
        !(std::isfinite (sweep.sampleRate) && sweep.sampleRate > 0.0) ||
        numSamples + sweep.inverse.size() > (size_t) std::numeric_limits<int>::max() / 4)
        return result;

    // One NaN or infinity would spread over the whole spectrum.
    for (size_t i = 0; i < numSamples; ++i)
        if (!std::isfinite (recording[i]))
            return result;

    // M is the length of the full linear convolution; a shorter transform would wrap its end round
    // onto the start. 72000 recorded samples and 48000 of inverse filter give M = 119999 and order
    // 17, so t = 131072.
    const auto M = numSamples + sweep.inverse.size() - 1;
    int newOrder = 0;
    while (((size_t) 1 << newOrder) < M)
        ++newOrder;
    const auto t = (size_t) 1 << newOrder;

    prepare (newOrder);
    if (!sameFilterAs (sweep, newOrder))
        transformFilter (sweep);

    const auto used = std::min (numSamples, t);
    std::copy_n (recording, used, spectrum.begin());
    std::fill (spectrum.begin() + (long) used, spectrum.end(), 0.0f);
    forward->perform();

    for (size_t k = 0; k < t; k += 2)
    {
        const auto rRe = spectrum[k], rIm = spectrum[k + 1];
        const auto iRe = filter[k], iIm = filter[k + 1];
        spectrum[k] = rRe * iRe - rIm * iIm;
        spectrum[k + 1] = rRe * iIm + rIm * iRe;
    }
    // The Nyquist bin takes no part.
    spectrum[t] = spectrum[t + 1] = 0.0f;

    inverse->perform();
    result.ir.assign (spectrum.begin(), spectrum.begin() + (long) t);
    const auto& h = result.ir;

    size_t peak = 0;
    float best = std::abs (h[0]);
    for (size_t k = 1; k < t; ++k)
    {
        const auto m = std::abs (h[k]);
        if (m > best)
        {
            best = m;
            peak = k;
        }
    }

    result.peakIndex = (int) peak;
    result.peakPosition = (float) peak;
    // A parabola through the peak and its neighbours: magnitudes 0.5, 1.0 and 0.7 give d = -0.8
    // and an offset of 0.125, towards the larger neighbour. At either end, or on a flat top, the
    // whole index stays.
    if (peak > 0 && peak + 1 < t)
    {
        const auto a = std::abs (h[peak - 1]), b = std::abs (h[peak]), c = std::abs (h[peak + 1]);
        const auto d = a - 2.0f * b + c;
        if (std::abs (d) > 1e-12f)
            result.peakPosition = (float) peak + 0.5f * (a - c) / d;
    }
    result.valid = true;
    return result;
}
