#include "engine/RoomFigureGate.h"

#include "engine/StudentCoverage.h"

#include <algorithm>
#include <cmath>

using AcousticsAnalysis::figureCount;

AcousticsAnalysis::Broadband RoomFigureGate::update (const AcousticsAnalysis::Broadband& b)
{
    auto out = b;
    if (!b.accepted)
        return out;
    // What the noise leaves of this update's own readings, before the means since the start stand for it.
    std::array<bool, figureCount> ownBeyondSlack{}, misread{};
    std::array<float, figureCount> own{};
    if (readAgainstJudgedNoise (b))
        for (size_t f = 0; f < ownBeyondSlack.size(); ++f)
        {
            const auto figure = (AcousticsAnalysis::Figure) f;
            own[f] = AcousticsAnalysis::uncertaintyOf (out, figure);
            const bool read = AcousticsAnalysis::isRead (b, figure);
            ownBeyondSlack[f] = read && !AcousticsAnalysis::settles (b, figure, hysteresisDb);
            misread[f] = read && own[f] >= misreadTolerances * AcousticsAnalysis::toleranceOf (figure);
        }
    // An update whose noise was not judged (its window taken for one the decay outlasts) has no uncertainty
    // of its own, nor one whose decay is lost in the noise: the ratios keep the one found since the start.
    for (size_t r = 0; r < out.ratioUncertainty.size(); ++r)
    {
        const size_t f = (size_t) AcousticsAnalysis::Figure::c50 + r;
        auto& since = uncertainties[f];
        if (readAgainstJudgedNoise (b))
            since.add (b.ratioUncertainty[r], misread[f]);
        if (!since.empty())
            out.ratioUncertainty[r] = (float) since.rootMeanSquare (f, misreadShareAllowed (f));
        out.uncertaintyReadings[f] = since.readings (misreadShareAllowed (f));
    }
    judgeTimesByUncertaintySinceStart (out, misread);
    raiseToScatterSinceStart (out, misread);
    // A misread update shows none of what it misread, where the figure did not show before: its own
    // uncertainty, not the mean it does not count in, says why.
    for (size_t f = 0; f < misread.size(); ++f)
        if (misread[f] && !shown[f])
        {
            auto& uncertainty = AcousticsAnalysis::uncertaintyOf (out, (AcousticsAnalysis::Figure) f);
            uncertainty = std::max (uncertainty, own[f]);
        }
    judgeByMeanMargins (out);
    judgeByMeanRanges (out);
    for (size_t f = 0; f < out.fitSpread.size(); ++f)
    {
        if (!AcousticsAnalysis::isRead (b, (AcousticsAnalysis::Figure) f))
            continue;
        spreads[f].add (b.fitSpread[f]);
        out.fitSpread[f] = (float) spreads[f].mean();
    }
    holdTimesTheUpdateDoesNotReach (out);
    std::array<bool, figureCount> show{};
    for (size_t f = 0; f < show.size(); ++f)
    {
        const auto figure = (AcousticsAnalysis::Figure) f;
        show[f] = AcousticsAnalysis::isRead (out, figure) &&
                  AcousticsAnalysis::hasRoomFor (out, figure, shown[f] ? hysteresisDb : 0.0f) &&
                  AcousticsAnalysis::settles (out, figure, shown[f] ? hysteresisDb : 0.0f) &&
                  AcousticsAnalysis::fitsSteadily (out, figure, shown[f]) &&
                  (shown[f] || !AcousticsAnalysis::isStillSettling (out, figure));
    }
    for (size_t f = 0; f < show.size(); ++f)
        if (show[f] && shown[f] && ownBeyondSlack[f])
            keepLastShown (out, f);
    shown = show;
    AcousticsAnalysis::showOnly (out, show);
    for (size_t f = 0; f < show.size(); ++f)
    {
        if (!show[f])
            continue;
        if (f < lastShownTimes.size())
            lastShownTimes[f] = readTime (out, f);
        else
            lastShownRatios[f - lastShownTimes.size()] = readRatio (out, f);
    }
    return out;
}

void RoomFigureGate::keepLastShown (AcousticsAnalysis::Broadband& b, size_t f) const
{
    if (f < lastShownTimes.size())
        readTime (b, f) = lastShownTimes[f];
    else
        readRatio (b, f) = lastShownRatios[f - lastShownTimes.size()];
}

