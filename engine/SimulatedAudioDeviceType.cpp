/*
 * Offers one device and keeps the scene, scene error and speed that createDevice() hands to each
 * new one. The device stores its own copies, so later changes here do not reach devices that
 * already exist.
 */
#include "engine/SimulatedAudioDeviceType.h"

SimulatedAudioDeviceType::SimulatedAudioDeviceType() : juce::AudioIODeviceType (typeName)
{
    // sceneError stays set on failure and makes open() refuse on each device created with it; the
    // default car only gives getScene() a usable scene until setScene() replaces both.
    if (!SimScene::fromEnvironment (scene, sceneError))
        scene = SimScene::defaultCar();
}

juce::String SimulatedAudioDeviceType::problemWithEnvironmentScene()
{
    SimScene scene;
    juce::String error;
    return SimScene::fromEnvironment (scene, error) ? juce::String()
                                                    : SimulatedAudioDevice::sceneProblem (error);
}

SimulatedAudioDeviceType::SimulatedAudioDeviceType (const SimScene& s)
    : juce::AudioIODeviceType (typeName), scene (s)
{
}

juce::StringArray SimulatedAudioDeviceType::getDeviceNames (bool) const
{
    return {deviceName};
}

int SimulatedAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return dynamic_cast<SimulatedAudioDevice*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* SimulatedAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                             const juce::String& inputDeviceName)
{
    auto matches = [] (const juce::String& name) { return name.isEmpty() || name == deviceName; };
    // One device serves both directions, so both names have to fit; an empty name accepts it.
    if (!matches (outputDeviceName) || !matches (inputDeviceName))
        return nullptr;
    return new SimulatedAudioDevice (deviceName, scene, sceneError, speed);
}

void SimulatedAudioDeviceType::setScene (const SimScene& newScene)
{
    scene = newScene;
    sceneError = {};
}

SimulatedAudioDeviceType& SimulatedAudioDeviceType::addTo (juce::AudioDeviceManager& manager)
{
    // Asking for the list first makes the manager create its built-in types; adding ours before that would
    // stop it from creating them at all.
    for (auto* type : manager.getAvailableDeviceTypes())
        if (auto* simulated = dynamic_cast<SimulatedAudioDeviceType*> (type))
            return *simulated;

    auto type = std::make_unique<SimulatedAudioDeviceType>();
    // The reference is taken before the move empties the pointer. It stays valid because only
    // ownership passes to the manager, not the object's place in memory.
    auto& result = *type;
    manager.addAudioDeviceType (std::move (type));
    return result;
}
