#pragma once

#include "engine/AudioEngine.h"
#include "engine/SimScene.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "tests/SimulatedDeviceSupport.h"

namespace tzo::test
{
/** The engine with the Simulated device open on all its channels, running as fast as it can. */
struct SimRig
{
    AudioEngine engine;
    SimulatedAudioDevice* device = nullptr;
    juce::String error;

    SimRig (double rate, const SimScene& scene, int bufferSize = 512)
    {
        SimulatedSetup how;
        how.rate = rate;
        how.bufferSize = bufferSize;
        how.speed = 0.0;
        device = openSimulated (engine.deviceManager, &scene, how, &error);
        engine.deviceManager.addAudioCallback (&engine);
    }
};

} // namespace tzo::test