DecayFit& RoomFigureGate::readTime (AcousticsAnalysis::Broadband& b, size_t f)
{
    return f == 0 ? b.readEdt : (f == 1 ? b.readT20 : b.readT30);
}

float& RoomFigureGate::readRatio (AcousticsAnalysis::Broadband& b, size_t f)
{
    using AcousticsAnalysis::Figure;
    auto& c = b.clarity;
    const auto figure = (Figure) f;
    return figure == Figure::c50
               ? c.c50Db
               : (figure == Figure::c80 ? c.c80Db : (figure == Figure::d50 ? c.d50Pct : c.tsMs));
}

void RoomFigureGate::holdTimesTheUpdateDoesNotReach (AcousticsAnalysis::Broadband& b) const
{
    if (!readAgainstJudgedNoise (b))
        return;
    for (size_t f = 0; f < lastShownTimes.size(); ++f)
    {
        if (!shown[f] || AcousticsAnalysis::isRead (b, (AcousticsAnalysis::Figure) f) ||
            reached[f].mean() < reachedShareNeeded (f) || margins[f].empty())
            continue;
        keepLastShown (b, f);
        b.marginDb[f] = (float) margins[f].mean();
        b.fitSpread[f] = (float) spreads[f].mean();
    }
}

bool RoomFigureGate::readAgainstJudgedNoise (const AcousticsAnalysis::Broadband& b)
{
    return b.noisePower > 0.0 && !b.givesNoFigures();
}

void RoomFigureGate::judgeTimesByUncertaintySinceStart (AcousticsAnalysis::Broadband& b,
                                                        const std::array<bool, figureCount>& misread)
{
    // Only a fit read against a judged noise has an uncertainty to count. An update whose noise was not
    // judged, or whose own decay is lost in it, keeps the one found since the start, as the ratios do; before
    // any was found it is held to the window's rule alone, which its hint names.
    const bool judged = readAgainstJudgedNoise (b);
    for (size_t f = 0; f < b.timeUncertainty.size(); ++f)
    {
        auto& since = uncertainties[f];
        if (judged && AcousticsAnalysis::isRead (b, (AcousticsAnalysis::Figure) f))
            since.add (b.timeUncertainty[f], misread[f]);
        b.timeUncertainty[f] = (float) since.rootMeanSquare (f, misreadShareAllowed (f));
        b.uncertaintyReadings[f] = since.readings (misreadShareAllowed (f));
    }
}

double RoomFigureGate::misreadShareAllowed (size_t f) const
{
    return shown[f] ? misreadShareToStay : misreadShareToShow;
}

void RoomFigureGate::UncertaintiesSinceStart::add (float uncertainty, bool misreadOne)
{
    if (misreadOne)
        ++misread;
    else
        squares.add ((double) uncertainty * uncertainty);
}

bool RoomFigureGate::UncertaintiesSinceStart::misreadWithin (double shareAllowed) const
{
    return misread <= shareAllowed * (squares.readings + misread);
}

double RoomFigureGate::UncertaintiesSinceStart::rootMeanSquare (size_t f, double shareAllowed) const
{
    if (misreadWithin (shareAllowed))
        return std::sqrt (squares.mean());
    const double cap = misreadTolerances * AcousticsAnalysis::toleranceOf ((AcousticsAnalysis::Figure) f);
    return std::sqrt ((squares.sum + misread * cap * cap) / (squares.readings + misread));
}

int RoomFigureGate::UncertaintiesSinceStart::readings (double shareAllowed) const
{
    return misreadWithin (shareAllowed) ? squares.readings : squares.readings + misread;
}

