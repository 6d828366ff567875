#pragma once

#include "engine/AcousticsAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

/** What the room acoustics screen shows of each update's figures. A figure shows once its decay stands far
    enough above the noise (the whole decay shortestDecayRangeDb, and where the figure's reading ends
    figureMarginDb; a band's T20 its own t20RangeDb too) and its fit is steady (fitsSteadily,
    bandFitsSteadily). A figure shown stays while each of those keeps within hysteresisDb of its need (a decay
    time's fit within twice the steady share, a band's T20 within its tolerance widened by hysteresisDb), so
    that the noise of one update does not make it come and go. The ranges and the margins are judged by their
    mean since the start: where a decay is taken to start moves with each update's noise, and with it the
    range of one update, by up to 18 dB on a low unit whose first 10 ms blocks lie near the 10 dB that tell
    its direct sound from its room, and where a figure's reading ends moves alike. */
class RoomFigureGate
{
public:
    static constexpr float hysteresisDb = 2.0f;

    /** The update as the screen shows it: DecayFit::valid and ratiosGiven say exactly what is shown, and
        decayRangeDb, lateRangeDb, crossingFound and decayInNoise are those the screen judged by (over the
        updates since the start). A decay time's steadiness is judged by the mean of its fits' spreads since
        the start, which the update then carries: one fit's spread moves with the noise of each update by as
        much as its need. An energy ratio is judged by the root mean square of its uncertainties since the
        start, which its ratioUncertainty then gives: one update's moves with where the noise puts the
        response's largest sample. A decay time is judged alike by its timeUncertainty. Either is raised to
        the scatter of the figure's readings since the start where that is larger. A figure not shown yet
        waits while that mean holds too few updates to tell it within its tolerance (isStillSettling); one
        shown keeps its last reading through an update whose own is uncertain beyond it (keepLastShown). An
        update that misread a figure (misreadTolerances) counts in neither mean, nor in its scatter. */
    AcousticsAnalysis::Broadband update (const AcousticsAnalysis::Broadband& b);

    /** The bands of a band analysis as the screen shows them: a band's T20 valid exactly where it shows. A
       band's range is the mean of the ranges its readings found since the start: one band analysis's range
       moves by several dB with where its decay is taken to start, and the rule applied to it alone would let
       a band come and go, or show on the one analysis whose range reached the need. Its T20's steadiness is
       judged by the mean of its spreads alike, which the band then carries, and what it shows is the mean of
       its T20 readings since the start: the mean of the spreads bounds the uncertainty of that mean, however
       the readings' errors go together, but not that of one reading, which the noise of its analysis may
       leave far more uncertain: a band's one reading since the start is held to loneReadingShare, and until
       it shows is decaySettling. From bandScatterReadings readings on, a band not shown at the last band
       analysis has its spread raised to the scatter of the readings since the start (bandT20Coverage times
       their standard deviation, as a share of their mean) where that is larger: a band's readings may scatter
       by more than the noise its analyses count explains (a band two octaves under its unit's high-pass, in
       loud noise, by half again as much). startMs is where the response the bands were read from starts (its
       largest sample, behind the reference): where it lies more than otherArrivalMs from where the readings
       since the start were taken, the response starts at another arrival (a car's units within a dB of each
       other, the noise making either the largest), whose bands decay otherwise from there, and the means
       start afresh from this reading rather than mix the two. */
    std::vector<OctaveBandDecay> updateBands (std::vector<OctaveBandDecay> bands,
                                              std::optional<double> startMs = std::nullopt);

    /** How uncertain a band's one reading since the start may be, as a share of it, for it to show alone (its
        t20Spread), where the band did not show at the last band analysis: the tolerance over sqrt 2, the
       bound the mean of two independent readings would have. A band shown stays by the rule of a band shown.
       A band's readings later are judged by the mean of their spreads, which bounds their mean's uncertainty
       with the room their averaging gives; one reading has none, and its spread, read from that one analysis,
       scatters by a third from one analysis to the next, and least where the reading strays furthest. So the
       one reading's spread is widened to Student's t for the independent samples of the noise it was counted
       from (loneReadingHolds). */
    static constexpr float loneReadingShare = AcousticsAnalysis::bandT20ToleranceShare * 0.70710678f;

    /** The fewest T20 readings of a band whose scatter counts: three give its standard deviation two degrees
        of freedom. Its band analyses come one every fifteen updates, so that a screen shows few of them
        before a figure must hold. */
    static constexpr int bandScatterReadings = 3;

    /** How far apart two starts of the response lie at least to be two arrivals: a broad lobe's largest
        sample wanders by a few tenths of a millisecond from one update to the next. */
    static constexpr double otherArrivalMs = 1.0;

    /** On how many of the updates since the start the decay must reach the end of a figure's reading for it
        to have room: half for a figure not shown, a third for one shown. A low unit's curve reaches the end
        of its T30's range on some updates and not on others, and on runs of ten or so updates alike, each
        an average of the last: the share wanders by a tenth or more about a half over 80 updates, and a
        figure held to a half alone came and went with it. */
    static constexpr double reachedShareToShow = 0.5, reachedShareToStay = 1.0 / 3.0;

