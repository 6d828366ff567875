#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "bench/GapTimer.h"
#include "bench/MeasuredRoomResponse.h"
#include "engine/AudioEngine.h"
#include "panels/response/AcousticsPanel.h"
#include "tests/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace
{
TransferFunctionAnalyser::Results measuredResults()
{
    TransferFunctionAnalyser::Results r;
    r.peakIndex = 960;
    r.ir = measuredRoomResponse (r.peakIndex);
    r.sampleRate = 48000.0;
    r.valid = true;
    return r;
}
} // namespace

// Fifteen updates of the room acoustics screen, the last of which starts its band analysis: the longest one
// update kept the message thread ("longestUpdateMs", the screen's own work on a result), and the longest the
// message thread was kept from running a 1 ms timer while the bands of the analysis came and showed
// ("longestGapMs").
static void BM_RoomScreenLongestUpdate (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    AcousticsPanel panel (engine);
    panel.setSize (836, 528);
    const auto results = measuredResults();
    double longestUpdate = 0.0, longestGap = 0.0;
    const auto fifteenUpdates = [&]
    {
        for (int update = 0; update < 15; ++update)
        {
            const auto before = juce::Time::getMillisecondCounterHiRes();
            panel.processResults (results);
            longestUpdate = std::max (longestUpdate, juce::Time::getMillisecondCounterHiRes() - before);
        }
        GapTimer timer;
        timer.last = juce::Time::getMillisecondCounterHiRes();
        timer.startTimer (1);
        tzo::test::pumpMessagesUntil ([&panel] { return !panel.bandAnalysisPending(); }, 60000);
        tzo::test::flushMessages();
        timer.stopTimer();
        longestGap = std::max (longestGap, timer.longest);
    };
    planBeforeTiming (fifteenUpdates);
    longestUpdate = longestGap = 0.0;
    for (auto _ : state)
        fifteenUpdates();
    state.counters["longestUpdateMs"] = longestUpdate;
    state.counters["longestGapMs"] = longestGap;
}
BENCHMARK (BM_RoomScreenLongestUpdate)->Iterations (5)->Unit (benchmark::kMillisecond);
