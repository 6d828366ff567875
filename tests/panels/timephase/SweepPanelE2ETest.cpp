#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/LogSweep.h"
#include "engine/PolarityAdvice.h"
#include "engine/SimScene.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "guide/AutoFlow.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweptUnitTruth.h"
#include "tests/guide/AutoFlowTestSupport.h"

#include <cmath>

namespace
{
bool measure (SweepPanel& panel, const juce::String& id, int output)
{
    panel.getOutputBox().setSelectedId (output < 0 ? 1 : output + 2, juce::sendNotificationSync);
    panel.startMeasurement (id);
    return tzo::test::pumpMessagesUntil ([&] { return !panel.isBusy(); }, 60000);
}

/** How clearly a speaker's arrival stands above the noise before it, against the screen's threshold. */
/** How clear of other lobes a unit's own swept response leaves its largest sample: 1 less the largest
    magnitude of the other sign from 1 ms before it to 2 ms after, against it. A resonance high in the band
    rings with lobes of both signs around the peak, and the screen is that much less sure of the sign. */
double ownPeakClearance (const SimScene::Speaker& s, double rate)
{
    const auto h = tzo::test::sweptResponseOf (s, rate).direct;
    size_t peak = 0;
    for (size_t i = 1; i < h.size(); ++i)
        if (std::abs (h[i]) > std::abs (h[peak]))
            peak = i;
    const auto before = (size_t) (0.001 * rate), after = (size_t) (0.002 * rate);
    double opposite = 0.0;
    for (size_t i = peak > before ? peak - before : 0; i < std::min (h.size(), peak + after); ++i)
        if ((h[i] > 0.0) != (h[peak] > 0.0))
            opposite = std::max (opposite, std::abs (h[i]));
    return 1.0 - opposite / std::abs (h[peak]);
}

enum class Clearance
{
    clear,  // measured whatever the noise draws
    open,   // within a factor of two of the threshold: either outcome is right
    tooWeak // refused as too weak whatever the noise draws
};

Clearance clearanceOf (const tzo::test::SweptUnit& unit, double noiseDb)
{
    const double margin = unit.peakToEarlyNoise (noiseDb) / tzo::test::clearArrivalFactor;
    return margin >= 2.0 ? Clearance::clear : (margin <= 0.5 ? Clearance::tooWeak : Clearance::open);
}

/** Calibrates the loopback, measures every speaker of the scene and checks delays, polarities and the
    delay table against the scene's truth; returns the measured SNR of every channel (NaN where the screen
    rightly refused the speaker as too weak). */
std::vector<float> measureScene (double rate, const SimScene& scene, bool checkConfidence)
{
    std::vector<float> snrs;
    tzo::test::SimRig rig (rate, scene);
    if (rig.device == nullptr)
    {
        ADD_FAILURE() << "Simulated device did not open: " << rig.error;
        return snrs;
    }
    SweepPanel panel (rig.engine);
    panel.setSize (1230, 700);
    const double samplePeriodMs = 1000.0 / rate;

    auto loop = scene;
    loop.loopback = true;
    rig.device->setScene (loop);
    EXPECT_TRUE (measure (panel, SweepPanel::loopbackId, -1));
    EXPECT_TRUE (panel.isLoopbackCalibrated()) << panel.getStatusText();
    EXPECT_NEAR (panel.getLoopbackMs(), rig.device->getRoundTripSamples() * samplePeriodMs, samplePeriodMs);
    rig.device->setScene (scene);

    std::map<juce::String, tzo::test::SweepTruth> truth;
    std::map<juce::String, double> tolerances;
    bool allSharp = true;
    for (size_t i = 0; i < scene.speakers.size(); ++i)
    {
        const auto& speaker = scene.speakers[i];
        const juce::String id (sweepChannelTable[i].id);
        SCOPED_TRACE (id + " on output " + juce::String (speaker.output + 1));
        EXPECT_TRUE (measure (panel, id, speaker.output));
        const auto unit =
            tzo::test::sweptUnitOf (speaker, {rate}, rig.device->getRoundTripSamples(), (int) i);
        const auto clearance = clearanceOf (unit, scene.noiseDb);
        const auto it = panel.getMeasurements().find (id);
        if (it == panel.getMeasurements().end())
        {
            // The screen refuses an arrival that does not stand ten times above the noise before it.
            EXPECT_NE (clearance, Clearance::clear)
                << "no result: " << panel.getStatusText() << " (peak "
                << unit.peakToEarlyNoise (scene.noiseDb) << " times the noise before it)";
            EXPECT_TRUE (panel.getStatusText().startsWith ("Signal too weak")) << panel.getStatusText();
            snrs.push_back (std::numeric_limits<float>::quiet_NaN());
            continue;
        }
        EXPECT_NE (clearance, Clearance::tooWeak)
            << "the peak stands only " << unit.peakToEarlyNoise (scene.noiseDb)
            << " times above the noise before it";
        const auto& m = it->second;
        // The SNR counts everything in its noise window with the noise: the speaker's own ringing, its tail
        // (the car's own draw) and its harmonics ringing on through that tail; a third harmonic also lifts
        // the peak. On the default car, on eight units with tails of 300 to 600 ms and on four with
        // third-harmonic coefficients of 0.3 to 0.6, at 44.1 and 96 kHz, every unit read within 0.19 dB of
        // this model (a speaker without a tail or distortion scatters by 0.05 dB from run to run): 1 dB is
        // far beyond four of those.
        EXPECT_NEAR (m.snrDb, unit.snrDb (scene.noiseDb), 1.0);
        const double tolerance = tzo::test::arrivalToleranceMs (speaker, rate, m.snrDb);
        const auto expected = tzo::test::sweepTruthFor (speaker, rate, 1000, tolerance);
        if (!expected.sharp)
        {
            // Its tail can outgrow the direct sound's peak: neither its arrival nor its sign is certain.
            allSharp = false;
            snrs.push_back (m.snrDb);
            continue;
        }
        truth[id] = expected;
        tolerances[id] = tolerance;
        EXPECT_NEAR (m.delayMs, expected.arrivalMs, tolerance);
        // Polarity counts only where the screen calls it certain; otherwise it shows "판정 불가".
        if (m.confidence > 0.25f)
        {
            EXPECT_EQ (m.polarityPositive, expected.positive) << "confidence " << m.confidence;
        }
        // A full-range unit is sure of its sign, unless a resonance rings around its peak: the screen's
        // confidence follows the unit's own clearance within 0.01 without distortion, and a third harmonic
        // lowered it by up to 0.09 on the generated cars.
        if (checkConfidence && speaker.hpHz <= 0.0 && speaker.lpHz <= 0.0 &&
            ownPeakClearance (speaker, rate) > 0.65)
        {
            EXPECT_GT (m.confidence, 0.5f);
        }
        snrs.push_back (m.snrDb);
    }

    // The table: the earliest channel is the reference by default; with the furthest chosen as the
    // reference every other channel arrives before it, and the advice adds what each one lacks.
    auto earliest = truth.empty() ? juce::String() : truth.begin()->first, furthest = earliest;
    for (const auto& [id, t] : truth)
    {
        if (t.arrivalMs < truth[earliest].arrivalMs)
            earliest = id;
        if (t.arrivalMs > truth[furthest].arrivalMs)
            furthest = id;
    }
    // Which channel arrives first or last is a fact only where it lies further from every other than both
    // their tolerances: within them the noise may put either first.
    auto standsClear = [&truth, &tolerances] (const juce::String& which)
    {
        for (const auto& [id, t] : truth)
            if (id != which &&
                std::abs (t.arrivalMs - truth[which].arrivalMs) <= tolerances[id] + tolerances[which])
                return false;
        return true;
    };
    if (truth.size() >= 2 && allSharp && standsClear (earliest) && standsClear (furthest))
    {
        for (const auto& row : panel.getTableModel().rows)
            EXPECT_EQ (row.isRef, row.id == earliest) << row.id;

        const int furthestItem = panel.getReferenceBox().getNumItems() > 1
                                     ? 2 + (int) std::distance (truth.begin(), truth.find (furthest))
                                     : 1;
        panel.getReferenceBox().setSelectedId (furthestItem, juce::sendNotificationSync);
        for (const auto& row : panel.getTableModel().rows)
        {
            if (row.id == furthest)
            {
                EXPECT_EQ (row.relativeText, "Ref");
            }
            else
            {
                EXPECT_TRUE (row.relativeText.startsWith ("-")) << row.id << " " << row.relativeText;
            }
        }

        const auto advice = juce::StringArray::fromLines (panel.getAdviceText());
        for (const auto& [id, t] : truth)
        {
            const double diff = truth[furthest].arrivalMs - t.arrivalMs;
            const auto name = SweepPanel::displayNameFor (id);
            juce::String line;
            for (const auto& l : advice)
                if (l.startsWith (name + ": add +"))
                    line = l;
            const double tolerance = tolerances[id] + tolerances[furthest] + 0.005;
            if (diff > 0.1 + tolerance)
            {
                EXPECT_TRUE (line.isNotEmpty()) << name;
                const double advised = line.fromFirstOccurrenceOf ("+", false, false).getDoubleValue();
                EXPECT_NEAR (advised, diff, tolerance) << line;
            }
            else if (id == furthest)
            {
                EXPECT_TRUE (line.isEmpty());
            }
        }
        EXPECT_TRUE (advice[advice.size() - 1].startsWith ("(" + SweepPanel::displayNameFor (furthest) +
                                                           " is furthest"));
    }
    return snrs;
}

SimScene fullBandCar()
{
    SimScene scene;
    scene.latencySamples = 333;
    scene.noiseDb = -60.0;
    scene.speakers = {
        {0, 0.0, 0.0, 1},   {1, 1.37, -3.0, -1},  {2, 2.71, -6.0, 1},
        {3, 4.5, -9.5, -1}, {4, 7.253, -12.0, 1}, {5, 10.0, -18.0, 1},
    };
    return scene;
}

SimScene bandedCar()
{
    SimScene scene;
    scene.latencySamples = 1024;
    scene.noiseDb = -55.0;
    scene.speakers = {
        {0, 0.8, -6.0, 1, 2500.0, 0.0},    // tweeter
        {1, 1.9, -3.0, -1, 300.0, 3000.0}, // midrange, wired the wrong way round
        {2, 3.3, -4.0, 1, 0.0, 400.0},     // woofer
        {3, 6.6, -10.0, 1, 0.0, 80.0},     // subwoofer
        {4, 15.0, -18.0, 1, 0.0, 0.0},     // a far full-range speaker
    };
    return scene;
}

/** Eight speakers with the band edges of a three-way front and subwoofers: high-passes at 3 kHz, low-passes
   at 300 Hz and 80 Hz, delays from 0 to 15 ms (fractions of a sample included), one tweeter wired in reverse.
 */
SimScene eightSpeakerCar()
{
    SimScene scene;
    scene.latencySamples = 1024;
    scene.noiseDb = -55.0;
    scene.speakers = {
        {0, 0.0, -6.0, 1, 3000.0, 0.0},                                    // tweeter
        {1, 1.35, -6.0, -1, 3000.0, 0.0},                                  // tweeter wired in reverse
        {2, 2.47, -3.0, 1, 0.0, 300.0},                                    // midwoofer
        {3, 3.913, -3.0, -1, 0.0, 300.0},                                  // midwoofer wired in reverse
        {4, 6.01, -4.0, 1, 300.0, 3000.0}, {5, 8.777, -8.0, 1, 0.0, 80.0}, // subwoofer
        {6, 11.5, -9.0, -1, 0.0, 80.0},    {7, 15.0, -12.0, 1, 0.0, 0.0},
    };
    return scene;
}

/** A quiet subwoofer alone: the broadest peak at the lowest SNR of the cars above. */
SimScene quietSubwoofer()
{
    SimScene scene;
    scene.latencySamples = 1024;
    scene.noiseDb = -55.0;
    scene.speakers = {{0, 15.8, -18.0, 1, 0.0, 80.0}};
    return scene;
}

class SweepPanelEndToEnd : public testing::TestWithParam<double>
{
};
} // namespace

