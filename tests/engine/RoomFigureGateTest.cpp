#include "engine/RoomFigureGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
/** An update whose figures were all read, with every margin and the range as given. */
AcousticsAnalysis::Broadband updateWith (float marginDb, float rangeDb, float spread = 0.0f)
{
    AcousticsAnalysis::Broadband b;
    b.accepted = b.noiseFound = true;
    b.readEdt = b.readT20 = b.readT30 = {300.0f, true, 0.99f};
    b.decayRangeDb = b.lateRangeDb = rangeDb;
    b.decayInNoise = rangeDb < AcousticsAnalysis::shortestDecayRangeDb;
    b.marginDb.fill (marginDb);
    b.fitSpread.fill (spread);
    return b;
}

/** A band analysis that read the band's T20 far above its noise and steadily, and shows it. */
OctaveBandDecay bandRead (float centreHz, float t20Ms)
{
    OctaveBandDecay band;
    band.centreHz = centreHz;
    band.t20ReadMs = band.t20Ms = t20Ms;
    band.t20MarginDb = 20.0f;
    band.decayRangeDb = 40.0f;
    band.t20Spread = 0.02f;
    band.t20Valid = true;
    return band;
}
} // namespace

// A figure shows once its margin, the range and its steadiness meet their needs, and stays while each keeps
// within the gate's slack of its need: the noise of one update then does not make it come and go.
TEST (RoomFigureGate, AFigureShownStaysWithinTheSlackOfItsNeedsAndGoesBeyondIt)
{
    struct Step
    {
        float marginDb, rangeDb, spread;
        bool edtShown, c80Shown; // the energy ratios do not hang on the EDT's steadiness
    };
    const Step steps[] = {{9.0f, 30.0f, 0.0f, false, false}, // short of its margin: not yet
                          {10.0f, 30.0f, 0.0f, true, true},  // met
                          {8.5f, 30.0f, 0.0f, true, true},   // kept within 2 dB
                          {8.5f, 23.5f, 0.0f, true, true},   // the range (its mean) too
                          {7.5f, 30.0f, 0.0f, false, false}, // beyond: gone
                          {9.5f, 30.0f, 0.0f, false, false}, // and back only at its full need
                          {10.0f, 30.0f, 0.0f, true, true}}; // met again
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        const auto shown = gate.update (updateWith (step.marginDb, step.rangeDb, step.spread));
        EXPECT_EQ (shown.edt.valid, step.edtShown) << "step " << index;
        EXPECT_EQ (shown.ratiosGiven.c80, step.c80Shown) << "step " << index;
        ++index;
    }

    // A decay whose start stands far enough above the noise, but not its part past the first 10 dB: the EDT
    // alone, and only where the search found where the decay meets its noise.
    for (const bool crossing : {true, false})
    {
        gate.reset();
        auto edtOnly = updateWith (10.0f, 30.0f);
        edtOnly.lateRangeDb = 20.0f;
        edtOnly.crossingFound = crossing;
        const auto shownEdtOnly = gate.update (edtOnly);
        EXPECT_EQ (shownEdtOnly.edt.valid, crossing);
        EXPECT_FALSE (shownEdtOnly.t20.valid || shownEdtOnly.ratiosGiven.c80 || shownEdtOnly.ratiosGiven.ts);
    }

    // A restart forgets what was shown.
    gate.update (updateWith (10.0f, 30.0f));
    gate.reset();
    EXPECT_FALSE (gate.update (updateWith (9.0f, 30.0f)).edt.valid);

    // Sunk before its first 10 dB: nothing, whatever was shown.
    gate.update (updateWith (10.0f, 30.0f));
    auto sunk = updateWith (10.0f, 30.0f);
    sunk.readEdt = {};
    sunk.tailLength = 2 * (sunk.usableLength = 1000);
    EXPECT_FALSE (AcousticsAnalysis::givesAnyFigure (gate.update (sunk)));
}

// Where a low unit's decay is taken to start moves with each update's noise, and with it the range of one
// update by up to 18 dB on a steady car: the gate judges the whole response by the mean of its ranges since
// the start, and says that mean where it gives no figures, so that they neither come and go nor show on the
// one update whose range reached the need.
TEST (RoomFigureGate, TheWholeResponseShowsByTheMeanOfItsRangesAndDoesNotComeAndGo)
{
    struct Step
    {
        float rangeDb, spread;
        bool edtShown, c80Shown, noFigures;
        float meanDb;
    };
    const Step steps[] = {{30.0f, 0.0f, true, true, false, 30.0f},   // its need met
                          {16.0f, 0.5f, false, true, false, 23.0f},  // one short range: kept within the slack
                          {23.0f, 0.0f, false, true, false, 23.0f},  // only what showed is kept
                          {12.0f, 0.0f, false, false, true, 20.25f}, // the mean beyond the slack: none
                          {34.0f, 0.0f, false, false, true, 23.0f},  // one update over the need: not back
                          {34.0f, 0.0f, false, false, true, 24.83f}, // the need within the slack: not back
                          {34.0f, 0.0f, false, false, true, 26.14f}}; // the need, not its scatter
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        auto update = updateWith (20.0f, step.rangeDb, step.spread);
        update.crossingFound = true;
        const auto shown = gate.update (update);
        EXPECT_EQ (shown.edt.valid, step.edtShown) << "step " << index;
        EXPECT_EQ (shown.ratiosGiven.c80, step.c80Shown) << "step " << index;
        EXPECT_EQ (shown.givesNoFigures(), step.noFigures) << "step " << index;
        EXPECT_NEAR (shown.decayRangeDb, step.meanDb, 0.01f) << "step " << index;
        EXPECT_NEAR (shown.lateRangeDb, step.meanDb, 0.01f) << "step " << index;
        ++index;
    }
    // The ranges' scatter, 9.2 dB, leaves their mean uncertain by three times 9.2 over the square root of 7,
    // 10.5 dB; it shows once the mean stands that far above the need, on the sixteenth update.
    AcousticsAnalysis::Broadband shown;
    for (; index < 16; ++index)
    {
        auto update = updateWith (20.0f, 34.0f);
        update.crossingFound = true;
        shown = gate.update (update);
        EXPECT_EQ (shown.givesNoFigures(), index < 15) << "step " << index;
        if (index == 14)
        {
            EXPECT_NEAR (shown.decayRangeSpreadDb, 5.64f, 0.01f);
        }
    }
    EXPECT_NEAR (shown.decayRangeDb, 30.56f, 0.01f);
    gate.reset();
    const auto afresh = gate.update (updateWith (20.0f, 16.0f));
    EXPECT_TRUE (afresh.givesNoFigures()) << "a restart forgets the mean";
    EXPECT_NEAR (afresh.decayRangeDb, 16.0f, 0.01f);

    // An update whose noise was not judged (its window taken for one the decay outlasts) shows no figure
    // where the ranges since the start give none, and says why; before any range was judged, the window's
    // rule alone holds it.
    auto unjudged = updateWith (20.0f, 0.0f);
    unjudged.noiseFound = unjudged.decayInNoise = false;
    const auto misjudged = gate.update (unjudged);
    EXPECT_TRUE (misjudged.givesNoFigures());
    EXPECT_FALSE (misjudged.edt.valid || misjudged.ratiosGiven.any());
    EXPECT_NEAR (misjudged.decayRangeDb, 16.0f, 0.01f);
    gate.reset();
    const auto first = gate.update (unjudged);
    EXPECT_TRUE (first.edt.valid && first.ratiosGiven.c80);
}

