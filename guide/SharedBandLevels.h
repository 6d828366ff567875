#pragma once

#include "engine/ChannelResult.h"
#include "engine/ChannelTarget.h"

#include <vector>

/** The levels of measured speaker units, compared over the band they share inside a frequency range.

    A unit's level is the level of its pass band: its band's own crossover filters are taken out of its
    measured curve, so that a unit that plays only the top of the range is not read lower for the fall of its
    high-pass inside it. Two units are compared over the part of the range both play, a third of an octave
    inside the band edges that bound it (where the curve is the band's own fall more than the unit's level),
    so that a rise or fall of the car's response across the range weighs the same on both. The unit that plays
    the widest part of the range is the one every other is compared with; a unit that shares less than an
    octave of the range with it is left out, and so is a unit that plays less than a third of an octave of the
    range at all.
*/
class SharedBandLevels
{
public:
    struct Unit
    {
        const ChannelResult* channel = nullptr;
        ChannelTarget::Band band;
    };

    enum class LeftOut
    {
        outsideRange,   // it plays less than a third of an octave of the range
        sharesTooLittle // it shares less than an octave of the range with the unit the others are compared
                        // with
    };

    struct Result
    {
        /** The level of each unit compared (in the order given), in dB: the reference's level over the part
            of the range it plays, and each other unit's that plus how far it lies above the reference over
           the band they share. */
        std::vector<std::pair<const Unit*, float>> levels;
        std::vector<std::pair<const Unit*, LeftOut>> leftOut;
        /** The unit every other is compared with (null when none plays a third of an octave of the range). */
        const Unit* reference = nullptr;
    };

    /** Compares the units over lowHz ... highHz. The units must outlive the result. */
    static Result compare (const std::vector<Unit>& units, float lowHz, float highHz);

private:
    struct Part
    {
        float lowHz = 0.0f, highHz = 0.0f;
        float octaves() const;
    };

    /** The part of lowHz ... highHz inside each band; empty (zero octaves) when there is none. */
    static Part sharedPart (float lowHz, float highHz, const std::vector<const ChannelTarget::Band*>& bands);
    /** The same, a third of an octave inside every band edge that bounds it. */
    static Part comparedPart (float lowHz, float highHz,
                              const std::vector<const ChannelTarget::Band*>& bands);
    /** Power mean of the unit's curve over a part, its band's crossover filters taken out, in dB: absolute
        when the channel carries the level its curve was referred to. False when the curve is unusable there.
     */
    static bool passBandLevel (const Unit& unit, const Part& part, double& levelDb);
};
