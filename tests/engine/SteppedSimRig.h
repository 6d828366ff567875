/*
 * Opens an engine on the simulated device at 48 kHz, with 512-sample blocks and two channels each
 * way, and leaves the test to run the blocks. Check `device` for null before stepping it; `error`
 * holds what the setup call returned.
 */
#pragma once

#include "engine/AudioEngine.h"
#include "engine/SimulatedAudioDevice.h"
#include "engine/SimulatedAudioDeviceType.h"

namespace tzo::test
{
/** The engine with the Simulated device stepped block by block by the test. */
struct SteppedSim
{
    AudioEngine engine;
    // Owned by the device manager, so it is valid only while that device stays open.
    SimulatedAudioDevice* device = nullptr;
    juce::String error;

    explicit SteppedSim (const SimScene& scene)
    {
        auto& type = SimulatedAudioDeviceType::addTo (engine.deviceManager);
        type.setScene (scene);
        engine.deviceManager.setCurrentAudioDeviceType (SimulatedAudioDeviceType::typeName, true);
        auto setup = engine.deviceManager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = SimulatedAudioDeviceType::deviceName;
        setup.sampleRate = 48000.0;
        setup.bufferSize = 512;
        setup.inputChannels.setRange (0, 2, true);
        setup.outputChannels.setRange (0, 2, true);
        // With these flags on, JUCE would choose default channels in place of the ranges above.
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        error = engine.deviceManager.setAudioDeviceSetup (setup, true);
        device = dynamic_cast<SimulatedAudioDevice*> (engine.deviceManager.getCurrentAudioDevice());
        // Set before the engine is added as callback, so that the engine's blocks come from the
        // test's steps.
        if (device != nullptr)
            device->setManualStepping (true);
        engine.deviceManager.addAudioCallback (&engine);
    }

    ~SteppedSim()
    {
        engine.stopPlayback();
        engine.deviceManager.removeAudioCallback (&engine);
        engine.shutdownAudio();
    }
};
} // namespace tzo::test
