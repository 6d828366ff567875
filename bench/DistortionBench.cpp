/*
 * Times the harmonic analysis alone: the distorted recording is synthesised and deconvolved before
 * the loop, for sweeps of 1 s and 4 s.
 */
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "engine/HarmonicDistortion.h"

// The harmonic analysis the distortion screen runs after deconvolving a 20 Hz - 20 kHz sweep.
static void BM_AnalyseHarmonicDistortion (benchmark::State& state)
{
    const auto sweep = makeLogSweep (48000.0, (int) state.range (0), 20.0, 20000.0);
    std::vector<float> recording (sweep.sweep.size() + 24000, 0.0f);
    for (size_t i = 0; i < sweep.sweep.size(); ++i)
    {
        const float x = sweep.sweep[i];
        // A memoryless curve with known harmonics: a sine of amplitude 1 gets a second harmonic of
        // 0.05 from the square and a third of 0.0125 from the cube.
        recording[i] = x + 0.1f * x * x + 0.05f * x * x * x;
    }
    const auto ir = deconvolveSweep (recording, sweep);
    const auto run = [&] { benchmark::DoNotOptimize (analyseHarmonicDistortion (ir, sweep).worstThdPct); };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_AnalyseHarmonicDistortion)->Arg (1000)->Arg (4000)->Unit (benchmark::kMillisecond);
