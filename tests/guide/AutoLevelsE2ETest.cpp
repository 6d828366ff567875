#include "guide/AutoFlow.h"
#include "tests/guide/AutoFlowTestSupport.h"
#include "panels/levels/LevelMatchPanel.h"
#include "tests/engine/SceneTruth.h"
#include "tests/panels/timephase/MeasuredCar.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using tzo::test::stepWithCheck;

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

constexpr double rate = 48000.0;

/** Energy of a speaker's reverberation tail relative to its direct sound: unit-variance noise that starts
    20 dB down and falls 60 dB over rt60, as far as the measurement's 250 ms impulse window reaches. */
double tailEnergy (const SimScene::Speaker& s)
{
    if (s.rt60Ms <= 0.0)
        return 0.0;
    const double samples = s.rt60Ms * rate / 1000.0;
    const double decay = std::pow (10.0, -3.0 / samples);
    double envelope = 0.1, energy = 0.0;
    for (int n = 0; n < (int) std::ceil (std::min (samples, 0.25 * rate)); ++n, envelope *= decay)
        energy += envelope * envelope;
    return energy;
}

/** The level a unit should read in the level step: the level of its pass band at the microphone (its gain,
    and the energy its reverberation tail adds to it); none (false) when it shares less than an octave of
    200 Hz - 4 kHz with the units that play all of it (the scenes here have such midwoofers), so that it is
    left out. */
bool comparedLevel (const SimScene::Speaker& s, double& levelDb)
{
    const double low = std::max (200.0, s.hpHz), high = s.lpHz > 0.0 ? std::min (4000.0, s.lpHz) : 4000.0;
    if (high < 2.0 * low)
        return false;
    levelDb = s.gainDb + 10.0 * std::log10 (1.0 + tailEnergy (s));
    return true;
}

juce::String lineFor (const AutoFlow::Verdict& verdict, const juce::String& id)
{
    const auto name = AutoFlow::displayName (id, {});
    for (const auto& line : verdict.details)
        if (line.startsWith (name + " : "))
            return line;
    return {};
}

/** The gain a level-match line advises (0 for the reference). */
double advisedGain (const juce::String& line)
{
    return line.contains (utf8 ("그대로 (기준)"))
               ? 0.0
               : line.fromFirstOccurrenceOf (utf8 ("DSP 게인 "), false, false).getDoubleValue();
}

/** The context the AUTO checks read after the car's speakers were measured, with the crossover bands the
    scene applies when withCrossover (as set on the crossover step), else none (as after loading a session).
 */
AutoFlow::Context contextFor (tzo::test::MeasuredCar& car, const SimScene& scene,
                              const juce::StringArray& ids, bool withCrossover)
{
    AutoFlow::Context ctx;
    ctx.session.channels = car.sweep.getResults();
    if (withCrossover)
        for (int i = 0; i < ids.size(); ++i)
        {
            const auto& s = scene.speakers[(size_t) i];
            ctx.bands[ids[i]] = {(float) s.hpHz, (float) s.lpHz, 12, 12, 1, 1};
        }
    return ctx;
}

/** The default car's channels as the AUTO procedure names them: the two midwoofers, the tweeter, the sub. */
const juce::StringArray defaultCarIds{"fl_mw", "fr_mw", "fl_tw", "sub_l"};

/** The default car without its reverberation tails: the Simulated car's tail is what a truth can only
    estimate (and what the level-match screen's long pink-noise reading weighs differently from a sweep). */
SimScene dryDefaultCar()
{
    auto scene = SimScene::defaultCar();
    for (auto& s : scene.speakers)
        s.rt60Ms = 0.0;
    return scene;
}

/** The level-match screen's reading of each of the first `count` units of the measured car, pink noise on its
    output alone: the mean of `readings` refreshes 0.64 s apart (the screen's 0.5 s RMS window moves on by
    more than its length between them). */
