#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "engine/CrossoverAlignment.h"
#include "engine/LogSweep.h"
#include "engine/SweepAnalyser.h"
#include "engine/SweepMeasurement.h"

#include <cmath>

namespace
{
/** A recording as a measurement makes it: the sweep played at 0.7, heard `delay` samples later at half
    level with a little noise, plus 0.5 s. */
std::vector<float> recordingOf (const LogSweep& sweep, int delay)
{
    juce::Random random (1);
    std::vector<float> rec (sweep.sweep.size() + (size_t) (sweep.sampleRate * 0.5));
    for (size_t i = 0; i < rec.size(); ++i)
    {
        const auto src = (long) i - delay;
        const float x = src >= 0 && src < (long) sweep.sweep.size() ? sweep.sweep[(size_t) src] : 0.0f;
        rec[i] = 0.5f * SweepMeasurement::sweepGain * x + 1.0e-3f * (random.nextFloat() * 2.0f - 1.0f);
    }
    return rec;
}

void analyseRepeatedly (benchmark::State& state, const juce::String& id)
{
    const auto rate = (double) state.range (0);
    const auto sweep = makeLogSweep (rate, (int) state.range (1), 20.0, 20000.0);
    const auto rec = recordingOf (sweep, 480);
    SweepAnalyser analyser;
    analyser.analyse (id, rec.data(), (int) rec.size(), sweep, 0.0f); // the first one plans and faults in
    for (auto _ : state)
    {
        auto outcome = analyser.analyse (id, rec.data(), (int) rec.size(), sweep, 0.0f);
        benchmark::DoNotOptimize (outcome.result.magDb.data());
    }
}
} // namespace

// The whole analysis of one channel's recording (deconvolution, windowing, response, calibration), each
// time on the same analyser, as a series of measurements runs it.
static void BM_SweepAnalysisOfARecording (benchmark::State& state)
{
    analyseRepeatedly (state, "fl_tw");
}
BENCHMARK (BM_SweepAnalysisOfARecording)
    ->ArgNames ({"rate", "ms"})
    ->Args ({48000, 1000})
    ->Args ({96000, 4000})
    ->Unit (benchmark::kMillisecond);

// The first analysis of a series: a fresh analyser plans its transforms and faults in its buffers.
static void BM_SweepAnalysisFirstOfASeries (benchmark::State& state)
{
    const auto sweep = makeLogSweep (96000.0, 4000, 20.0, 20000.0);
    const auto rec = recordingOf (sweep, 480);
    const auto run = [&]
    {
        SweepAnalyser analyser;
        auto outcome = analyser.analyse ("fl_tw", rec.data(), (int) rec.size(), sweep, 0.0f);
        benchmark::DoNotOptimize (outcome.result.magDb.data());
    };
    planBeforeTiming (run); // the plans are the process's; the buffers of each fresh analyser are its own
    for (auto _ : state)
        run();
}
BENCHMARK (BM_SweepAnalysisFirstOfASeries)->Unit (benchmark::kMillisecond);

// A loopback calibration: deconvolution and the latency checks only.
static void BM_SweepLoopbackCalibration (benchmark::State& state)
{
    analyseRepeatedly (state, SweepAnalyser::loopbackId);
}
BENCHMARK (BM_SweepLoopbackCalibration)
    ->ArgNames ({"rate", "ms"})
    ->Args ({48000, 1000})
    ->Args ({96000, 4000})
    ->Unit (benchmark::kMillisecond);

// Crossover alignment: resampling two measured channels, the overlap band and the 1202-candidate search.
static void BM_CrossoverAlignmentSums (benchmark::State& state)
{
    std::vector<float> magA, magB, phaseA, phaseB;
    for (int k = 0; k < 32769; ++k)
    {
        const float f = (float) k * 48000.0f / 65536.0f;
        magA.push_back (-10.0f * std::log10 (1.0f + std::pow (f / 2000.0f, 4.0f)));
        magB.push_back (-10.0f * std::log10 (1.0f + std::pow (2000.0f / std::max (f, 1.0f), 4.0f)));
        phaseA.push_back (std::remainder (-360.0f * f * 0.0003f, 360.0f));
        phaseB.push_back (std::remainder (-360.0f * f * 0.0007f + 180.0f, 360.0f));
    }
    for (auto _ : state)
    {
        const auto a = CrossoverAlignment::resample (magA, phaseA, 96000.0);
        const auto b = CrossoverAlignment::resample (magB, phaseB, 96000.0);
        const auto band = CrossoverAlignment::overlapBand (a, b);
        const auto best = CrossoverAlignment::findBestAlignment (a, b, band);
        auto sums = CrossoverAlignment::sumCurves (a, b, best.delayMs, best.invert);
        benchmark::DoNotOptimize (sums.dbSum.data());
    }
}
BENCHMARK (BM_CrossoverAlignmentSums)->Unit (benchmark::kMicrosecond);
