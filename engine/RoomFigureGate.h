#pragma once

#include "engine/AcousticsAnalysis.h"

#include <array>
#include <map>
#include <vector>

/** What the room acoustics screen shows of each update's figures. A figure shows once its decay stands far
    enough above the noise (the whole decay shortestDecayRangeDb, and where the figure's reading ends
    figureMarginDb; a band's T20 its own t20RangeDb too). A figure shown stays while each of those keeps
    within hysteresisDb of its need, so that the noise of one update does not make it come and go. */
class RoomFigureGate
{
public:
    static constexpr float hysteresisDb = 2.0f;

    /** The update as the screen shows it: DecayFit::valid and ratiosGiven say exactly what is shown. A decay
        time's steadiness is judged by the mean of its fits' spreads since the start, which the update then
        carries: one fit's spread moves with the noise of each update by as much as its need. */
    AcousticsAnalysis::Broadband update (const AcousticsAnalysis::Broadband& b);

    /** The bands of a band analysis as the screen shows them: a band's T20 valid exactly where it shows. A
       band's range is the mean of the ranges its readings found since the start: one band analysis's range
       moves by several dB with where its decay is taken to start, and the rule applied to it alone would let
       a band come and go, or show on the one analysis whose range reached the need. */
    std::vector<OctaveBandDecay> updateBands (std::vector<OctaveBandDecay> bands);

    /** Starts over: the measurement's average restarted (a new level, or settings that change what is
        played). */
    void reset();

private:
    std::array<bool, AcousticsAnalysis::figureCount> shown{};
    std::array<double, 3> spreadSums{};
    std::array<int, 3> spreadReadings{};
    struct BandState
    {
        bool shown = false;
        double rangeSum = 0.0;
        int readings = 0;
    };
    std::map<float, BandState> bandStates;
};
