#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The framework's JACK device type, asked only while a JACK server is there to answer.

    Every client that libjack opens, even one refused because no server runs, makes the library start a
    thread of its own and give it a second to come up. On a machine busy enough that the thread starts later,
    libjack frees the thread's object and the thread then runs on freed memory: the process ends with a
    segmentation fault, whatever it was doing. Most machines run no JACK server, and there nothing is to be
    found anyway, so without a server's socket this type lists no devices and never loads libjack. A server
    started later is found by the next scan.
*/
class GatedJackDeviceType : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    /** Wraps the framework's JACK type (which must be given). */
    explicit GatedJackDeviceType (std::unique_ptr<juce::AudioIODeviceType> jackType);
    ~GatedJackDeviceType() override;

    /** True when a JACK server, or PipeWire (which serves JACK's clients too), listens for this user's
        clients: the socket of the server JACK_DEFAULT_SERVER names ("default" when unset), or PipeWire's. */
    static bool serverListens();

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    std::unique_ptr<juce::AudioIODeviceType> jack;
    bool scanned = false; // the last scan asked the framework's type

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GatedJackDeviceType)
};
