#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/SimulatedAudioDevice.h"
#include "panels/response/AcousticsPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/response/RoomFamily.h"
#include "tests/panels/response/SteppedAcousticsScreen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>

namespace
{
constexpr double rate = 48000.0;

SimScene roomScene (double rt60Ms)
{
    SimScene scene;
    scene.noiseDb = -80.0;
    scene.input2 = SimScene::Input2::silence;
    SimScene::Speaker speaker;
    speaker.output = 0;
    speaker.delayMs = 2.0;
    speaker.rt60Ms = rt60Ms;
    scene.speakers = {speaker};
    return scene;
}

/** A low unit alone: a subwoofer low-passed at lpHz in the room. Its response is long and low against its
    sum, and most octave bands hold none of its sound. */
SimScene lowUnitScene (double lpHz, double rt60Ms)
{
    auto scene = roomScene (rt60Ms);
    scene.speakers[0].lpHz = lpHz;
    return scene;
}

/** The low-passed units of a scene with a room, each alone in a scene of its own. */
std::vector<SimScene> lowUnitsAlone (const SimScene& scene)
{
    std::vector<SimScene> alone;
    for (const auto& s : scene.speakers)
        if (s.lpHz > 0.0 && s.lpHz <= 200.0 && s.rt60Ms >= 100.0 && s.gainDb > -40.0)
        {
            auto one = scene;
            one.speakers = {s};
            alone.push_back (one);
        }
    return alone;
}

/** The octave bands the screen shows. */
constexpr double octaveCentres[] = {63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0};

/** A response through an octave band-pass: fourth-order Butterworth edges an octave apart. */
std::vector<double> inOctave (std::vector<double> h, double centre)
{
    for (int twice = 0; twice < 2; ++twice)
    {
        tzo::test::bandSection (true, centre / std::sqrt (2.0), rate).run (h);
        tzo::test::bandSection (false, centre * std::sqrt (2.0), rate).run (h);
    }
    return h;
}

/** The T20 of each octave band and the band's energy (dB), over draws of the scene's tails. */
std::vector<tzo::test::Expected> bandTruth (const SimScene& scene)
{
    return tzo::test::overDraws (
        tzo::test::onWholeSamples (scene.speakers, rate), rate,
        [] (const std::vector<double>& h)
        {
            std::vector<double> out;
            for (double centre : octaveCentres)
            {
                const auto band = inOctave (h, centre);
                double energy = 0.0;
                for (double v : band)
                    energy += v * v;
                out.push_back (tzo::test::roomFiguresOf (band, rate).t20Ms);
                out.push_back (10.0 * std::log10 (energy + 1.0e-30));
            }
            return out;
        },
        8);
}

/** The energy (dB) of the speakers' direct sounds alone in each octave band. */
std::vector<double> directBandEnergyDb (const SimScene& scene)
{
    const auto speakers = tzo::test::onWholeSamples (scene.speakers, rate);
    std::vector<double> direct;
    for (const auto& d : tzo::test::directResponses (speakers, rate))
    {
        direct.resize (d.size(), 0.0);
        for (size_t i = 0; i < d.size(); ++i)
            direct[i] += d[i];
    }
    std::vector<double> out;
    for (double centre : octaveCentres)
    {
        double energy = 0.0;
        for (double v : inOctave (direct, centre))
            energy += v * v;
        out.push_back (10.0 * std::log10 (energy + 1.0e-30));
    }
    return out;
}

/** The share of a scene's sound that its tails hold: without a room, the figures are those of the speakers'
    direct sounds, which hang on the last details of their shapes. */
double tailShare (const SimScene& scene)
{
    const auto r = tzo::test::responseOf (tzo::test::onWholeSamples (scene.speakers, rate), rate);
    double tail = 0.0, direct = 0.0;
    for (size_t i = 0; i < r.direct.size(); ++i)
        tail += r.tailVariance[i], direct += r.direct[i] * r.direct[i];
    return tail / (tail + direct + 1.0e-300);
}

/** How far below its peak a measured response's noise floor lies, in dB: the mean square of its third
    quarter (the last quarter fades out) against the square of its largest sample. */
double dynamicRangeDb (const std::vector<float>& ir)
{
    double peak = 0.0, floor = 0.0;
    for (float v : ir)
        peak = std::max (peak, (double) v * v);
    const size_t from = ir.size() / 2, to = ir.size() * 3 / 4;
    for (size_t k = from; k < to; ++k)
        floor += (double) ir[k] * ir[k];
    floor /= (double) std::max<size_t> (1, to - from);
    return 10.0 * std::log10 (peak / (floor + 1.0e-30));
}

/** Whether a scene's room has sunk to within 10 dB of a measured noise floor `rangeDb` below its peak by
    `ms` after the peak (over the 10 ms from there): below that, a measurement cannot follow a decay. */
bool sunkIntoNoiseAfter (const SimScene& scene, double ms, double rangeDb)
{
    const auto r = tzo::test::responseOf (tzo::test::onWholeSamples (scene.speakers, rate), rate);
    size_t peak = 0;
    for (size_t k = 0; k < r.direct.size(); ++k)
        if (std::abs (r.direct[k]) > std::abs (r.direct[peak]))
            peak = k;
    const auto from = peak + (size_t) (ms * rate / 1000.0), to = from + (size_t) (0.01 * rate);
    double power = 0.0;
    for (size_t k = from; k < std::min (to, r.direct.size()); ++k)
        power += r.direct[k] * r.direct[k] + r.tailVariance[k];
    power /= (double) (to - from);
    const double belowPeakDb = 10.0 * std::log10 (r.direct[peak] * r.direct[peak] / (power + 1.0e-300));
    return belowPeakDb > rangeDb - 10.0;
}

/** Mean power of the 10 ms blocks of a response from `from` on, in dB. */
std::vector<double> blockLevelsDb (const std::vector<double>& h, size_t from, size_t to)
{
    const auto block = (size_t) (0.01 * rate);
    std::vector<double> levels;
    for (size_t start = from; start + block <= std::min (to, h.size()); start += block)
    {
        double sum = 0.0;
        for (size_t k = start; k < start + block; ++k)
            sum += h[k] * h[k];
        levels.push_back (10.0 * std::log10 (sum / (double) block + 1.0e-300));
    }
    return levels;
}

/** The level of a decay past its first 10 dB, from its 10 ms block levels: the mean power of the first block
    that lies 10 dB or more below the loudest (after it) and of the two that follow. */
double pastFirstTenDb (const std::vector<double>& levels)
{
    const auto loudest = std::max_element (levels.begin(), levels.end());
    auto first = std::find_if (loudest, levels.end(), [&] (double l) { return l <= *loudest - 10.0; });
    if (first == levels.end())
        return *loudest - 10.0;
    double power = 0.0;
    int count = 0;
    for (auto b = first; b != levels.end() && count < 3; ++b, ++count)
        power += std::pow (10.0, *b / 10.0);
    return 10.0 * std::log10 (power / count);
}

/** A response and the part of it the screen's fits read: from its largest sample on, over the part of the
    window the fits use (the last quarter fades out). */
struct Decay
{
    std::vector<double> h;
    size_t peak = 0, used = 0;

