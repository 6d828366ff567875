#pragma once

#include "engine/SimScene.h"
#include "engine/SimulatedAudioDeviceType.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace tzo::test
{
/** How a test opens the Simulated device. */
struct SimulatedSetup
{
    double rate = 48000.0;
    int bufferSize = 512;
    int inputs = SimScene::numInputs;       // the first n inputs are enabled
    int outputs = SimScene::numOutputs;     // the first n outputs are enabled
    double speed = 1.0;                     // 0 runs as fast as it can
    bool manualStepping = false;            // the test steps the device itself (processBlocks)
    juce::BigInteger inputMask, outputMask; // when not zero: exactly these channels instead
};

/** Opens the Simulated device with a scene (null: the type's current scene) on a device manager and
    returns it; null when it did not open, with the device manager's error in *error. */
inline SimulatedAudioDevice* openSimulated (juce::AudioDeviceManager& manager, const SimScene* scene,
                                            const SimulatedSetup& how, juce::String* error = nullptr)
{
    auto& type = SimulatedAudioDeviceType::addTo (manager);
    if (scene != nullptr)
        type.setScene (*scene);
    type.setSpeed (how.speed);
    manager.closeAudioDevice(); // an open device keeps the scene it was made with
    manager.setCurrentAudioDeviceType (SimulatedAudioDeviceType::typeName, true);
    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = SimulatedAudioDeviceType::deviceName;
    setup.sampleRate = how.rate;
    setup.bufferSize = how.bufferSize;
    setup.inputChannels.clear();
    setup.outputChannels.clear();
    setup.inputChannels.setRange (0, how.inputs, true);
    setup.outputChannels.setRange (0, how.outputs, true);
    if (!how.inputMask.isZero())
        setup.inputChannels = how.inputMask;
    if (!how.outputMask.isZero())
        setup.outputChannels = how.outputMask;
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    auto message = manager.setAudioDeviceSetup (setup, true);
    if (error != nullptr)
        *error = message;
    auto* device = dynamic_cast<SimulatedAudioDevice*> (manager.getCurrentAudioDevice());
    if (message.isNotEmpty() || device == nullptr)
        return nullptr;
    if (how.manualStepping)
        device->setManualStepping (true);
    return device;
}

/** The same with a scene, both inputs, the first numOutputs outputs; speed 0 runs as fast as it can. */
inline SimulatedAudioDevice* openSimulated (juce::AudioDeviceManager& manager, const SimScene& scene,
                                            double rate, int bufferSize, int numOutputs, double speed)
{
    SimulatedSetup how;
    how.rate = rate;
    how.bufferSize = bufferSize;
    how.outputs = numOutputs;
    how.speed = speed;
    return openSimulated (manager, &scene, how);
}
} // namespace tzo::test