// A decay time's spread (how far it moves when an end of its range moves by half a dB) jumps with the noise
// of each update by as much as its need: the gate judges the mean of the spreads since the start, so that a
// fit that bends once neither hides a figure shown nor lets one show that bends on most updates.
TEST (RoomFigureGate, ADecayTimesSteadinessIsJudgedByTheMeanOfItsSpreads)
{
    struct Step
    {
        float spread;
        bool shown;
        float meanSpread;
    };
    const std::vector<std::vector<Step>> runs = {
        {{0.12f, false, 0.12f}, {0.05f, true, 0.085f}, {0.26f, true, 0.1433f}, {0.07f, true, 0.125f}},
        {{0.18f, false, 0.18f}, {0.05f, false, 0.115f}, {0.16f, false, 0.13f}, {0.09f, false, 0.12f}},
        {{0.08f, true, 0.08f}, {0.3f, true, 0.19f}, {0.4f, false, 0.26f}, {0.05f, false, 0.2075f}}};
    for (size_t run = 0; run < runs.size(); ++run)
    {
        RoomFigureGate gate;
        int index = 0;
        for (const auto& step : runs[run])
        {
            const auto shown = gate.update (updateWith (10.0f, 30.0f, step.spread));
            for (const auto& [name, fit, spread] : {std::tuple{"EDT", shown.edt, shown.fitSpread[0]},
                                                    std::tuple{"T20", shown.t20, shown.fitSpread[1]},
                                                    std::tuple{"T30", shown.t30, shown.fitSpread[2]}})
            {
                EXPECT_EQ (fit.valid, step.shown) << name << " run " << run << " step " << index;
                EXPECT_NEAR (spread, step.meanSpread, 1e-3f) << name << " run " << run << " step " << index;
            }
            EXPECT_TRUE (shown.ratiosGiven.c80) << "the energy ratios do not hang on a fit's steadiness";
            ++index;
        }
    }
}

// A band's range moves by several dB from one band analysis to the next with where its decay is taken to
// start: the band shows by the mean of its ranges since the start, kept within the gate's slack, so that it
// neither comes and goes nor shows on the one analysis whose range reached the need.
TEST (RoomFigureGate, ABandShowsByTheMeanOfItsRangesAndDoesNotComeAndGo)
{
    const auto bandWith = [] (float rangeDb, float marginDb)
    {
        OctaveBandDecay band;
        band.centreHz = 125.0f;
        band.t20ReadMs = 400.0f;
        band.t20MarginDb = marginDb;
        band.decayRangeDb = rangeDb;
        band.t20Valid =
            rangeDb >= AcousticsAnalysis::t20RangeDb && marginDb >= AcousticsAnalysis::figureMarginDb;
        band.t20Ms = band.t20Valid ? band.t20ReadMs : 0.0f;
        band.decayInNoise = !band.t20Valid;
        return band;
    };
    struct Step
    {
        float rangeDb, marginDb;
        bool shown;
        float meanDb;
    };
    const Step steps[] = {{35.5f, 20.0f, true, 35.5f},    // its need met
                          {31.0f, 20.0f, true, 33.25f},   // the mean kept within the slack
                          {31.0f, 20.0f, false, 32.5f},   // beyond it: gone
                          {38.0f, 20.0f, false, 33.875f}, // ranges over the need bring it not back
                          {38.0f, 20.0f, false, 34.7f},
                          {38.0f, 20.0f, false, 35.25f}, // the mean reaching the need, not its scatter
                          {38.0f, 7.5f, false, 35.64f}}; // a margin short of its need
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        const auto shown = gate.updateBands ({bandWith (step.rangeDb, step.marginDb)}).front();
        EXPECT_EQ (shown.t20Valid, step.shown) << "step " << index;
        EXPECT_EQ (shown.t20Ms, step.shown ? 400.0f : 0.0f) << "step " << index;
        EXPECT_EQ (shown.decayInNoise, !step.shown && index != 5) << "step " << index;
        EXPECT_EQ (shown.decayRangeSettling, index == 5) << "step " << index;
        EXPECT_NEAR (shown.decayRangeDb, step.meanDb, 0.01f) << "step " << index;
        ++index;
    }
    // A band not shown needs the mean of its ranges to clear the need by three times their scatter over the
    // square root of their number: 37.0 dB against 1.8 dB, on the sixteenth.
    for (; index < 16; ++index)
        EXPECT_EQ (gate.updateBands ({bandWith (38.0f, 20.0f)}).front().t20Valid, index == 15)
            << "step " << index;
    gate.reset();
    EXPECT_FALSE (gate.updateBands ({bandWith (34.0f, 20.0f)}).front().t20Valid)
        << "a restart forgets the mean";
}