    std::vector<double> levelsDb() const { return blockLevelsDb (h, peak, peak + used); }
    Decay inOctave (double centre) const { return {::inOctave (h, centre), peak, used}; }
};

/** The car's own response, without noise, scaled to its largest sample as the analyser scales what it
    measures. */
Decay ownDecay (const SimScene& scene, int fftOrder, float irPostMs)
{
    const auto post = (size_t) (irPostMs * rate / 1000.0);
    Decay own{tzo::test::roomfamily::noiseFreeResponse (scene, rate, fftOrder, (int) (post + rate)), 0,
              post - post / 4};
    for (size_t k = 0; k < own.h.size(); ++k)
        if (std::abs (own.h[k]) > std::abs (own.h[own.peak]))
            own.peak = k;
    const double scale = 1.0 / std::abs (own.h[own.peak]);
    for (auto& v : own.h)
        v *= scale;
    return own;
}

/** The noise a measurement holds under a decay, in dB: the mean power of the measured 10 ms blocks where the
    car's own response has fallen 10 dB below them, so that what the measured holds there is noise (the
    cabin's, and the distortion products, which a periodic noise does not average away). None where the
    car's own response never falls that far below the measured: the noise lies beneath the whole decay. */
std::optional<double> noiseUnderDb (const Decay& own, const Decay& heard)
{
    const auto ownLevels = own.levelsDb(), heardLevels = heard.levelsDb();
    double noise = 0.0;
    int blocks = 0;
    for (size_t b = 0; b < std::min (ownLevels.size(), heardLevels.size()); ++b)
        if (ownLevels[b] < heardLevels[b] - 10.0)
            noise += std::pow (10.0, heardLevels[b] / 10.0), ++blocks;
    if (blocks == 0)
        return std::nullopt;
    return 10.0 * std::log10 (noise / blocks);
}

/** How far each octave band's decay stands above the noise the measurement holds in that band, past the
    decay's first 10 dB (the car's own response in the band); 1e9 where no noise lies above the decay. */
std::vector<double> bandRangesDb (const Decay& own, const Decay& heard)
{
    std::vector<double> ranges;
    for (double centre : octaveCentres)
    {
        const auto ownBand = own.inOctave (centre);
        const auto noiseDb = noiseUnderDb (ownBand, heard.inOctave (centre));
        ranges.push_back (noiseDb ? pastFirstTenDb (ownBand.levelsDb()) - *noiseDb : 1.0e9);
    }
    return ranges;
}

/** How much room the whole response's decay has above the noise the measurement holds, in dB: past its first
    10 dB (as for a band), and where the Schroeder curve of the car's own response passes the end of each
    decay time's range (-10, -25 and -35 dB), that response's mean power while its curve falls from 2.5 dB
    above that level to 2.5 dB below it. 1e9 where no noise lies above the decay. */
struct DecayRoom
{
    double pastFirstTenDb = 1.0e9;
    std::array<double, 3> atFitEndsDb{1.0e9, 1.0e9, 1.0e9}; // EDT, T20, T30
};

DecayRoom decayRoomOf (const Decay& own, const Decay& heard)
{
    DecayRoom room;
    const auto noiseDb = noiseUnderDb (own, heard);
    if (!noiseDb)
        return room;
    room.pastFirstTenDb = pastFirstTenDb (own.levelsDb()) - *noiseDb;
    const std::vector<double> tail (own.h.begin() + (std::ptrdiff_t) own.peak,
                                    own.h.begin() +
                                        (std::ptrdiff_t) std::min (own.h.size(), own.peak + own.used));
    std::vector<double> remaining (tail.size() + 1, 0.0);
    for (size_t k = tail.size(); k-- > 0;)
        remaining[k] = remaining[k + 1] + tail[k] * tail[k];
    const auto firstBelow = [&] (double db)
    {
        size_t k = 0;
        while (k < tail.size() && remaining[k] > remaining[0] * std::pow (10.0, db / 10.0))
            ++k;
        return k;
    };
    const double ends[] = {-10.0, -25.0, -35.0};
    for (size_t f = 0; f < 3; ++f)
    {
        const auto from = firstBelow (ends[f] + 2.5), to = firstBelow (ends[f] - 2.5);
        if (to < tail.size() && to > from)
            room.atFitEndsDb[f] =
                10.0 * std::log10 ((remaining[from] - remaining[to]) / (double) (to - from)) - *noiseDb;
    }
    return room;
}

/** What the screen asks of a decay before it reads a figure from it: the decay 25 dB above its noise past its
    first 10 dB (any figure), each decay time's fit ending 10 dB above the noise, and an octave band's decay
    35 dB above its noise past its first 10 dB (its T20). The screen reads these from its noisy response, 10
   ms at a time, and the truth above from the car without noise; near each need, either outcome is right. The
    allowances are four standard deviations of the screen's reading less the truth, measured on the generated
    cars of seeds 53 to 56 (39 responses, 243 bands): 0.42 dB for the fits' ends and the range, 2.5 dB for a
    band below 500 Hz, whose 10 ms blocks hold few cycles, and 1.1 dB above. */
constexpr double anyFigureNeedsDb = 25.0, fitEndNeedsDb = 10.0, t20NeedsDb = 35.0;
constexpr double decayAllowanceDb = 4.0 * 0.42, lowBandAllowanceDb = 4.0 * 2.5, bandAllowanceDb = 4.0 * 1.1;

} // namespace

