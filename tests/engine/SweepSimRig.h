#pragma once

#include "engine/AudioEngine.h"
#include "engine/SimScene.h"
#include "engine/SimulatedAudioDeviceType.h"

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
        auto& type = SimulatedAudioDeviceType::addTo (engine.deviceManager);
        type.setScene (scene);
        type.setSpeed (0.0);
        engine.deviceManager.setCurrentAudioDeviceType (SimulatedAudioDeviceType::typeName, true);
        auto setup = engine.deviceManager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = SimulatedAudioDeviceType::deviceName;
        setup.sampleRate = rate;
        setup.bufferSize = bufferSize;
        setup.inputChannels.setRange (0, SimScene::numInputs, true);
        setup.outputChannels.setRange (0, SimScene::numOutputs, true);
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        error = engine.deviceManager.setAudioDeviceSetup (setup, true);
        device = dynamic_cast<SimulatedAudioDevice*> (engine.deviceManager.getCurrentAudioDevice());
        engine.deviceManager.addAudioCallback (&engine);
    }
};

} // namespace tzo::test
