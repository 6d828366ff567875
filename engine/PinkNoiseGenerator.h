#pragma once

#include <juce_core/juce_core.h>

/** The one pink-noise source of the program.

    White noise from the framework's 48-bit linear congruential generator (juce::Random::nextDouble)
    runs through a refined seven-state pink filter; all arithmetic is in double precision and the
    result is scaled by 0.11. Each instance belongs to one audio callback and is not thread-safe.
*/
class PinkNoiseGenerator
{
public:
    /** The pinking filter: a refined seven-state filter that turns white noise into noise falling at 3 dB
        per octave. The one such filter of the program; sources of their own white noise run it too. */
    struct Filter
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0, b6 = 0.0;

        /** One step: takes a white sample, returns the pink one (unscaled). */
        double process (double w) noexcept
        {
            b0 = 0.99886 * b0 + 0.0555179 * w;
            b1 = 0.99332 * b1 + 0.0750759 * w;
            b2 = 0.96900 * b2 + 0.1538520 * w;
            b3 = 0.86650 * b3 + 0.3104856 * w;
            b4 = 0.55000 * b4 + 0.5329522 * w;
            b5 = -0.7616 * b5 - 0.0168980 * w;
            const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * w;
            b6 = 0.115926 * w;
            return pink;
        }

        void reset() noexcept { *this = {}; }
    };

    /** Seeds the white source randomly. */
    PinkNoiseGenerator();

    /** Seeds the white source with a fixed value, for reproducible sequences. */
    explicit PinkNoiseGenerator (juce::int64 seed);

    /** Advances by one sample and returns the pink value (already times 0.11). */
    double nextSample() noexcept { return filter.process (random.nextDouble() * 2.0 - 1.0) * 0.11; }

    /** The next sample rounded to float. */
    float next() noexcept { return (float) nextSample(); }

    /** destination[i] = (float) (nextSample() * gain) for count samples. */
    void renderBlock (float* destination, int count, double gain) noexcept;

    /** Clears the filter memory; the random source keeps running. */
    void reset() noexcept;

private:
    juce::Random random;
    Filter filter;
};
