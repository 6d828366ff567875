#pragma once

#include "app/TZOLookAndFeel.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tzo::test
{
/** A synthetic mouse event at a position inside a component. */
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y,
                                 juce::ModifierKeys mods = juce::ModifierKeys(),
                                 juce::Point<float> downAt = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {x, y}, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), downAt, juce::Time::getCurrentTime(), 1, false);
}

/** One wheel notch up (positive) or down (negative). */
inline juce::MouseWheelDetails wheel (float deltaY)
{
    juce::MouseWheelDetails w{};
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

/** Clicks a button and returns once the click has been handled (buttons click asynchronously). */
inline void click (juce::Button& button)
{
    button.triggerClick();
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    pumpMessagesUntil ([handled] { return *handled; }, 2000);
}

/** Opens the Simulated device with a scene on a device manager (both inputs, the first numOutputs
    outputs) and returns it; null when it did not open. speed 0 runs it as fast as it can. */
inline SimulatedAudioDevice* openSimulated (juce::AudioDeviceManager& manager, const SimScene& scene,
                                            double rate, int bufferSize, int numOutputs, double speed)
{
    auto& type = SimulatedAudioDeviceType::addTo (manager);
    type.setScene (scene);
    type.setSpeed (speed);
    manager.closeAudioDevice(); // an open device keeps the scene it was made with
    manager.setCurrentAudioDeviceType (SimulatedAudioDeviceType::typeName, true);
    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = SimulatedAudioDeviceType::deviceName;
    setup.sampleRate = rate;
    setup.bufferSize = bufferSize;
    setup.inputChannels.clear();
    setup.outputChannels.clear();
    setup.inputChannels.setRange (0, SimScene::numInputs, true);
    setup.outputChannels.setRange (0, numOutputs, true);
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    if (manager.setAudioDeviceSetup (setup, true).isNotEmpty())
        return nullptr;
    return dynamic_cast<SimulatedAudioDevice*> (manager.getCurrentAudioDevice());
}

} // namespace tzo::test
