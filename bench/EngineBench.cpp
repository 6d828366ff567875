#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "engine/AudioEngine.h"
#include "engine/SpectrumAnalyser.h"
#include "tests/engine/EngineTestDevice.h"

namespace
{
/** Reports the time per block as a percentage of the block's real-time period. */
void reportShareOfPeriod (benchmark::State& state, int blockSize, double sampleRate)
{
    const double periodSeconds = blockSize / sampleRate;
    state.counters["pct_of_period"] =
        benchmark::Counter ((double) state.iterations() * periodSeconds / 100.0,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// Pink noise through all 31 EQ bands and a full crossover (8 sections) with four PEQ bands, feeding both
// spectrum analysers (the microphone input carries noise too). Arguments: block size, sample rate in Hz.
static void BM_EngineCallback (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const double rate = (double) state.range (1);
    AudioEngine engine;
    tzo::test::EngineTestDevice device (rate, blockSize);
    engine.audioDeviceAboutToStart (&device);

    float gains[AudioEngine::numEqBands];
    for (int i = 0; i < AudioEngine::numEqBands; ++i)
        gains[i] = (i % 3 == 0 ? 3.0f : -2.0f);
    engine.setEqGains (gains);
    engine.setXoverFilters (
        80.0f, 48, crossoverLinkwitzRiley, 3000.0f, 48, crossoverLinkwitzRiley,
        {{120.0f, 3.0f, 2.0f}, {400.0f, -4.0f, 1.0f}, {1200.0f, 2.0f, 4.0f}, {2500.0f, -3.0f, 1.5f}});
    engine.eqEnabled = true;
    engine.xoverEnabled = true;
    engine.outputGain = 0.5f;
    engine.startSource (1);

    std::vector<float> input ((size_t) blockSize);
    juce::Random random (3);
    for (auto& x : input)
        x = random.nextFloat() * 0.2f - 0.1f;
    std::vector<float> out1 ((size_t) blockSize), out2 ((size_t) blockSize);
    const float* inputs[] = {input.data(), input.data()};
    float* outputs[] = {out1.data(), out2.data()};

    for (auto _ : state)
    {
        engine.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, blockSize, {});
        benchmark::DoNotOptimize (out1.data());
    }
    reportShareOfPeriod (state, blockSize, rate);
}
BENCHMARK (BM_EngineCallback)
    ->ArgNames ({"block", "rate"})
    ->ArgsProduct ({{64, 512, 2048}, {48000, 96000}})
    ->Unit (benchmark::kMicrosecond);

static void BM_SpectrumAnalyserPush (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    SpectrumAnalyser analyser (16384);
    std::vector<float> block ((size_t) blockSize);
    juce::Random random (4);
    for (auto& x : block)
        x = random.nextFloat() - 0.5f;
    for (int i = 0; i < 16384 / blockSize + 1; ++i)
        analyser.pushSamples (block.data(), blockSize);

    for (auto _ : state)
        analyser.pushSamples (block.data(), blockSize);
    reportShareOfPeriod (state, blockSize, 48000.0);
}
BENCHMARK (BM_SpectrumAnalyserPush)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

// The reader's side of an analyser: a screen's timer asks for the spectrum after a new block arrived, which
// copies the latest frame and transforms it (the cost the audio thread no longer pays per block).
static void BM_SpectrumAnalyserRead (benchmark::State& state)
{
    SpectrumAnalyser analyser (16384);
    std::vector<float> block (64);
    juce::Random random (5);
    for (auto& x : block)
        x = random.nextFloat() - 0.5f;
    for (int i = 0; i < 16384 / 64 + 1; ++i)
        analyser.pushSamples (block.data(), 64);

    std::vector<float> spectrum;
    const auto run = [&]
    {
        analyser.pushSamples (block.data(), 64);
        benchmark::DoNotOptimize (analyser.getSpectrum (spectrum));
    };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
}
BENCHMARK (BM_SpectrumAnalyserRead)->Unit (benchmark::kMicrosecond);
