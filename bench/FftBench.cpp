#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

static void BM_RealForwardFft (benchmark::State& state)
{
    const int order = (int) state.range (0);
    juce::dsp::FFT fft (order);
    std::vector<float> input ((size_t) 1 << order), data ((size_t) 2 << order);
    juce::Random random (1);
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;
    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), data.begin());
        fft.performRealOnlyForwardTransform (data.data());
        benchmark::DoNotOptimize (data.data());
    }
    state.SetItemsProcessed (state.iterations() * (int64_t (1) << order));
}
BENCHMARK (BM_RealForwardFft)->Arg (14)->Arg (16)->Arg (20)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
