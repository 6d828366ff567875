/*
 * Times three pieces of work behind the time and phase tools: filling an audio block, copying a
 * capture out and searching for the best crossover alignment. Each benchmark builds its own
 * objects and synthetic input before its timed loop, so setup cost stays out of the figures and no
 * state passes between them. Results go through DoNotOptimize so that the compiler cannot drop the
 * work.
 */
#include "engine/AudioEngine.h"
#include "panels/timephase/OscilloscopePanel.h"
#include "panels/timephase/ScopeCapture.h"
#include "panels/timephase/XoverAlignPanel.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <juce_gui_basics/juce_gui_basics.h>

// The oscilloscope's audio callback for one block: generator, two outputs, two inputs into the capture.
static void BM_ScopeAudioBlock (benchmark::State& state)
{
    // Declared first so that JUCE is up before the panel is built and is shut down only after
    // panel and engine are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    OscilloscopePanel panel (engine);
    panel.generatorOn = true;
    panel.waveform = (int) state.range (1);

    const int n = (int) state.range (0);
    std::vector<float> in1 ((size_t) n, 0.1f), in2 ((size_t) n, -0.1f), out1 ((size_t) n), out2 ((size_t) n);
    const float* inputs[] = {in1.data(), in2.data()};
    float* outputs[] = {out1.data(), out2.data()};
    for (auto _ : state)
    {
        panel.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, n, {});
        benchmark::DoNotOptimize (out1.data());
    }
    // Counts sample frames, not callbacks, so the rates for 512 and 4096 frames compare directly.
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_ScopeAudioBlock)
    ->Args ({512, 0})
    ->Args ({512, 7})
    ->Args ({4096, 0})
    ->Unit (benchmark::kMicrosecond);

// What the 25 ms timer copies out of the capture: the newest 200,000 samples of both channels.
static void BM_ScopeCaptureSnapshot (benchmark::State& state)
{
    ScopeCapture capture;
    std::vector<float> block (4096, 0.25f);
    // 100 blocks of 4096 give 409,600 samples, over twice what a snapshot copies, so each timed
    // copy is full length.
    for (int i = 0; i < 100; ++i)
        capture.append (block.data(), block.data(), (int) block.size());
    std::vector<float> a, b;
    for (auto _ : state)
    {
        capture.snapshot (a, b);
        benchmark::DoNotOptimize (a.data());
    }
}
BENCHMARK (BM_ScopeCaptureSnapshot)->Unit (benchmark::kMicrosecond);

// "Auto Align": 1202 delay/polarity candidates over the overlap band of two 320-point curves.
static void BM_XoverAutoAlignSearch (benchmark::State& state)
{
    XoverAlignPanel::Measured a, b;
    for (int k = 0; k < 4097; ++k)
    {
        // Bins lie about 5.86 Hz apart; the last, k = 4096, lands on 24000 Hz.
        const float f = (float) k * 24000.0f / 4096.0f;
        a.magDb.push_back (-10.0f * std::log10 (1.0f + std::pow (f / 2000.0f, 4.0f)));
        // The floor of 1 Hz avoids dividing by zero at k = 0.
        b.magDb.push_back (-10.0f * std::log10 (1.0f + std::pow (2000.0f / std::max (f, 1.0f), 4.0f)));
        a.phaseDeg.push_back (0.0f);
        // Phase turns 360 degrees per 1000 Hz, the slope of a 1 ms delay, wrapped from -180 up to
        // 180: 1500 Hz gives 540, then 180, then 0.
        b.phaseDeg.push_back (std::fmod (f * 0.36f, 360.0f) - 180.0f);
    }
    const auto ca = XoverAlignPanel::resampleChannel (a);
    const auto cb = XoverAlignPanel::resampleChannel (b);
    const auto band = XoverAlignPanel::overlapBand (ca, cb);
    for (auto _ : state)
    {
        float best = -1.0e9f;
        for (int k = 0; k < 2; ++k)
            for (int l = -300; l <= 300; ++l)
                best = std::max (best, XoverAlignPanel::summedLevel (ca, cb, (float) l * 0.01f, k == 1,
                                                                     band.lowHz, band.highHz));
        benchmark::DoNotOptimize (best);
    }
}
BENCHMARK (BM_XoverAutoAlignSearch)->Unit (benchmark::kMillisecond);
