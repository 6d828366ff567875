#pragma once

#include <juce_core/juce_core.h>

#include <complex>
#include <vector>

/** The virtual car that the "Simulated" audio device plays into and records from.

    Every output channel that a speaker is attached to reaches input 1 (the measurement microphone) through
   that speaker's path: a delay, a second-order Butterworth band (high-pass and/or low-pass), peaking
   sections, a polynomial non-linearity y = x + h2 x^2 + h3 x^3, a gain with polarity and an optional
   exponentially decaying noise tail (reverberation). The tail is sound the speaker makes: it passes the
   speaker's band and peaks, and its RMS starts 20 dB below the peak of the direct sound heard through them.
   Background pink noise is added at noiseDb dBFS RMS. The device adds a fixed round trip of latencySamples
   plus one buffer on top of every speaker's delay.

    In loopback mode input 1 hears output 1 directly (round trip only, bit-exact, no noise), as a cable from
   the interface's output to its input would. Input 2 is silent, a reference tap of one output, or a second
    microphone that hears the car later and at another level.
*/
struct SimScene
{
    static constexpr int numOutputs = 16;
    static constexpr int numInputs = 2;

    /** A resonance or dip of a speaker: an RBJ peaking section. */
    struct Peak
    {
        double hz = 1000.0;  // centre frequency
        double gainDb = 0.0; // height at the centre
        double q = 1.0;
    };

    struct Speaker
    {
        int output = 0;            // zero-based output channel
        double delayMs = 0.0;      // acoustic delay on top of the device's round trip
        double gainDb = 0.0;       // level at the microphone
        int polarity = 1;          // 1 or -1
        double hpHz = 0.0;         // second-order Butterworth high-pass, 0 for none
        double lpHz = 0.0;         // second-order Butterworth low-pass, 0 for none
        double h2 = 0.0;           // coefficient of x^2 added to the speaker's signal
        double h3 = 0.0;           // coefficient of x^3 added to the speaker's signal
        double rt60Ms = 0.0;       // decay time of the reverberation tail, 0 for none
        std::vector<Peak> peaks{}; // peaking sections after the band filters
    };

    enum class Input2
    {
        silence,   // nothing is connected
        reference, // hears output input2Output directly (round trip + input2DelayMs, input2GainDb)
        mic // a second microphone: hears what input 1 hears input2DelayMs later, input2GainDb, own noise
    };

    /** An impedance jig instead of the car: the output drives a speaker's electrical model (a voice coil
        Re with inductance Le, in series with a motional resonance Res = Re * Qms / Qes at fsHz of quality
        Qms) in series with a reference resistor. Input 1 hears the voltage across the speaker, input 2 the
        voltage across the resistor, each with the scene's noise. */
    struct Impedance
    {
        bool enabled = false;
        int output = 0;
        double rRefOhm = 100.0;
        double reOhm = 6.0;
        double fsHz = 50.0;
        double qms = 5.0;
        double qes = 0.5;
        double leMh = 0.0;

        /** The speaker's impedance at a frequency (the model the jig simulates), and its magnitude. */
        std::complex<double> impedanceAt (double frequencyHz) const;
        double magnitudeAt (double frequencyHz) const { return std::abs (impedanceAt (frequencyHz)); }
    };

    int latencySamples = 256;
    double noiseDb = -70.0;
    bool loopback = false;
    std::vector<Speaker> speakers;
    Input2 input2 = Input2::reference;
    int input2Output = 0;
    double input2GainDb = 0.0;
    double input2DelayMs = 0.0;
    Impedance impedance;

    /** The built-in car used when no scene file is named: four speakers with different delays. */
    static SimScene defaultCar();

    /** Parses a scene from JSON text. Unknown keys are ignored, missing keys keep their defaults.
        On failure returns false, leaves scene unchanged and fills error with a sentence naming the key. */
    static bool fromJson (const juce::String& text, SimScene& scene, juce::String& error);

    /** Reads a scene file (a regular file of at most maxFileBytes). */
    static bool fromFile (const juce::File& file, SimScene& scene, juce::String& error);

    /** The scene named by TZO_SIM_SCENE, or the default car when the variable is empty or unset. */
    static bool fromEnvironment (SimScene& scene, juce::String& error);

    /** The scene as JSON text that fromJson reads back unchanged. */
    juce::String toJson() const;

    /** Delay of a speaker in (fractional) samples at a sample rate, without the device's round trip. */
    static double delaySamples (const Speaker& speaker, double sampleRate)
    {
        return speaker.delayMs * sampleRate / 1000.0;
    }

    /** Samples from an output sample leaving the program to its return at an input, without acoustic delay.
     */
    int roundTripSamples (int bufferSize) const { return latencySamples + bufferSize; }

    static constexpr juce::int64 maxFileBytes = 1 << 20;
    /** Deepest nesting of lists and objects a scene text may have (a scene needs three). */
    static constexpr int maxJsonDepth = 32;
    static constexpr const char* environmentVariable = "TZO_SIM_SCENE";
};
