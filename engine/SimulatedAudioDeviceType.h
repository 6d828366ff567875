#pragma once

#include "engine/SimulatedAudioDevice.h"

/** The "Simulated" device type: one device, "Simulated Car", that plays into a SimScene.

    The default constructor takes the scene from the file named by TZO_SIM_SCENE (or the built-in car); when
   that file cannot be used, the device reports the reason when it is opened.
*/
class SimulatedAudioDeviceType : public juce::AudioIODeviceType
{
public:
    SimulatedAudioDeviceType();
    explicit SimulatedAudioDeviceType (const SimScene& scene);

    static constexpr const char* typeName = "Simulated";
    static constexpr const char* deviceName = "Simulated Car";

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    /** Scene and pace for devices created from now on. */
    void setScene (const SimScene& newScene);
    const SimScene& getScene() const noexcept { return scene; }
    juce::String getSceneError() const { return sceneError; }
    /** What a device of a type made now would report because the scene TZO_SIM_SCENE names cannot be used,
        or empty when it can (or none is named). Reads the scene file. */
    static juce::String problemWithEnvironmentScene();
    void setSpeed (double factor) { speed = factor; }

    /** Adds the Simulated type to a device manager after its built-in types (unless it is there already);
        returns the type. */
    static SimulatedAudioDeviceType& addTo (juce::AudioDeviceManager& manager);

private:
    SimScene scene;
    juce::String sceneError;
    double speed = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedAudioDeviceType)
};
