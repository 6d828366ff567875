#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "bench/MeasuredRoomResponse.h"
#include <juce_core/juce_core.h>

#include "engine/AcousticsAnalysis.h"
#include "engine/WeightedOff.h"

#include <cmath>

// Every update of the room acoustics screen: noise-floor search, decay, three fits and the energy ratios.
static void BM_AcousticsUpdate (benchmark::State& state)
{
    const int peak = 960;
    const auto ir = measuredRoomResponse (peak);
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
    const auto ir = measuredRoomResponse (peak);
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

// What an update of the screen works out of the part the analyser's weighting left out of a response: that
// part on the samples of the response's top and its noise's covariance over their lags, for a frame of 2^18
// samples and a top of the second argument's samples (a full-range or mid unit's few, a low unit's many).
static void BM_AcousticsTopWeighting (benchmark::State& state)
{
    const int order = (int) state.range (0), N = 1 << order, samples = (int) state.range (1);
    juce::Random random (3);
    std::vector<std::complex<float>> bins ((size_t) N / 2 + 1);
    std::vector<float> noise (bins.size());
    for (size_t b = 0; b < bins.size(); ++b)
    {
        bins[b] = {random.nextFloat() - 0.5f, random.nextFloat() - 0.5f};
        noise[b] = random.nextFloat();
    }
    const WeightedOff off (bins, noise, N, 100, 0);
    const auto run = [&]
    {
        benchmark::DoNotOptimize (off.part (960, 960 + samples - 1).back());
        benchmark::DoNotOptimize (off.noiseCovariance (samples).back());
    };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_AcousticsTopWeighting)
    ->Args ({18, 2})
    ->Args ({18, 4})
    ->Args ({18, 40})
    ->Unit (benchmark::kMillisecond);