std::vector<float> readLevelMatchScreen (tzo::test::MeasuredCar& car, const SimScene& scene, int count,
                                         int readings, std::vector<float>* sigmas = nullptr)
{
    car.rig.device->setManualStepping (true);
    LevelMatchPanel screen (car.rig.engine);
    screen.setSize (836, 528);
    screen.setChannels ({defaultCarIds.begin(), defaultCarIds.begin() + count});
    screen.toggleMicrophone();
    EXPECT_TRUE (screen.micRunning);
    std::vector<float> read ((size_t) count, 0.0f);
    for (int i = 0; i < count; ++i)
    {
        screen.outputBox.setSelectedId (scene.speakers[(size_t) i].output + 2, juce::sendNotificationSync);
        screen.togglePlay (defaultCarIds[i]);
        std::vector<float> values;
        for (int k = 0; k < readings; ++k)
        {
            car.rig.device->processBlocks (60);
            screen.timerCallback();
            values.push_back (screen.rows[(size_t) screen.indexOf (defaultCarIds[i])].measuredDb);
            read[(size_t) i] += values.back() / (float) readings;
        }
        if (sigmas != nullptr)
        {
            float squares = 0.0f;
            for (auto v : values)
                squares += (v - read[(size_t) i]) * (v - read[(size_t) i]);
            sigmas->push_back (std::sqrt (squares / (float) juce::jmax (1, readings - 1)));
        }
    }
    screen.deactivate();
    return read;
}

/** The AUTO level match and left/right checks: the units are compared over the band they share in 200 Hz -
    4 kHz, the subwoofer (low-passed at 90 Hz) and the tweeter (high-passed at 2.5 kHz) are left out with a
    line that says so, the gains follow the scene within the tolerance, and left/right compares only the two
    midwoofers. */
void checkLevelsOn (const SimScene& scene, double tolerance, bool compareWithLevelMatchScreen)
{
    tzo::test::MeasuredCar car (scene, defaultCarIds);
    ASSERT_NE (car.rig.device, nullptr) << car.rig.error;
    ASSERT_EQ (car.handedOver, defaultCarIds.size()) << car.sweep.getStatusText();

    std::map<juce::String, double> truth;
    for (int i = 0; i < defaultCarIds.size(); ++i)
        if (double level = 0.0; comparedLevel (scene.speakers[(size_t) i], level))
            truth[defaultCarIds[i]] = level;
    double lowest = 1.0e9;
    for (auto& [id, level] : truth)
        lowest = std::min (lowest, level);

    for (bool withCrossover : {true, false})
    {
        SCOPED_TRACE (withCrossover ? "bands from the crossover" : "bands read from the measurements");
        const auto ctx = contextFor (car, scene, defaultCarIds, withCrossover);
        const auto levels = AutoFlow::evaluate (stepWithCheck (AutoFlow::LevelMatch), ctx);
        SCOPED_TRACE (levels.headline + "\n" + levels.details.joinIntoString ("\n"));
        // The lines, for the test's report (--gtest_output=xml).
        ::testing::Test::RecordProperty (withCrossover ? "levelLinesWithCrossover"
                                                       : "levelLinesMeasuredBands",
                                         levels.details.joinIntoString (" | ").toStdString());
        // A line per unit, then what the compared levels cover.
        EXPECT_EQ (levels.details.size(), defaultCarIds.size() + 1);
        EXPECT_EQ (levels.details[levels.details.size() - 1], AutoFlow::levelCoverageNote());
        for (const auto& id : defaultCarIds)
        {
            const auto line = lineFor (levels, id);
            ASSERT_TRUE (line.isNotEmpty()) << id;
            if (truth.count (id) == 0)
                EXPECT_TRUE (line.contains (utf8 ("비교에서 뺐습니다"))) << line;
            else
                EXPECT_NEAR (advisedGain (line), lowest - truth[id], tolerance) << line;
        }

        const auto leftRight = AutoFlow::evaluate (stepWithCheck (AutoFlow::LeftRight), ctx);
        SCOPED_TRACE (leftRight.headline + "\n" + leftRight.details.joinIntoString ("\n"));
        // Only the midwoofers have their counterpart on the other side.
        const double diff = truth["fl_mw"] - truth["fr_mw"];
        EXPECT_EQ (leftRight.state,
                   std::abs (diff) > 3.0 ? AutoFlow::Verdict::Warning : AutoFlow::Verdict::Pass);
        const auto shown =
            leftRight.headline.fromFirstOccurrenceOf (utf8 ("차이 "), false, false).getDoubleValue();
        EXPECT_NEAR (shown, std::abs (diff), tolerance);
        EXPECT_TRUE (lineFor (leftRight, "fl_tw").contains (utf8 ("반대편 짝"))) << "the lone tweeter";
        EXPECT_TRUE (lineFor (leftRight, "sub_l").contains (utf8 ("비교에서 뺐습니다"))) << "the subwoofer";
    }

    if (!compareWithLevelMatchScreen)
        return;
    // The level-match screen, pink noise on each midwoofer's output: the same difference as the advice.
    const auto read = readLevelMatchScreen (car, scene, 2, 4);
    const auto levels = AutoFlow::evaluate (stepWithCheck (AutoFlow::LevelMatch),
                                            contextFor (car, scene, defaultCarIds, true));
    const double advised = advisedGain (lineFor (levels, "fr_mw")) - advisedGain (lineFor (levels, "fl_mw"));
    EXPECT_NEAR (advised, read[0] - read[1], 0.5) << "screen " << read[0] << " / " << read[1] << " dBFS";
}

