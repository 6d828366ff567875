#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "engine/DistortionSweepMeasurement.h"
#include "engine/ImpedanceMeasurement.h"
#include "engine/ToneDistortionMeter.h"

#include <cmath>

// The whole analysis the distortion screen runs once a sweep recording is in: deconvolution of the
// recording (sweep + 0.5 s) and the harmonic analysis. Args: sample rate, sweep length in ms.
static void BM_DistortionSweepAnalysis (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto sweep = DistortionSweepMeasurement::makeTaperedSweep (rate, (int) state.range (1));
    std::vector<float> recording (sweep.sweep.size() + (size_t) (rate / 2.0), 0.0f);
    for (size_t i = 0; i < sweep.sweep.size(); ++i)
    {
        const float x = 0.25f * sweep.sweep[i];
        recording[i + 300] = x + 0.25f * x * x + 0.125f * x * x * x;
    }
    const auto run = [&]
    {
        bool ok = false;
        benchmark::DoNotOptimize (DistortionSweepMeasurement::analyse (recording, sweep, ok).worstThdPct);
    };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_DistortionSweepAnalysis)
    ->Args ({48000, 2000})
    ->Args ({96000, 4000})
    ->Unit (benchmark::kMillisecond);

// The impedance evaluation: two real FFTs of 2^18 points (2 s at 48 kHz) and the per-bin ratio.
static void BM_ImpedanceAnalysis (benchmark::State& state)
{
    const int n = 96000;
    std::vector<float> speaker ((size_t) n), reference ((size_t) n);
    juce::Random random (3);
    for (int i = 0; i < n; ++i)
    {
        reference[(size_t) i] = random.nextFloat() - 0.5f;
        speaker[(size_t) i] = 0.8f * reference[(size_t) i];
    }
    const auto run = [&]
    {
        benchmark::DoNotOptimize (
            ImpedanceMeasurement::analyseRecordings (speaker.data(), reference.data(), n, 48000.0, 10.0f)
                .zMinOhm);
    };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_ImpedanceAnalysis)->Unit (benchmark::kMillisecond);

// One tick of the THD screen: window, 2^15-point FFT and the harmonic band levels of half a second.
static void BM_ThdAnalysisTick (benchmark::State& state)
{
    std::vector<float> block (24000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] =
            (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / 48000.0));
    const auto run = [&]
    { benchmark::DoNotOptimize (ToneDistortionMeter::analyseHarmonics (block, 48000.0, 1000.0f).totalPct); };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_ThdAnalysisTick)->Unit (benchmark::kMillisecond);
