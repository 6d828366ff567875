/*
 * Looks up controls in a component tree by id, and drives an audio callback by hand with a single
 * block of constant samples. Neither helper keeps state, and feedConstantInputs does not call
 * audioDeviceAboutToStart, so a callback that needs preparing must get that call first.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/TZOLookAndFeel.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"
#include "tests/engine/EngineTestDevice.h"

#include <vector>

namespace tzo::test
{
/** Depth-first search for a descendant with the given component id, cast to T. */
template <typename T> T* findById (juce::Component& root, const juce::String& id)
{
    for (auto* child : root.getChildren())
    {
        if (child->getComponentID() == id)
            if (auto* t = dynamic_cast<T*> (child))
                return t;
        // Also reached when the id matched but the cast failed, so a deeper or later component can
        // still be found. The root itself is never tested.
        if (auto* t = findById<T> (*child, id))
            return t;
    }
    return nullptr;
}

/** Calls an audio callback with constant input channels (one value per channel) for numSamples samples. */
inline void feedConstantInputs (juce::AudioIODeviceCallback& callback, const std::vector<float>& values,
                                int numSamples, int numOutputs = 2)
{
    std::vector<std::vector<float>> in (values.size(), std::vector<float> ((size_t) numSamples));
    std::vector<const float*> inPtrs;
    for (size_t c = 0; c < values.size(); ++c)
    {
        std::fill (in[c].begin(), in[c].end(), values[c]);
        inPtrs.push_back (in[c].data());
    }
    // Outputs start at 1.0, not silence, and are discarded on return.
    std::vector<std::vector<float>> out ((size_t) numOutputs, std::vector<float> ((size_t) numSamples, 1.0f));
    std::vector<float*> outPtrs;
    for (auto& o : out)
        outPtrs.push_back (o.data());

    juce::AudioIODeviceCallbackContext context;
    callback.audioDeviceIOCallbackWithContext (inPtrs.data(), (int) inPtrs.size(), outPtrs.data(),
                                               (int) outPtrs.size(), numSamples, context);
}

} // namespace tzo::test
