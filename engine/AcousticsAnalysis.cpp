#include "engine/AcousticsAnalysis.h"

#include "engine/RealFft.h"

#include <algorithm>
#include <cmath>

namespace AcousticsAnalysis
{
Broadband analyseBroadband (const std::vector<float>& ir, float peakIndex, double sampleRate, float irPostMs)
{
    Broadband b;
    const int n = (int) ir.size();
    if (n == 0)
        return b;
    const int p = juce::jlimit (0, n - 1, (int) peakIndex);
    const int m = n - p;
    if (m < 16)
        return b;

    b.accepted = true;
    b.tailStart = p;
    b.tailLength = m;
    const int q = (int) ((double) irPostMs * sampleRate / 1000.0);
    b.fitLimit = juce::jlimit (0, m, m - std::min (n / 4, q / 4));

    const float* tail = ir.data() + p;
    b.decayDb = schroederDecay (tail, m, sampleRate);
    b.edt = fitDecayTime (b.decayDb, sampleRate, 0.0f, -10.0f, b.fitLimit);
    b.t20 = fitDecayTime (b.decayDb, sampleRate, -5.0f, -25.0f, b.fitLimit);
    b.t30 = fitDecayTime (b.decayDb, sampleRate, -5.0f, -35.0f, b.fitLimit);
    b.clarity = clarityMetrics (tail, m, sampleRate);
    return b;
}

std::vector<float> frameWindowCorrelation (int fftOrder, int windowType)
{
    const int order =
        juce::jlimit (TransferFunctionAnalyser::minFftOrder, TransferFunctionAnalyser::maxFftOrder, fftOrder);
    const int n = 1 << order;
    // Zero-padded to twice the length, so the circular correlation is the linear one.
    std::vector<float> buffer (RealFft::bufferSize (order + 1), 0.0f);
    for (int j = 0; j < n; ++j)
    {
        const float phi = 6.2831855f * (float) j / (float) n;
        buffer[(size_t) j] = windowType == 1   ? 0.54f - 0.46f * std::cos (phi)
                             : windowType == 2 ? 0.42f - 0.5f * std::cos (phi) + 0.08f * std::cos (2.0f * phi)
                             : windowType == 3 ? 1.0f
                                               : (1.0f - std::cos (phi)) * 0.5f;
    }
    RealFft forward (order + 1, buffer.data(), RealFft::Direction::forward);
    RealFft inverse (order + 1, buffer.data(), RealFft::Direction::inverse);
    forward.perform();
    for (size_t k = 0; k + 1 < buffer.size(); k += 2)
    {
        buffer[k] = buffer[k] * buffer[k] + buffer[k + 1] * buffer[k + 1];
        buffer[k + 1] = 0.0f;
    }
    inverse.perform();
    std::vector<float> correlation ((size_t) n);
    const float zeroLag = buffer[0] > 0.0f ? buffer[0] : 1.0f;
    for (int k = 0; k < n; ++k)
        correlation[(size_t) k] = std::max (0.0f, buffer[(size_t) k] / zeroLag);
    return correlation;
}

void compensateFrameWindow (std::vector<float>& ir, int peakIndex, int peakLagSamples,
                            const std::vector<float>& correlation)
{
    const int lags = (int) correlation.size();
    if (lags == 0)
        return;
    constexpr float minimumCorrelation = 0.1f; // at most 20 dB of gain
    for (int i = 0; i < (int) ir.size(); ++i)
    {
        const int lag = std::abs (peakLagSamples + i - peakIndex);
        const float c = lag < lags ? correlation[(size_t) lag] : 0.0f;
        ir[(size_t) i] /= std::max (c, minimumCorrelation);
    }
}

StiResult estimateSti (const std::vector<float>& ir, const Broadband& b, double sampleRate)
{
    if (!b.accepted)
        return {};
    return stiApproximation (ir.data() + b.tailStart, b.tailLength, sampleRate);
}

std::vector<OctaveBandDecay> octaveBands (const std::vector<float>& ir, const Broadband& b, double sampleRate)
{
    if (!b.accepted)
        return {};
    return octaveBandDecayTimes (ir.data() + b.tailStart, b.tailLength, sampleRate, b.fitLimit);
}

float irPostMsFor (int fftOrder, int irLengthId, double sampleRate)
{
    static constexpr double lengths[] = {200.0, 500.0, 1000.0, 1500.0, 2000.0, 2700.0};
    const double chosen = lengths[juce::jlimit (1, 6, irLengthId) - 1];
    const double maxMs =
        std::max (20.0, std::pow (2.0, fftOrder) * 1000.0 / std::max (sampleRate, 1.0) * 0.85 - 20.0);
    return (float) juce::jlimit (std::min (maxMs, 50.0), maxMs, chosen);
}

TransferFunctionAnalyser::Settings settingsFor (int fftSizeId, int irLengthId, double sampleRate)
{
    TransferFunctionAnalyser::Settings s;
    s.fftOrder = juce::jlimit (12, 17, fftSizeId + 11);
    s.averaging = 0.92f;
    s.minFrames = 20;
    s.irPreMs = 20.0f;
    s.irPostMs = irPostMsFor (s.fftOrder, irLengthId, sampleRate);
    s.windowType = 0;
    return s;
}

void fillBroadband (AcousticsResult& r, const Broadband& b, float sti)
{
    r.present = true;
    r.edtMs = b.edt.valid ? b.edt.timeMs : 0.0f;
    r.t20Ms = b.t20.valid ? b.t20.timeMs : 0.0f;
    r.t30Ms = b.t30.valid ? b.t30.timeMs : 0.0f;
    r.c50Db = b.clarity.c50Db;
    r.c80Db = b.clarity.c80Db;
    r.d50Pct = b.clarity.d50Pct;
    r.tsMs = b.clarity.tsMs;
    r.sti = sti;
}

void fillBands (AcousticsResult& r, const std::vector<OctaveBandDecay>& bands)
{
    r.bandCentres.clear();
    r.bandT20Ms.clear();
    for (const auto& band : bands)
    {
        r.bandCentres.push_back (band.centreHz);
        r.bandT20Ms.push_back (band.t20Valid ? band.t20Ms : 0.0f);
    }
}
} // namespace AcousticsAnalysis
