#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include <juce_core/juce_core.h>

#include "engine/AcousticsAnalysis.h"

#include <cmath>

namespace
{
/** What the analyser hands the room acoustics screen at its defaults: 20 ms before and 1.14 s after the peak
    of a 0.6 s decay. */
std::vector<float> measuredResponse (int peak)
{
    juce::Random random (9);
    std::vector<float> ir ((size_t) peak + 54744, 0.0f);
    for (size_t k = (size_t) peak; k < ir.size(); ++k)
        ir[k] = (float) ((random.nextDouble() * 2.0 - 1.0) *
                         std::pow (10.0, -3.0 * (double) (k - (size_t) peak) / 28800.0));
    ir[(size_t) peak] = 1.0f;
    return ir;
}
} // namespace

// Every update of the room acoustics screen: noise-floor search, decay, three fits and the energy ratios.
static void BM_AcousticsUpdate (benchmark::State& state)
{
    const int peak = 960;
    const auto ir = measuredResponse (peak);
    const auto run = [&]
    {
        const auto b = AcousticsAnalysis::analyseBroadband (ir, (float) peak, 48000.0, 1140.5f, true);
        benchmark::DoNotOptimize (b.t30.timeMs);
    };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_AcousticsUpdate)->Unit (benchmark::kMillisecond);

// The slow analyses of every fifteenth update, as the screen runs them on a measured response: STI estimate
// and octave-band decay times.
static void BM_AcousticsSlowAnalyses (benchmark::State& state)
{
    const int peak = 960;
    const auto ir = measuredResponse (peak);
    const auto b = AcousticsAnalysis::analyseBroadband (ir, (float) peak, 48000.0, 1140.5f, true);
    const auto run = [&]
    {
        const auto bands = AcousticsAnalysis::octaveBands (ir, b, 48000.0);
        benchmark::DoNotOptimize (AcousticsAnalysis::estimateSti (ir, b, 48000.0, bands).sti);
    };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_AcousticsSlowAnalyses)->Unit (benchmark::kMillisecond);