// A band whose T20 the noise leaves uncertain beyond its tolerance (see bandFitsSteadily) shows no T20 and
// says so, judged by the mean of its uncertainties since the start; one shown stays while that mean keeps
// within the tolerance widened by the hysteresis (2 dB as an amplitude: 6.3 %), so that it does not come and
// go.
TEST (RoomFigureGate, ABandWhoseT20IsNotSteadyShowsNoneAndDoesNotComeAndGo)
{
    const auto bandWith = [] (float spread)
    {
        OctaveBandDecay band;
        band.centreHz = 63.0f;
        band.t20ReadMs = 300.0f;
        band.t20MarginDb = 20.0f;
        band.decayRangeDb = 40.0f;
        band.t20Spread = spread;
        band.t20Valid = spread <= AcousticsAnalysis::bandT20ToleranceShare;
        band.decayUnsteady = !band.t20Valid;
        return band;
    };
    struct Step
    {
        float spread;
        bool shown;
        float meanSpread;
    };
    const Step steps[] = {{0.075f, false, 0.075f}, // uncertain beyond the tolerance: none
                          {0.005f, true, 0.04f},   // the mean within it: shown
                          {0.095f, true, 0.0583f}, // shown, it stays within the widened tolerance
                          {0.3f, false, 0.11875f}, // beyond it: gone
                          {0.0f, false, 0.095f},   // and not back until within the tolerance again
                          {0.0f, false, 0.0792f}};
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        const auto shown = gate.updateBands ({bandWith (step.spread)}).front();
        EXPECT_EQ (shown.t20Valid, step.shown) << "step " << index;
        EXPECT_EQ (shown.decayUnsteady, !step.shown) << "step " << index;
        EXPECT_FALSE (shown.decayInNoise) << "step " << index << ": its range has room";
        EXPECT_NEAR (shown.t20Spread, step.meanSpread, 0.001f) << "step " << index;
        ++index;
    }
}

// A band is judged by the mean of its spreads since the start, which bounds the uncertainty of the mean of
// its readings but not that of one: one analysis's noise may leave its own reading far more uncertain, and
// 6 % off. A band shows the mean of its T20 readings since the start.
TEST (RoomFigureGate, ABandShowsTheMeanOfItsT20ReadingsSinceTheStart)
{
    const auto bandWith = [] (float readMs, float spread)
    {
        OctaveBandDecay band;
        band.centreHz = 63.0f;
        band.t20ReadMs = readMs;
        band.t20MarginDb = 20.0f;
        band.decayRangeDb = 40.0f;
        band.t20Spread = spread;
        band.t20Valid = spread <= AcousticsAnalysis::bandT20ToleranceShare;
        band.t20Ms = band.t20Valid ? readMs : 0.0f;
        band.decayUnsteady = !band.t20Valid;
        return band;
    };
    struct Step
    {
        float readMs, spread;
        float shownMs; // 0: hidden
    };
    const Step steps[] = {{300.0f, 0.02f, 300.0f}, // within its tolerance: shown
                          {296.0f, 0.08f, 298.0f}, // the mean spread 5 %: the mean of the two
                          {301.0f, 0.03f, 299.0f}, // and of the three
                          {292.0f, 0.20f, 0.0f}};  // the mean spread beyond the widened tolerance: gone
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        const auto shown = gate.updateBands ({bandWith (step.readMs, step.spread)}).front();
        EXPECT_EQ (shown.t20Valid, step.shownMs > 0.0f) << "step " << index;
        EXPECT_NEAR (shown.t20Ms, step.shownMs, 0.01f) << "step " << index;
        ++index;
    }
    gate.reset();
    EXPECT_EQ (gate.updateBands ({bandWith (282.0f, 0.03f)}).front().t20Ms, 282.0f)
        << "a restart forgets the readings before it";
}

// A band's readings may scatter by more than its noise explains (a mid unit's 63 Hz band, two octaves under
// its high-pass in loud noise: readings 450-530 ms around 480, each analysis counting 7-11 %), and their mean
// with them: from the third reading on, a band not shown yet is judged by the scatter of its readings since
// the start too (three standard deviations, as a share of their mean), where that is the larger. A band shown
// stays by the rule of a band shown: the scatter of a few readings moves too far from one to the next.
TEST (RoomFigureGate, ABandWhoseReadingsScatterBeyondTheirSpreadsShowsNone)
{
    struct Case
    {
        const char* name;
        std::vector<float> readMs, spread;
        std::vector<bool> shown;
        float spreadAtEnd;
    };
    const Case cases[] = {
        {"steady", {480.0f, 484.0f, 479.0f}, {0.055f, 0.055f, 0.03f}, {false, false, true}, 0.0467f},
        {"scattered",
         {480.0f, 520.0f, 460.0f, 530.0f},
         {0.055f, 0.055f, 0.03f, 0.03f},
         {false, false, false, false},
         0.1992f},
        {"shown before", {480.0f, 520.0f, 460.0f}, {0.03f, 0.03f, 0.03f}, {true, true, true}, 0.03f}};
    for (const auto& c : cases)
    {
        RoomFigureGate gate;
        OctaveBandDecay shown;
        for (size_t i = 0; i < c.readMs.size(); ++i)
        {
            auto band = bandRead (63.0f, c.readMs[i]);
            band.t20Spread = c.spread[i];
            shown = gate.updateBands ({band}).front();
            EXPECT_EQ (shown.t20Valid, c.shown[i]) << c.name << ", reading " << i + 1;
            EXPECT_EQ (shown.decayUnsteady, !c.shown[i]) << c.name << ", reading " << i + 1;
        }
        EXPECT_NEAR (shown.t20Spread, c.spreadAtEnd, 1.0e-4f) << c.name;
    }
}

