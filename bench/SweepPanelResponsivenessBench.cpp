#include <benchmark/benchmark.h>

#include "app/MainComponent.h"
#include "bench/GapTimer.h"
#include "engine/AudioEngine.h"
#include "engine/SimScene.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "panels/timephase/SweepPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
bool openSimulatedDevice (AudioEngine& engine, double rate)
{
    auto& type = SimulatedAudioDeviceType::addTo (engine.deviceManager);
    type.setScene (SimScene::defaultCar());
    type.setSpeed (0.0);
    engine.deviceManager.setCurrentAudioDeviceType (SimulatedAudioDeviceType::typeName, true);
    auto setup = engine.deviceManager.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = SimulatedAudioDeviceType::deviceName;
    setup.sampleRate = rate;
    setup.bufferSize = 512;
    setup.inputChannels.setRange (0, SimScene::numInputs, true);
    setup.outputChannels.setRange (0, SimScene::numOutputs, true);
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    return engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty() &&
           engine.deviceManager.getCurrentAudioDevice() != nullptr;
}

/** How long the message loop keeps running after a result, so that the paints showing it are timed. */
constexpr int settleMs = 250;

void pumpMessagesFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

/** Measures one channel on a sweep screen and returns the longest time the message thread was kept from
    running a 1 ms timer, from the start of the measurement until the result is shown and painted. */
double longestGapOfOneMeasurement (SweepPanel& panel)
{
    GapTimer timer;
    timer.last = juce::Time::getMillisecondCounterHiRes(); // the start of the measurement counts too
    timer.startTimer (1);
    panel.startMeasurement ("fl_tw");
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (panel.isBusy() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    // The last step of the hand-over and the paints that show the result count too.
    pumpMessagesFor (settleMs);
    timer.stopTimer();
    return timer.longest;
}
} // namespace

// One 4 s sweep measurement at 96 kHz on the Simulated device, played as fast as the machine allows, with
// the time-alignment screen showing the result: the longest the message thread was kept from running a
// 1 ms timer, from the start of the measurement until the result is shown. "longestGapMs" is the longest of
// the iterations; "firstGapMs" is the first measurement of the screen, run before them, which pays for
// fresh memory and first-time planning (of the process too when the benchmark runs alone).
static void BM_SweepScreenLongestMessageThreadGap (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    if (!openSimulatedDevice (engine, 96000.0))
    {
        state.SkipWithError ("the Simulated device did not open");
        return;
    }
    SweepPanel panel (engine);
    panel.setSize (1230, 700);
    panel.getLengthBox().setSelectedId (4, juce::sendNotificationSync);
    pumpMessagesFor (500); // the device starts

    const double first = longestGapOfOneMeasurement (panel);
    double longest = 0.0;
    for (auto _ : state)
        longest = std::max (longest, longestGapOfOneMeasurement (panel));
    state.counters["longestGapMs"] = longest;
    state.counters["firstGapMs"] = first;
}
BENCHMARK (BM_SweepScreenLongestMessageThreadGap)->Iterations (5)->Unit (benchmark::kMillisecond);

// The same in the whole program: the time-alignment screen shown in the main component, whose other screens
// receive each result (waterfall, EQ recommendation). With a display (scripts/with-display.sh) the window is
// on screen, so that the paints after each result count too ("onScreen" 1).
static void BM_ProgramSweepLongestMessageThreadGap (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MainComponent mc;
    mc.setSize (1230, 700);
    const bool onScreen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    if (onScreen)
    {
        mc.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        mc.setVisible (true);
    }
    if (!openSimulatedDevice (mc.engine, 96000.0))
    {
        state.SkipWithError ("the Simulated device did not open");
        return;
    }
    mc.showPanel ("sweep");
    auto* panel = mc.panelAs<SweepPanel> ("sweep");
    panel->getLengthBox().setSelectedId (4, juce::sendNotificationSync);
    pumpMessagesFor (500); // the window's first paint and the device's start are not the measurement's

    const double first = longestGapOfOneMeasurement (*panel);
    double longest = 0.0;
    for (auto _ : state)
        longest = std::max (longest, longestGapOfOneMeasurement (*panel));
    state.counters["longestGapMs"] = longest;
    state.counters["firstGapMs"] = first;
    state.counters["onScreen"] = onScreen ? 1.0 : 0.0;
    if (onScreen)
        mc.removeFromDesktop();
}
BENCHMARK (BM_ProgramSweepLongestMessageThreadGap)->Iterations (5)->Unit (benchmark::kMillisecond);