TEST_P (SweepPanelEndToEnd, e2eFullBandCarGivesTheSceneDelaysPolaritiesAndTable)
{
    // The scene named by TZO_SIM_SCENE when set: the truth always comes from the scene in use.
    SimScene scene;
    juce::String error;
    ASSERT_TRUE (tzo::test::sceneUnderTest (scene, fullBandCar(), error)) << error;
    if (const auto why = tzo::test::whyNoCar (scene); why.isNotEmpty())
    {
        GTEST_SKIP() << why << ": there are no speakers to sweep";
    }
    if (scene.speakers.size() > sweepChannelTable.size())
    {
        GTEST_SKIP() << "the scene has more speakers than the screen has channels";
    }
    if (const auto why = tzo::test::whySweepIsOutOfReach (scene, GetParam(), 512); why.isNotEmpty())
    {
        GTEST_SKIP() << why << " (DelayOutOfReachE2E checks that)";
    }
    for (const auto& s : scene.speakers)
    {
        if (s.output >= 8)
        {
            GTEST_SKIP() << "a speaker of the scene is on output " << s.output + 1
                         << ": the output choice offers outputs 1 to 8";
        }
        if (tzo::test::speakersOn (scene, s.output).size() > 1)
        {
            GTEST_SKIP() << "output " << s.output + 1
                         << " of the scene feeds several speakers: each channel is measured alone";
        }
    }

    const auto snrs = measureScene (GetParam(), scene, true);
    ASSERT_EQ (snrs.size(), scene.speakers.size());

    // The SNR follows the noise: one speaker is measured again alone, without its tail (which would count
    // as noise), in two noisy copies of the car 12 dB apart. The screen's SNR counts everything in its noise
    // window, the speaker's own ringing (a resonance, a filter's tail, the sweep's band edges) with the
    // noise, so the difference is what the speaker's modelled ringing leaves of the 12 dB. The speaker is the
    // one whose arrival stands clearest above the noise; the copies are as noisy as the car allows while it
    // stands four times clear of the screen's threshold in the noisier one.
    const double rate = GetParam();
    const int roundTrip = scene.roundTripSamples (512);
    std::vector<tzo::test::SweptUnit> units;
    size_t chosen = 0;
    for (size_t i = 0; i < scene.speakers.size(); ++i)
    {
        units.push_back (tzo::test::sweptUnitOf (scene.speakers[i], {rate}, roundTrip));
        if (units[i].peakToEarlyNoise (0.0) > units[chosen].peakToEarlyNoise (0.0))
            chosen = i;
    }
    const auto& unit = units[chosen];
    const double clearAt0Db = unit.peakToEarlyNoise (0.0) / (4.0 * tzo::test::clearArrivalFactor);
    const double noisierDb = std::min (-18.0, 20.0 * std::log10 (clearAt0Db));
    const double quieterDb = noisierDb - 12.0;
    SCOPED_TRACE ("speaker " + juce::String (chosen + 1) + " alone at " + juce::String (quieterDb, 1) +
                  " and " + juce::String (noisierDb, 1) + " dBFS noise");
    std::vector<float> noisy;
    for (double noiseDb : {quieterDb, noisierDb})
    {
        auto noisier = scene;
        noisier.noiseDb = noiseDb;
        noisier.speakers = {scene.speakers[chosen]};
        noisier.speakers[0].rt60Ms = 0.0; // a reverberation tail would count as noise
        const auto s = measureScene (rate, noisier, false);
        ASSERT_EQ (s.size(), 1u);
        ASSERT_FALSE (std::isnan (s[0]));
        noisy.push_back (s[0]);
    }
    const double expected = unit.snrDb (quieterDb) - unit.snrDb (noisierDb);
    EXPECT_NEAR (noisy[0] - noisy[1], expected, 2.0)
        << noisy[0] << " dB then " << noisy[1] << " dB; modelled " << unit.snrDb (quieterDb) << " and "
        << unit.snrDb (noisierDb) << " dB";
    if (scene.noiseDb <= quieterDb && scene.speakers[chosen].rt60Ms <= 0.0 && !std::isnan (snrs[chosen]))
    {
        EXPECT_GE (snrs[chosen], noisy[0] - 1.0f);
    }
}

