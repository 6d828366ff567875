#pragma once

#include "engine/PinkNoiseGenerator.h"
#include "engine/SimImpedanceJig.h"
#include "engine/SimReverbTail.h"
#include "engine/SimScene.h"

#include <array>
#include <memory>
#include <vector>

/** The signal model of a SimScene: what the two inputs hear of what the program plays.

    Used block by block by the Simulated device: renderInputs() fills the inputs of the next block from what
    earlier blocks played, the program's callback then produces that block's outputs, and pushOutputs() hands
   them back. A sample played at time t therefore returns at time t + latencySamples + blockSize (+ the
   speaker's delay). prepare() allocates; renderInputs() and pushOutputs() never do.
*/
class SimCarModel
{
public:
    SimCarModel();
    ~SimCarModel();

    /** Builds the model for a scene, sample rate and block size (the largest block that will be passed). */
    void prepare (const SimScene& scene, double sampleRate, int blockSize);

    /** Clears every signal history (as if the car had been silent forever). */
    void reset() noexcept;

    /** Fills numSamples (<= blockSize) of input 1 and input 2; either pointer may be null. */
    void renderInputs (float* input1, float* input2, int numSamples) noexcept;

    /** Takes what the program played in the block just rendered, indexed by physical output channel; a null
       or missing channel counts as silence. Advances the model's clock by numSamples. */
    void pushOutputs (const float* const* outputs, int numOutputs, int numSamples) noexcept;

    int getRoundTripSamples() const noexcept { return roundTrip; }
    double getSampleRate() const noexcept { return sampleRate; }
    const SimScene& getScene() const noexcept { return scene; }

    /** Half the length of the interpolation filter used for fractional delays. */
    static constexpr int maxHalfTaps = 16;

private:
    struct FractionalDelay
    {
        int newestLag = 0, numTaps = 1;
        std::array<float, 2 * maxHalfTaps> taps{};

        /** Designs a delay of `delay` samples whose newest tap lies at least `minLag` samples back. */
        void design (double delay, int minLag);
        int oldestLag() const noexcept { return newestLag + numTaps - 1; }

        float read (const float* ring, juce::int64 mask, juce::int64 t) const noexcept
        {
            float sum = 0.0f;
            for (int j = 0; j < numTaps; ++j)
                sum += taps[(size_t) j] * ring[(t - newestLag - j) & mask];
            return sum;
        }
    };

    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
        bool active = false;

        void design (bool highPass, double frequency, double sampleRate);
        void designPeak (double frequency, double gainDb, double q, double sampleRate);
        float process (float x) noexcept
        {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return (float) y;
        }
    };

    struct PinkNoise
    {
        juce::uint64 state = 1;
        PinkNoiseGenerator::Filter pinking;
        float scale = 1.0f;

        void seed (juce::uint64 seedValue) noexcept;
        double filter (double white) noexcept; // one step of the pinking filter
        float nextRaw() noexcept;
        float next() noexcept { return nextRaw() * scale; }
    };

    struct Path
    {
        int output = 0;
        FractionalDelay delay;
        Biquad hp, lp;
        std::vector<Biquad> peaks;
        float h2 = 0, h3 = 0, gain = 0;
        std::unique_ptr<SimReverbTail> tail;
    };

    void renderJig (float* input1, float* input2, int numSamples) noexcept;

    /** Designs a path's high-pass, low-pass and peaks for a speaker at a rate; false when the band leaves
        nothing to hear there. */
    static bool designBand (Path& path, const SimScene::Speaker& speaker, double sampleRate);

    /** A speaker's tail energy relative to its direct sound (both through the speaker's band): what it is at
        tailReferenceRate, where the tail starts 20 dB below the direct sound's peak. A car does not change
        with the interface's rate, so every rate gets the same. */
    static double tailEnergy (const SimScene::Speaker& speaker);

    static constexpr double tailReferenceRate = 48000.0;

    /** The largest sample of a path's band (high-pass, low-pass and peaks) over the RMS of its impulse
        response: 1 for a speaker without filters, far less for a narrow band. Noise run through the band
        comes out that much louder, against its direct sound's peak, than through no filter at all. */
    static double bandPeakToRms (const Path& path, double sampleRate);

    SimScene scene;
    double sampleRate = 48000.0;
    int blockSize = 512, roundTrip = 768;
    juce::int64 now = 0;

    std::vector<Path> paths;
    std::vector<std::vector<float>> history; // per physical output; empty when nothing listens to it
    juce::int64 historyMask = 0;
    std::vector<float> micHistory; // input 1 without noise, for the second microphone
    juce::int64 micMask = 0;
    FractionalDelay input2Delay;
    float input2Gain = 0.0f, noiseGain = 0.0f;
    PinkNoise noise1, noise2;
    SimImpedanceJig jig;
};
