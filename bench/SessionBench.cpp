#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "panels/setup/ChannelGroup.h"
#include "session/HtmlReport.h"
#include "session/PdfWriter.h"
#include "session/Report.h"
#include "session/SessionFile.h"

namespace
{
/** A job of all 19 channels with curves of the time-alignment screen's size, and both optional results. */
Session::Data fullJob (int curveBins)
{
    Session::Data d;
    d.title = juce::String::fromUTF8 ("홍길동 님 튜닝 (작업 후)");
    d.notes = juce::String::fromUTF8 ("리어 우퍼 극성 확인.\n트위터 +2 dB");
    juce::Random random (7);
    for (const auto& group : channelGroupTable)
        for (const auto& item : group.items)
        {
            ChannelResult c;
            c.id = item.id;
            c.name = item.name;
            c.delayMs = random.nextFloat() * 5.0f;
            for (int i = 0; i < curveBins; ++i)
            {
                c.ir.push_back (random.nextFloat());
                c.magDb.push_back (random.nextFloat() * 20.0f);
                c.phaseDeg.push_back (random.nextFloat() * 360.0f - 180.0f);
            }
            d.channels.push_back (std::move (c));
        }
    d.distortion.present = true;
    for (int i = 0; i < 200; ++i)
    {
        d.distortion.freqs.push_back (20.0f * (float) i);
        d.distortion.thdPct.push_back (0.1f);
        d.distortion.rubBuzzPct.push_back (0.01f);
    }
    d.acoustics.present = true;
    d.acoustics.bandCentres = {125, 250, 500, 1000, 2000, 4000, 8000};
    d.acoustics.bandT20Ms = {200, 190, 180, 170, 160, 150, 140};
    return d;
}

ReportImageList fourShots()
{
    ReportImageList list;
    for (auto* title : {"Time Alignment", "Crossover Align", "Distortion Sweep", "Room Acoustics"})
    {
        juce::Image shot (juce::Image::RGB, 1230, 700, true);
        juce::Graphics g (shot);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::cyan);
        for (int x = 0; x < 1230; x += 3)
            g.drawLine ((float) x, 350.0f + 200.0f * std::sin ((float) x * 0.02f), (float) x + 3.0f, 350.0f,
                        1.5f);
        list.emplace_back (title, shot);
    }
    return list;
}

struct Juce
{
    juce::ScopedJuceInitialiser_GUI init;
};
} // namespace

// Saving and loading a session of 19 channels whose curves have the given number of bins.
static void BM_SessionSave (benchmark::State& state)
{
    Juce juce;
    const auto job = fullJob ((int) state.range (0));
    const auto file = juce::File::createTempFile (".tzo");
    for (auto _ : state)
    {
        juce::String error;
        benchmark::DoNotOptimize (Session::save (job, file, error));
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
    file.deleteFile();
}
BENCHMARK (BM_SessionSave)->Arg (4097)->Arg (32769)->Unit (benchmark::kMillisecond);

static void BM_SessionLoad (benchmark::State& state)
{
    Juce juce;
    const auto file = juce::File::createTempFile (".tzo");
    juce::String error;
    Session::save (fullJob ((int) state.range (0)), file, error);
    for (auto _ : state)
    {
        Session::Data d;
        benchmark::DoNotOptimize (Session::load (d, file, error));
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
    file.deleteFile();
}
BENCHMARK (BM_SessionLoad)->Arg (4097)->Arg (32769)->Unit (benchmark::kMillisecond);

// The report's pages (summary and two image pages) and the PDF built from them.
static void BM_ReportRenderPages (benchmark::State& state)
{
    Juce juce;
    const auto job = fullJob (16);
    const auto shots = fourShots();
    for (auto _ : state)
        benchmark::DoNotOptimize (Report::renderPages (job, shots));
}
BENCHMARK (BM_ReportRenderPages)->Unit (benchmark::kMillisecond);

static void BM_PdfBuild (benchmark::State& state)
{
    Juce juce;
    const auto pages = Report::renderPages (fullJob (16), fourShots());
    for (auto _ : state)
    {
        juce::String error;
        benchmark::DoNotOptimize (PdfWriter::build (pages, error, 0.92f));
    }
}
BENCHMARK (BM_PdfBuild)->Unit (benchmark::kMillisecond);

static void BM_HtmlReportText (benchmark::State& state)
{
    Juce juce;
    const auto job = fullJob (16);
    const auto shots = fourShots();
    for (auto _ : state)
        benchmark::DoNotOptimize (Session::htmlReportText (job, shots));
}
BENCHMARK (BM_HtmlReportText)->Unit (benchmark::kMillisecond);
