#include <benchmark/benchmark.h>

#include "bench/GapTimer.h"
#include "engine/AudioEngine.h"
#include "panels/response/AcousticsPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** What the analyser hands the room acoustics screen at 48 kHz and its defaults: 20 ms before and 1.14 s
    after the peak of a 0.6 s decay, in a noise 60 dB under the decay's start. */
TransferFunctionAnalyser::Results measuredResults()
{
    const int peak = 960;
    juce::Random random (9);
    TransferFunctionAnalyser::Results r;
    r.ir.assign ((size_t) peak + 54744, 0.0f);
    for (size_t k = 0; k < r.ir.size(); ++k)
    {
        const double decay =
            k < (size_t) peak ? 0.0 : std::pow (10.0, -3.0 * (double) (k - (size_t) peak) / 28800.0);
        r.ir[k] =
            (float) ((random.nextDouble() * 2.0 - 1.0) * decay + 1.0e-3 * (random.nextDouble() * 2.0 - 1.0));
    }
    r.ir[(size_t) peak] = 1.0f;
    r.peakIndex = peak;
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
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (panel.bandAnalysisPending() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        timer.stopTimer();
        longestGap = std::max (longestGap, timer.longest);
    };
    // The first round plans the transforms of every size the analyses take, which no later update does.
    fifteenUpdates();
    longestUpdate = longestGap = 0.0;
    for (auto _ : state)
        fifteenUpdates();
    state.counters["longestUpdateMs"] = longestUpdate;
    state.counters["longestGapMs"] = longestGap;
}
BENCHMARK (BM_RoomScreenLongestUpdate)->Iterations (5)->Unit (benchmark::kMillisecond);
