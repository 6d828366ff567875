/*
 * Times the deconvolution of a clean, synthetic sweep recording for each pairing of two sample
 * rates and three sweep lengths. The sweep and recording are made once, outside the timing.
 */
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "engine/LogSweep.h"

// A recording of the sweep plus the 0.5 s tail the measuring screens add, deconvolved as they do.
static void BM_DeconvolveSweep (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto sweep = makeLogSweep (sampleRate, (int) state.range (1), 20.0, 20000.0);
    auto recording = sweep.sweep;
    recording.resize (sweep.sweep.size() + (size_t) (sampleRate * 0.5), 0.0f);

    // Lives outside the lambda so that the length of the last response is still there for the
    // counter after the loop.
    size_t fftSize = 0;
    const auto run = [&]
    {
        auto ir = deconvolveSweep (recording, sweep);
        fftSize = ir.ir.size();
        benchmark::DoNotOptimize (ir.peakIndex);
    };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
    state.counters["fftSize"] = (double) fftSize;
}
BENCHMARK (BM_DeconvolveSweep)
    ->ArgNames ({"rate", "ms"})
    ->ArgsProduct ({{48000, 96000}, {1000, 2000, 4000}})
    ->Unit (benchmark::kMillisecond);
