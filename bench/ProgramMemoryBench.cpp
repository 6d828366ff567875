#include <benchmark/benchmark.h>

#include "app/MainComponent.h"
#include "bench/ProcessMemory.h"
#include "engine/SimScene.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/SimulatedDeviceSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <malloc.h>
#include <unistd.h>

namespace
{
using tzo::bench::megabyte;
using tzo::bench::residentMegabytes;

/** Memory the program's allocations hold right now (heap blocks and mapped blocks in use), in MB. */
double heapInUseMegabytes()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / megabyte;
}

void pumpMessagesFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

bool measureChannel (SweepPanel& panel, const juce::String& id)
{
    panel.startMeasurement (id);
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (panel.isBusy() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    return panel.getMeasurements().count (id) > 0;
}
} // namespace

// The whole program after a car is measured: all 19 channels of the time-alignment screen measured with 4 s
// sweeps at 96 kHz on the Simulated device (524,289 bins per curve), each result handed to the screens that
// receive it, and then every screen that shows the measured curves opened once (waterfall, EQ recommendation,
// channel target, crossover alignment). "idleMB" is the resident memory of the program before the first
// measurement, "rssMB" after the last screen was shown, "heapMB" what the allocations hold then,
// "rssTrimmedMB" the resident memory once the freed memory the allocator keeps is given back, and
// "perChannelMB" the growth of the resident memory per measured channel.
static void BM_ProgramMemoryAfterNineteenChannels (benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        MainComponent mc;
        mc.setSize (1230, 700);
        if (tzo::test::openSimulated (mc.engine.deviceManager, SimScene::defaultCar(), 96000.0, 512,
                                      SimScene::numOutputs, 0.0) == nullptr)
        {
            state.SkipWithError ("the Simulated device did not open");
            return;
        }
        mc.showPanel ("sweep");
        auto* panel = mc.panelAs<SweepPanel> ("sweep");
        panel->getLengthBox().setSelectedId (4, juce::sendNotificationSync);
        pumpMessagesFor (500);
        const double idle = residentMegabytes();

        int measured = 0;
        for (const auto& channel : sweepChannelTable)
            measured += measureChannel (*panel, channel.id) ? 1 : 0;
        if (measured != (int) sweepChannelTable.size())
        {
            state.SkipWithError ("a channel measurement did not finish");
            return;
        }
        for (const char* id : {"waterfall", "eq_recommend", "channel_target", "xoveralign", "sweep"})
        {
            mc.showPanel (id);
            pumpMessagesFor (200);
        }

        const double resident = residentMegabytes();
        malloc_trim (0);
        state.counters["rssTrimmedMB"] = residentMegabytes();
        state.counters["idleMB"] = idle;
        state.counters["rssMB"] = resident;
        state.counters["heapMB"] = heapInUseMegabytes();
        state.counters["perChannelMB"] = (resident - idle) / (double) measured;
    }
}
BENCHMARK (BM_ProgramMemoryAfterNineteenChannels)->Iterations (1)->Unit (benchmark::kSecond);
