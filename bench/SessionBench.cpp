#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MainComponent.h"
#include "bench/GapTimer.h"
#include "bench/RealJob.h"
#include "panels/setup/ChannelGroup.h"
#include "panels/timephase/SweepPanel.h"
#include "session/CsvExport.h"
#include "session/HtmlReport.h"
#include "session/PdfWriter.h"
#include "session/Report.h"
#include "session/ReportFileDialogs.h"
#include "session/SessionFile.h"
#include "session/SessionPanel.h"

#include <cmath>
#include <functional>

namespace
{
Session::Data jobOf (const benchmark::State& state)
{
    return realJob ((double) state.range (0), (int) state.range (1));
}

struct Juce
{
    juce::ScopedJuceInitialiser_GUI init;
};

/** A session file of the job, removed with the object. */
struct SavedJob
{
    explicit SavedJob (const Session::Data& job)
    {
        juce::String error;
        ok = Session::save (job, file, error);
    }
    ~SavedJob() { file.deleteFile(); }
    juce::File file = juce::File::createTempFile (".tzo");
    bool ok = false;
};

/** The best of three runs of bench/session_reference.py on the file, in seconds; negative when it failed. */
double pythonSeconds (const juce::String& mode, const juce::File& file)
{
    const auto script = juce::File (TZO_SOURCE_DIR).getChildFile ("bench/session_reference.py");
    juce::ChildProcess python;
    if (!python.start (
            juce::StringArray{"python3", script.getFullPathName(), mode, file.getFullPathName(), "3"}))
        return -1.0;
    const auto output = python.readAllProcessOutput().trim();
    if (python.getExitCode() != 0 || !output.containsOnly ("0123456789."))
        return -1.0;
    return output.getDoubleValue() / 1000.0;
}

/** Real sizes, three runs each: the first pays for fresh memory, as a save or load in the program does. */
void addRealSizes (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({"rate", "channels"})
        ->Args ({96000, 1})
        ->Args ({44100, 19})
        ->Args ({96000, 19})
        ->Iterations (3);
}
} // namespace

// Saving and loading real jobs: 1 or 19 channels measured with 4 s sweeps at 44.1 or 96 kHz. The file of 19
// channels at 96 kHz is about 104 MB.
static void BM_SessionSave (benchmark::State& state)
{
    Juce juce;
    const auto job = jobOf (state);
    const auto file = juce::File::createTempFile (".tzo");
    for (auto _ : state)
    {
        juce::String error;
        if (!Session::save (job, file, error))
            state.SkipWithError ("not saved");
    }
    state.counters["MB"] = (double) file.getSize() / 1.0e6;
    file.deleteFile();
}
BENCHMARK (BM_SessionSave)->Apply (addRealSizes)->Unit (benchmark::kMillisecond);

/** Loads the saved file once per iteration, and gives its size. */
static void loadEveryIteration (benchmark::State& state, const SavedJob& saved)
{
    for (auto _ : state)
    {
        Session::Data d;
        juce::String error;
        if (!Session::load (d, saved.file, error))
            state.SkipWithError ("not loaded");
    }
    state.counters["MB"] = (double) saved.file.getSize() / 1.0e6;
}

static void BM_SessionLoad (benchmark::State& state)
{
    Juce juce;
    const SavedJob saved (jobOf (state));
    loadEveryIteration (state, saved);
}
BENCHMARK (BM_SessionLoad)->Apply (addRealSizes)->Unit (benchmark::kMillisecond);

// The yardstick: a Python script (json + base64, bench/session_reference.py) on the same content, the best
// of three runs of it (the interpreter's start is not counted; the program's figures above are the mean of
// three runs, the first included).
static void BM_SessionPythonReference (benchmark::State& state)
{
    Juce juce;
    const SavedJob saved (jobOf (state));
    const juce::String mode = state.range (2) == 0 ? "save" : "load";
    for (auto _ : state)
    {
        const auto seconds = pythonSeconds (mode, saved.file);
        if (seconds < 0.0)
        {
            state.SkipWithError ("python3 with json and base64 did not run");
            break;
        }
        state.SetIterationTime (seconds);
    }
}
BENCHMARK (BM_SessionPythonReference)
    ->ArgNames ({"rate", "channels", "load"})
    ->Args ({96000, 19, 0})
    ->Args ({96000, 19, 1})
    ->UseManualTime()
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

