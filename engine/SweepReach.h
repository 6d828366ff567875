#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** What brings a sweep that came back later than the time-alignment screen records within its reach on the
    device it was measured on.

    A sweep comes back after the device's own round trip and the sound's way through the car. The device
    reports its round trip as its input and output latency in samples; of it, one buffer moves with the
    buffer size and the rest is taken to stay the same number of samples at every rate, so a higher rate
    shortens it in milliseconds and a smaller buffer by the samples it saves. The sound's way through the car
    stays the same number of milliseconds. From these the advice names the change that brings the arrival
    within the recording (a smaller buffer at this rate first, then the lowest higher rate that does), or says
    that nothing on this device can.
*/
class SweepReach
{
public:
    /** What the advice is computed from: the device's rate, buffer and round trip when the sweep was played,
        and the rates and buffer sizes it offers. */
    struct Device
    {
        double sampleRate = 0.0;
        int bufferSize = 0;
        int roundTripSamples = 0; // the input and the output latency the device reports
        juce::Array<double> sampleRates;
        juce::Array<int> bufferSizes;

        /** Message thread: the current state of a device (nothing known without one). */
        static Device of (juce::AudioIODevice* device);

        /** The device's own round trip at a rate and a buffer size, in ms. */
        double roundTripMs (double rate, int buffer) const;
    };

    /** How far inside the recording an arrival is predicted before it counts as within reach: the reported
        latency and the measured arrival are both estimates. */
    static constexpr double marginMs = 10.0;

    /** The advice for a sweep that came back arrivalMs after it was played (a negative value: so late that
        when is not known) while the screen records limitMs after its sweep: one or two sentences that name
        the setting, with the arrival it would give, or say that nothing on this device brings it within
        reach. `action` is the short form that names only the setting. */
    struct Advice
    {
        juce::String sentence;
        juce::String action;
    };
    static Advice adviceFor (const Device& device, double arrivalMs, double limitMs);
};
