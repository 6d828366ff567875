#include "engine/RoomFigureGate.h"

using AcousticsAnalysis::figureCount;

AcousticsAnalysis::Broadband RoomFigureGate::update (const AcousticsAnalysis::Broadband& b)
{
    auto out = b;
    if (!b.accepted)
        return out;
    std::array<bool, figureCount> show{};
    for (size_t f = 0; f < show.size(); ++f)
    {
        const auto figure = (AcousticsAnalysis::Figure) f;
        show[f] = AcousticsAnalysis::isRead (b, figure) &&
                  AcousticsAnalysis::hasRoomFor (b, figure, shown[f] ? hysteresisDb : 0.0f) &&
                  AcousticsAnalysis::fitsSteadily (b, figure, shown[f]);
    }
    shown = show;
    AcousticsAnalysis::showOnly (out, show);
    return out;
}

std::vector<OctaveBandDecay> RoomFigureGate::updateBands (std::vector<OctaveBandDecay> bands)
{
    for (auto& band : bands)
    {
        auto& wasShown = bandShown[band.centreHz];
        const bool kept = wasShown && band.t20ReadMs > 0.0f &&
                          band.decayRangeDb >= AcousticsAnalysis::t20RangeDb - hysteresisDb &&
                          band.t20MarginDb >= AcousticsAnalysis::figureMarginDb - hysteresisDb;
        if (!band.t20Valid && kept)
        {
            band.t20Valid = true;
            band.t20Ms = band.t20ReadMs;
            band.decayInNoise = false;
        }
        wasShown = band.t20Valid;
    }
    return bands;
}

void RoomFigureGate::reset()
{
    shown = {};
    bandShown.clear();
}
