#include <benchmark/benchmark.h>

#include "app/MainComponent.h"
#include "bench/GapTimer.h"
#include "engine/AudioEngine.h"
#include "engine/SimScene.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "panels/timephase/SweepPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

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
