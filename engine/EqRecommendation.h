#pragma once

#include "engine/ChannelTarget.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** Parametric EQ bands that move a measured response (dB per FFT bin, bin i at i x binHz) towards a target.

    The measured curve arrives referred to its own 1 kHz level, which for a tweeter or a subwoofer lies
    outside its pass band; it is therefore first shifted onto the target over the band the unit plays (between
    its high-pass and low-pass edges), and no band is proposed outside it. Candidates are the local maxima of
    the deviation target - measured within that band and the part of the sweep's band that a measurement can
   be trusted in (SweepBand: 30 Hz ... 18 kHz), at least minDb in size, each placed in the middle of its hump
   of deviation (a smoothed curve shows a narrow resonance as a hump whose top leans low); the largest are
   kept, no two within a third of an octave of each other (neighbouring bins of one plateau would all land on
   one band of the live EQ and add up).
*/
struct EqRecommendation
{
    struct Band
    {
        float freqHz = 0.0f;
        float gainDb = 0.0f;
        float q = 1.0f;
        juce::String note;
    };

    std::vector<Band> bands;
    std::vector<float> predictedDb; // the aligned measurement with each band's gain added at its bin
    float alignmentDb = 0.0f;       // the shift applied to the measurement
    float passLowHz = 0.0f, passHighHz = 0.0f;

    /** The shift that puts a measured curve onto the target over the pass band of the unit (the median of
        target - measured there), with that pass band; a unit that plays nothing of the trusted range has no
        pass band and no shift. The arguments are those of calculate. */
    struct Alignment
    {
        float shiftDb = 0.0f;
        float passLowHz = 0.0f, passHighHz = 0.0f;
        bool hasPassBand() const { return passHighHz > passLowHz; }
    };
    static Alignment align (const std::vector<float>& measuredDb, double binHz,
                            const std::vector<float>& targetDb,
                            const ChannelTarget::Band* crossover = nullptr,
                            const juce::String& channelId = {});

    /** targetDb holds the target on the same bin grid. The pass band is that of the unit's crossover
        filters when given, else the one its measurement shows, else the usual one of its channel id. */
    static EqRecommendation calculate (const std::vector<float>& measuredDb, double binHz,
                                       const std::vector<float>& targetDb, int maxBands, float minDb,
                                       float maxDb, const ChannelTarget::Band* crossover = nullptr,
                                       const juce::String& channelId = {});

    /** Gain, Q and note of a deviation: clamped to +-maxDb; Q 2.0 / "Major correction" above 6 dB, 1.5 /
        "Moderate" above 3 dB, else 1.0 / "Minor". */
    static Band bandFor (float freqHz, float deviationDb, float maxDb);

    /** The bands as CSV: header "Freq(Hz),Gain(dB),Q,Note" and lines like "250,-3.25,1.50,Moderate". */
    static juce::String toCsv (const std::vector<Band>& bands);
};
