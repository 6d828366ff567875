#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/SpectrumDisplay.h"
#include "app/TZOLookAndFeel.h"

#include <cmath>

namespace
{
/** An 8193-bin spectrum (16384-point FFT): a speaker-like response plus per-bin ripple of the given depth. */
std::vector<float> spectrum (int slot, float rippleDb, juce::Random& random)
{
    std::vector<float> dB (8193);
    for (size_t i = 0; i < dB.size(); ++i)
    {
        auto f = (float) i * 48000.0f / (2.0f * (float) dB.size());
        auto octaves = std::log2 (juce::jmax (f, 1.0f) / 1000.0f);
        dB[i] = -30.0f - 6.0f * (float) slot - 3.0f * octaves + 4.0f * std::sin (3.0f * octaves) +
                rippleDb * (random.nextFloat() - 0.5f);
    }
    return dB;
}

/** One full repaint of the chart at 1440 x 900 with six 8193-point spectra on the bin grid, slot 0
    filled, peak hold on and a target curve. Arguments: bar mode, per-bin ripple in dB (2: smoothed
    analyser output, 12: raw FFT bins of noise), fresh (1: new spectra before every repaint, as while
    the analyser runs; 0: the same picture again, as on a timer tick with nothing new). */
void BM_SpectrumDisplayPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TZOLookAndFeel::installDefaultTypefaces();

    auto chart = makeSpectrumDisplay();
    chart->setBounds (0, 0, 1440, 900);
    chart->barMode = state.range (0) != 0;
    chart->peakHold = true;

    const juce::uint32 colours[] = {0xff64d2ff, 0xfff87171, 0xfffbbf24, 0xff30d158, 0xffbf5af2, 0xff0a84ff};
    juce::Random random (7);
    std::vector<std::vector<float>> frames[2];
    for (auto& frame : frames)
        for (int slot = 0; slot < SpectrumDisplay::numSlots; ++slot)
            frame.push_back (spectrum (slot, (float) state.range (1), random));
    auto show = [&] (const std::vector<std::vector<float>>& frame)
    {
        for (int slot = 0; slot < SpectrumDisplay::numSlots; ++slot)
            chart->setTraces (slot, frame[(size_t) slot], colours[slot], "trace", slot == 0, false);
    };
    show (frames[0]);
    const bool fresh = state.range (2) != 0;
    size_t frameIndex = 0;

    std::vector<float> targetFreqs, targetDb;
    for (int i = 0; i < 31; ++i)
    {
        targetFreqs.push_back (20.0f * std::pow (2.0f, (float) i / 3.0f));
        targetDb.push_back (-20.0f - 0.2f * (float) i);
    }
    chart->setTarget (targetFreqs, targetDb);

    juce::Image image (juce::Image::ARGB, 1440, 900, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        if (fresh)
            show (frames[++frameIndex % 2]);
        juce::Graphics g (image);
        chart->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (700, 450));
    }
}
} // namespace

BENCHMARK (BM_SpectrumDisplayPaint)
    ->Args ({0, 2, 0})
    ->Args ({0, 12, 0})
    ->Args ({1, 2, 0})
    ->Args ({0, 2, 1})
    ->Args ({0, 12, 1})
    ->Args ({1, 2, 1})
    ->ArgNames ({"bars", "rippleDb", "fresh"})
    ->Unit (benchmark::kMillisecond);