TEST_P (SweepPanelEndToEnd, e2eBandedSpeakersArriveWithTheirFilterDelay)
{
    measureScene (GetParam(), bandedCar(), false);
}

TEST_P (SweepPanelEndToEnd, e2eEightBandedSpeakersWithFractionalDelays)
{
    measureScene (GetParam(), eightSpeakerCar(), false);
}

TEST_P (SweepPanelEndToEnd, e2eHighPassedTweetersAtHighSnrAreAdvisedOnTheirPeakNotOnNoise)
{
    // The eight-speaker car's two tweeters, high-passed at 3 kHz, one wired in reverse, and six more
    // high-passed at 2.5 to 4.2 kHz, wired either way, each a different fraction of a sample late: clean
    // recordings whose impulse swings to the other sign right after its first peak, often further than that
    // peak, so that their largest lobe does not always point the way the unit is wired. The truth is the
    // wiring.
    auto scene = eightSpeakerCar();
    scene.speakers.resize (2);
    const double corners[] = {2500.0, 3200.0, 3700.0, 4200.0, 2800.0, 4200.0};
    for (int i = 0; i < 6; ++i)
    {
        SimScene::Speaker s{2 + i, 0.85 + 0.2637 * i, -6.0, i % 2 == 0 ? 1 : -1, corners[i], 0.0};
        scene.speakers.push_back (s);
    }
    const double rate = GetParam();
    tzo::test::SimRig rig (rate, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;
    SweepPanel panel (rig.engine);
    panel.setSize (1230, 700);
    juce::StringArray ids{"fl_tw", "fr_tw"};
    for (size_t i = 0; ids.size() < (int) scene.speakers.size(); ++i)
        ids.addIfNotAlreadyThere (sweepChannelTable[i].id);
    for (int i = 0; i < ids.size(); ++i)
        ASSERT_TRUE (measure (panel, ids[i], scene.speakers[(size_t) i].output)) << ids[i];

    AutoFlow::Context ctx;
    ctx.session.channels = panel.getResults();
    const auto verdict = AutoFlow::evaluate (tzo::test::stepWithCheck (AutoFlow::Polarity), ctx);
    const auto undecidedText = juce::String::fromUTF8 ("판정 불가");
    int undecided = 0;
    const auto& rows = panel.getTableModel().rows;
    ASSERT_EQ (rows.size(), scene.speakers.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& m = panel.getMeasurements().at (row.id);
        const auto& speaker = scene.speakers[(size_t) ids.indexOf (row.id)];
        const auto truth = tzo::test::sweepTruthFor (speaker, rate, 1000);
        SCOPED_TRACE (row.id + ": SNR " + juce::String (m.snrDb, 1) + " dB, confidence " +
                      juce::String (m.confidence, 2));
        ASSERT_GE (m.snrDb, PolarityAdvice::cleanSnrDb);
        juce::String line;
        for (const auto& l : verdict.details)
            if (l.startsWith (AutoFlow::displayName (row.id, SweepPanel::displayNameFor (row.id)) + " : "))
                line = l;
        if (row.polarityCertain)
        {
            EXPECT_EQ (row.polarityPositive, speaker.polarity > 0);
            EXPECT_EQ (row.polarityPositive, truth.positive);
            continue;
        }
        ++undecided;
        EXPECT_EQ (row.polarityText, undecidedText);
        const auto tooltip = panel.getDelayTable().getModel()->getCellTooltip ((int) i, 5);
        EXPECT_EQ (tooltip, PolarityAdvice::undecidedReason (m.snrDb));
        EXPECT_TRUE (tooltip.contains (PolarityAdvice::unclearPeak())) << tooltip;
        // AUTO says the same and gives no verdict of its own: neither the noise advice nor a sign that may
        // contradict the wiring.
        EXPECT_TRUE (line.contains (undecidedText)) << line;
        EXPECT_TRUE (line.contains (PolarityAdvice::unclearPeak())) << line;
        EXPECT_TRUE (line.contains (PolarityAdvice::checkWithNeighbour())) << line;
        EXPECT_FALSE (line.contains (juce::String::fromUTF8 ("출력을 올리고"))) << line;
        EXPECT_FALSE (line.contains (juce::String::fromUTF8 ("역상"))) << line;
    }
    // The car's tweeters are the case in point: at least one of them cannot be judged.
    EXPECT_GE (undecided, 1);
    EXPECT_TRUE (verdict.headline.contains (undecidedText + " " + juce::String (undecided)))
        << verdict.headline;
}

TEST_P (SweepPanelEndToEnd, e2eQuietSubwooferReadsWithinTheReachOfItsNoise)
{
    measureScene (GetParam(), quietSubwoofer(), false);
}

TEST_P (SweepPanelEndToEnd, e2eASubwooferBuriedInNoiseIsRefusedAsTooWeakBesideAMeasuredSpeaker)
{
    // A full-range speaker and a subwoofer low-passed at 55 Hz in -20 dBFS of noise: the subwoofer's broad
    // peak stands below ten times the noise before it, the full-range one's far above.
    SimScene scene;
    scene.latencySamples = 384;
    scene.noiseDb = -20.0;
    scene.speakers = {{0, 1.0, 0.0, 1}, {1, 4.1, -4.0, 1, 0.0, 55.0}};
    const double rate = GetParam();
    const int roundTrip = scene.roundTripSamples (512);
    ASSERT_EQ (clearanceOf (tzo::test::sweptUnitOf (scene.speakers[0], {rate}, roundTrip), scene.noiseDb),
               Clearance::clear);
    ASSERT_EQ (clearanceOf (tzo::test::sweptUnitOf (scene.speakers[1], {rate}, roundTrip), scene.noiseDb),
               Clearance::tooWeak);
    const auto snrs = measureScene (rate, scene, false);
    ASSERT_EQ (snrs.size(), 2u);
    EXPECT_FALSE (std::isnan (snrs[0]));
    EXPECT_TRUE (std::isnan (snrs[1]));
}

TEST (SweepPanelEndToEnd, e2eFirstSweepUsesTheRateTheDeviceRuns)
{
    for (double rate : {44100.0, 96000.0})
    {
        tzo::test::SimRig rig (rate, fullBandCar());
        ASSERT_NE (rig.device, nullptr) << rig.error;
        SweepPanel panel (rig.engine);
        panel.startMeasurement ("ce_tw");
        EXPECT_EQ (panel.getSweep().sampleRate, rate);
        EXPECT_EQ ((int) panel.getSweep().sweep.size(), (int) rate);
        EXPECT_EQ (panel.getTargetLength(), (int) (1.5 * rate));
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !panel.isBusy(); }, 60000));
        EXPECT_EQ (panel.getMeasurements().at ("ce_tw").sampleRate, rate);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, SweepPanelEndToEnd, testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const testing::TestParamInfo<double>& rate)
                          { return std::to_string ((int) rate.param); });