// A car whose units' arrivals lie within a dB of each other may start its response at either from one update
// to the next, and each band decays otherwise from each (a low unit's 125 Hz band read 140 ms from one and
// 483 ms from the other): the mean of readings from both is the T20 of neither. Where the response starts
// more than a millisecond from where the readings since the start were taken, the means start afresh; a broad
// lobe's top wandering by tenths of a millisecond keeps them.
TEST (RoomFigureGate, ABandsMeansStartAfreshWhereTheResponseStartsAtAnotherArrival)
{
    const auto read = [] (float readMs) { return bandRead (125.0f, readMs); };
    const struct
    {
        double startMs;
        float readMs, shownMs;
    } steps[] = {{30.9, 480.0f, 480.0f},
                 {31.3, 490.0f, 485.0f}, // the same arrival: the mean
                 {24.6, 140.0f, 140.0f},
                 {24.7, 150.0f, 145.0f},   // another: afresh
                 {30.95, 485.0f, 485.0f}}; // and back
    RoomFigureGate gate;
    for (const auto& step : steps)
    {
        const auto shown = gate.updateBands ({read (step.readMs)}, step.startMs).front();
        EXPECT_TRUE (shown.t20Valid) << step.startMs;
        EXPECT_NEAR (shown.t20Ms, step.shownMs, 0.01f) << "started at " << step.startMs << " ms";
    }
}

// One band analysis alone leaves its reading as uncertain as its spread says, and that spread, read from the
// same analysis, is itself uncertain: a low band's first reading of a noisy car strayed 5.8 % with a spread
// of 4.2 %. One reading shows only within the tolerance over sqrt 2 (3.5 %), and says why it does not; from
// the second on, the mean of the spreads judges the mean of the readings as before. A band shown whose means
// start afresh at another arrival stays by the rule of a band shown, so that it does not come and go.
TEST (RoomFigureGate, ABandsLoneReadingShowsOnlyWhereItsSpreadLeavesRoomForItsOwnUncertainty)
{
    const auto read = [] (float readMs, float spread)
    {
        auto band = bandRead (63.0f, readMs);
        band.t20Spread = spread;
        return band;
    };
    const struct
    {
        double startMs;
        float readMs, spread, shownMs;           // 0: hidden
    } steps[] = {{10.0, 560.0f, 0.042f, 0.0f},   // alone, 4.2 %: not yet, settling
                 {10.0, 565.0f, 0.040f, 562.5f}, // two: their mean
                 {10.0, 562.0f, 0.045f, 562.3f}, // three
                 {20.0, 300.0f, 0.055f, 300.0f}, // another arrival, shown before: within 5 % widened
                 {20.0, 310.0f, 0.09f, 0.0f},    // the mean beyond it: gone, unsteady
                 {10.0, 570.0f, 0.041f, 0.0f},   // another arrival, alone, not shown before: settling
                 {10.0, 574.0f, 0.03f, 572.0f}}; // two readings
    RoomFigureGate gate;
    for (const auto& step : steps)
    {
        const auto shown = gate.updateBands ({read (step.readMs, step.spread)}, step.startMs).front();
        EXPECT_EQ (shown.t20Valid, step.shownMs > 0.0f) << step.readMs;
        EXPECT_NEAR (shown.t20Ms, step.shownMs, 0.05f) << step.readMs;
        EXPECT_EQ (shown.decaySettling, step.shownMs <= 0.0f && step.spread <= 0.05f) << step.readMs;
        EXPECT_EQ (shown.decayUnsteady, step.shownMs <= 0.0f && step.spread > 0.05f) << step.readMs;
        EXPECT_FALSE (shown.decayInNoise) << step.readMs;
    }
}

// A lone reading's spread counted from a noise of few independent samples is itself uncertain (a 63 Hz band's
// from some ten to thirty-six of them read 0.9 to 5.4 % from one analysis of a car to the next, and its
// readings strayed 1.8 % against 1.0 % counted): it shows only where Student's t for those samples, in place
// of three standard uncertainties, leaves it within 3.5 %. A second reading is judged by the mean of the
// spreads.
TEST (RoomFigureGate, ABandsLoneReadingFromAFewSamplesOfNoiseIsWidenedToStudentsT)
{
    const float many = std::numeric_limits<float>::infinity();
    const struct
    {
        float spread, degrees;
        bool alone, withASecond;
    } cases[] = {{0.030f, many, true, true},    // 3.0 %
                 {0.030f, 60.0f, true, true},   // 3.1 %
                 {0.030f, 10.0f, false, true},  // 3.96 %: waits for a second reading
                 {0.020f, 10.0f, true, true},   // 2.6 %
                 {0.010f, 2.0f, false, true},   // too few to cover anything alone
                 {0.045f, 10.0f, false, true}}; // the mean of 4.5 % within 5 %
    for (const auto& c : cases)
    {
        auto band = bandRead (63.0f, 560.0f);
        band.t20Spread = c.spread;
        band.t20SpreadDegrees = c.degrees;
        RoomFigureGate gate;
        const auto first = gate.updateBands ({band}).front();
        EXPECT_EQ (first.t20Valid, c.alone) << c.spread << " at " << c.degrees;
        EXPECT_EQ (first.decaySettling, !c.alone) << c.spread << " at " << c.degrees;
        EXPECT_EQ (gate.updateBands ({band}).front().t20Valid, c.withASecond)
            << c.spread << " at " << c.degrees;
    }
}