TEST (AcousticsE2E, e2e_DecayTimesAndEnergyRatiosOfTheSimulatedRoom)
{
    std::vector<SimScene> scenes;
    if (tzo::test::sceneIsNamed())
    {
        SimScene scene;
        juce::String error;
        ASSERT_TRUE (tzo::test::sceneUnderTest (scene, {}, error)) << error;
        if (const auto why = tzo::test::whyNoCar (scene); why.isNotEmpty())
        {
            GTEST_SKIP() << why << ": there is no room to measure";
        }
        bool reverberant = false;
        for (const auto& s : scene.speakers)
            reverberant = reverberant || s.rt60Ms >= 100.0;
        if (!reverberant)
        {
            GTEST_SKIP() << "no speaker of the scene has a reverberation tail of 100 ms or more: there is no "
                            "room decay to measure";
        }
        if (const double share = tailShare (scene); share < 0.1)
        {
            GTEST_SKIP()
                << "the scene's tails hold " << juce::String (100.0 * share, 1)
                << " % of its sound: the screen would measure its speakers' direct sounds, not a room";
        }
        scenes.push_back (scene);
        // The screen plays on every output; a low unit heard alone (the others switched off) is a room of
        // its own, with the same truth from the scene.
        for (const auto& alone : lowUnitsAlone (scene))
            if (tailShare (alone) >= 0.1)
                scenes.push_back (alone);
    }
    else
    {
        for (double rt60 : {300.0, 600.0, 1200.0})
            scenes.push_back (roomScene (rt60));
        scenes.push_back (lowUnitScene (40.0, 500.0));
    }

    for (const auto& scene : scenes)
    {
        double longestRt = 0.0;
        for (const auto& s : scene.speakers)
            longestRt = std::max (longestRt, s.rt60Ms);
        SCOPED_TRACE ("longest tail " + juce::String (longestRt) + " ms, " +
                      juce::String ((int) scene.speakers.size()) + " speaker(s), the first low-passed at " +
                      juce::String (scene.speakers[0].lpHz) + " Hz");
        // The screen plays on every output: the room's response is every speaker's at once.
        const auto truth = tzo::test::roomFiguresFor (scene, rate);
        const auto bands = bandTruth (scene);

        tzo::test::SimRig rig (rate, scene, 512);
        ASSERT_NE (rig.device, nullptr) << rig.error;
        // Stepped by hand, one analysis hop at a time, so the analyser sees every sample however busy the
        // machine is.
        rig.device->setManualStepping (true);
        auto panel = std::make_unique<AcousticsPanel> (rig.engine);
        panel->setSize (836, 528);
        if (longestRt > 900.0)
        {
            // A long room needs the long analysis: order 17 and the longest response window.
            panel->fftSizeBox.setSelectedId (6, juce::sendNotificationSync);
            panel->irLengthBox.setSelectedId (6, juce::sendNotificationSync);
        }
        panel->start();
        panel->stopTimer(); // the test hands each result over itself
        const int hopBlocks = (1 << panel->analyserSettings.fftOrder) / 2 / 512;
        bool done = false;
        std::vector<float> measured;
        int measuredPeak = 0;
        for (int hop = 0; hop < 200 && !done; ++hop)
        {
            rig.device->processBlocks (hopBlocks);
            // Each hop is analysed before the next is played: on a busy machine the worker may lag.
            ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return panel->analyser->isIdle(); }, 60000));
            if (panel->analyser->newResults.load())
            {
                const auto results = panel->analyser->getResults();
                measured = results.ir;
                measuredPeak = results.peakIndex;
                ASSERT_TRUE (tzo::test::handOverResult (*panel, results));
            }
            done = !panel->getResult().bandCentres.empty();
        }
        panel->deactivate();
        ASSERT_FALSE (measured.empty());
        const auto r = panel->getResult();
        const auto hint = panel->hintLabel.getText();
        const auto fftOrder = panel->analyserSettings.fftOrder;
        const auto irPostMs = panel->analyserSettings.irPostMs;
        panel.reset();
        rig.engine.deviceManager.removeAudioCallback (&rig.engine);
        rig.engine.shutdownAudio();

        // The screen gives figures (and then its bands) unless the decay has no room for any.
        const auto own = ownDecay (scene, fftOrder, irPostMs);
        const Decay heard{{measured.begin(), measured.end()}, (size_t) measuredPeak, own.used};
        const auto room = decayRoomOf (own, heard);
        if (!done)
        {
            EXPECT_LT (room.pastFirstTenDb, anyFigureNeedsDb + decayAllowanceDb)
                << "no figures in 200 updates; the screen says: " << hint;
            continue;
        }

        // Decay times within 5 %, clarity within half of the 1 dB that ISO 3382-1 gives as just noticeable,
        // each widened by four standard deviations of the figure over draws of the tails (as measured from
        // 16 draws): the car's tail is one such draw.
        const auto& [edt, t20, t30, c50, c80, d50, ts] =
            std::tie (truth[0], truth[1], truth[2], truth[3], truth[4], truth[5], truth[6]);
        // A decay time may be withheld where its fit's end, or the decay past its first 10 dB, stands too
        // little above the noise.
        const bool lateRoom = room.pastFirstTenDb >= anyFigureNeedsDb + decayAllowanceDb;
        for (const auto& [figure, given, truthOf, f, name] :
             {std::tuple{r.edtMs, r.given.edt, edt, 0, "EDT"},
              std::tuple{r.t20Ms, r.given.t20, t20, 1, "T20"},
              std::tuple{r.t30Ms, r.given.t30, t30, 2, "T30"}})
        {
            if (!given && (!lateRoom || room.atFitEndsDb[(size_t) f] < fitEndNeedsDb + decayAllowanceDb))
                continue;
            // A decay time that hangs on the draw of the tails by more than its tolerance has no one line
            // through the decay: the screen may withhold it as unsteady, and must say so.
            const bool drawDecides = tzo::test::fourTailSigmas (truthOf) > 0.05 * truthOf.mean;
            if (!given && drawDecides && hint.contains ("does not fall steadily"))
                continue;
            // Nor is a decay time given that the noise leaves uncertain beyond its tolerance, and the hint
            // says by how much: a low unit's broad top leaves where its decay starts uncertain, and a T30 10
            // dB above the noise at its end varies with it (the 40 Hz unit's by 12 % on one run in a few).
            if (!given && tzo::test::roomfamily::ratiosUncertainOn (hint).contains (name))
                continue;
            EXPECT_NEAR (figure, truthOf.mean, 0.05 * truthOf.mean + tzo::test::fourTailSigmas (truthOf))
                << name << ", its fit ending " << room.atFitEndsDb[(size_t) f]
                << " dB above the noise, the decay " << room.pastFirstTenDb
                << " dB past its first 10 dB; the screen says: " << hint;
        }
        // Where the room has sunk into the measurement's noise before 50 or 80 ms, the late energy is an
        // estimate: the decay above the noise, carried on under it, which cannot see a weaker, slower tail
        // beneath (it then finds the room clearer than it is). The ratio is then checked to be at least as
        // clear as the truth allows, and no clearer than an early part of 80 ms at peak level over 1 ms at
        // the noise floor could make it: finite, not the ratio of an empty late part.
        const double range = dynamicRangeDb (measured);
        for (const auto& [figure, given, truthOf, ms, name] :
             {std::tuple{r.c50Db, r.given.c50, c50, 50.0, "C50"},
              std::tuple{r.c80Db, r.given.c80, c80, 80.0, "C80"}})
        {
            const double tolerance = 0.5 + tzo::test::fourTailSigmas (truthOf);
            // The screen rightly withholds a ratio whose late part it cannot hold 10 dB above the noise, and
            // one whose uncertainty it finds beyond its tolerance, which it says.
            if (sunkIntoNoiseAfter (scene, ms, range) && !given)
                continue;
            if (!given && tzo::test::roomfamily::ratiosUncertainOn (hint).contains (name))
                continue;
            if (sunkIntoNoiseAfter (scene, ms, range))
            {
                EXPECT_GE (figure, truthOf.mean - tolerance)
                    << name << ", the noise floor " << range << " dB down";
                EXPECT_LE (figure, range + 10.0 * std::log10 (80.0))
                    << name << ", the noise floor " << range << " dB down";
            }
            else
                EXPECT_NEAR (figure, truthOf.mean, tolerance) << name << "; the screen says: " << hint;
        }
        for (const auto& [figure, given, truthOf, name] :
             {std::tuple{r.d50Pct, r.given.d50, d50, "D50"}, std::tuple{r.tsMs, r.given.ts, ts, "Ts"}})
        {
            if (!given && tzo::test::roomfamily::ratiosUncertainOn (hint).contains (name))
                continue;
            EXPECT_NEAR (figure, truthOf.mean, 0.05 * truthOf.mean + tzo::test::fourTailSigmas (truthOf))
                << name << "; the screen says: " << hint;
        }

        // Octave bands that hold the room's sound (within 30 dB of the strongest band): below 500 Hz a 20 dB
        // decay of a short tail holds few independent cycles, so those bands scatter more.
        ASSERT_EQ (r.bandCentres.size(), std::size (octaveCentres));
        double strongest = -1.0e9;
        for (size_t i = 0; i < r.bandCentres.size(); ++i)
            strongest = std::max (strongest, bands[2 * i + 1].mean);
        // Bands where the tails add less than a tenth to the direct sound hold no room either.
        const auto direct = directBandEnergyDb (scene);
        const auto ranges = bandRangesDb (own, heard);
        for (size_t i = 0; i < r.bandCentres.size(); ++i)
        {
            const auto& band = bands[2 * i];
            const bool roomInBand = bands[2 * i + 1].mean - direct[i] > -10.0 * std::log10 (0.9);
            // A band that holds none of the speakers' sound shows no figure.
            if (bands[2 * i + 1].mean < strongest - 45.0)
            {
                EXPECT_EQ (r.bandT20Ms[i], 0.0f) << "band " << r.bandCentres[i];
            }
            // The screen reads a band's T20 only where the band's own decay starts far enough above its
            // noise: a band below that rule is rightly withheld.
            const double allowance = r.bandCentres[i] < 500.0f ? lowBandAllowanceDb : bandAllowanceDb;
            if (r.bandT20Ms[i] == 0.0f && ranges[i] < t20NeedsDb + allowance)
                continue;
            if (bands[2 * i + 1].mean > strongest - 30.0 && roomInBand)
            {
                EXPECT_NEAR (r.bandT20Ms[i], band.mean,
                             (r.bandCentres[i] < 500.0f ? 0.35 : 0.1) * band.mean +
                                 tzo::test::fourTailSigmas (band))
                    << "band " << r.bandCentres[i] << ", its decay starting " << ranges[i]
                    << " dB above its noise; the screen says: " << hint;
            }
        }
    }
}
