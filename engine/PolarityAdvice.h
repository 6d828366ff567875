#pragma once

#include <juce_core/juce_core.h>

/** Why a sweep measurement leaves a channel's polarity undecided, in the words that the time-alignment
    screen and the AUTO guide both use.

    The polarity is certain when no sample of the other sign comes near the main peak in the 3 ms around
    it, and when the step response keeps the peak's sign (the peak is the unit's first sound, not the swing
    back that follows it). Noise puts such a sample there only when it lies within about 12 dB of the peak.
    In a clean measurement it is the response itself: a high-passed unit swings to the other sign right
    after its first peak, often further than that peak reaches, and a louder sweep or a quieter car changes
    nothing.
*/
namespace PolarityAdvice
{
/** From this SNR (dB) up, an undecided polarity comes from the shape of the response, not from noise. */
constexpr float cleanSnrDb = 20.0f;

/** True when an undecided polarity measured at this SNR is the response's own shape. */
inline bool isPeakUnclear (float snrDb)
{
    return snrDb >= cleanSnrDb;
}

/** The first peak is not clear enough to judge (typical of a high-passed unit); more output does not help. */
juce::String unclearPeak();

/** What the technician can do then: compare the unit with its neighbour on the crossover-alignment screen. */
juce::String checkWithNeighbour();

/** Why a polarity measured at this SNR could not be judged, and what to do: the noise advice for a noisy
    measurement, otherwise the unclear-peak advice. */
juce::String undecidedReason (float snrDb);
} // namespace PolarityAdvice