// The bands the last band analysis heard are those the next keeps heard within the slack of their needs; a
// restart forgets them.
TEST (RoomFigureGate, RemembersTheBandsTheLastAnalysisHeard)
{
    OctaveBandDecay low, high;
    low.centreHz = 63.0f;
    high.centreHz = 125.0f;
    high.heard = false;
    RoomFigureGate gate;
    gate.updateBands ({low, high});
    EXPECT_EQ (gate.bandsHeard(), std::vector<float> ({63.0f}));
    low.heard = false;
    high.heard = true;
    gate.updateBands ({low, high});
    EXPECT_EQ (gate.bandsHeard(), std::vector<float> ({125.0f}));
    gate.reset();
    EXPECT_TRUE (gate.bandsHeard().empty());
}

// An energy ratio is judged by the root mean square of its uncertainties since the average started, with the
// same slack once shown: one update whose start the noise moves further does not make it come and go, and an
// average restarted judges afresh.
TEST (RoomFigureGate, AnEnergyRatioIsJudgedByItsUncertaintySinceTheStart)
{
    struct Step
    {
        float tsExpanded; // a share of Ts, as the gate expands it; its tolerance is 5 %
        bool tsShown;
    };
    const Step steps[] = {{0.02f, true},   // 2 %
                          {0.08f, true},   // one update at 8 %: the mean 5.8 %, within the slack
                          {0.10f, false},  // the mean now 7.5 %: gone
                          {0.02f, false},  // 6.6 %: back only at its full need
                          {0.04f, false}}; // 6.1 %
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        auto b = updateWith (15.0f, 40.0f);
        b.noisePower = 1.0e-6;
        b.ratioUncertainty = {0.01f, 0.01f, 0.001f, step.tsExpanded / AcousticsAnalysis::figureCoverage};
        const auto shown = gate.update (b);
        EXPECT_EQ (shown.ratiosGiven.ts, step.tsShown) << "step " << index;
        EXPECT_TRUE (shown.ratiosGiven.c80) << "step " << index;
        ++index;
    }
    gate.reset();
    auto b = updateWith (15.0f, 40.0f);
    b.noisePower = 1.0e-6;
    b.ratioUncertainty = {0.01f, 0.01f, 0.001f, 0.005f};
    EXPECT_TRUE (gate.update (b).ratiosGiven.ts);
}

// The mean of a figure's first few uncertainties tells little of it: one update whose noise puts the largest
// sample elsewhere moves it across the tolerance and back. A figure not shown yet waits while the mean of n
// of them, raised by one over sqrt (2 n) of it, lies beyond its tolerance (up to ten updates), and the hint
// says so; a clean one shows from the first update. Here Ts is read at 4 % on most updates and at 9 % on
// three early ones (its reading then from another sample): shown from the first update, it would go at the
// eighth and come back at the twenty-second.
TEST (RoomFigureGate, AFigureNearItsToleranceWaitsUntilTheMeanOfItsUncertaintiesSettles)
{
    struct Car
    {
        const char* name;
        float usual, early; // Ts's expanded uncertainty on most updates, and on updates 6 to 8
        int firstShown;
    };
    const Car cars[] = {{"near its tolerance", 0.04f, 0.09f, 22}, {"clean", 0.01f, 0.01f, 1}};
    for (const auto& car : cars)
    {
        RoomFigureGate gate;
        int firstShown = 0, flips = 0;
        bool wasShown = false;
        for (int update = 1; update <= 40; ++update)
        {
            auto b = updateWith (15.0f, 40.0f);
            b.noisePower = 1.0e-6;
            const float ts = update >= 6 && update <= 8 ? car.early : car.usual;
            b.ratioUncertainty = {0.01f, 0.01f, 0.001f, ts / AcousticsAnalysis::figureCoverage};
            const auto out = gate.update (b);
            const bool shown = out.ratiosGiven.ts;
            const bool uncertain = !AcousticsAnalysis::settles (out, AcousticsAnalysis::Figure::ts);
            EXPECT_TRUE (shown || uncertain ||
                         AcousticsAnalysis::isStillSettling (out, AcousticsAnalysis::Figure::ts))
                << car.name << " at " << update << ": hidden for its uncertainty, or while it settles";
            EXPECT_TRUE (out.ratiosGiven.c80) << car.name << " at " << update;
            flips += wasShown && !shown ? 1 : 0;
            if (shown && firstShown == 0)
                firstShown = update;
            wasShown = shown;
        }
        EXPECT_EQ (firstShown, car.firstShown) << car.name;
        EXPECT_EQ (flips, 0) << car.name;
    }
}