/** Level of a response heard through pink noise (power falling 3 dB per octave) over 20 Hz - 20 kHz, in dB:
    what a broadband meter reads of it, but for the noise's own level. */
double pinkWeightedLevelDb (const std::vector<float>& powerDb, double binHz)
{
    double sum = 0.0, weights = 0.0;
    for (size_t k = 1; k < powerDb.size(); ++k)
        if (const double hz = (double) k * binHz; hz >= 20.0 && hz <= 20000.0)
        {
            sum += std::pow (10.0, 0.1 * powerDb[k]) / hz;
            weights += 1.0 / hz;
        }
    return 10.0 * std::log10 (sum / weights + 1.0e-30);
}
} // namespace

// On the default car neither the subwoofer nor the tweeter (high-passed at 2.5 kHz, it plays less than an
// octave of 200 Hz - 4 kHz) is the reference every other unit is cut to: both are left out, and the
// midwoofers' gains follow the scene's. The truth of its reverberant midwoofers is an estimate of the tail's
// energy, hence the wider tolerance.
TEST (AutoLevelsE2E, e2e_LevelMatchAndLeftRightOnTheDefaultCar)
{
    checkLevelsOn (SimScene::defaultCar(), 1.0, false);
}

// Without the tails the advised gains follow the scene within 0.5 dB and agree with the level-match screen.
TEST (AutoLevelsE2E, e2e_LevelMatchAgreesWithTheLevelMatchScreenOnTheDryDefaultCar)
{
    checkLevelsOn (dryDefaultCar(), 0.5, true);
}