void RoomFigureGate::judgeByMeanMargins (AcousticsAnalysis::Broadband& b)
{
    // Only a margin read against a judged noise counts; one the decay does not reach at all ("no"), or a
    // decay time the curve does not fall far enough for within the part read (its margin then that of the
    // late decay's line carried on past the cut), is no reading of where it ends, but it counts among the
    // updates whose decay reaches that end or not: a figure whose end the decay reaches on fewer of them than
    // it needs has none, whatever its readings say (they are those of the updates whose noise let the curve
    // fall furthest).
    const bool judged = readAgainstJudgedNoise (b);
    for (size_t f = 0; f < margins.size(); ++f)
    {
        auto& margin = b.marginDb[f];
        if (margin >= AcousticsAnalysis::unjudgedMarginDb)
            continue;
        const bool unreached = margin <= AcousticsAnalysis::unreachedMarginDb ||
                               !AcousticsAnalysis::isRead (b, (AcousticsAnalysis::Figure) f);
        if (judged)
        {
            reached[f].add (unreached ? 0.0 : 1.0);
            if (!unreached)
                margins[f].add (margin);
        }
        if (reached[f].empty())
            continue;
        if (reached[f].mean() < reachedShareNeeded (f))
            margin = AcousticsAnalysis::unreachedMarginDb - 1.0f;
        else if (!unreached && !margins[f].empty())
            margin = (float) margins[f].mean();
    }
}

double RoomFigureGate::reachedShareNeeded (size_t f) const
{
    return shown[f] ? reachedShareToStay : reachedShareToShow;
}

void RoomFigureGate::raiseToScatterSinceStart (AcousticsAnalysis::Broadband& b,
                                               const std::array<bool, figureCount>& misread)
{
    using AcousticsAnalysis::Figure;
    // Only the readings against a judged noise count, as for the uncertainties they are set beside. The
    // energy ratios in dB scatter as they are; the others as shares of themselves.
    const bool judged = readAgainstJudgedNoise (b);
    const double values[] = {b.readEdt.timeMs, b.readT20.timeMs, b.readT30.timeMs, b.clarity.c50Db,
                             b.clarity.c80Db,  b.clarity.d50Pct, b.clarity.tsMs};
    for (size_t f = 0; f < readings.size(); ++f)
    {
        const auto figure = (Figure) f;
        const bool inDb = AcousticsAnalysis::isInDb (figure);
        if (judged && !misread[f] && AcousticsAnalysis::isRead (b, figure) && std::isfinite (values[f]) &&
            (inDb || values[f] > 0.0))
            readings[f].add (inDb ? values[f] : std::log (values[f]));
        auto& uncertainty = AcousticsAnalysis::uncertaintyOf (b, figure);
        uncertainty = std::max (uncertainty, (float) readings[f].deviation());
    }
}

void RoomFigureGate::judgeByMeanRanges (AcousticsAnalysis::Broadband& b)
{
    // Only a response whose noise was judged has a range to count. One whose noise was not (its window taken
    // on this update for one the decay outlasts) still gives no figures where the ranges since the start
    // give none: one update's misjudged window does not show figures of a decay lost in its noise.
    if (!b.noiseFound)
    {
        if (range.readings == 0)
            return;
        auto judged = b;
        judged.noiseFound = true;
        applyMeanRanges (judged);
        if (judged.givesNoFigures())
            b = judged;
        return;
    }
    lateRange.add (b.lateRangeDb);
    range.add (b.decayRangeDb);
    if (b.crossingFound)
        crossedRange.add (b.decayRangeDb);
    crossings.add (b.crossingFound ? 1.0 : 0.0);
    applyMeanRanges (b);
}

void RoomFigureGate::applyMeanRanges (AcousticsAnalysis::Broadband& b) const
{
    // The range from the start is read against the noise where the search found the decay meet it; where it
    // did on less than half the updates, against the noise the search starts from on all of them.
    b.crossingFound = crossings.mean() >= 0.5;
    const auto& ranges = b.crossingFound ? crossedRange : range;
    b.decayRangeDb = (float) ranges.mean;
    b.lateRangeDb = (float) lateRange.mean();
    const bool anyShown = std::find (shown.begin(), shown.end(), true) != shown.end();
    // A response that shows figures keeps them within the slack of the range's need; one that shows none
    // needs the mean of the ranges to clear it by their uncertainty too.
    b.decayRangeSpreadDb = anyShown ? 0.0f : (float) rangeSpreadOf (ranges);
    AcousticsAnalysis::judgeDecayRange (b, anyShown ? hysteresisDb : -b.decayRangeSpreadDb);
}