// The mean of a figure's uncertainties since the start lets it stay through an update whose own reading is
// far more uncertain (its noise cut the decay where one of its steps meets the noise, or put the largest
// sample elsewhere), and that reading may lie that far off: the figure shows its last reading instead, and
// the next update's own again.
TEST (RoomFigureGate, AFigureShownKeepsItsLastReadingThroughAnUpdateWhoseOwnIsTooUncertain)
{
    struct Step
    {
        float c50Db, c50Expanded, t20Ms, t20Expanded; // the update's own readings and uncertainties
        float c50Shown, t20Shown;
    };
    const Step steps[] = {{10.0f, 0.25f, 300.0f, 0.025f, 10.0f, 300.0f},
                          {10.1f, 0.25f, 303.0f, 0.025f, 10.1f, 303.0f},
                          {10.6f, 0.75f, 318.0f, 0.07f, 10.1f, 303.0f}, // beyond 0.63 dB and 6.3 %
                          {10.5f, 0.6f, 312.0f, 0.06f, 10.5f, 312.0f},  // within them
                          {10.0f, 0.3f, 300.0f, 0.03f, 10.0f, 300.0f}};
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        auto b = updateWith (15.0f, 50.0f);
        b.noisePower = 1.0e-6;
        b.clarity.c50Db = step.c50Db;
        b.readT20.timeMs = step.t20Ms;
        b.ratioUncertainty = {step.c50Expanded / AcousticsAnalysis::figureCoverage, 0.01f, 0.001f, 0.001f};
        b.timeUncertainty = {0.001f, step.t20Expanded / AcousticsAnalysis::figureCoverage, 0.001f};
        const auto shown = gate.update (b);
        ASSERT_TRUE (shown.ratiosGiven.c50 && shown.t20.valid) << "step " << index;
        EXPECT_EQ (shown.clarity.c50Db, step.c50Shown) << "step " << index;
        EXPECT_EQ (shown.t20.timeMs, step.t20Shown) << "step " << index;
        ++index;
    }
}

// A decay time is judged by the root mean square of its uncertainties since the average started, against its
// own tolerance (5 % of EDT and T20, 10 % of T30, each at its expanded uncertainty), with the same
// slack once shown; an update whose noise was not judged counts none and keeps what was found, and an average
// restarted judges afresh.
TEST (RoomFigureGate, ADecayTimeIsJudgedByItsUncertaintySinceTheStart)
{
    struct Step
    {
        float edtExpanded, t30Expanded; // shares of them, as the gate expands them
        bool noiseJudged, edtShown, t30Shown;
    };
    const Step steps[] = {{0.025f, 0.05f, true, true, true},  // 2.5 % and 5 %
                          {0.07f, 0.12f, true, true, true},   // the means 5.3 % and 9.2 %: within the slack
                          {0.40f, 0.40f, false, true, true},  // not judged: counts nothing
                          {0.09f, 0.04f, true, false, true},  // 6.7 % (beyond the slack) and 7.9 %
                          {0.0f, 0.0f, false, false, true},   // not judged: keeps what was found
                          {0.02f, 0.02f, true, false, true},  // 5.9 %: back only at its full need
                          {0.01f, 0.01f, true, false, true}}; // 5.3 %
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        auto b = updateWith (15.0f, 50.0f);
        b.noisePower = step.noiseJudged ? 1.0e-6 : 0.0;
        b.timeUncertainty = {step.edtExpanded / AcousticsAnalysis::figureCoverage, 0.001f,
                             step.t30Expanded / AcousticsAnalysis::figureCoverage};
        const auto shown = gate.update (b);
        EXPECT_EQ (shown.edt.valid, step.edtShown) << "step " << index;
        EXPECT_EQ (shown.t30.valid, step.t30Shown) << "step " << index;
        EXPECT_TRUE (shown.t20.valid) << "step " << index;
        ++index;
    }
    gate.reset();
    auto b = updateWith (15.0f, 50.0f);
    b.noisePower = 1.0e-6;
    b.timeUncertainty = {0.005f, 0.005f, 0.01f};
    const auto afresh = gate.update (b);
    EXPECT_TRUE (afresh.edt.valid && afresh.t20.valid && afresh.t30.valid);
    b.timeUncertainty = {0.03f, 0.03f, 0.06f};
    auto fresh = RoomFigureGate().update (b);
    EXPECT_FALSE (fresh.edt.valid || fresh.t20.valid || fresh.t30.valid);
    EXPECT_NEAR (AcousticsAnalysis::expandedUncertainty (fresh, AcousticsAnalysis::Figure::t30),
                 0.06f * AcousticsAnalysis::figureCoverage, 1.0e-6f);
}

// Where a figure's reading ends moves with each update's noise, and with it the margin of one update by some
// dB on a low unit: the gate judges each figure by the mean of its margins since the start (those read
// against a judged noise), and says that mean, so that one short margin neither hides a figure shown nor lets
// it come back on the next update.
TEST (RoomFigureGate, AFigureIsJudgedByTheMeanOfItsMarginsSinceTheStart)
{
    struct Step
    {
        float marginDb;
        bool noiseJudged, shown;
        float meanDb;
    };
    const Step steps[] = {{10.5f, true, true, 10.5f},      // its need met
                          {7.5f, true, true, 9.0f},        // alone beyond the slack; the mean within it
                          {1000.0f, false, true, 1000.0f}, // not judged: no margin, and counts none
                          {10.4f, true, true, 9.47f},      // the mean kept
                          {2.0f, true, false, 7.6f},       // the mean beyond the slack: gone
                          {10.0f, true, false, 8.08f},     // and back only at its full need
                          {-80.0f, true, false, -80.0f}};  // a margin of a decay that does not reach it
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        auto b = updateWith (step.marginDb, 50.0f);
        b.noisePower = step.noiseJudged ? 1.0e-6 : 0.0;
        const auto shown = gate.update (b);
        EXPECT_EQ (shown.t20.valid, step.shown) << "step " << index;
        EXPECT_EQ (shown.ratiosGiven.c80, step.shown) << "step " << index;
        EXPECT_NEAR (shown.marginDb[(size_t) AcousticsAnalysis::Figure::t20], step.meanDb, 0.01f)
            << "step " << index;
        ++index;
    }
    gate.reset();
    auto b = updateWith (7.5f, 50.0f);
    b.noisePower = 1.0e-6;
    EXPECT_FALSE (gate.update (b).t20.valid) << "a restart forgets the mean";
}