// A seeded family of cars whose tweeter is high-passed anywhere from 1.5 to 5 kHz (spread evenly over the
// octaves, each at a random place in its share), with midwoofers and tweeters at random gains: every unit the
// step compares gets the gain the scene's levels ask for, within 1 dB, whether its band comes from the
// crossover or from its measurement; a tweeter is left out, with its line, only when it plays less than about
// an octave of 200 Hz - 4 kHz.
TEST (AutoLevelsE2E, e2e_LevelMatchFollowsTheScenesGainsOnCarsWithHighPassedTweeters)
{
    const juce::StringArray ids{"fl_mw", "fr_mw", "fl_tw"};
    constexpr int cars = 8;
    juce::Random random (5417);
    int comparedTweeters = 0, leftOutTweeters = 0;
    double largestErrorDb = 0.0;
    for (int k = 0; k < cars; ++k)
    {
        SimScene scene;
        scene.noiseDb = -70.0;
        scene.input2 = SimScene::Input2::silence;
        auto gain = [&] (double low, double high) { return low + (high - low) * random.nextDouble(); };
        const double tweeterHpHz = 1500.0 * std::pow (5000.0 / 1500.0, (k + random.nextDouble()) / cars);
        scene.speakers = {
            {0, 1.25, gain (-10.0, -3.0), 1, 60.0, 0.0},
            {1, 3.10, gain (-10.0, -3.0), 1, 60.0, 0.0},
            {2, 0.85, gain (-12.0, -3.0), -1, tweeterHpHz, 0.0},
        };
        const auto where = "tweeter high-passed at " + juce::String (tweeterHpHz, 0) + " Hz, gains " +
                           juce::String (scene.speakers[0].gainDb, 2) + " / " +
                           juce::String (scene.speakers[1].gainDb, 2) + " / " +
                           juce::String (scene.speakers[2].gainDb, 2) + " dB";
        SCOPED_TRACE (where);
        tzo::test::MeasuredCar car (scene, ids);
        ASSERT_NE (car.rig.device, nullptr) << car.rig.error;
        ASSERT_EQ (car.handedOver, ids.size()) << car.sweep.getStatusText();

        for (bool withCrossover : {true, false})
        {
            SCOPED_TRACE (withCrossover ? "bands from the crossover" : "bands read from the measurements");
            const auto levels = AutoFlow::evaluate (stepWithCheck (AutoFlow::LevelMatch),
                                                    contextFor (car, scene, ids, withCrossover));
            SCOPED_TRACE (levels.headline + "\n" + levels.details.joinIntoString ("\n"));
            std::map<juce::String, double> gains;
            for (const auto& id : ids)
            {
                const auto line = lineFor (levels, id);
                ASSERT_TRUE (line.isNotEmpty()) << id;
                if (line.contains (utf8 ("비교에서 뺐습니다")))
                    continue;
                ASSERT_TRUE (line.contains (utf8 ("DSP 게인 ")) || line.contains (utf8 ("그대로 (기준)")))
                    << line;
                gains[id] = advisedGain (line);
            }
            ASSERT_EQ (gains.count ("fl_mw") + gains.count ("fr_mw"), 2u)
                << "the midwoofers are always compared";
            const bool tweeterCompared = gains.count ("fl_tw") > 0;
            (tweeterCompared ? comparedTweeters : leftOutTweeters)++;
            // A tweeter high-passed below 1.6 kHz plays 1.3 octaves of the range and more, and is compared;
            // one high-passed above 2.5 kHz plays less than 0.7 of an octave of it, and is not.
            if (tweeterHpHz < 1600.0)
            {
                EXPECT_TRUE (tweeterCompared);
            }
            if (tweeterHpHz > 2500.0)
            {
                EXPECT_FALSE (tweeterCompared);
            }

            double lowest = 1.0e9;
            for (const auto& [id, g] : gains)
                lowest = std::min (lowest, scene.speakers[(size_t) ids.indexOf (id)].gainDb);
            for (const auto& [id, g] : gains)
            {
                const double truth = lowest - scene.speakers[(size_t) ids.indexOf (id)].gainDb;
                EXPECT_NEAR (g, truth, 1.0) << id;
                largestErrorDb = std::max (largestErrorDb, std::abs (g - truth));
            }
        }
    }
    RecordProperty ("comparedTweeters", comparedTweeters);
    RecordProperty ("leftOutTweeters", leftOutTweeters);
    RecordProperty ("largestErrorDb", juce::String (largestErrorDb, 2).toStdString());
    EXPECT_GT (comparedTweeters, 0);
    EXPECT_GT (leftOutTweeters, 0);
}

