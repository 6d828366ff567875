#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Round dial showing a 0..100 score of how well a response follows its target: red below 40, orange
    up to 70, green above. The owner computes the score; the gauge only draws it. Values outside 0..100
    are shown as they are, with the needle stopping at the ends of the scale.
*/
class HarmanGaugeComponent : public juce::Component
{
public:
    HarmanGaugeComponent() = default;

    void setScore (float newScore);
    void paint (juce::Graphics&) override;

    /** The needle colour of a score: green above 70, orange above 40, red otherwise. */
    static juce::Colour needleColour (float score);

    /** The value written under the needle: the score truncated toward zero (99.9 shows 99) and unclamped;
        "-" for a score that is not a number. */
    static juce::String valueText (float score);

    /** Angle of a value in radians, clockwise from 12 o'clock: 135 degrees at 0, 405 degrees at 100. */
    static float angleFor (float value);

    float dialRadius() const;
    juce::Point<float> centre() const;

    /** The point at a distance from the centre in the direction of an angle. */
    juce::Point<float> pointAt (float angle, float distance) const;

    float score = 0.0f;

private:
    void paintDial (juce::Graphics&, float r) const;
    void paintScale (juce::Graphics&, float r) const;
    void paintNeedle (juce::Graphics&, float r) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmanGaugeComponent)
};
