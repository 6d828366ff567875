#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include "app/XServerAtoms.h"
#include "engine/FftPlanCache.h"
#include "engine/RealFft.h"

#include <fftw3.h>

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

// The program's transform: RealFft on an aligned buffer, planned once.
static void BM_RealFftForward (benchmark::State& state)
{
    const int order = (int) state.range (0);
    std::vector<float> input ((size_t) 1 << order);
    juce::Random random (1);
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;
    FftBuffer data (RealFft::bufferSize (order));
    const RealFft fft (order, data.data(), RealFft::Direction::forward);
    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), data.begin());
        fft.perform();
        benchmark::DoNotOptimize (data.data());
    }
    state.SetItemsProcessed (state.iterations() * (int64_t (1) << order));
}
BENCHMARK (BM_RealFftForward)->Arg (14)->Arg (16)->Arg (20)->Unit (benchmark::kMicrosecond);

// The yardstick: FFTW's own measured plan on fftwf_malloc memory, same copy-in per transform.
static void BM_FftwMeasuredForward (benchmark::State& state)
{
    const int order = (int) state.range (0);
    const int n = 1 << order;
    std::vector<float> input ((size_t) n);
    juce::Random random (1);
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;
    auto* data = static_cast<float*> (fftwf_malloc (sizeof (float) * (size_t) (n + 2)));
    auto plan = fftwf_plan_dft_r2c_1d (n, data, reinterpret_cast<fftwf_complex*> (data), FFTW_MEASURE);
    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), data);
        fftwf_execute (plan);
        benchmark::DoNotOptimize (data);
    }
    fftwf_destroy_plan (plan);
    fftwf_free (data);
    state.SetItemsProcessed (state.iterations() * (int64_t (1) << order));
}
BENCHMARK (BM_FftwMeasuredForward)->Arg (14)->Arg (16)->Arg (20)->Unit (benchmark::kMicrosecond);

// Benchmarks measure the program with the plans it settles on: measured ones, made here before timing starts.
// TZO_FFT_WISDOM names a wisdom file that keeps them between runs.
int main (int argc, char** argv)
{
    // Benchmarks that open windows run on any X server, one without a window manager included.
    XServerAtoms::ensureExist();
    setenv ("TZO_FFT_PLANNING", "measure", 0);
    const auto wisdom = juce::SystemStats::getEnvironmentVariable ("TZO_FFT_WISDOM", {});
    if (wisdom.isNotEmpty())
        FftPlanCache::getInstance().loadWisdom (juce::File (wisdom));

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (wisdom.isNotEmpty())
        FftPlanCache::getInstance().saveWisdom (juce::File (wisdom));
    return 0;
}
