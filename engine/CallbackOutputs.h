#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Silences every output channel an audio callback was handed (a channel may be missing: null), so that a
    callback that plays nothing, or only on some channels, never leaves the device's stale samples there. */
inline void clearCallbackOutputs (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
}
