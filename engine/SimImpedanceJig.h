#pragma once

#include "engine/SimScene.h"

#include <complex>
#include <vector>

/** The impedance jig of the simulated device: the voltages across a speaker's electrical model and across
    the reference resistor in series with it, as shares of the voltage the output drives.

    Each share is the analog divider H(s) (speaker Z / (Z + R), resistor R / (Z + R)) split in two: the slow
    part (the motional resonance, a biquad over the low-frequency poles and zeros) is a bilinear-transformed
    biquad, exact where it matters; the fast part (the voice coil's inductance, whose bilinear image bends
    steeply towards half the sample rate) is a short linear-phase FIR designed from the analog response
    itself, so that biquad and FIR together follow H(jw) up to 20 kHz at every sample rate. The FIR's delay is
    taken out of the round trip as far as the latency allows. */
class SimImpedanceJig
{
public:
    /** Designs both shares for a model and a sample rate; `latencySamples` is how much of the round trip the
        FIR's delay may take (the rest arrives that much later). Allocates. */
    void design (const SimScene::Impedance& model, double sampleRate, int latencySamples);

    /** Clears the filters' state. */
    void reset() noexcept;

    bool isActive() const noexcept { return active; }
    int getOutput() const noexcept { return output; }

    /** How far behind the round trip's tap the oldest sample read lies (the history must reach it). */
    int extraHistory() const noexcept { return (int) firSpeaker.size() - 1 - lead; }

    /** One sample of both inputs; `tap` is the history index of the sample heard after the round trip. */
    void process (const float* history, juce::int64 mask, juce::int64 tap, float& speaker,
                  float& reference) noexcept;

    /** The digital responses at a frequency (what process() does to a sine there, the FIR's delay removed).
     */
    std::complex<double> speakerResponse (double frequencyHz) const;
    std::complex<double> referenceResponse (double frequencyHz) const;

    /** The FIR's delay in samples (its half length). */
    int getFirDelay() const noexcept { return firDelay; }

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

        double process (double x) noexcept
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
        std::complex<double> responseAt (double omega) const;
    };

    static Biquad bilinear (const double (&numerator)[2], const double (&denominator)[2], double rate);
    static std::vector<double> designFir (std::vector<std::complex<double>> target, int delay,
                                          double topOmega);
    std::complex<double> firResponse (const std::vector<double>& fir, double omega) const;

    bool active = false;
    int output = 0;
    double rate = 48000.0;
    int firDelay = 0, lead = 0;
    Biquad slowSpeaker, slowReference;
    std::vector<double> firSpeaker, firReference;
};
