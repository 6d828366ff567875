/*
 * Times the engine's minimum phase, phase views, room-acoustics figures and STI estimate on
 * synthetic input. Each benchmark builds its input from a fixed seed, so that runs compare like
 * with like, and puts its work in a lambda. That lambda runs once through planBeforeTiming and
 * then in each timed iteration, passing results to DoNotOptimize so that the compiler can't drop
 * the work.
 */
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include <juce_core/juce_core.h>

#include "engine/PhaseViews.h"
#include "engine/RoomAcoustics.h"

#include <cmath>

namespace
{
std::vector<float> decayingNoise (double t60, double seconds, double sampleRate)
{
    juce::Random random (3);
    std::vector<float> ir ((size_t) (seconds * sampleRate));
    // The envelope falls by 60 dB, a factor of 1000, over t60 seconds: with 0.6 s at 48 kHz that
    // is at sample 28800, and a 2 s response ends 200 dB down.
    for (size_t k = 0; k < ir.size(); ++k)
        ir[k] = (float) ((random.nextDouble() * 2.0 - 1.0) *
                         std::pow (10.0, -3.0 * (double) k / (t60 * sampleRate)));
    return ir;
}
} // namespace

// Minimum phase of a curve whose cepstrum needs a transform of 2^order points.
static void BM_MinimumPhase (benchmark::State& state)
{
    // A real transform of 2^order points has half as many bins plus one, DC and Nyquist included:
    // order 16 gives 32769, order 19 gives 262145.
    const int bins = (1 << (state.range (0) - 1)) + 1;
    std::vector<float> magDb ((size_t) bins);
    juce::Random random (1);
    for (auto& v : magDb)
        v = -20.0f + 6.0f * random.nextFloat();
    const auto run = [&]
    {
        int count = 0;
        auto phase = minimumPhaseFromMagnitude (magDb, count);
        benchmark::DoNotOptimize (phase.data());
    };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_MinimumPhase)->Arg (16)->Arg (19)->Unit (benchmark::kMillisecond);

static void BM_PhaseViews (benchmark::State& state)
{
    const int bins = (1 << 18) + 1;
    std::vector<float> magDb ((size_t) bins), phase ((size_t) bins);
    juce::Random random (2);
    for (int k = 0; k < bins; ++k)
    {
        magDb[(size_t) k] = -20.0f + 6.0f * random.nextFloat();
        // A phase that falls by the same step at every bin is that of a pure delay.
        phase[(size_t) k] = wrapPhase (-0.37f * (float) k);
    }
    const auto run = [&]
    { benchmark::DoNotOptimize (computePhaseViews (magDb, phase, 48000.0).excessDelayMs); };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_PhaseViews)->Unit (benchmark::kMillisecond);

// What the room-acoustics screen computes on every usable tick: decay, EDT/T20/T30, clarity, octave bands.
static void BM_RoomAcousticsFigures (benchmark::State& state)
{
    const double sr = 48000.0;
    const auto ir = decayingNoise (0.6, 2.0, sr);
    const int n = (int) ir.size();
    const auto run = [&]
    {
        const auto decay = schroederDecay (ir.data(), n, sr);
        // The three fits share one decay curve and differ in level range: 0 to -10 dB for EDT, -5
        // to -25 dB for T20, -5 to -35 dB for T30.
        benchmark::DoNotOptimize (fitDecayTime (decay, sr, 0, -10, n).timeMs);
        benchmark::DoNotOptimize (fitDecayTime (decay, sr, -5, -25, n).timeMs);
        benchmark::DoNotOptimize (fitDecayTime (decay, sr, -5, -35, n).timeMs);
        benchmark::DoNotOptimize (clarityMetrics (ir.data(), n, sr).c50Db);
        benchmark::DoNotOptimize (octaveBandDecayTimes (ir.data(), n, sr, n).size());
    };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_RoomAcousticsFigures)->Unit (benchmark::kMillisecond);

static void BM_StiApproximation (benchmark::State& state)
{
    const double sr = 48000.0;
    const auto ir = decayingNoise (0.6, 2.0, sr);
    const auto run = [&]
    { benchmark::DoNotOptimize (stiApproximation (ir.data(), (int) ir.size(), sr).sti); };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_StiApproximation)->Unit (benchmark::kMillisecond);