namespace
{
/** Nineteen restored channels at 96 kHz, each with an impulse response of 10 s (the "job" 1 of the session
    benchmarks) and the curves of a 4 s sweep. */
std::vector<ChannelResult> longImpulseChannels()
{
    std::vector<ChannelResult> channels;
    juce::Random random (11);
    const size_t bins = 524289, length = (size_t) (10.0 * 96000.0);
    std::vector<float> magnitude (bins), phase (bins);
    for (size_t k = 0; k < bins; ++k)
    {
        magnitude[k] = -6.0f * std::log10 (1.0f + (float) k / 4000.0f) + random.nextFloat() - 0.5f;
        phase[k] = std::remainder (-0.37f * (float) k, 360.0f);
    }
    for (const auto& info : sweepChannelTable)
    {
        ChannelResult c;
        c.id = info.id;
        c.sampleRate = 96000.0;
        c.delayMs = random.nextFloat() * 5.0f;
        std::vector<float> ir (length);
        for (size_t i = 0; i < length; ++i)
            ir[i] = std::exp (-(float) i / (float) (0.5 * 96000.0)) * (random.nextFloat() * 2.0f - 1.0f);
        ir[480] = 1.0f;
        c.ir = std::move (ir);
        c.magDb = magnitude;
        c.phaseDeg = phase;
        channels.push_back (std::move (c));
    }
    return channels;
}

/** Runs the change under a 1 ms timer until the screen shows its outcome and the paints after it have run:
    the longest time the message thread was kept from running the timer, and in `madeMs` how long it took
    until the new traces were all shown. */
double longestGapOfChange (SweepPanel& panel, const std::function<void()>& change, double& madeMs)
{
    GapTimer timer;
    timer.last = juce::Time::getMillisecondCounterHiRes();
    timer.startTimer (1);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    change();
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (panel.isBusy() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    madeMs = juce::Time::getMillisecondCounterHiRes() - start;
    pumpMessagesFor (settleMs);
    timer.stopTimer();
    return timer.longest;
}
} // namespace

// The time-alignment screen showing 19 restored channels with impulse responses of 10 s at 96 kHz (about
// 200 MB of them) while the smoothing ("change" 0: 1/1 and 1/6 octave in turn) or the zero offset (1:
// 0.5 ms and 0 in turn) changes: the longest time the message thread was kept from running a 1 ms timer,
// from the change until the traces made for it are shown and painted. "madeMs" is the longest time until
// they were all shown: the work the message thread would have done itself, were it not made elsewhere;
// "fastestMadeMs" the shortest.
static void BM_SweepScreenSettingsChangeLongestMessageThreadGap (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine;
    SweepPanel panel (engine);
    panel.setSize (1230, 700);
    panel.setResults (longImpulseChannels());
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (panel.isBusy() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    pumpMessagesFor (500);

    const bool smoothing = state.range (0) == 0;
    double longest = 0.0, madeMs = 0.0, fastestMs = 1.0e9;
    int round = 0;
    for (auto _ : state)
    {
        const bool odd = (++round % 2) == 1;
        double made = 0.0;
        longest = std::max (
            longest,
            longestGapOfChange (
                panel,
                [&]
                {
                    if (smoothing)
                        panel.getSmoothingBox().setSelectedId (odd ? 5 : 3, juce::sendNotificationSync);
                    else
                        panel.getZeroOffsetSlider().setValue (odd ? 0.5 : 0.0, juce::sendNotificationSync);
                },
                made));
        madeMs = std::max (madeMs, made);
        fastestMs = std::min (fastestMs, made);
    }
    state.counters["longestGapMs"] = longest;
    state.counters["madeMs"] = madeMs;
    state.counters["fastestMadeMs"] = fastestMs;
}
BENCHMARK (BM_SweepScreenSettingsChangeLongestMessageThreadGap)
    ->ArgName ("change")
    ->Arg (0)
    ->Arg (1)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