// With their reverberation tails the two midwoofers differ below 200 Hz, where each tail is a different draw
// of a few milliseconds of noise: the level-match screen reads the broadband level of the noise at the
// microphone, low frequencies included, while the advice judges 200 Hz - 4 kHz, so the two need not agree
// there. The screen reads what the scene gives through pink noise (within 4 sigma of the tails' scatter over
// draws) and what the same car's sweeps give through it, within 0.5 dB.
TEST (AutoLevelsE2E, e2e_LevelMatchScreenReadsTheBroadbandLevelOfReverberantUnits)
{
    const auto scene = SimScene::defaultCar();
    tzo::test::MeasuredCar car (scene, defaultCarIds);
    ASSERT_NE (car.rig.device, nullptr) << car.rig.error;
    ASSERT_EQ (car.handedOver, defaultCarIds.size()) << car.sweep.getStatusText();

    double swept[2] = {}, truth[2] = {}, variance = 0.0;
    for (int i = 0; i < 2; ++i)
    {
        for (const auto& c : car.sweep.getResults())
            if (c.id == defaultCarIds[i])
                swept[i] = pinkWeightedLevelDb (c.magDb, c.sampleRate * 0.5 / (double) (c.magDb.size() - 1)) +
                           (c.levelKnown ? c.levelDb : 0.0f);
        const auto expected =
            tzo::test::overDraws ({scene.speakers[(size_t) i]}, rate,
                                  [] (const std::vector<double>& response)
                                  {
                                      const auto p = tzo::test::powerResponse (
                                          response, rate, tzo::test::powerOfTwoAtLeast (response.size()));
                                      std::vector<float> db (p.power.size());
                                      for (size_t k = 0; k < db.size(); ++k)
                                          db[k] = (float) (10.0 * std::log10 (p.power[k] + 1.0e-30));
                                      return std::vector<double>{pinkWeightedLevelDb (db, p.binHz)};
                                  })[0];
        truth[i] = expected.mean;
        variance += expected.sigma * expected.sigma;
    }

    std::vector<float> readingSigmas;
    const auto read = readLevelMatchScreen (car, scene, 2, 8, &readingSigmas);
    SCOPED_TRACE ("screen " + juce::String (read[0]) + " / " + juce::String (read[1]) + " dBFS, sweeps " +
                  juce::String (swept[0]) + " / " + juce::String (swept[1]) + " dB");
    EXPECT_NEAR (read[0] - read[1], truth[0] - truth[1],
                 tzo::test::fourSigmaMultiple (tzo::test::tailDraws - 1.0) * std::sqrt (variance));
    EXPECT_NEAR (read[0] - read[1], swept[0] - swept[1], 0.5);

    // AUTO's level step on the same sweeps compares 200 Hz - 4 kHz, where each tail holds many more
    // independent components: its left/right difference follows the scene's over that band (the mean and
    // scatter of its draws), and its verdict says what it compared, as the screen says what its level covers.
    double bandTruth[2] = {}, bandVariance = 0.0;
    for (int i = 0; i < 2; ++i)
    {
        const auto expected = tzo::test::overDraws (
            {scene.speakers[(size_t) i]}, rate,
            [] (const std::vector<double>& response)
            {
                const auto p =
                    tzo::test::powerResponse (response, rate, tzo::test::powerOfTwoAtLeast (response.size()));
                double sum = 0.0;
                int count = 0;
                for (size_t k = 1; k < p.power.size(); ++k)
                    if (const double hz = (double) k * p.binHz; hz >= 200.0 && hz <= 4000.0)
                        sum += p.power[k], ++count;
                return std::vector<double>{10.0 * std::log10 (sum / count)};
            })[0];
        bandTruth[i] = expected.mean;
        bandVariance += expected.sigma * expected.sigma;
    }
    const auto levels = AutoFlow::evaluate (stepWithCheck (AutoFlow::LevelMatch),
                                            contextFor (car, scene, defaultCarIds, true));
    SCOPED_TRACE (levels.details.joinIntoString ("\n"));
    const double autoLeftOverRight =
        advisedGain (lineFor (levels, "fr_mw")) - advisedGain (lineFor (levels, "fl_mw"));
    // The advice is given to 0.1 dB, and a gain under 0.3 dB reads as the reference itself.
    EXPECT_NEAR (autoLeftOverRight, bandTruth[0] - bandTruth[1],
                 0.35 + tzo::test::fourSigmaMultiple (tzo::test::tailDraws - 1.0) * std::sqrt (bandVariance))
        << "scene over 200 Hz - 4 kHz: " << bandTruth[0] - bandTruth[1] << " +- " << std::sqrt (bandVariance)
        << " dB; through pink noise: " << truth[0] - truth[1] << " +- " << std::sqrt (variance) << " dB";
    EXPECT_EQ (levels.details[levels.details.size() - 1], AutoFlow::levelCoverageNote());
    EXPECT_TRUE (AutoFlow::levelCoverageNote().contains ("200 Hz ~ 4 kHz"));
    // The figures of both, for the test's report (--gtest_output=xml).
    const auto figure = [] (double value) { return juce::String (value, 2).toStdString(); };
    RecordProperty ("screenLeftOverRightDb", figure (read[0] - read[1]));
    RecordProperty ("oneReadingSigmaDb", figure (readingSigmas[0]) + " / " + figure (readingSigmas[1]));
    RecordProperty ("sweptPinkWeightedDb", figure (swept[0] - swept[1]));
    RecordProperty ("pinkTruthDb", figure (truth[0] - truth[1]) + " +- " + figure (std::sqrt (variance)));
    RecordProperty ("autoLeftOverRightDb", figure (autoLeftOverRight));
    RecordProperty ("bandTruthDb",
                    figure (bandTruth[0] - bandTruth[1]) + " +- " + figure (std::sqrt (bandVariance)));
    EXPECT_TRUE (LevelMatchPanel::coverageText().contains (utf8 ("전 대역")));
}