// A 200 MB session file: one channel whose impulse response holds 37.5 million samples.
static void BM_SessionLoadLongImpulse (benchmark::State& state)
{
    Juce juce;
    auto job = realJob (96000.0, 1);
    job.channels[0].ir.assign (37500000, 0.25f);
    for (size_t i = 0; i < job.channels[0].ir.size(); i += 7)
        job.channels[0].ir[i] = (float) i;
    const SavedJob saved (job);
    job = {};
    loadEveryIteration (state, saved);
}
BENCHMARK (BM_SessionLoadLongImpulse)->Iterations (1)->Unit (benchmark::kMillisecond);

namespace
{
/** The longest time the message thread was kept from running a 1 ms timer in two seconds of doing nothing:
    what the machine's other work costs the figures below (on a busy machine it is far from zero). */
double longestIdleGap()
{
    GapTimer timer;
    timer.last = juce::Time::getMillisecondCounterHiRes();
    timer.startTimer (1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
    timer.stopTimer();
    return timer.longest;
}

/** Clicks the button and runs the message loop until the status line starts with `done`; returns the
    longest time the message thread was kept from running a 1 ms timer meanwhile, or -1 on a timeout. */
double longestGapOfAction (SessionPanel& panel, juce::TextButton& button, const juce::String& done)
{
    GapTimer timer;
    timer.last = juce::Time::getMillisecondCounterHiRes();
    timer.startTimer (1);
    button.triggerClick();
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (!panel.getStatusText().startsWith (done) && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    const auto finished = panel.getStatusText().startsWith (done);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    timer.stopTimer();
    return finished ? timer.longest : -1.0;
}
} // namespace

// The Save & Report screen saving (argument 0) or loading (1) a job of 19 channels at 96 kHz through its
// buttons: the longest time the message thread was kept from running a 1 ms timer, from the click until
// the status line shows the outcome (the chooser answers at once; nothing else is shown). "idleGapMs" is the
// longest such time while the screen does nothing, measured before.
static void BM_SessionScreenLongestMessageThreadGap (benchmark::State& state)
{
    Juce juce;
    const auto job = realJob (96000.0, 19);
    const SavedJob saved (job);
    const auto target = juce::File::createTempFile (".tzo");
    const bool load = state.range (0) != 0;
    ReportFileDialogs::chooserForTests() =
        [&] (const ReportFileDialogs::Request&, ReportFileDialogs::Done done)
    { done (load ? saved.file : target); };

    SessionPanel panel;
    panel.setSize (836, 528);
    panel.dataProvider = [&job] { return job; };
    auto& button = load ? panel.getLoadButton() : panel.getSaveButton();
    const auto done = juce::String::fromUTF8 (load ? "불러왔습니다" : "저장했습니다");

    state.counters["idleGapMs"] = longestIdleGap();
    double longest = 0.0;
    for (auto _ : state)
    {
        const auto gap = longestGapOfAction (panel, button, done);
        if (gap < 0.0)
        {
            state.SkipWithError ("the action did not finish");
            break;
        }
        longest = std::max (longest, gap);
    }
    state.counters["longestGapMs"] = longest;
    ReportFileDialogs::chooserForTests() = nullptr;
    target.deleteFile();
}
BENCHMARK (BM_SessionScreenLongestMessageThreadGap)
    ->ArgName ("load")
    ->Arg (0)
    ->Arg (1)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

// The Save & Report screen loading a job whose title and notes are each one unbroken word of the given
// number of characters (a pasted blob, a damaged file): the longest time the message thread was kept from
// running a 1 ms timer, from the click until the status line shows the outcome. The editors show a bounded
// part of such a word; a text editor given the whole word lays it out in a time that grows far faster than
// its length (a word of 16,000 characters took 2.3 s, 100 KB more than 10 s).
static void BM_SessionScreenLongWordLongestMessageThreadGap (benchmark::State& state)
{
    Juce juce;
    auto job = realJob (48000.0, 1);
    job.title = juce::String::repeatedString ("x", (int) state.range (0));
    job.notes = "notes\n" + job.title;
    const SavedJob saved (job);
    ReportFileDialogs::chooserForTests() = [&] (const ReportFileDialogs::Request&,
                                                ReportFileDialogs::Done done) { done (saved.file); };

    SessionPanel panel;
    panel.setSize (836, 528);
    state.counters["idleGapMs"] = longestIdleGap();
    double longest = 0.0;
    for (auto _ : state)
    {
        const auto gap =
            longestGapOfAction (panel, panel.getLoadButton(), juce::String::fromUTF8 ("불러왔습니다"));
        if (gap < 0.0)
        {
            state.SkipWithError ("the load did not finish");
            break;
        }
        longest = std::max (longest, gap);
    }
    state.counters["longestGapMs"] = longest;
    ReportFileDialogs::chooserForTests() = nullptr;
}
BENCHMARK (BM_SessionScreenLongWordLongestMessageThreadGap)
    ->ArgName ("chars")
    ->Arg (100000)
    ->Arg (1 << 20)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

namespace
{
/** Clicks the button and runs the message loop until the file work it started has handed over its
    outcome, at most two minutes; false when none started or it did not end. */
bool runAction (SessionPanel& panel, juce::TextButton& button)
{
    button.triggerClick();
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    auto pumpWhile = [&] (bool busy)
    {
        while (panel.isBusy() == busy && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    };
    pumpWhile (false);
    pumpWhile (true);
    return juce::Time::getMillisecondCounter() < deadline;
}

/** Runs the message loop until the time-alignment screen has shown what it was given, at most two minutes. */
bool waitWhileBusy (SweepPanel& sweep)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (sweep.isBusy() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    return !sweep.isBusy();
}

/** Runs the message loop for a while, so that the steps and paints an action left behind are timed. */
void pumpMessagesFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}
} // namespace

namespace
{
/** The job a program benchmark loads: 0 the real job of 19 channels at 96 kHz; 1 the same 19 channels
    each with an impulse response of 10 s (about 204 MB); 2 one channel whose impulse response holds 37.5
    million samples (the shape of BM_SessionLoadLongImpulse). */
Session::Data programJob (int kind)
{
    if (kind == 0)
        return realJob (96000.0, 19);
    auto job = realJob (96000.0, kind == 1 ? 19 : 1);
    const size_t length = kind == 1 ? (size_t) (10.0 * 96000.0) : (size_t) 37500000;
    juce::Random random (11);
    for (auto& c : job.channels)
    {
        std::vector<float> ir (length);
        for (size_t i = 0; i < length; ++i)
            ir[i] = std::exp (-(float) i / (float) (0.5 * 96000.0)) * (random.nextFloat() * 2.0f - 1.0f);
        ir[480] = 1.0f;
        c.ir = std::move (ir);
    }
    return job;
}

/** Runs the action (a click and the showing of what it gives) under a 1 ms timer: the longest time the
    message thread was kept from running it, or -1 when the action did not finish. */
double longestGapOf (const std::function<bool()>& action)
{
    GapTimer timer;
    timer.last = juce::Time::getMillisecondCounterHiRes();
    timer.startTimer (1);
    const bool finished = action();
    pumpMessagesFor (250);
    timer.stopTimer();
    return finished ? timer.longest : -1.0;
}
} // namespace

// The whole program saving (argument "load" 0) or loading (1) a job through the Save & Report screen's
// buttons, the time-alignment screen showing the loaded channels: the longest time the message thread was
// kept from running a 1 ms timer, from the click until the outcome is shown, the time-alignment screen shows
// every loaded channel and the paints after it have run. The job ("job", see programJob) is the real one of
// 19 channels at 96 kHz, or one with long impulse responses. "idleGapMs" is the longest such time while the
// program does nothing, measured before. The program first loads the file once, so that its screens hold the
// job's channels: "firstGapMs" is that first load, into screens that held nothing, which also pays for fresh
// memory; "longestGapMs" is the longest of the timed iterations.
static void BM_ProgramSessionLongestMessageThreadGap (benchmark::State& state)
{
    Juce juce;
    const SavedJob saved (programJob ((int) state.range (1)));
    const auto target = juce::File::createTempFile (".tzo");
    const bool load = state.range (0) != 0;
    ReportFileDialogs::chooserForTests() =
        [&] (const ReportFileDialogs::Request& request, ReportFileDialogs::Done done)
    { done (request.save ? target : saved.file); };

    MainComponent mc;
    mc.setSize (1230, 700);
    mc.showPanel ("session");
    auto* panel = mc.panelAs<SessionPanel> ("session");
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    state.counters["idleGapMs"] = longestIdleGap();
    const auto first =
        longestGapOf ([&] { return runAction (*panel, panel->getLoadButton()) && waitWhileBusy (*sweep); });
    if (first < 0.0 || !panel->getStatusText().startsWith (juce::String::fromUTF8 ("불러왔습니다")))
    {
        state.SkipWithError (("the program did not load the job: " + panel->getStatusText()).toRawUTF8());
        return;
    }
    state.counters["firstGapMs"] = first;
    pumpMessagesFor (500);

    auto& button = load ? panel->getLoadButton() : panel->getSaveButton();
    double longest = 0.0;
    for (auto _ : state)
    {
        const auto gap = longestGapOf ([&] { return runAction (*panel, button) && waitWhileBusy (*sweep); });
        if (gap < 0.0)
        {
            state.SkipWithError ("the action did not finish");
            break;
        }
        longest = std::max (longest, gap);
    }
    state.counters["longestGapMs"] = longest;
    ReportFileDialogs::chooserForTests() = nullptr;
    target.deleteFile();
}
BENCHMARK (BM_ProgramSessionLongestMessageThreadGap)
    ->ArgNames ({"load", "job"})
    ->Args ({0, 0})
    ->Args ({1, 0})
    ->Args ({1, 1})
    ->Args ({1, 2})
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

// The notes editor of the Save & Report screen given one unbroken word of the given number of characters
// (a long path or link) on its own, past the field's bound: the time its setText and a paint of the screen
// take, the time the editor lays the word out in. It grows with the square of the word's length; the field
// shows a word up to the length that lays out within a frame.
static void BM_NotesEditorUnbrokenWord (benchmark::State& state)
{
    Juce juce;
    SessionPanel panel;
    panel.setSize (836, 528);
    auto& notes = panel.getNotesEditor();
    const auto word = juce::String::repeatedString ("x", (int) state.range (0));
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    for (auto _ : state)
    {
        notes.setText ({}, false);
        notes.setText (word, false);
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_NotesEditorUnbrokenWord)
    ->ArgName ("chars")
    ->Arg (256)
    ->Arg (1000)
    ->Arg (1500)
    ->Arg (2000)
    ->Arg (3000)
    ->Arg (4000)
    ->Arg (8000)
    ->Unit (benchmark::kMillisecond);

// The report of a real job (19 channels at 96 kHz, four snapshots): its pages, the PDF built from them, the
// HTML page and the CSV table.
static void BM_ReportRenderPages (benchmark::State& state)
{
    Juce juce;
    const auto job = realJob (96000.0, 19);
    const auto shots = fourShots();
    for (auto _ : state)
        benchmark::DoNotOptimize (Report::renderPages (job, shots));
}
BENCHMARK (BM_ReportRenderPages)->Unit (benchmark::kMillisecond);

static void BM_PdfBuild (benchmark::State& state)
{
    Juce juce;
    const auto pages = Report::renderPages (realJob (96000.0, 19), fourShots());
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
    const auto job = realJob (96000.0, 19);
    const auto shots = fourShots();
    for (auto _ : state)
        benchmark::DoNotOptimize (Session::htmlReportText (job, shots));
}
BENCHMARK (BM_HtmlReportText)->Unit (benchmark::kMillisecond);

static void BM_CsvText (benchmark::State& state)
{
    Juce juce;
    const auto job = realJob (96000.0, 19);
    for (auto _ : state)
        benchmark::DoNotOptimize (Session::csvText (job));
}
BENCHMARK (BM_CsvText)->Unit (benchmark::kMillisecond);

namespace
{
/** A session file of one object holding `keys` distinct property names (about 12 bytes each) that the
    record does not know, named afresh for every `round`. */
juce::File writeManyKeys (int keys, int round)
{
    const auto file = juce::File::createTempFile (".tzo");
    juce::MemoryOutputStream text;
    text << "{\"format\": 1";
    for (int i = 0; i < keys; ++i)
        text << ",\n\"" << juce::String (round) << "k" << juce::String (i).paddedLeft ('0', 7) << "\": 0";
    text << "\n}\n";
    file.replaceWithData (text.getData(), text.getDataSize());
    return file;
}
} // namespace

// Loading a file whose root holds many distinct property names that no record has (50,000 to 1,000,000;
// 4.7 MB at 400,000): the time grows linearly with the file ("BigO" fits the mean times to N). Every round
// uses new names, as a file the program has never read before.
static void BM_SessionLoadManyKeys (benchmark::State& state)
{
    Juce juce;
    const auto keys = (int) state.range (0);
    static int round = 0;
    juce::int64 bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto file = writeManyKeys (keys, ++round);
        bytes = file.getSize();
        state.ResumeTiming();
        Session::Data d;
        juce::String error;
        if (!Session::load (d, file, error))
            state.SkipWithError (("not loaded: " + error).toRawUTF8());
        state.PauseTiming();
        file.deleteFile();
        state.ResumeTiming();
    }
    state.counters["MB"] = (double) bytes / 1.0e6;
    state.SetComplexityN (keys);
}
BENCHMARK (BM_SessionLoadManyKeys)
    ->ArgName ("keys")
    ->Arg (50000)
    ->Arg (100000)
    ->Arg (200000)
    ->Arg (400000)
    ->Arg (1000000)
    ->Iterations (3)
    ->Complexity (benchmark::oN)
    ->Unit (benchmark::kMillisecond);

namespace
{
/** Text of about `bytes` bytes, shaped to make the reader work hard before it finds what makes it no JSON:
    0 a list of many numbers with a comma before its closing bracket, 1 a text of many escapes with a tab
    written as it is at its end, 2 a whole object followed by blanks and a second object, 3 a list of many
    small objects nested as deep as a session may, cut short at the end. */
std::string damagedText (int shape, size_t bytes)
{
    std::string text = "{\"format\": 1, \"x\": ";
    switch (shape)
    {
    case 0:
        text += "[";
        while (text.size() < bytes)
            text += "-1.25e-3, 12345, ";
        text += "]}";
        break;
    case 1:
        text += "\"";
        while (text.size() < bytes)
            text += "\\u0041\\n\\\"";
        text += "\t\"}";
        break;
    case 2:
        text += "1}";
        text += std::string (bytes, ' ');
        text += "{\"format\": 1}";
        break;
    case 3:
    default:
        text += "[";
        while (text.size() < bytes)
            text += "{\"a\": [[[[[1]]]]]}, ";
        text.resize (text.size() - 2);
        break;
    }
    return text;
}
} // namespace

// The reader refuses a text that is not JSON in time linear in its size, whatever its shape: the time per MB
// of each shape stays the same from 1 to 64 MB.
static void BM_SessionRefusesDamagedText (benchmark::State& state)
{
    Juce juce;
    const auto text = damagedText ((int) state.range (0), (size_t) state.range (1));
    for (auto _ : state)
    {
        Session::Data d;
        juce::String error;
        if (Session::loadFromBytes (d, text.data(), text.size(), error))
            state.SkipWithError ("a damaged text was loaded");
    }
    state.SetComplexityN (state.range (1));
    state.counters["MB"] = (double) text.size() / 1.0e6;
}
BENCHMARK (BM_SessionRefusesDamagedText)
    ->ArgNames ({"shape", "bytes"})
    ->ArgsProduct ({{0, 1, 2, 3}, {1 << 20, 1 << 22, 1 << 24, 1 << 26}})
    ->Iterations (2)
    ->Unit (benchmark::kMillisecond);