std::vector<OctaveBandDecay> RoomFigureGate::updateBands (std::vector<OctaveBandDecay> bands,
                                                          std::optional<double> startMs)
{
    if (startMs.has_value() &&
        (!bandsStartMs.has_value() || std::abs (*startMs - *bandsStartMs) > otherArrivalMs))
    {
        if (bandsStartMs.has_value())
            for (auto& [centre, state] : bandStates)
            {
                state.range = state.t20 = {};
                state.spread = {};
            }
        bandsStartMs = startMs;
    }
    for (auto& band : bands)
    {
        auto& state = bandStates[band.centreHz];
        state.heard = band.heard;
        // Only a reading against the band's own noise has a range to count. An analysis that took the band's
        // window for one its decay outlasts reads none: a band shown keeps the mean of its readings, as the
        // whole response keeps what was found since the start on an update whose window was so taken.
        if (band.t20ReadMs <= 0.0f)
        {
            if (state.shown && band.heard && band.decayOutlastsWindow && state.t20.readings > 0)
                showMeanOf (state, band);
            else
                state.shown = band.t20Valid;
            continue;
        }
        state.range.add (band.decayRangeDb);
        state.spread.add (band.t20Spread);
        state.t20.add (band.t20ReadMs);
        const auto rangeDb = (float) state.range.mean;
        band.t20Spread = spreadOf (state);
        const float slack = state.shown ? hysteresisDb : 0.0f;
        const bool hasRoom = rangeDb >= AcousticsAnalysis::t20RangeDb - slack &&
                             band.t20MarginDb >= AcousticsAnalysis::figureMarginDb - slack;
        const double rangeSpread = state.shown ? 0.0 : rangeSpreadOf (state.range);
        const bool rangeSettled = rangeDb - rangeSpread >= AcousticsAnalysis::t20RangeDb - slack;
        const bool steady = AcousticsAnalysis::bandFitsSteadily (band, slack);
        const bool settled = state.t20.readings > 1 || state.shown || loneReadingHolds (band);
        const bool shows = hasRoom && rangeSettled && steady && settled;
        band.t20Valid = shows;
        band.t20Ms = shows ? (float) state.t20.mean : 0.0f;
        band.decayInNoise = !hasRoom;
        band.decayRangeSettling = hasRoom && !rangeSettled;
        band.decayUnsteady = hasRoom && rangeSettled && !steady;
        band.decaySettling = hasRoom && rangeSettled && steady && !settled;
        band.decayRangeDb = rangeDb;
        state.shown = shows;
    }
    return bands;
}

void RoomFigureGate::showMeanOf (const BandState& state, OctaveBandDecay& band)
{
    band.t20Valid = true;
    band.t20Ms = (float) state.t20.mean;
    band.t20Spread = spreadOf (state);
    band.decayRangeDb = (float) state.range.mean;
    band.decayOutlastsWindow = band.decayInNoise = band.decayUnsteady = band.decaySettling =
        band.decayRangeSettling = false;
}

double RoomFigureGate::rangeSpreadOf (const RunningScatter& ranges)
{
    return ranges.readings > 0 ? rangeCoverage * ranges.deviation (rangeScatterReadings) /
                                     std::sqrt ((double) ranges.readings)
                               : 0.0;
}

bool RoomFigureGate::loneReadingHolds (const OctaveBandDecay& band)
{
    const double widening =
        StudentCoverage::factor (AcousticsAnalysis::bandT20Coverage, band.t20SpreadDegrees) /
        AcousticsAnalysis::bandT20Coverage;
    return band.t20Spread * widening <= loneReadingShare;
}

float RoomFigureGate::spreadOf (const BandState& state)
{
    // A band shown stays by the rule of a band shown: the scatter of three or four readings moves by half
    // of itself from one reading to the next, and would let it come and go.
    const double scatter =
        state.t20.mean > 0.0 && !state.shown
            ? AcousticsAnalysis::bandT20Coverage * state.t20.deviation (bandScatterReadings) / state.t20.mean
            : 0.0;
    return (float) std::max (state.spread.mean(), scatter);
}

std::vector<float> RoomFigureGate::bandsHeard() const
{
    std::vector<float> heard;
    for (const auto& [centre, state] : bandStates)
        if (state.heard)
            heard.push_back (centre);
    return heard;
}

void RoomFigureGate::reset()
{
    shown = {};
    uncertainties = {};
    spreads = {};
    readings = {};
    margins = {};
    reached = {};
    lastShownTimes = {};
    lastShownRatios = {};
    crossedRange = range = {};
    lateRange = crossings = {};
    bandStates.clear();
    bandsStartMs.reset();
}
