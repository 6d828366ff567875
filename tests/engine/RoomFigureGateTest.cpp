#include "engine/RoomFigureGate.h"

#include <gtest/gtest.h>

namespace
{
/** An update whose figures were all read, with every margin and the range as given. */
AcousticsAnalysis::Broadband updateWith (float marginDb, float rangeDb, float spread = 0.0f)
{
    AcousticsAnalysis::Broadband b;
    b.accepted = b.noiseFound = true;
    b.readEdt = b.readT20 = b.readT30 = {300.0f, true, 0.99f};
    b.decayRangeDb = rangeDb;
    b.decayInNoise = rangeDb < AcousticsAnalysis::shortestDecayRangeDb;
    b.marginDb.fill (marginDb);
    b.fitSpread.fill (spread);
    return b;
}
} // namespace

// A figure shows once its margin, the range and its steadiness meet their needs, and stays while each keeps
// within the gate's slack of its need: the noise of one update then does not make it come and go.
TEST (RoomFigureGate, AFigureShownStaysWithinTheSlackOfItsNeedsAndGoesBeyondIt)
{
    struct Step
    {
        float marginDb, rangeDb, spread;
        bool t20Shown, c80Shown; // the energy ratios do not hang on the fits' steadiness
    };
    const Step steps[] = {{9.0f, 30.0f, 0.0f, false, false},  // short of its margin: not yet
                          {10.0f, 30.0f, 0.0f, true, true},   // met
                          {8.5f, 30.0f, 0.0f, true, true},    // kept within 2 dB
                          {8.5f, 23.5f, 0.0f, true, true},    // the range too
                          {8.5f, 30.0f, 0.04f, true, true},   // and a spread of up to twice its share
                          {7.5f, 30.0f, 0.0f, false, false},  // beyond: gone
                          {9.5f, 30.0f, 0.0f, false, false},  // and back only at its full need
                          {10.0f, 30.0f, 0.03f, false, true}, // unsteady
                          {10.0f, 24.5f, 0.0f, false, true}}; // too little range, unless kept
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        const auto shown = gate.update (updateWith (step.marginDb, step.rangeDb, step.spread));
        EXPECT_EQ (shown.t20.valid, step.t20Shown) << "step " << index;
        EXPECT_EQ (shown.ratiosGiven.c80, step.c80Shown) << "step " << index;
        ++index;
    }

    // A restart forgets what was shown.
    gate.update (updateWith (10.0f, 30.0f));
    gate.reset();
    EXPECT_FALSE (gate.update (updateWith (9.0f, 30.0f)).t20.valid);

    // Sunk before its first 10 dB: nothing, whatever was shown.
    gate.update (updateWith (10.0f, 30.0f));
    auto sunk = updateWith (10.0f, 30.0f);
    sunk.decaySunkEarly = true;
    EXPECT_FALSE (AcousticsAnalysis::givesAnyFigure (gate.update (sunk)));
}
