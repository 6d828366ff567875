#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "engine/AudioEngine.h"
#include "engine/LiveEqMeasurement.h"

namespace
{
std::vector<float> noise (size_t n, juce::int64 seed, float amplitude)
{
    juce::Random random (seed);
    std::vector<float> v (n);
    for (auto& x : v)
        x = amplitude * (random.nextFloat() * 2.0f - 1.0f);
    return v;
}
} // namespace

// The live EQ's 33 ms timer work: fetch both spectra, delay the origin, smooth and resample both traces,
// score, and run Auto EQ. Argument 0: microphone spectrum; 1: transfer function with a new result each tick
// (its frame analysis is the analyser's worker's job and is not timed).
static void BM_LiveEqTick (benchmark::State& state)
{
    const bool transfer = state.range (0) == 1;
    AudioEngine engine;
    const int n = engine.originAnalyser->getSize();
    const auto origin = noise ((size_t) n, 1, 0.3f);
    const auto mic = noise ((size_t) n, 2, 0.1f);
    engine.originAnalyser->pushSamples (origin.data(), n);
    engine.micAnalyser->pushSamples (mic.data(), n);

    auto& analyser = *engine.transferAnalyser;
    analyser.minFrames = 1;
    const int frameLength = 1 << analyser.fftOrder.load();
    const auto ref = noise ((size_t) frameLength, 3, 0.3f);

    LiveEqMeasurement measurement (engine);
    if (transfer)
    {
        measurement.holdTransferAnalyser();
        analyser.enabled = false; // frames are fed directly below, not through the worker
    }
    engine.playing = true; // Auto EQ runs only while the engine plays
    LiveEqMeasurement::Settings settings;
    settings.transferOn = transfer;
    settings.autoEq = true;
    LiveEqMeasurement::Frame frame;
    std::int64_t now = 0;

    planBeforeTiming (
        [&]
        {
            if (transfer)
                analyser.analyseFrame (ref.data(), ref.data());
            measurement.tick (now += 33, settings, frame);
        });
    for (auto _ : state)
    {
        if (transfer)
        {
            state.PauseTiming();
            analyser.analyseFrame (ref.data(), ref.data());
            state.ResumeTiming();
        }
        measurement.tick (now += 33, settings, frame);
        benchmark::DoNotOptimize (frame.score);
    }
    engine.playing = false;
}
BENCHMARK (BM_LiveEqTick)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
