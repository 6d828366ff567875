#include "engine/PhaseViews.h"

#include "engine/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

float wrapPhase (float degrees)
{
    float x = std::fmod (degrees + 180.0f, 360.0f);
    if (x < 0.0f)
        x += 360.0f;
    x -= 180.0f;
    // A tiny negative remainder plus 360 can round up to 360, which would land on +180.
    return x >= 180.0f ? x - 360.0f : x;
}

std::vector<float> minimumPhaseFromMagnitude (const std::vector<float>& magnitudeDb, int& outCount)
{
    outCount = 0;
    const int n = (int) magnitudeDb.size();
    if (n <= 3)
        return {};

    int order = 1;
    while ((1 << order) < 2 * n - 2)
        ++order;
    const int size = 1 << order;

    float maxDb = -1e30f;
    for (float v : magnitudeDb)
        if (std::isfinite (v))
            maxDb = std::max (maxDb, v);
    if (maxDb < -1e29f)
        return {};
    const float floorDb = maxDb - 320.0f;

    // The log magnitude is real and even, so its inverse transform (the real cepstrum) is real too: the
    // real-only transforms give the same values as complex ones at half the cost. Only bins 0 ... size / 2
    // are needed, the input index being min(j, n - 1) there.
    const float dbToNeper = (float) (std::log (10.0) / 20.0);
    FftBuffer buffer ((size_t) (2 * size), 0.0f);
    for (int j = 0; j <= size / 2; ++j)
    {
        float v = magnitudeDb[(size_t) std::min (j, n - 1)];
        if (!std::isfinite (v) || v < floorDb)
            v = floorDb;
        buffer[(size_t) (2 * j)] = dbToNeper * v;
    }

    const RealFft inverse (order, buffer.data(), RealFft::Direction::inverse);
    const RealFft forward (order, buffer.data(), RealFft::Direction::forward);
    inverse.perform(); // scales by 1 / size

    // Fold the cepstrum into a causal sequence.
    for (int j = 1; j < size / 2; ++j)
        buffer[(size_t) j] *= 2.0f;
    std::fill (buffer.begin() + size / 2 + 1, buffer.end(), 0.0f);

    forward.perform(); // bins 0 ... size / 2

    std::vector<float> phase ((size_t) n);
    for (int k = 0; k < n; ++k)
        phase[(size_t) k] = buffer[(size_t) (2 * std::min (k, size - 1)) + 1];
    outCount = n;
    return phase;
}

PhaseViews computePhaseViews (const std::vector<float>& magnitudeDb, const std::vector<float>& phaseDeg,
                              double sampleRate)
{
    PhaseViews views;
    const int n = (int) magnitudeDb.size();
    if (n < 8 || phaseDeg.size() != magnitudeDb.size() || !std::isfinite (sampleRate) || sampleRate <= 0.0)
        return views;
    // One non-finite phase value would run through the unwrapping into every later group delay.
    if (!std::all_of (phaseDeg.begin(), phaseDeg.end(), [] (float p) { return std::isfinite (p); }))
        return views;

    int count = 0;
    const auto minimum = minimumPhaseFromMagnitude (magnitudeDb, count);
    if (minimum.empty())
        return views;

    views.minimumPhaseDeg.resize ((size_t) n);
    views.excessPhaseDeg.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float a = minimum[(size_t) i] * 180.0f / 3.1415927f;
        views.minimumPhaseDeg[(size_t) i] = wrapPhase (a);
        views.excessPhaseDeg[(size_t) i] = wrapPhase (phaseDeg[(size_t) i] - a);
    }

    std::vector<double> unwrapped ((size_t) n);
    unwrapped[0] = views.excessPhaseDeg[0];
    for (int i = 1; i < n; ++i)
    {
        double step = (double) views.excessPhaseDeg[(size_t) i] - views.excessPhaseDeg[(size_t) i - 1];
        while (step > 180.0)
            step -= 360.0;
        while (step < -180.0)
            step += 360.0;
        unwrapped[(size_t) i] = unwrapped[(size_t) i - 1] + step;
    }

    const double binHz = sampleRate * 0.5 / (n - 1);
    const int h = std::max (1, n / 512);
    views.excessGroupDelayMs.resize ((size_t) n);
    std::vector<float> inRange;
    for (int k = 0; k < n; ++k)
    {
        const int lo = std::max (0, k - h), hi = std::min (k + h, n - 1);
        const double span = (hi - lo) * binHz;
        const float delay =
            span > 0.0 ? (float) ((unwrapped[(size_t) hi] - unwrapped[(size_t) lo]) / -360.0 / span * 1000.0)
                       : 0.0f;
        views.excessGroupDelayMs[(size_t) k] = delay;
        const double f = k * binHz;
        if (f >= 200.0 && f <= 5000.0)
            inRange.push_back (delay);
    }

    if (!inRange.empty())
    {
        auto middle = inRange.begin() + (std::ptrdiff_t) (inRange.size() / 2);
        std::nth_element (inRange.begin(), middle, inRange.end());
        views.excessDelayMs = *middle;
    }
    views.valid = true;
    return views;
}
