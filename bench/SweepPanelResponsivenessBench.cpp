#include <benchmark/benchmark.h>

#include "engine/AudioEngine.h"
#include "engine/SimScene.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "panels/timephase/SweepPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
/** Records the longest time between two of its callbacks: how long the message thread was kept busy. */
struct GapTimer : juce::Timer
{
    double last = 0.0, longest = 0.0;
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0.0)
            longest = std::max (longest, now - last);
        last = now;
    }
};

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
} // namespace

// One 4 s sweep measurement at 96 kHz on the Simulated device, played as fast as the machine allows, with
// the time-alignment screen showing the result: the longest the message thread was kept from running a
// 1 ms timer, from the start of the measurement until the result is shown (the first measurement, which
// plans the transforms, is left out).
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

    auto measureOnce = [&]
    {
        GapTimer timer;
        timer.startTimer (1);
        panel.startMeasurement ("fl_tw");
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (panel.isBusy() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        timer.stopTimer();
        return timer.longest;
    };

    measureOnce();
    double longest = 0.0;
    for (auto _ : state)
        longest = std::max (longest, measureOnce());
    state.counters["longestGapMs"] = longest;
}
BENCHMARK (BM_SweepScreenLongestMessageThreadGap)->Iterations (5)->Unit (benchmark::kMillisecond);
