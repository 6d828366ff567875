#pragma once

#include "engine/ChannelResult.h"

#include <vector>

namespace tzo::test
{
/** A flat response of 2049 bins (0 dB, 0 degrees). */
inline std::vector<float> flatResponse()
{
    return std::vector<float> (2049, 0.0f);
}

/** A unit measured flat, with an SNR of 30 dB. */
inline ChannelResult measuredUnit (const juce::String& id)
{
    ChannelResult unit;
    unit.id = id;
    unit.magDb = SharedCurve (flatResponse());
    unit.phaseDeg = SharedCurve (flatResponse());
    unit.snrDb = 30.0f;
    return unit;
}
} // namespace tzo::test
