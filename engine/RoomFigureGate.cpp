#include "engine/RoomFigureGate.h"

#include <cmath>

using AcousticsAnalysis::figureCount;

AcousticsAnalysis::Broadband RoomFigureGate::update (const AcousticsAnalysis::Broadband& b)
{
    auto out = b;
    if (!b.accepted)
        return out;
    if (b.noisePower > 0.0)
    {
        ++ratioReadings;
        for (size_t r = 0; r < ratioVarianceSum.size(); ++r)
        {
            ratioVarianceSum[r] += (double) b.ratioUncertainty[r] * b.ratioUncertainty[r];
            out.ratioUncertainty[r] = (float) std::sqrt (ratioVarianceSum[r] / ratioReadings);
        }
    }
    std::array<bool, figureCount> show{};
    for (size_t f = 0; f < show.size(); ++f)
    {
        const auto figure = (AcousticsAnalysis::Figure) f;
        show[f] = AcousticsAnalysis::isRead (out, figure) &&
                  AcousticsAnalysis::hasRoomFor (out, figure, shown[f] ? hysteresisDb : 0.0f) &&
                  AcousticsAnalysis::fitsSteadily (out, figure, shown[f]);
    }
    shown = show;
    AcousticsAnalysis::showOnly (out, show);
    return out;
}

std::vector<OctaveBandDecay> RoomFigureGate::updateBands (std::vector<OctaveBandDecay> bands)
{
    for (auto& band : bands)
    {
        auto& state = bandStates[band.centreHz];
        // Only a reading against the band's own noise has a range to count.
        if (band.t20ReadMs <= 0.0f)
        {
            state.shown = band.t20Valid;
            continue;
        }
        state.rangeSum += band.decayRangeDb;
        ++state.readings;
        const auto rangeDb = (float) (state.rangeSum / state.readings);
        const float slack = state.shown ? hysteresisDb : 0.0f;
        const bool shows = rangeDb >= AcousticsAnalysis::t20RangeDb - slack &&
                           band.t20MarginDb >= AcousticsAnalysis::figureMarginDb - slack;
        band.t20Valid = shows;
        band.t20Ms = shows ? band.t20ReadMs : 0.0f;
        band.decayInNoise = !shows;
        band.decayRangeDb = rangeDb;
        state.shown = shows;
    }
    return bands;
}

void RoomFigureGate::reset()
{
    shown = {};
    ratioVarianceSum = {};
    ratioReadings = 0;
    bandStates.clear();
}
