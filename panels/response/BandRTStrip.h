#pragma once

#include "engine/RoomAcoustics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** One bar per octave band with the band's T20 in seconds: green below 0.35 s, orange below 0.6 s, red from
    0.6 s. Passive: the screen replaces the band list and repaints. */
class BandRTStrip : public juce::Component
{
public:
    using Band = OctaveBandDecay;

    void setBands (std::vector<Band> newBands);

    /** While set, the strip keeps its bands but shows none of their figures ("-" in every column): the
        analysis of the moment gives none. */
    void setFiguresWithheld (bool withheld);

    /** The bands as the strip shows them: without their figures while they are withheld. */
    std::vector<Band> shownBands() const;

    /** While measuring, a strip without bands says they come with the first analysis; idle, that a
        measurement brings them. */
    void setMeasuring (bool isMeasuring);

    /** The text of a strip without bands. */
    juce::String waitingText() const;

    /** Bar colour of a T20 in seconds. */
    static juce::Colour barColour (float seconds);

    /** Frequency label of a centre: "63" ... "500", then "1k" ... "8k". */
    static juce::String centreLabel (float centreHz);

    /** Top of the scale: the largest valid T20 in seconds, at least 0.1 s. */
    static float scaleTop (const std::vector<Band>& bands);

    void paint (juce::Graphics&) override;

    std::vector<Band> bands;
    bool measuring = false;
    bool figuresWithheld = false;
};
