#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include "engine/TransferFunctionAnalyser.h"

// One analysed and published frame (two forward transforms, the averages, magnitude/phase/coherence/group
// delay and the impulse response), as the worker runs it once the averages are full; the second argument 1
// for a periodic reference, whose weighting of badly heard bins keeps what it leaves out.
static void BM_TransferAnalyserFrame (benchmark::State& state)
{
    TransferFunctionAnalyser analyser;
    analyser.fftOrder = (int) state.range (0);
    analyser.periodicReference = state.range (1) != 0;
    analyser.minFrames = 1;
    const size_t N = (size_t) 1 << state.range (0);

    juce::Random random (1);
    std::vector<float> reference (N), measurement (N);
    for (size_t i = 0; i < N; ++i)
    {
        reference[i] = random.nextFloat() - 0.5f;
        measurement[i] = i >= 100 ? 0.5f * reference[i - 100] : 0.0f;
    }
    analyser.analyseFrame (reference.data(), measurement.data()); // the delay estimate, once per reset

    for (auto _ : state)
    {
        analyser.analyseFrame (reference.data(), measurement.data());
        benchmark::DoNotOptimize (analyser.newResults.load());
    }
}
BENCHMARK (BM_TransferAnalyserFrame)
    ->Args ({14, 0})
    ->Args ({16, 0})
    ->Args ({16, 1})
    ->Args ({18, 1})
    ->Unit (benchmark::kMillisecond);