    /** A response that shows no figures yet needs the mean of its ranges since the start to stand above the
        range's need by rangeCoverage times its standard error (the ranges' scatter over the square root of
        their number), from rangeScatterReadings ranges on. A low unit's decay is taken to start at its direct
        sound on some updates and past it on others, its range 15 dB apart, and on runs of updates alike: the
        mean wanders by several dB about the need for tens of updates, and the figures shown on one stretch
        came back after a stretch without. Coverage as figureCoverage: the ranges of updates one after the
        other go together, so that their scatter over the square root of their number is the least the
        mean's uncertainty may be. A band not shown needs the mean of its ranges to clear its t20RangeDb
        alike (see rangeSpreadOf). */
    static constexpr double rangeCoverage = AcousticsAnalysis::figureCoverage;
    static constexpr int rangeScatterReadings = 3;

    /** The centres of the bands the last band analysis found heard: they stay heard within hysteresisDb of
        their needs (see AcousticsAnalysis::octaveBands). */
    std::vector<float> bandsHeard() const;

    /** Starts over: the measurement's average restarted (a new level, or settings that change what is
        played). */
    void reset();

private:
    /** Replaces the update's ranges with their means since the start, and whether the search found where
        the decay meets its noise with whether it did on half the updates or more; judges by them whether the
        update gives no figure at all (within the slack while figures showed). */
    void judgeByMeanRanges (AcousticsAnalysis::Broadband& b);
    void applyMeanRanges (AcousticsAnalysis::Broadband& b) const;

    /** Keeps a decay time shown at the last update on one whose decay does not reach the end of its range,
        where the decay reached it on reachedShareToStay of the updates since the start or more: the last
        reading shown, by the mean of its margins and spreads since the start. Such a figure would otherwise
        come and go with the noise of each update, which lets the curve reach its end or not. */
    void holdTimesTheUpdateDoesNotReach (AcousticsAnalysis::Broadband& b) const;

    static DecayFit& readTime (AcousticsAnalysis::Broadband& b, size_t figure);
    static float& readRatio (AcousticsAnalysis::Broadband& b, size_t figure);

    /** Replaces each decay time's uncertainty with the root mean square of those its readings against a
        judged noise found since the start (an update whose noise was not judged, or whose decay is lost in
        it, counts none and keeps that mean): one update's moves with that update's noise, and with where it
        puts the true largest sample of a low unit's loudest lobe. A misread update counts apart (see
        UncertaintiesSinceStart). */
    void judgeTimesByUncertaintySinceStart (AcousticsAnalysis::Broadband& b,
                                            const std::array<bool, AcousticsAnalysis::figureCount>& misread);

    /** How many times its tolerance an update's own reading of a figure is uncertain by, at least, to be
        misread: the search took no crossing and read the decay with its noise on, or cut it on a step the
        decay rises out of again, or the noise put the response's largest sample on another lobe. Such a
        reading is no reading of the car's decay, and is not shown: a figure shown keeps its last reading
        through it (keepLastShown), and one not shown yet shows none on it. */
    static constexpr float misreadTolerances = 10.0f;

    /** The share of the updates since the start that may be misread, for a figure not shown and for one
        shown, with the mean of the uncertainties of the others judging it: one misread update counted in the
        root mean square, even at ten times the tolerance, would hide a figure for the next five hundred
        updates. A figure misread on more of them is judged by all of them, each misread one at
        misreadTolerances times its tolerance: it is not steady. */
    static constexpr double misreadShareToShow = 0.1, misreadShareToStay = 0.2;
    double misreadShareAllowed (size_t figure) const;

    /** Whether an update's figures were read against a noise it judged, and its decay is not lost in it: only
        such an update has uncertainties, margins and readings to count. */
    static bool readAgainstJudgedNoise (const AcousticsAnalysis::Broadband& b);

    /** Replaces each figure's margin with the mean of its margins since the start: where a figure's reading
        ends moves with each update's noise, and with it how far the decay stands above the noise there, by
        some dB on a low unit, so that the rule applied to one update's margin lets the figure come and go.
        A figure whose end the decay reached on fewer of the updates since the start than reachedShareNeeded
        gets the margin of one it does not reach (unreachedMarginDb): shown on the updates that reach it, and
        hidden on the others, it would come and go with the noise of each. An update whose own readings do
        not count (readAgainstJudgedNoise) is judged by those since the start alike, where there are any: its
        own margins, read against a noise not counted, would show a figure on it alone. */
    void judgeByMeanMargins (AcousticsAnalysis::Broadband& b);
    double reachedShareNeeded (size_t figure) const;

