#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MainComponent.h"
#include "app/TZOLookAndFeel.h"
#include "guide/ManualPanel.h"

namespace
{
void paintManual (ManualPanel& manual, juce::Image& image)
{
    juce::Graphics g (image);
    manual.paintEntireComponent (g, false);
    manual.paintPage (&g, manual.getContent().getWidth());
}

int chapterIndex (const ManualPanel& manual, const juce::String& title)
{
    for (size_t i = 0; i < manual.getChapters().size(); ++i)
        if (manual.getChapters()[i].title == title)
            return (int) i;
    return 0;
}
} // namespace

/** Opening the manual screen for the first time: the manual is built, laid out and its first page painted. */
void BM_ManualFirstOpening (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TZOLookAndFeel::installDefaultTypefaces();
    juce::Image image (juce::Image::ARGB, 1192, 788, true);
    for (auto _ : state)
    {
        ManualPanel manual;
        manual.setSize (1192, 788);
        paintManual (manual, image);
    }
}
BENCHMARK (BM_ManualFirstOpening)->Unit (benchmark::kMillisecond);

/** Showing a screen chapter of the manual in the running program: the first time takes the screen's snapshot
    (argument 1), later openings reuse it (argument 0). */
void BM_ManualScreenChapter (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TZOLookAndFeel::installDefaultTypefaces();
    juce::Image image (juce::Image::ARGB, 1192, 788, true);
    const bool first = state.range (0) != 0;
    auto host = std::make_unique<MainComponent>();
    host->setSize (1440, 900);
    for (auto _ : state)
    {
        if (first)
        {
            state.PauseTiming();
            host = std::make_unique<MainComponent>();
            host->setSize (1440, 900);
            state.ResumeTiming();
        }
        host->showPanel ("manual");
        auto* manual = host->panelAs<ManualPanel> ("manual");
        manual->selectChapter (chapterIndex (*manual, "16. Time Alignment"));
        paintManual (*manual, image);
        host->showPanel ("device");
    }
}
BENCHMARK (BM_ManualScreenChapter)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
