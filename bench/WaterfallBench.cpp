#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "engine/Waterfall.h"

#include <juce_core/juce_core.h>

#include <cmath>

// A waterfall refresh for a 255 ms response (5 ms before to 250 ms after the peak) at 48 kHz, for each slice
// length with the longest span.
static void BM_WaterfallRefresh (benchmark::State& state)
{
    const float sliceMs = (float) state.range (0);
    std::vector<float> ir (12240);
    juce::Random random (9);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = (random.nextFloat() - 0.5f) * std::exp (-(float) i / 3000.0f);
    const auto run = [&] { benchmark::DoNotOptimize (Waterfall::compute (ir, 48000.0, sliceMs, 2000.0f)); };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_WaterfallRefresh)->Arg (5)->Arg (10)->Arg (20)->Arg (50)->Unit (benchmark::kMillisecond);