// A low unit's curve reaches the end of its T30's range on some updates and not on others, as the noise of
// each lets it fall, and on the updates of a run of ten or so alike (each is an average of the last): shown
// on the first and hidden on the second, the T30 came and went ten times in 80 updates, and by a share of a
// half alone four times in 24 runs of one car. A T30 not shown needs its end reached on half of the updates
// since the start; one shown stays, the last reading kept where the update does not reach it, while it is
// reached on a third of them.
TEST (RoomFigureGate, ADecayTimeWhoseEndTheDecayReachesOnlyOnSomeUpdatesDoesNotComeAndGo)
{
    const struct
    {
        float t30Ms; // 0: the decay does not reach its end
        float shownMs;
        // Where it is not reached: no level of the curve there at all, or the curve not falling that far
        // within the part read, the late decay's line carried on past the cut then standing at the noise.
        float unreachedMarginDb = -100.0f;
    } steps[] = {{190.0f, 190.0f},      // read: shown
                 {0.0f, 190.0f},        // not reached, on one of two: the last shown kept
                 {188.0f, 188.0f},      // read again
                 {0.0f, 188.0f, -0.2f}, // two of four, the line past the cut at the noise
                 {0.0f, 188.0f, -0.2f}, // two of five: one shown stays
                 {0.0f, 188.0f},        // two of six, a third: still
                 {0.0f, 0.0f},          // two of seven: none
                 {189.0f, 0.0f},        // three of eight: none, though read, as one not shown needs half
                 {187.0f, 0.0f},        // four of nine
                 {186.0f, 186.0f}};     // five of ten: shown again
    RoomFigureGate gate;
    int index = 0;
    for (const auto& step : steps)
    {
        auto b = updateWith (15.0f, 50.0f);
        b.noisePower = 1.0e-6;
        if (step.t30Ms > 0.0f)
            b.readT30.timeMs = step.t30Ms;
        else
        {
            b.readT30 = {};
            b.marginDb[(size_t) AcousticsAnalysis::Figure::t30] = step.unreachedMarginDb;
        }
        const auto shown = gate.update (b);
        EXPECT_EQ (shown.t30.valid, step.shownMs > 0.0f) << "step " << index;
        EXPECT_EQ (shown.t30.timeMs, step.shownMs) << "step " << index;
        EXPECT_TRUE (shown.t20.valid) << "the T20, whose end each update reaches, stays";
        if (step.shownMs <= 0.0f)
        {
            EXPECT_LT (shown.marginDb[(size_t) AcousticsAnalysis::Figure::t30],
                       AcousticsAnalysis::unreachedMarginDb)
                << "its reason: the decay does not reach its end";
        }
        ++index;
    }
}

// An update whose own decay starts too little above its noise counts none of its readings, but the ranges
// since the start may still give figures on it. Its own margins, read against a noise not counted, do not
// show a figure whose end the updates counted since the start have not reached: a low unit's T30 showed on
// such updates alone, and came and went with them, in 3 of 24 runs of one car.
TEST (RoomFigureGate, AnUpdateWhoseOwnReadingsDoNotCountIsJudgedByTheReachSinceTheStart)
{
    const auto t30 = (size_t) AcousticsAnalysis::Figure::t30, t20 = (size_t) AcousticsAnalysis::Figure::t20;
    RoomFigureGate gate;
    for (int i = 0; i < 3; ++i)
    {
        auto b = updateWith (15.0f, 50.0f);
        b.noisePower = 1.0e-6;
        b.marginDb[t20] = 12.0f;
        b.readT30 = {};
        b.marginDb[t30] = -100.0f;
        EXPECT_FALSE (gate.update (b).t30.valid);
    }
    auto lostInNoise = updateWith (15.0f, 20.0f); // the mean of the ranges, 42.5 dB, still gives figures
    lostInNoise.noisePower = 1.0e-6;
    const auto shown = gate.update (lostInNoise);
    ASSERT_FALSE (shown.givesNoFigures());
    EXPECT_FALSE (shown.t30.valid) << "its end not reached on any update counted";
    EXPECT_LT (shown.marginDb[t30], AcousticsAnalysis::unreachedMarginDb);
    EXPECT_TRUE (shown.t20.valid);
    EXPECT_FLOAT_EQ (shown.marginDb[t20], 12.0f) << "the mean of the margins counted, not its own";
}

// The readings of a steady car scatter with the noise of each update, and on a low unit by more than the
// noise counted on one update: each figure's uncertainty is raised to the scatter of its readings since the
// start (as a share of a decay time, D50 and Ts; in dB for C50 and C80) once it has ten, and a figure whose
// readings scatter beyond its tolerance is hidden, with that uncertainty for its reason.
TEST (RoomFigureGate, AFigureIsJudgedByTheScatterOfItsReadingsSinceTheStart)
{
    struct Case
    {
        const char* name;
        std::vector<float> t20Ms, c50Db;
        bool shownAtEnd;
        float t20Uncertainty, c50Uncertainty; // at the end
    };
    // Each case's four readings three times over.
    const Case cases[] = {
        {"steady", {300.0f, 301.0f, 299.0f, 300.0f}, {5.0f, 5.05f, 4.95f, 5.0f}, true, 0.009f, 0.09f},
        {"scattered", {300.0f, 330.0f, 280.0f, 310.0f}, {5.0f, 5.6f, 4.4f, 5.2f}, false, 0.0619f, 0.4523f}};
    for (const auto& c : cases)
    {
        RoomFigureGate gate;
        AcousticsAnalysis::Broadband shown;
        for (size_t i = 0; i < 3 * c.t20Ms.size(); ++i)
        {
            auto b = updateWith (15.0f, 50.0f);
            b.noisePower = 1.0e-6;
            b.timeUncertainty = {0.009f, 0.009f, 0.009f};
            b.ratioUncertainty = {0.09f, 0.09f, 0.001f, 0.001f};
            b.readT20.timeMs = c.t20Ms[i % c.t20Ms.size()];
            b.clarity.c50Db = c.c50Db[i % c.c50Db.size()];
            b.clarity.d50Pct = 80.0f;
            b.clarity.tsMs = 20.0f;
            shown = gate.update (b);
            if (i < 9)
            {
                EXPECT_TRUE (shown.t20.valid && shown.ratiosGiven.c50)
                    << c.name << ": nine readings tell no scatter";
            }
        }
        EXPECT_EQ (shown.t20.valid, c.shownAtEnd) << c.name;
        EXPECT_EQ (shown.ratiosGiven.c50, c.shownAtEnd) << c.name;
        EXPECT_TRUE (shown.edt.valid && shown.ratiosGiven.d50) << c.name << ": the steady ones stay";
        EXPECT_NEAR (shown.timeUncertainty[1], c.t20Uncertainty, 2.0e-4f) << c.name;
        EXPECT_NEAR (shown.ratioUncertainty[0], c.c50Uncertainty, 2.0e-4f) << c.name;
    }
}

