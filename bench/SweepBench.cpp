#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "panels/timephase/SweepChart.h"

#include <cmath>

namespace
{
/** 262,144 points per channel. Realistic data (range(1) == 0): an impulse response at 96 kHz, a smooth
    magnitude response, a phase that wraps like a 2 ms delay. Worst case (range(1) == 1): every point
    swings across the plot, so each pixel column holds a full-height zigzag. */
SweepChart::Trace makeTrace (SweepChart::Mode mode, bool worstCase, int channel)
{
    constexpr size_t n = 262144;
    SweepChart::Trace t;
    t.colour = 0xff000000u | (juce::uint32) (0x1f3f7f * (channel + 1));
    t.name = "Channel " + juce::String (channel);
    t.x.resize (n);
    t.y.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        const float fi = (float) i;
        if (mode == SweepChart::impulse)
        {
            t.x[i] = worstCase ? -5.0f + fi * 85.0f / (float) n : -5.0f + fi * 1000.0f / 96000.0f;
            t.y[i] = worstCase ? std::sin (fi * 0.01f) * std::exp (-fi * 2.0e-5f)
                               : std::sin (fi * 0.3f) * std::exp (-fi / 960.0f) * (fi > 480 ? 1.0f : 0.0f);
        }
        else
        {
            const float f = (fi + 1.0f) * 48000.0f / (float) n;
            t.x[i] = f;
            if (mode == SweepChart::frequency)
                t.y[i] = worstCase ? -10.0f + 25.0f * std::sin (fi * 0.7f)
                                   : -5.0f + 6.0f * std::sin (std::log (f) * 2.0f + (float) channel);
            else
                t.y[i] = worstCase ? 170.0f * std::sin (fi * 0.7f)
                                   : std::remainder (-360.0f * f * 0.002f + (float) channel * 10.0f, 360.0f);
        }
    }
    return t;
}

/** Sizes the chart, sets its mode (argument 0) and fills it with 19 traces (worst case when argument 1 is
 * set). */
void setUp19Traces (SweepChart& chart, const benchmark::State& state)
{
    const auto mode = (SweepChart::Mode) state.range (0);
    chart.setMode (mode);
    chart.setBounds (0, 0, 1000, 260);
    for (int c = 0; c < 19; ++c)
        chart.setTrace (juce::String (c), makeTrace (mode, state.range (1) != 0, c));
}
} // namespace

// One repaint of a chart with 19 channels of 262,144 points each, after the first (a repaint asked for by
// anything but a change of the data, the view or the size).
static void BM_SweepChartPaint19Traces (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SweepChart chart;
    setUp19Traces (chart, state);
    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    {
        juce::Graphics g (image);
        chart.paint (g);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        chart.paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_SweepChartPaint19Traces)
    ->ArgNames ({"mode", "worstCase"})
    ->ArgsProduct ({{SweepChart::impulse, SweepChart::frequency, SweepChart::phase}, {0, 1}})
    ->Unit (benchmark::kMillisecond);

// The first repaint after the view changed (a pan by a fraction of a pixel each time), per view (argument 0)
// on realistic and worst-case data (argument 1): the traces are decimated to the new pixel columns, from the
// summaries made when they were set, and filled again. Goal: under one frame (16.7 ms).
static void BM_SweepChartPaint19TracesAfterViewChange (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SweepChart chart;
    setUp19Traces (chart, state);
    const auto view = chart.getView();
    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    bool shifted = false;
    for (auto _ : state)
    {
        shifted = !shifted;
        auto v = view;
        if (shifted)
            v.yMin += 1.0e-3f * (v.yMax - v.yMin);
        chart.setView (v);
        juce::Graphics g (image);
        chart.paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_SweepChartPaint19TracesAfterViewChange)
    ->ArgNames ({"mode", "worstCase"})
    ->ArgsProduct ({{SweepChart::impulse, SweepChart::frequency, SweepChart::phase}, {0, 1}})
    ->Unit (benchmark::kMillisecond);

// Setting 19 traces of 262,144 points (what the screen does after every measurement).
static void BM_SweepChartSet19Traces (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SweepChart chart;
    chart.setMode (SweepChart::frequency);
    chart.setBounds (0, 0, 1000, 260);
    std::vector<SweepChart::Trace> traces;
    for (int c = 0; c < 19; ++c)
        traces.push_back (makeTrace (SweepChart::frequency, false, c));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto copies = traces;
        chart.clearTraces();
        state.ResumeTiming();
        for (int c = 0; c < 19; ++c)
            chart.setTrace (juce::String (c), std::move (copies[(size_t) c]));
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_SweepChartSet19Traces)->Unit (benchmark::kMillisecond);

#include "engine/AudioEngine.h"
#include "panels/timephase/SweepPanel.h"

// The whole analysis of a finished 4 s sweep recording at 96 kHz on the message thread: deconvolution,
// windowing, response, smoothing for display, charts and table.
static void BM_SweepPanelAnalyse4sAt96k (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    SweepPanel panel (engine);
    panel.setSize (1230, 700);
    panel.getLengthBox().setSelectedId (4, juce::dontSendNotification);

    // A device that reports 96 kHz is not needed: feed the callback by hand after switching the rate.
    struct Rate96 : juce::AudioIODevice
    {
        Rate96() : juce::AudioIODevice ("Bench", "Bench") {}
        juce::StringArray getOutputChannelNames() override { return {"1"}; }
        juce::StringArray getInputChannelNames() override { return {"1"}; }
        juce::Array<double> getAvailableSampleRates() override { return {96000.0}; }
        juce::Array<int> getAvailableBufferSizes() override { return {512}; }
        int getDefaultBufferSize() override { return 512; }
        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
        {
            return {};
        }
        void close() override {}
        bool isOpen() override { return true; }
        void start (juce::AudioIODeviceCallback*) override {}
        void stop() override {}
        bool isPlaying() override { return false; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return 512; }
        double getCurrentSampleRate() override { return 96000.0; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return 1; }
        juce::BigInteger getActiveInputChannels() const override { return 1; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }
    } device;
    panel.audioDeviceAboutToStart (&device);
    panel.startMeasurement ("fl_tw");

    std::vector<float> history;
    std::vector<float> in (512), out (512);
    float* outs[] = {out.data()};
    const float* ins[] = {in.data()};
    juce::Random random (3);
    while (panel.isMeasuring())
    {
        const auto start = history.size();
        for (size_t i = 0; i < 512; ++i)
        {
            const auto t = start + i;
            in[i] = (t >= 1024 ? 0.5f * history[t - 1024] : 0.0f) + 1.0e-3f * (random.nextFloat() - 0.5f);
        }
        panel.audioDeviceIOCallbackWithContext (ins, 1, outs, 1, 512, {});
        history.insert (history.end(), out.begin(), out.end());
    }
    engine.deviceManager.removeAudioCallback (&panel);

    planBeforeTiming ([&] { panel.analyseRecording ("fl_tw"); });
    for (auto _ : state)
        panel.analyseRecording ("fl_tw");
    if (panel.getMeasurements().count ("fl_tw") == 0)
        state.SkipWithError ("no result");
}
BENCHMARK (BM_SweepPanelAnalyse4sAt96k)->Unit (benchmark::kMillisecond);
