#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/SoundMeterCore.h"
#include "panels/levels/SMChart.h"

#include <cmath>

namespace
{
TransferFunctionAnalyser::Results fakeResults (int bins)
{
    TransferFunctionAnalyser::Results r;
    juce::Random random (5);
    for (int k = 0; k < bins; ++k)
    {
        r.magnitudeDb.push_back (-6.0f + random.nextFloat());
        r.phaseDeg.push_back (std::remainder (-0.37f * (float) k, 360.0f));
        r.coherence.push_back (0.9f);
        r.groupDelayMs.push_back (2.0f);
    }
    r.ir.assign (14000, 0.0f);
    r.ir[240] = 1.0f;
    r.peakIndex = 240;
    r.latencyMs = 6.0f;
    r.peakMs = 6.0f;
    r.valid = true;
    return r;
}
} // namespace

// One 66 ms tick of the sound meter at its defaults (16384-point spectrum, FFT order 14, "ppo:12") while a
// new transfer result arrives and one chart shows the spectrogram: spectrum averaging, the transfer traces
// with their smoothing, the three chart traces and a spectrogram column.
static void BM_SoundMeterTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SoundMeterCore core;
    core.prepare (48000.0, 512, 3, 3);
    SMChart impulse (SMChartType::Impulse), phase (SMChartType::Phase),
        spectrogram (SMChartType::Spectrogram);
    const auto results = fakeResults (8193);
    std::vector<float> spectrum (8193);
    juce::Random random (7);
    for (auto& v : spectrum)
        v = -70.0f + 10.0f * random.nextFloat();

    planBeforeTiming ([&] { core.takeTransferResult (results, 12, 0.0f); });
    for (auto _ : state)
    {
        core.averageSpectrum (spectrum, SoundMeterCore::averagingLpf, 1);
        core.takeTransferResult (results, 12, 0.0f);
        SMTrace trace;
        trace.data = core.impulseResponse;
        trace.isImpulse = true;
        impulse.setLiveTrace (trace);
        trace.data = core.phaseDeg;
        trace.isImpulse = false;
        phase.setLiveTrace (trace);
        spectrogram.pushSpectrogramColumn (core.spectrumDb, 48000.0);
        core.configureAnalyser (3, 1, 1);
        benchmark::DoNotOptimize (spectrogram.spectrogramColumns.back().data());
    }
}
BENCHMARK (BM_SoundMeterTick)->Unit (benchmark::kMillisecond);

// Painting a full spectrogram chart (512 columns) at the size it has in the smallest window.
static void BM_SpectrogramPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SMChart chart (SMChartType::Spectrogram);
    chart.setSize (666, 157);
    std::vector<float> spectrum (8193, -40.0f);
    for (int i = 0; i < 512; ++i)
        chart.pushSpectrogramColumn (spectrum, 48000.0);
    juce::Image image (juce::Image::ARGB, 666, 157, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        chart.paint (g);
    }
}
BENCHMARK (BM_SpectrogramPaint)->Unit (benchmark::kMillisecond);
