/*
 * Builds mouse and wheel events by hand, so that a test can pass them straight to a component's
 * handlers without a real pointer.
 */
#pragma once

#include "app/TZOLookAndFeel.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "tests/SimulatedDeviceSupport.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tzo::test
{
/** A synthetic mouse event at a position inside a component. */
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y,
                                 juce::ModifierKeys mods = juce::ModifierKeys(),
                                 juce::Point<float> downAt = {})
{
    // The component is both target and originator, so positions are local to it. Drag offsets are
    // measured from downAt: x = 30 with downAt.x = 10 gives 20, but the default downAt measures
    // from the top-left corner.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {x, y}, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), downAt, juce::Time::getCurrentTime(), 1, false);
}

/** One wheel notch up (positive) or down (negative). */
inline juce::MouseWheelDetails wheel (float deltaY)
{
    juce::MouseWheelDetails w{};
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

} // namespace tzo::test
