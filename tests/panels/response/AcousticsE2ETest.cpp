#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/SimulatedAudioDevice.h"
#include "panels/response/AcousticsPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/panels/response/RoomFamily.h"

#include <cmath>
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

/** How far each octave band's decay starts above the noise the measurement holds in that band, in dB. The
    decay starts at the first 10 ms block of the car's own response in the band (without noise, from its
    largest sample on) that holds more of the tails than of the direct sounds; the noise is the mean power
    of the measured response in the band where the car's own has fallen 10 dB below it, so that what the
    measured holds there is noise (the cabin's, and the distortion products, which a periodic noise does
    not average away). Both responses are scaled to their largest sample, as the analyser scales what it
    measures. Where the car's own response never falls that far below the measured within the part of the
    window the fits use, the noise lies beneath the whole decay: 1e9. */
std::vector<double> bandRangesDb (const SimScene& scene, const std::vector<float>& measured, int measuredPeak,
                                  int fftOrder, float irPostMs)
{
    const auto post = (size_t) (irPostMs * rate / 1000.0), used = post - post / 4;
    const int length = (int) (post + rate);
    auto own = tzo::test::roomfamily::noiseFreeResponse (scene, rate, fftOrder, length);
    auto dry = scene;
    for (auto& s : dry.speakers)
        s.rt60Ms = 0.0;
    auto direct = tzo::test::roomfamily::noiseFreeResponse (dry, rate, fftOrder, length);
    size_t ownPeak = 0;
    for (size_t k = 0; k < own.size(); ++k)
        if (std::abs (own[k]) > std::abs (own[ownPeak]))
            ownPeak = k;
    const double ownScale = 1.0 / std::abs (own[ownPeak]);
    for (size_t k = 0; k < own.size(); ++k)
        own[k] *= ownScale, direct[k] *= ownScale;
    const std::vector<double> heard (measured.begin(), measured.end());
    std::vector<double> ranges;
    for (double centre : octaveCentres)
    {
        const auto ownBand = inOctave (own, centre), directBand = inOctave (direct, centre);
        std::vector<double> tailBand (ownBand.size());
        for (size_t k = 0; k < ownBand.size(); ++k)
            tailBand[k] = ownBand[k] - directBand[k];
        const auto ownLevels = blockLevelsDb (ownBand, ownPeak, ownPeak + used);
        const auto directLevels = blockLevelsDb (directBand, ownPeak, ownPeak + used);
        const auto tailLevels = blockLevelsDb (tailBand, ownPeak, ownPeak + used);
        const auto heardLevels =
            blockLevelsDb (inOctave (heard, centre), (size_t) measuredPeak, (size_t) measuredPeak + used);
        double noise = 0.0;
        int noiseBlocks = 0;
        for (size_t b = 0; b < std::min (ownLevels.size(), heardLevels.size()); ++b)
            if (ownLevels[b] < heardLevels[b] - 10.0)
                noise += std::pow (10.0, heardLevels[b] / 10.0), ++noiseBlocks;
        size_t start = 0;
        while (start + 1 < ownLevels.size() && tailLevels[start] < directLevels[start])
            ++start;
        ranges.push_back (noiseBlocks == 0 ? 1.0e9
                                           : ownLevels[start] - 10.0 * std::log10 (noise / noiseBlocks));
    }
    return ranges;
}

/** How far a band's decay must start above its noise for the screen to read its T20: the fit ends 25 dB down,
    and its end must lie 10 dB above the noise. The screen reads both levels from a noisy response, 10 ms at a
    time: within rangeRuleMarginDb above the rule, a band may be shown or withheld. */
constexpr double t20NeedsDb = 35.0, rangeRuleMarginDb = 3.0;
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
                panel->processResults (results);
            }
            done = !panel->getResult().bandCentres.empty();
        }
        panel->deactivate();
        ASSERT_TRUE (done);
        const auto r = panel->getResult();
        const auto hint = panel->hintLabel.getText();
        const auto fftOrder = panel->analyserSettings.fftOrder;
        const auto irPostMs = panel->analyserSettings.irPostMs;
        panel.reset();
        rig.engine.deviceManager.removeAudioCallback (&rig.engine);
        rig.engine.shutdownAudio();

        // Decay times within 5 %, clarity within half of the 1 dB that ISO 3382-1 gives as just noticeable,
        // each widened by four standard deviations of the figure over draws of the tails (as measured from
        // 16 draws): the car's tail is one such draw.
        const auto& [edt, t20, t30, c50, c80, d50, ts] =
            std::tie (truth[0], truth[1], truth[2], truth[3], truth[4], truth[5], truth[6]);
        for (const auto& [figure, truthOf, name] :
             {std::tuple{r.edtMs, edt, "EDT"}, std::tuple{r.t20Ms, t20, "T20"},
              std::tuple{r.t30Ms, t30, "T30"}})
        {
            // A decay time that hangs on the draw of the tails by more than its tolerance has no one line
            // through the decay: the screen may withhold it as unsteady, and must say so.
            const bool drawDecides = tzo::test::fourTailSigmas (truthOf) > 0.05 * truthOf.mean;
            if (figure == 0.0f && drawDecides && hint.contains ("does not fall steadily"))
                continue;
            EXPECT_NEAR (figure, truthOf.mean, 0.05 * truthOf.mean + tzo::test::fourTailSigmas (truthOf))
                << name << "; the screen says: " << hint;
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
            // The screen rightly withholds a ratio whose late part it cannot hold 10 dB above the noise.
            if (sunkIntoNoiseAfter (scene, ms, range) && !given)
                continue;
            if (sunkIntoNoiseAfter (scene, ms, range))
            {
                EXPECT_GE (figure, truthOf.mean - tolerance)
                    << name << ", the noise floor " << range << " dB down";
                EXPECT_LE (figure, range + 10.0 * std::log10 (80.0))
                    << name << ", the noise floor " << range << " dB down";
            }
            else
                EXPECT_NEAR (figure, truthOf.mean, tolerance) << name;
        }
        EXPECT_NEAR (r.d50Pct, d50.mean, 0.05 * d50.mean + tzo::test::fourTailSigmas (d50));
        EXPECT_NEAR (r.tsMs, ts.mean, 0.05 * ts.mean + tzo::test::fourTailSigmas (ts));

        // Octave bands that hold the room's sound (within 30 dB of the strongest band): below 500 Hz a 20 dB
        // decay of a short tail holds few independent cycles, so those bands scatter more.
        ASSERT_EQ (r.bandCentres.size(), std::size (octaveCentres));
        double strongest = -1.0e9;
        for (size_t i = 0; i < r.bandCentres.size(); ++i)
            strongest = std::max (strongest, bands[2 * i + 1].mean);
        // Bands where the tails add less than a tenth to the direct sound hold no room either.
        const auto direct = directBandEnergyDb (scene);
        const auto ranges = bandRangesDb (scene, measured, measuredPeak, fftOrder, irPostMs);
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
            if (r.bandT20Ms[i] == 0.0f && ranges[i] < t20NeedsDb + rangeRuleMarginDb)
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
