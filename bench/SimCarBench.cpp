#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "engine/SimCarModel.h"

// One block of the Simulated device's car: both inputs rendered and all outputs taken back.
// Arguments: block size, reverberation time of every speaker in ms.
static void BM_SimCarBlock (benchmark::State& state)
{
    const int block = (int) state.range (0);
    auto scene = SimScene::defaultCar();
    for (auto& s : scene.speakers)
        s.rt60Ms = (double) state.range (1);
    SimCarModel model;
    model.prepare (scene, 48000.0, block);

    std::vector<float> in1 ((size_t) block), in2 ((size_t) block);
    std::vector<std::vector<float>> outs (SimScene::numOutputs, std::vector<float> ((size_t) block));
    juce::Random random (3);
    for (auto& o : outs)
        for (auto& x : o)
            x = random.nextFloat() - 0.5f;
    std::vector<const float*> pointers;
    for (auto& o : outs)
        pointers.push_back (o.data());

    const auto run = [&]
    {
        model.renderInputs (in1.data(), in2.data(), block);
        model.pushOutputs (pointers.data(), (int) pointers.size(), block);
        benchmark::DoNotOptimize (in1.data());
    };
    planBeforeTiming (run);
    for (auto _ : state)
        run();
    // Seconds of audio simulated per second of work.
    state.counters["realtime_x"] = benchmark::Counter ((double) block / 48000.0 * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK (BM_SimCarBlock)
    ->Args ({512, 0})
    ->Args ({512, 80})
    ->Args ({64, 80})
    ->Args ({512, 1000})
    ->Unit (benchmark::kMicrosecond);
