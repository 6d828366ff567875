#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "bench/ProcessMemory.h"
#include "bench/RealJob.h"
#include "session/CsvExport.h"
#include "session/HtmlReport.h"
#include "session/PdfWriter.h"
#include "session/Report.h"
#include "session/SessionFile.h"

#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace
{
using tzo::bench::megabyte;
using tzo::bench::residentMegabytes;

/** Starts the kernel's record of the process's largest resident set afresh. */
void resetPeakResident()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

/** The largest resident set of the process since resetPeakResident, in MB. */
double peakResidentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

/** The bytes of the curves of a job: what the record itself holds. */
double recordMegabytes (const Session::Data& job)
{
    size_t floats = 0;
    for (const auto& c : job.channels)
        floats += c.ir.size() + c.magDb.size() + c.phaseDeg.size();
    return (double) (floats * sizeof (float)) / megabyte;
}

enum Action
{
    save,
    load,
    html,
    pdf,
    csv
};

bool run (Action action, const Session::Data& job, const juce::File& sessionFile, const juce::File& target,
          const ReportImageList& shots)
{
    juce::String error;
    switch (action)
    {
    case save:
        return Session::save (job, target, error);
    case load:
    {
        Session::Data loaded;
        const bool ok = Session::load (loaded, sessionFile, error);
        // Measured while the loaded record is still held, as the program holds it.
        benchmark::DoNotOptimize (loaded.channels.data());
        return ok;
    }
    case html:
        return Session::writeHtmlReport (job, target, shots, error);
    case pdf:
        return PdfWriter::write (
            Report::pageCount (job, shots), [&] (int i) { return Report::renderPage (job, shots, i); },
            target, error, 0.92f);
    case csv:
        return Session::writeCsv (job, target, error);
    }
    return false;
}
} // namespace

// The memory a file action takes on a real job (19 channels at 96 kHz, 4 s sweeps: 81.5 MB of curves), in
// the resident set of the process: "recordMB" is the record itself, "peakExtraMB" how far the resident set
// rose above what it was before the action (freed memory given back to the system first), and
// "peakOverRecord" the peak memory of the action against the record's size: for a save or a report the
// record held before plus the rise, for a load the rise alone (it makes the record). Argument: 0 save,
// 1 load, 2 HTML report, 3 PDF report, 4 CSV.
static void BM_SessionPeakMemory (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto action = (Action) state.range (0);
    const auto sessionFile = juce::File::createTempFile (".tzo");
    const auto target = juce::File::createTempFile (".out");
    ReportImageList shots;
    double record = 0.0, extra = 0.0;
    {
        const auto job = realJob (96000.0, 19);
        record = recordMegabytes (job);
        juce::String error;
        if (!Session::save (job, sessionFile, error))
            state.SkipWithError ("not saved");
        if (action == html || action == pdf)
            shots = fourShots();
    }
    for (auto _ : state)
    {
        const auto job = action == load ? Session::Data() : realJob (96000.0, 19);
        malloc_trim (0);
        const auto before = residentMegabytes();
        resetPeakResident();
        if (!run (action, job, sessionFile, target, shots))
            state.SkipWithError ("the action failed");
        extra = std::max (extra, peakResidentMegabytes() - before);
    }
    state.counters["recordMB"] = record;
    state.counters["peakExtraMB"] = extra;
    state.counters["peakOverRecord"] = ((action == load ? 0.0 : record) + extra) / record;
    sessionFile.deleteFile();
    target.deleteFile();
}
BENCHMARK (BM_SessionPeakMemory)
    ->ArgName ("action")
    ->DenseRange (0, 4)
    ->Iterations (2)
    ->Unit (benchmark::kMillisecond);

// Loading a file of many tiny channels, each {"ir":"AACAPw=="} (18 bytes a channel; 100,000, one million
// and two million channels): "peakExtraMB" is how far the resident set rose above what it was before the
// load, "peakOverFile" that rise against the file's size, and "loaded" 1 when the file was loaded, 0 when
// it was refused.
static void BM_SessionTinyChannelsPeakMemory (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto file = juce::File::createTempFile (".tzo");
    {
        std::string text = "{\"format\": 1, \"channels\": [";
        for (juce::int64 i = 0; i < state.range (0); ++i)
            text += i == 0 ? "{\"ir\":\"AACAPw==\"}" : ",{\"ir\":\"AACAPw==\"}";
        text += "]}";
        file.replaceWithData (text.data(), text.size());
    }
    double extra = 0.0;
    bool loaded = false;
    for (auto _ : state)
    {
        malloc_trim (0);
        const auto before = residentMegabytes();
        resetPeakResident();
        Session::Data d;
        juce::String error;
        loaded = Session::load (d, file, error);
        benchmark::DoNotOptimize (d.channels.data());
        extra = std::max (extra, peakResidentMegabytes() - before);
    }
    state.counters["fileMB"] = (double) file.getSize() / megabyte;
    state.counters["peakExtraMB"] = extra;
    state.counters["peakOverFile"] = extra / ((double) file.getSize() / megabyte);
    state.counters["loaded"] = loaded ? 1.0 : 0.0;
    file.deleteFile();
}
BENCHMARK (BM_SessionTinyChannelsPeakMemory)
    ->ArgName ("channels")
    ->Arg (100000)
    ->Arg (1000000)
    ->Arg (2000000)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