    /** Raises each figure's uncertainty to the scatter of its readings since the start, where that is the
        larger: the readings of a steady car scatter with the noise of each update, and by more than the noise
        counted on one update where the response holds more than the noise that model knows (a low unit's
        broad lobe filtered a little otherwise by each update's weighting, a fit whose end jumps along a
        plateau of its curve). A misread reading does not count. */
    void raiseToScatterSinceStart (AcousticsAnalysis::Broadband& b,
                                   const std::array<bool, AcousticsAnalysis::figureCount>& misread);

    /** The mean and the scatter (standard deviation) of the readings added since the start. */
    struct RunningScatter
    {
        double mean = 0.0, squares = 0.0;
        int readings = 0;

        void add (double value)
        {
            ++readings;
            const double step = value - mean;
            mean += step / readings;
            squares += step * (value - mean);
        }
        /** 0 until `fewest` readings (at least two). */
        double deviation (int fewest = minimumReadings) const
        {
            return readings >= std::max (2, fewest) ? std::sqrt (squares / (readings - 1)) : 0.0;
        }
        /** The scatter of n readings is itself uncertain by about one over sqrt (2 (n - 1)) of it, from ten
            readings on by less than a quarter: fewer, as the first updates give, tell little of it, the less
            as the first readings of an average still settling drift together. */
        static constexpr int minimumReadings = AcousticsAnalysis::settledUncertaintyReadings;
    };

    /** The mean of the readings added since the start. */
    struct RunningMean
    {
        double sum = 0.0;
        int readings = 0;

        void add (double value)
        {
            sum += value;
            ++readings;
        }
        bool empty() const { return readings == 0; }
        double mean() const { return readings > 0 ? sum / readings : 0.0; }
    };

    /** The uncertainties of a figure's readings since the start: the squares of those counted, and how many
        were misread (misreadTolerances). */
    struct UncertaintiesSinceStart
    {
        RunningMean squares;
        int misread = 0;

        void add (float uncertainty, bool misreadOne);
        bool empty() const { return squares.empty() && misread == 0; }
        /** Whether the misread ones are shareAllowed of all or fewer. */
        bool misreadWithin (double shareAllowed) const;
        /** The root mean square of the uncertainties counted, where the misread ones are within
            shareAllowed; of all, each misread one at misreadTolerances times the figure's tolerance, where
            they are more. */
        double rootMeanSquare (size_t figure, double shareAllowed) const;
        /** How many uncertainties that root mean square holds. */
        int readings (double shareAllowed) const;
    };

    std::array<bool, AcousticsAnalysis::figureCount> shown{};
    std::array<UncertaintiesSinceStart, AcousticsAnalysis::figureCount> uncertainties;
    std::array<RunningMean, 3> spreads;
    std::array<RunningScatter, AcousticsAnalysis::figureCount> readings;
    std::array<RunningMean, AcousticsAnalysis::figureCount> margins;
    std::array<RunningMean, AcousticsAnalysis::figureCount> reached; // 1 where the decay reached its end
    /** Shows a figure as it was last shown, where the update's own reading of it is uncertain beyond its
        tolerance widened by hysteresisDb, though the mean of its uncertainties since the start lets it
        stay: such a reading (one whose noise puts the response's largest sample elsewhere, or cuts the
        decay where one of its steps meets the noise) may be that far off, where the readings around it
        are not. */
    void keepLastShown (AcousticsAnalysis::Broadband& b, size_t figure) const;

    std::array<DecayFit, 3> lastShownTimes; // EDT, T20, T30 as last shown
    std::array<float, 4> lastShownRatios{}; // C50, C80, D50, Ts as last shown
    // The range from the start over the updates whose search found where the decay meets its noise, and
    // over all; the range past the first 10 dB; the share of the updates that found that crossing.
    RunningScatter crossedRange, range;
    RunningMean lateRange, crossings;
    struct BandState
    {
        bool shown = false, heard = false;
        RunningScatter range, t20;
        RunningMean spread;
    };
    std::map<float, BandState> bandStates;
    std::optional<double> bandsStartMs; // where the response started for the bands' readings since the start

    /** Shows a band by the means of its readings since the start. */
    static void showMeanOf (const BandState& state, OctaveBandDecay& band);

    /** How far the mean of the ranges since the start may lie from the range of the car: rangeCoverage
        times their standard error, 0 before rangeScatterReadings of them. */
    static double rangeSpreadOf (const RunningScatter& ranges);

    /** Whether a band's one reading since the start shows alone: its t20Spread, taken from bandT20Coverage
        standard uncertainties to Student's t at the same coverage for its t20SpreadDegrees, within
        loneReadingShare. A low band's noise holds few independent samples (some ten in 100 ms of a 63 Hz
        band), and a spread counted from n of them is itself uncertain by about one over sqrt (2 n) of it. */
    static bool loneReadingHolds (const OctaveBandDecay& band);

    /** A band's spread judged since the start: the mean of its readings' spreads, raised to their scatter
        where it did not show at the last band analysis (see updateBands). */
    static float spreadOf (const BandState& state);
};
