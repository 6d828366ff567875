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

    /** When it came back is not known (so late that it could not be told), the sound's way through the car is
        known only to be longer than what the recording left it: a setting is then named only when it shortens
        the device's own round trip by more than this. */
    static constexpr double unknownArrivalShorteningMs = 10.0;

    /** One or two sentences that name the setting, with the arrival it would give, or say that nothing on the
        device brings it within reach; `action` is the short form that names only the setting. */
    struct Advice
    {
        juce::String sentence;
        juce::String action;
    };

    /** A sweep that came back later than the screen records: arrivalMs after it was played (a negative
        value: so late that when is not known), on the device as it was set then, while the screen records
        reachMs after its sweep and measures any arrival up to then. */
    struct LateArrival
    {
        Device playedOn;
        double arrivalMs = -1.0;
        double reachMs = 0.0;
    };

    /** The advice for a late arrival on a device as it is set now, which may be another rate, buffer or
       device than the one it was played on: the sound's way through the car stays, the device's round trip is
       the present one's. When the present setting already brings it within reach, the advice says so. */
    static Advice adviceFor (const LateArrival& late, const Device& now);

    /** The same on the device it was played on. */
    static Advice adviceFor (const Device& device, double arrivalMs, double reachMs);
};
