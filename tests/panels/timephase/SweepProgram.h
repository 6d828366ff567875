#pragma once

#include "app/MainComponent.h"
#include "engine/SimScene.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/SimulatedDeviceSupport.h"
#include "tests/TestSupport.h"

namespace tzo::test
{
/** The program's main component in the smallest window it is laid out for (1100 x 700), on a simulated car,
    measuring one unit at a time on its time-alignment screen as a user would. */
struct SweepProgram
{
    MainComponent mc;
    SweepPanel* sweep = nullptr;
    SimScene scene;
    int bufferSize;

    SweepProgram (const SimScene& s, double rate, int buffer) : scene (s), bufferSize (buffer)
    {
        mc.setSize (1100, 700);
        open (rate);
        sweep = mc.panelAs<SweepPanel> ("sweep");
    }

    /** Opens the Simulated device on the scene (as it now stands) at a rate. */
    bool open (double rate)
    {
        return openSimulated (mc.engine.deviceManager, scene, rate, bufferSize, SimScene::numOutputs, 0.0) !=
               nullptr;
    }

    /** Sweeps the unit `id` on an output (0 = the first) and waits until the screen is done with it. */
    bool measure (const juce::String& id, int output)
    {
        sweep->getOutputBox().setSelectedId (output + 2, juce::sendNotificationSync);
        sweep->startMeasurement (id);
        return pumpMessagesUntil ([this] { return !sweep->isBusy(); }, 120000);
    }
};
} // namespace tzo::test
