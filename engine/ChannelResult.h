#pragma once

#include <juce_core/juce_core.h>

#include "engine/SharedCurve.h"

#include <vector>

/** One measured speaker channel from the time-alignment measurement: the one record of it that the screens,
    the session file and the reports share.

    The curves are the raw ones (not the smoothed display curves): magnitude in dB and phase in degrees over
    the linear FFT bins from 0 Hz to half the sample rate. The magnitude is referred to its own 1 kHz bin;
    levelDb keeps the level that was taken off, so that channels can be compared with each other. Copies of
    the record share its curves: each is kept once, however many screens and records hold the channel.
*/
struct ChannelResult
{
    juce::String id;
    juce::String name;
    juce::uint32 colour = 0xffffffff; // ARGB
    SharedCurve ir;                   // windowed impulse response, peak normalised to +-1
    SharedCurve magDb;                // raw magnitude response, dB, 0 dB at 1 kHz
    SharedCurve phaseDeg;             // raw phase response, degrees
    double sampleRate = 48000.0;
    float delayMs = 0.0f;
    float snrDb = 0.0f;
    bool polarityPositive = true;
    bool polarityCertain = false; // the polarity confidence was above 0.25

    /** The microphone-calibrated level, in dB, of the 1 kHz bin of the channel's response before the
        impulse was normalised: what magDb was referred to. Only meaningful when levelKnown is set. */
    float levelDb = 0.0f;
    bool levelKnown = false;
};