// One band analysis may take a band's window for one its decay outlasts and read no T20 against its noise:
// a band shown before keeps the mean of its readings through it, as the whole response keeps what was found
// since the start on such an update; one never shown, or one the analysis finds without the speakers' sound,
// shows none.
TEST (RoomFigureGate, ABandShownKeepsTheMeanOfItsReadingsThroughAnAnalysisThatReadsNone)
{
    const auto read = [] (float t20Ms) { return bandRead (63.0f, t20Ms); };
    const auto outlasting = [] (bool heard)
    {
        OctaveBandDecay band;
        band.centreHz = 63.0f;
        band.heard = heard;
        band.decayOutlastsWindow = heard;
        return band;
    };
    RoomFigureGate gate;
    const auto unread = gate.updateBands ({outlasting (true)}).front();
    EXPECT_FALSE (unread.t20Valid) << "never shown";
    EXPECT_TRUE (unread.decayOutlastsWindow);
    gate.updateBands ({read (405.0f)});
    gate.updateBands ({read (415.0f)});
    const auto kept = gate.updateBands ({outlasting (true)}).front();
    EXPECT_TRUE (kept.t20Valid);
    EXPECT_FLOAT_EQ (kept.t20Ms, 410.0f);
    EXPECT_FALSE (kept.decayOutlastsWindow || kept.decayInNoise || kept.decayUnsteady);
    EXPECT_TRUE (gate.updateBands ({read (410.0f)}).front().t20Valid);
    EXPECT_FALSE (gate.updateBands ({outlasting (false)}).front().t20Valid) << "not heard";
    EXPECT_FALSE (gate.updateBands ({outlasting (true)}).front().t20Valid) << "hidden since";
    gate.reset();
    EXPECT_FALSE (gate.updateBands ({outlasting (true)}).front().t20Valid) << "a restart forgets";
}

// An update whose own reading is uncertain by ten times its tolerance or more (its search took no crossing
// and read the decay with the noise on) is misread: it shows none of it, keeps a figure shown at its last
// reading, and does not count in the mean of the uncertainties, where at ten times the tolerance it hid a
// figure for the rest of the run. A figure misread on more than a tenth of the updates (a fifth once shown)
// is judged by all of them, and is not steady.
TEST (RoomFigureGate, AMisreadUpdateNeitherShowsItsReadingNorHidesTheFigureForGood)
{
    struct Car
    {
        const char* name;
        std::vector<int> misreadAt;
        int firstShown, lastShown; // 0: never
    };
    const Car cars[] = {
        {"misread once while shown", {21}, 1, 40},
        {"misread on its first update", {1}, 10, 40},
        {"misread on every third update", {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39}, 1, 2}};
    for (const auto& car : cars)
    {
        RoomFigureGate gate;
        int firstShown = 0, lastShown = 0;
        for (int update = 1; update <= 40; ++update)
        {
            const bool misread =
                std::find (car.misreadAt.begin(), car.misreadAt.end(), update) != car.misreadAt.end();
            auto b = updateWith (15.0f, 50.0f);
            b.noisePower = 1.0e-6;
            b.readT20.timeMs = misread ? 375.0f : 300.0f;
            b.clarity.c50Db = misread ? 14.0f : 10.0f;
            const float t20 = misread ? 0.6f : 0.02f / AcousticsAnalysis::figureCoverage;
            const float c50 = misread ? 6.0f : 0.2f / AcousticsAnalysis::figureCoverage;
            b.timeUncertainty = {0.001f, t20, 0.001f};
            b.ratioUncertainty = {c50, 0.01f, 0.001f, 0.001f};
            const auto out = gate.update (b);
            EXPECT_EQ (out.t20.valid, out.ratiosGiven.c50) << car.name << " at " << update;
            if (!out.t20.valid)
            {
                EXPECT_FALSE (AcousticsAnalysis::settles (out, AcousticsAnalysis::Figure::t20))
                    << car.name << " at " << update << ": hidden as uncertain, which the hint says";
                continue;
            }
            EXPECT_EQ (out.t20.timeMs, 300.0f) << car.name << " at " << update;
            EXPECT_EQ (out.clarity.c50Db, 10.0f) << car.name << " at " << update;
            firstShown = firstShown == 0 ? update : firstShown;
            lastShown = update;
        }
        EXPECT_EQ (firstShown, car.firstShown) << car.name;
        EXPECT_EQ (lastShown, car.lastShown) << car.name;
    }
}