// The AUTO channel-target verdict on two-speaker reverberant scenes names every measured channel: a score
// line, a line saying why it could not be scored, or the too-quiet note.
TEST (AutoLevelsE2E, e2e_ChannelTargetVerdictNamesEveryMeasuredChannel)
{
    SimScene::Speaker mid, sub, tweeter;
    mid.gainDb = -4.0;
    mid.delayMs = 2.2;
    mid.hpHz = 70.0;
    mid.rt60Ms = 400.0;
    mid.peaks = {{800.0, 4.0, 2.0}};
    sub.gainDb = -2.0;
    sub.delayMs = 6.0;
    sub.lpHz = 80.0;
    sub.rt60Ms = 400.0;
    tweeter.gainDb = -8.0;
    tweeter.delayMs = 0.9;
    tweeter.hpHz = 3000.0;
    tweeter.rt60Ms = 400.0;

    struct Case
    {
        SimScene::Speaker a, b;
        juce::StringArray ids;
    };
    for (const auto& c : {Case{mid, sub, {"fl_mw", "sub_l"}}, Case{tweeter, mid, {"fl_tw", "fl_mw"}},
                          Case{sub, tweeter, {"sub_l", "fr_tw"}}})
    {
        SimScene scene;
        scene.noiseDb = -65.0;
        scene.input2 = SimScene::Input2::silence;
        scene.speakers = {c.a, c.b};
        scene.speakers[0].output = 0;
        scene.speakers[1].output = 1;
        tzo::test::MeasuredCar car (scene, c.ids);
        ASSERT_NE (car.rig.device, nullptr) << car.rig.error;
        ASSERT_EQ (car.handedOver, 2) << car.sweep.getStatusText();

        for (bool withCrossover : {true, false})
        {
            const auto v = AutoFlow::evaluate (stepWithCheck (AutoFlow::ChannelTarget),
                                               contextFor (car, scene, c.ids, withCrossover));
            SCOPED_TRACE (c.ids.joinIntoString (" + ") + (withCrossover ? ", crossover" : ", measured") +
                          "\n" + v.headline + "\n" + v.details.joinIntoString ("\n"));
            const bool tooQuietNote = v.headline.contains (utf8 ("조용")) ||
                                      v.details.joinIntoString ("\n").contains (utf8 ("채점에서 뺐습니다"));
            for (const auto& id : c.ids)
                EXPECT_TRUE (lineFor (v, id).isNotEmpty() || tooQuietNote) << id;
        }
    }
}
