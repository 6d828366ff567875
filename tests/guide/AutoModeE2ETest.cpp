#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/LogSweep.h"
#include "engine/PolarityAdvice.h"
#include "engine/ReferenceLevels.h"
#include "engine/SimScene.h"
#include "engine/SweepMeasurement.h"
#include "guide/AutoGuideContent.h"
#include "guide/AutoStepList.h"
#include "guide/ModeSelectDialog.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/XoverPanel.h"
#include "panels/levels/SoundMeterPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweptUnitTruth.h"
#include "tests/panels/setup/SetupPanelTestSupport.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <cmath>
#include <optional>
#include <map>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

//==============================================================================
// The scene's truth, computed here from the scene alone.

struct Truth
{
    double arrivalMs = 0.0;    // acoustic delay plus the peak time of the band
    bool positive = true;      // the speaker is wired the right way round
    double midBandDb = 0.0;    // power mean of the response over the part of 200 Hz - 4 kHz inside the band,
                               // with the speaker's gain (what the left/right step compares)
    bool levelled = false;     // that part spans at least a third of an octave
    double midBandSigma = 0.0; // how far that level lies from midBandDb at random: the car's tail is one draw
    bool sharp = true;         // the tail cannot plausibly move the peak by more than the delay check allows
    bool unclearSign = false;  // the screen may rightly leave its polarity undecided
};

/** How far a measured difference of two delays may lie from the truth at least. */
constexpr double delayTolerance = 0.3;

/** A unit's level in the level step's terms: the level of its pass band against the unit the step compares it
    with (see AutoRun::levelAgainstTheWidest). */
struct MatchedLevel
{
    double db = 0.0;
    bool matched = false; // the level step compares it
    double sigma = 0.0;   // how far that level lies from db at random
};

/** Each unit's matched level, by channel id, against one reference unit. */
using MatchedLevels = std::map<juce::String, MatchedLevel>;

/** A crossover corner as the crossover screen holds it, the band the level and left/right steps judge a unit
    by: to the nearest hertz. */
double enteredHz (double hz)
{
    return std::round (hz);
}

Truth truthFor (const SimScene::Speaker& s, double rate)
{
    const auto sweep = tzo::test::sweepTruthFor (s, rate, 1000, delayTolerance);
    Truth t;
    t.arrivalMs = sweep.arrivalMs;
    t.positive = sweep.positive;
    t.sharp = sweep.sharp;
    // A high-pass swings back right after a unit's first peak, and a slow unit may ring to a largest lobe
    // after a first one nearly as large: the screen is sure only where no lobe of the other sign reaches 75 %
    // of the largest, and at the lowest SNR it gives a verdict at, four standard deviations of the noise
    // move a lobe by four tenths of the peak.
    const double noiseToPeak = std::pow (10.0, -PolarityAdvice::cleanSnrDb / 20.0);
    t.unclearSign = s.hpHz > 0.0 || tzo::test::earlierLobeClearance (s, rate) < 0.25 + 4.0 * noiseToPeak;

    const double low = std::max (200.0, enteredHz (s.hpHz)),
                 high = s.lpHz > 0.0 ? std::min (4000.0, enteredHz (s.lpHz)) : 4000.0;
    t.levelled = high >= low * std::exp2 (1.0 / 3.0);
    // The measurement's impulse window holds 250 ms of the tail; the sweep's level meets the distortion.
    if (t.levelled)
    {
        t.midBandDb = tzo::test::meanLevelDb (s, rate, low, high, 0.25, SweepMeasurement::sweepGain);
        t.midBandSigma = tzo::test::bandLevelScatterDb (s, rate, low, high, 0.25);
    }
    return t;
}

/** A part of 200 Hz - 4 kHz. */
struct Part
{
    double low = 200.0, high = 4000.0;
    double octaves() const { return high > low ? std::log2 (high / low) : 0.0; }
};

/** The part of 200 Hz - 4 kHz that every one of the speakers plays (between the corners of its band), and a
    third of an octave inside each corner that bounds it when `inside`. */
Part partPlayedBy (const std::vector<const SimScene::Speaker*>& speakers, bool inside)
{
    Part p;
    for (const auto* s : speakers)
    {
        p.low = std::max (p.low, enteredHz (s->hpHz));
        p.high = s->lpHz > 0.0 ? std::min (p.high, enteredHz (s->lpHz)) : p.high;
    }
    if (inside && p.low > 200.0)
        p.low *= std::exp2 (1.0 / 3.0);
    if (inside && p.high < 4000.0)
        p.high /= std::exp2 (1.0 / 3.0);
    return p;
}

/** A speaker's level over a part as a sweep measures it (the measurement's impulse window holds 250 ms of the
    tail; the sweep's level meets the distortion), its band's filters taken out. */
double passBandLevelDb (const SimScene::Speaker& s, double rate, const Part& part)
{
    auto filters = s;
    filters.gainDb = 0.0;
    filters.polarity = 1;
    filters.peaks.clear();
    double sum = 0.0;
    int count = 0;
    for (double hz = part.low; hz <= part.high; hz += 5.0, ++count)
        sum += tzo::test::speakerPowerAt (filters, rate, hz);
    return tzo::test::meanLevelDb (s, rate, part.low, part.high, 0.25, SweepMeasurement::sweepGain) -
           10.0 * std::log10 (sum / std::max (count, 1));
}

//==============================================================================
/** Records each guide window the driver asks for instead of opening it. */
struct GuideLog
{
    struct Entry
    {
        juce::String stepId;
        AutoFlow::Verdict verdict;
        bool judged = false;
        std::function<void()> primary, skip, back;
    };
    std::vector<Entry> entries;

    void install (MainComponent& mc)
    {
        mc.launchAutoGuide = [this] (const AutoFlow::Step& step, int, int, AutoFlow::Verdict verdict,
                                     std::function<void()> a, std::function<void()> b,
                                     std::function<void()> c)
        {
            const bool judged =
                verdict.headline.isNotEmpty() || verdict.state != AutoFlow::Verdict::NotEvaluated;
            entries.push_back (
                {step.id, std::move (verdict), judged, std::move (a), std::move (b), std::move (c)});
        };
    }
};

juce::String lineFor (const AutoFlow::Verdict& verdict, const juce::String& name)
{
    for (const auto& line : verdict.details)
        if (line.startsWith (name + " : "))
            return line;
    return {};
}

juce::AlertWindow* findAlert (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (alert->getName() == title)
                return alert;
    return nullptr;
}

/** One run of the procedure on a scene, from the mode window to its end. */
class AutoRun
{
public:
    AutoRun (MainComponent& m, const SimScene& s, double r) : mc (m), scene (s), rate (r)
    {
        ids = tzo::test::channelIdsFor (scene);
        for (size_t i = 0; i < scene.speakers.size(); ++i)
            truth[ids[i]] = truthFor (scene.speakers[i], rate);
        levelAgainstTheWidest();
        guides.install (mc);
    }

    /** The level step's truth: the speaker that plays the widest part of 200 Hz - 4 kHz (at least a third of
        an octave) is the one each other is compared with, over the part the two play; a speaker that shares
        less than an octave with it is left out. Where several play that widest part (two full-range units
        both span 200 Hz - 4 kHz), the rule names none of them, and the levels differ with the one taken: a
        unit whose response is not flat has one level over the whole range and another over a narrower part
        (a -6.4 dB dip at 626 Hz: 0.76 dB between 200 Hz - 4 kHz and 200 Hz - 2.7 kHz), so a unit compared
        over that narrower part moves by as much. Each of them gives one set of levels; without one, no unit
        is compared. */
    void levelAgainstTheWidest()
    {
        constexpr double narrowest = 1.0 / 3.0 - 1.0e-4;
        double widestOctaves = narrowest;
        for (const auto& s : scene.speakers)
            widestOctaves = std::max (widestOctaves, partPlayedBy ({&s}, false).octaves());
        for (const auto& s : scene.speakers)
            if (const auto octaves = partPlayedBy ({&s}, false).octaves();
                octaves > narrowest && octaves >= widestOctaves)
                levelReadings.push_back (levelsAgainst (&s));
        if (levelReadings.empty())
            levelReadings.push_back (levelsAgainst (nullptr));
    }

    MatchedLevels levelsAgainst (const SimScene::Speaker* reference) const
    {
        MatchedLevels levels;
        for (const auto& id : ids)
            levels[id] = {};
        if (reference == nullptr)
            return levels;
        const auto& widest = *reference;
        const auto own = passBandLevelDb (widest, rate, partPlayedBy ({&widest}, true));
        for (size_t i = 0; i < scene.speakers.size(); ++i)
        {
            const auto& s = scene.speakers[i];
            auto& t = levels[ids[i]];
            const auto part = partPlayedBy ({&s, &widest}, true);
            t.matched = &s == &widest || partPlayedBy ({&s, &widest}, false).octaves() >= 1.0;
            if (!t.matched)
                continue;
            t.db = &s == &widest
                       ? own
                       : own + passBandLevelDb (s, rate, part) - passBandLevelDb (widest, rate, part);
            t.sigma = tzo::test::bandLevelScatterDb (s, rate, part.low, part.high, 0.25);
        }
        return levels;
    }

    /** The level step's truth against each unit it may compare the others with (see levelAgainstTheWidest).
     */
    std::vector<MatchedLevels> levelReadings;

    /** The verdict each judged step showed, by step id. */
    std::map<juce::String, AutoFlow::Verdict> verdicts;
    std::vector<juce::String> ids; // the channel id of each speaker of the scene

    void run (bool saveSnapshots)
    {
        chooseAutoInTheModeWindow();
        ASSERT_TRUE (mc.autoMode);
        ASSERT_EQ (mc.getAutoStep(), 0);
        EXPECT_EQ (mc.getAutoBar()->getStepLabel().getText(), utf8 ("단계 1 / 18  ·  필수"));

        const auto& steps = AutoFlow::steps();
        for (int index = 0; index < (int) steps.size(); ++index)
        {
            const auto& step = steps[(size_t) index];
            SCOPED_TRACE (juce::String ("step ") + step.id);
            ASSERT_EQ (mc.getAutoStep(), index);
            ASSERT_FALSE (guides.entries.empty());
            EXPECT_EQ (guides.entries.back().stepId, step.id);
            if (juce::String (step.panelId).isNotEmpty())
            {
                EXPECT_EQ (mc.getCurrentId(), step.panelId);
            }

            workOn (step.id);
            if (saveSnapshots)
                tzo::test::saveSnapshot (mc, "auto-e2e-" + juce::String (index + 1) + "-" + step.id);
            const auto verdict = AutoFlow::evaluate (step, context());
            const bool last = index + 1 == (int) steps.size();
            const auto before = guides.entries.size();
            tzo::test::click (mc.getAutoBar()->getConfirmButton());
            if (last && verdict.state == AutoFlow::Verdict::NotEvaluated)
            {
                EXPECT_EQ (guides.entries.size(), before); // the procedure ends, no further guide
                break;
            }
            ASSERT_EQ (guides.entries.size(), before + 1) << "the confirmation opened no guide";

            const auto& shown = guides.entries.back();
            if (verdict.state == AutoFlow::Verdict::NotEvaluated)
            {
                // Nothing judged: straight on to the next step's guide, the step stays grey.
                EXPECT_FALSE (shown.judged);
                EXPECT_EQ (mc.getAutoStates()[(size_t) index], AutoFlow::Verdict::NotEvaluated);
                continue;
            }
            EXPECT_EQ (shown.stepId, step.id);
            EXPECT_EQ (mc.getAutoStates()[(size_t) index], shown.verdict.state);
            EXPECT_EQ (mc.getAutoBar()->getState(), shown.verdict.state);
            checkVerdict (step.id, shown.verdict);
            verdicts[step.id] = shown.verdict;

            if (saveSnapshots && juce::String (step.id) == "levelmatch")
            {
                tzo::test::saveSnapshot (*mc.getAutoBar(), "auto-e2e-status-bar");
                snapshotGuide (step, index, shown.verdict);
            }

            // A failed required step keeps the user on its screen; the skip button goes on.
            auto next =
                shown.verdict.state == AutoFlow::Verdict::Fail && step.required ? shown.skip : shown.primary;
            next();
        }

        if (saveSnapshots)
        {
            auto rows = AutoStepList::createRows (mc.getAutoStep(), mc.getAutoStates(), [] (int) {});
            tzo::test::saveSnapshot (*rows, "auto-e2e-step-list");
        }
        checkTheEnd();
    }

private:
    AutoFlow::Context context()
    {
        AutoFlow::Context ctx;
        mc.fillAutoContext (ctx);
        return ctx;
    }

    void chooseAutoInTheModeWindow()
    {
        ModeSelectDialog::show (
            [this] (bool autoMode)
            {
                if (autoMode)
                    mc.startAutoMode();
            });
        auto* window = ModeSelectDialog::currentWindow();
        ASSERT_NE (window, nullptr);
        auto* card = window->getContentComponent()->getChildComponent (0);
        ASSERT_NE (card, nullptr);
        auto e = tzo::test::mouseAt (*card, card->getWidth() * 0.5f, card->getHeight() * 0.5f);
        card->mouseEnter (e);
        card->mouseDown (e);
        card->mouseUp (e);
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([this] { return mc.autoMode; }, 10000));
    }

    void workOn (const juce::String& stepId)
    {
        if (stepId == "noise")
            listenToTheCar();
        else if (stepId == "channels")
            switchChannelsOn();
        else if (stepId == "xover")
            setCrossovers();
        else if (stepId == "polarity")
            measureEveryChannel();
    }

    void listenToTheCar()
    {
        auto* meter = mc.panelAs<SoundMeterPanel> ("soundmeter");
        ASSERT_NE (meter, nullptr);
        meter->startMeasurement();
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([meter] { return meter->isLevelLive(); }, 30000));
    }

    void switchChannelsOn()
    {
        auto* channels = mc.panelAs<ChannelsPanel> ("channels");
        ASSERT_NE (channels, nullptr);
        for (const auto& id : ids)
            for (auto& button : channels->getChannelButtons())
                if (button->id == id && !button->on)
                    button->mouseDown (tzo::test::mouseAt (*button, 5.0f, 5.0f));
        EXPECT_EQ (channels->getActiveChannels().size(), ids.size());
    }

    /** Chooses the item of a box by its text, as a click on it would. */
    static void selectItem (juce::ComboBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
        EXPECT_EQ (box.getText(), text) << box.getComponentID();
    }

    void setCrossovers()
    {
        auto* xover = mc.panelAs<XoverPanel> ("xover");
        ASSERT_NE (xover, nullptr);
        for (size_t i = 0; i < ids.size(); ++i)
        {
            auto* button = tzo::test::findById<juce::TextButton> (*xover, ids[i]);
            ASSERT_NE (button, nullptr) << ids[i];
            tzo::test::click (*button);
            ASSERT_EQ (xover->getCurrentChannel(), ids[i]);
            const auto& s = scene.speakers[i];
            for (const auto& [sliderId, hz] :
                 {std::pair{"hpfFreqSlider", s.hpHz}, std::pair{"lpfFreqSlider", s.lpHz}})
            {
                auto* slider = tzo::test::findById<juce::Slider> (*xover, sliderId);
                slider->setValue (hz, juce::sendNotificationSync);
                EXPECT_EQ (slider->getValue(), enteredHz (hz)) << sliderId;
            }
            // Each corner of the scene is a second-order Butterworth filter, and the screen is told so: the
            // level step takes the filters it is told out of the response, and the default fourth-order
            // Linkwitz-Riley would lift a unit low-passed at 3.4 kHz by 0.36 dB over 200 Hz - 2.7 kHz.
            for (const auto& [boxId, itemText] :
                 {std::pair{"hpfSlopeBox", "12 dB/oct"}, std::pair{"lpfSlopeBox", "12 dB/oct"},
                  std::pair{"hpfTypeBox", "Butterworth"}, std::pair{"lpfTypeBox", "Butterworth"}})
                selectItem (*tzo::test::findById<juce::ComboBox> (*xover, boxId), itemText);
        }
    }

    void measureEveryChannel()
    {
        auto* sweep = mc.panelAs<SweepPanel> ("sweep");
        ASSERT_NE (sweep, nullptr);
        auto* device = dynamic_cast<SimulatedAudioDevice*> (mc.engine.deviceManager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);

        // A sweep still busy at the deadline says what the screen was doing.
        auto measure = [sweep] (const juce::String& id, int output) -> testing::AssertionResult
        {
            sweep->getOutputBox().setSelectedId (output < 0 ? 1 : output + 2, juce::sendNotificationSync);
            sweep->startMeasurement (id);
            if (tzo::test::pumpMessagesUntil ([sweep] { return !sweep->isBusy(); }, 120000))
                return testing::AssertionSuccess();
            return testing::AssertionFailure() << "still busy after 120 s: " << sweep->describeBusyState();
        };
        auto loop = scene;
        loop.loopback = true;
        device->setScene (loop);
        ASSERT_TRUE (measure (SweepPanel::loopbackId, -1));
        EXPECT_TRUE (sweep->isLoopbackCalibrated()) << sweep->getStatusText();
        device->setScene (scene);
        for (size_t i = 0; i < ids.size(); ++i)
        {
            ASSERT_TRUE (measure (ids[i], scene.speakers[i].output)) << ids[i];
            EXPECT_EQ (sweep->getMeasurements().count (ids[i]), 1u)
                << ids[i] << ": " << sweep->getStatusText();
        }
    }

    juce::String nameOf (const juce::String& id) const { return AutoFlow::displayName (id, {}); }

    void checkVerdict (const juce::String& stepId, const AutoFlow::Verdict& v)
    {
        SCOPED_TRACE (v.headline + "\n" + v.details.joinIntoString ("\n"));
        if (stepId == "device")
            EXPECT_EQ (v.state, AutoFlow::Verdict::Pass);
        else if (stepId == "reflevel")
            EXPECT_EQ (v.state, ReferenceLevels::instance().micCalibrated.load()
                                    ? v.state
                                    : AutoFlow::Verdict::Warning);
        else if (stepId == "noise")
        {
            // A live reading is judged; without a microphone calibration only as a warning.
            if (!ReferenceLevels::instance().micCalibrated.load())
            {
                EXPECT_EQ (v.state, AutoFlow::Verdict::Warning);
            }
            EXPECT_NE (v.state, AutoFlow::Verdict::NotEvaluated);
        }
        else if (stepId == "channels")
        {
            EXPECT_EQ (v.state, AutoFlow::Verdict::Pass);
            EXPECT_EQ (v.headline, juce::String ((int) ids.size()) + utf8 ("개 채널이 선택되었습니다."));
        }
        else if (stepId == "xover")
            checkCrossover (v);
        else if (stepId == "polarity")
            checkPolarity (v);
        else if (stepId == "unitcheck")
            checkUnit (v);
        else if (stepId == "levelmatch")
            checkLevels (v);
        else if (stepId == "timealign")
            checkDelays (v);
        else if (stepId == "leftright")
            checkLeftRight (v);
        else if (stepId == "chtarget")
        {
            // Every measured channel is scored, or the verdict says which were too quiet to score.
            const bool someTooQuiet = v.headline.contains (utf8 ("조용")) ||
                                      v.details.joinIntoString ("\n").contains (utf8 ("채점에서 뺐습니다"));
            for (const auto& id : ids)
                EXPECT_TRUE (lineFor (v, nameOf (id)).isNotEmpty() || someTooQuiet) << id;
        }
    }

    void checkCrossover (const AutoFlow::Verdict& v)
    {
        int configured = 0;
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const auto& s = scene.speakers[i];
            configured += ids[i].endsWith ("_tw") ? s.hpHz > 0.0 : (s.hpHz > 0.0 || s.lpHz > 0.0);
        }
        EXPECT_EQ (v.state,
                   configured == (int) ids.size() ? AutoFlow::Verdict::Pass : AutoFlow::Verdict::Warning);
    }

    void checkPolarity (const AutoFlow::Verdict& v)
    {
        int inverted = 0, undecided = 0;
        bool allSharp = true;
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const auto& id = ids[i];
            const auto line = lineFor (v, nameOf (id));
            if (!truth[id].sharp)
            {
                allSharp = false; // a tail may outgrow the peak and give either sign
                continue;
            }
            // Where the screen may call the polarity undecided, AUTO explains that instead of judging it:
            // from the measurement's SNR, below which a noise may have blurred the peak as well, the advice
            // is to measure louder.
            if (truth[id].unclearSign && line.contains (utf8 ("판정 불가")))
            {
                ++undecided;
                const auto snrDb = measuredSnrDb (id);
                ASSERT_TRUE (snrDb.has_value()) << id;
                EXPECT_TRUE (line.contains (PolarityAdvice::isPeakUnclear (*snrDb)
                                                ? PolarityAdvice::unclearPeak()
                                                : utf8 ("출력을 올리고 다시 측정")))
                    << line;
                continue;
            }
            if (truth[id].positive)
                EXPECT_TRUE (line.isEmpty()) << line;
            else
            {
                ++inverted;
                EXPECT_TRUE (line.contains (utf8 ("역상"))) << nameOf (id) << " not named as inverted";
            }
        }
        if (!allSharp)
            return;
        EXPECT_EQ (v.state, inverted + undecided > 0 ? AutoFlow::Verdict::Fail : AutoFlow::Verdict::Pass);
        if (inverted + undecided > 0)
        {
            EXPECT_EQ (v.headline, utf8 ("역상 ") + juce::String (inverted) + utf8 ("개, 판정 불가 ") +
                                       juce::String (undecided) + utf8 ("개 — 고친 뒤 다시 측정하세요."));
        }
    }

    void checkUnit (const AutoFlow::Verdict& v)
    {
        // Without a distortion result the check cannot pass; it is a required step, so it fails.
        if (!context().session.distortion.present)
        {
            EXPECT_EQ (v.state, AutoFlow::Verdict::Fail);
            EXPECT_TRUE (v.headline.contains (utf8 ("왜율 측정 결과가 없습니다")));
        }
    }

    /** How far a measured level difference may lie from the truth's: 1 dB for the sweep's own window and
        noise, and four standard deviations of the difference of two tails' draws (a 60 ms tail holds half of
        a tweeter's power between 3 and 4 kHz, and its level there scatters by about 0.5 dB from draw to draw;
        the same car always plays the same draw, so repeated runs do not average it away). */
    static double levelTolerance (const MatchedLevels& levels, const MatchedLevel& t)
    {
        double widest = 0.0;
        for (const auto& [id, other] : levels)
            if (other.matched)
                widest = std::max (widest, other.sigma);
        return 1.0 + tzo::test::fourSigmaOf (
                         {{t.sigma, tzo::test::tailDraws - 1.0}, {widest, tzo::test::tailDraws - 1.0}});
    }

    /** The lowest matched level of a set of levels. */
    static double lowestOf (const MatchedLevels& levels)
    {
        double lowest = 1.0e9;
        for (const auto& [id, t] : levels)
            if (t.matched)
                lowest = std::min (lowest, t.db);
        return lowest;
    }

    /** Of the sets of levels the rule allows, the one the step's gains lie nearest (the largest difference
        of a gain from its truth the smallest): the step compares every unit with one and the same unit. */
    const MatchedLevels& levelsNearest (const AutoFlow::Verdict& v) const
    {
        const MatchedLevels* nearest = &levelReadings.front();
        double nearestMiss = 1.0e9;
        for (const auto& levels : levelReadings)
        {
            double miss = 0.0;
            for (const auto& [id, t] : levels)
                if (const auto line = lineFor (v, nameOf (id));
                    t.matched && line.contains (utf8 ("DSP 게인 ")))
                    miss = std::max (
                        miss,
                        std::abs (
                            line.fromFirstOccurrenceOf (utf8 ("DSP 게인 "), false, false).getDoubleValue() -
                            (lowestOf (levels) - t.db)));
            if (miss < nearestMiss)
            {
                nearest = &levels;
                nearestMiss = miss;
            }
        }
        return *nearest;
    }

    void checkLevels (const AutoFlow::Verdict& v)
    {
        const auto& levels = levelsNearest (v);
        double lowest = lowestOf (levels), highest = -1.0e9, spreadTolerance = 1.0;
        int levelled = 0;
        for (const auto& [id, t] : levels)
        {
            if (!t.matched)
                continue;
            ++levelled;
            highest = std::max (highest, t.db);
            spreadTolerance = std::max (spreadTolerance, levelTolerance (levels, t));
        }
        for (const auto& [id, t] : levels)
        {
            const auto line = lineFor (v, nameOf (id));
            if (levelled < 2 && t.matched)
            {
                // A unit alone in the compared range has nothing to be matched to: the step gives no gains.
                EXPECT_FALSE (line.contains (utf8 ("DSP 게인 "))) << line;
                continue;
            }
            ASSERT_TRUE (line.isNotEmpty()) << nameOf (id) << " missing";
            if (!t.matched)
            {
                EXPECT_TRUE (line.contains (utf8 ("비교에서 뺐습니다"))) << line;
                continue;
            }
            const double gain = lowest - t.db;
            if (line.contains (utf8 ("그대로 (기준)")))
                EXPECT_LT (std::abs (gain), levelTolerance (levels, t)) << line;
            else
            {
                const auto value =
                    line.fromFirstOccurrenceOf (utf8 ("DSP 게인 "), false, false).getDoubleValue();
                EXPECT_NEAR (value, gain, levelTolerance (levels, t)) << line;
            }
        }
        if (levelled < 2)
        {
            EXPECT_EQ (v.state, AutoFlow::Verdict::Warning);
            // Every unit was swept: the step says the range holds too few units, not that sweeps are missing.
            if (levelled < (int) levels.size())
            {
                EXPECT_EQ (v.headline, utf8 ("측정한 유닛 중 200 Hz ~ 4 kHz를 재생하는 유닛이 두 개보다 적어 "
                                             "서로 맞출 레벨이 없습니다."));
            }
            return;
        }
        const double spread = highest - lowest;
        if (std::abs (spread - 10.0) > spreadTolerance)
        {
            EXPECT_EQ (v.state, spread > 10.0 ? AutoFlow::Verdict::Warning : AutoFlow::Verdict::Pass);
        }
    }

    /** How far the noise of a unit's measurement (its measured SNR) lets the screen read its arrival from the
        truth (see tzo::test::arrivalToleranceMs): a sample for a sharp peak, milliseconds for a broad one. */
    double noiseReachMs (const juce::String& id)
    {
        const auto index = (size_t) std::distance (ids.begin(), std::find (ids.begin(), ids.end(), id));
        const auto snrDb = measuredSnrDb (id);
        return snrDb && index < scene.speakers.size()
                   ? tzo::test::arrivalToleranceMs (scene.speakers[index], rate, *snrDb)
                   : 0.0;
    }

    /** The SNR the screen measured a unit at, if it measured it. */
    std::optional<float> measuredSnrDb (const juce::String& id)
    {
        for (const auto& c : context().session.channels)
            if (c.id == id)
                return c.snrDb;
        return std::nullopt;
    }

    void checkDelays (const AutoFlow::Verdict& v)
    {
        juce::String furthest = ids.front();
        for (const auto& [id, t] : truth)
            if (t.arrivalMs > truth[furthest].arrivalMs)
                furthest = id;
        // A difference of two arrivals is read within delayTolerance, or within both units' reach where the
        // noise lets their broad peaks wander further.
        auto tolerance = [this, &furthest] (const juce::String& id)
        { return std::max (delayTolerance, noiseReachMs (id) + noiseReachMs (furthest)); };
        bool clearReference = true;
        for (const auto& [id, t] : truth)
            clearReference = clearReference && t.sharp; // a tail may move a peak anywhere
        for (const auto& [id, t] : truth)
            if (id != furthest && truth[furthest].arrivalMs - t.arrivalMs < 2 * tolerance (id))
                clearReference = false;
        if (!clearReference)
            return;
        ASSERT_FALSE (v.details.isEmpty());
        EXPECT_TRUE (
            v.details.joinIntoString ("\n").contains (utf8 ("기준(가장 먼 유닛): ") + nameOf (furthest)));
        for (const auto& [id, t] : truth)
        {
            if (id == furthest)
                continue;
            const auto line = lineFor (v, nameOf (id));
            const auto value = line.fromFirstOccurrenceOf (utf8 ("DSP 지연 "), false, false).getDoubleValue();
            EXPECT_NEAR (value, truth[furthest].arrivalMs - t.arrivalMs, tolerance (id)) << line;
        }
        EXPECT_EQ (v.state, AutoFlow::Verdict::Warning);
    }

    void checkLeftRight (const AutoFlow::Verdict& v)
    {
        double left = 0.0, right = 0.0, leftVariance = 0.0, rightVariance = 0.0;
        int leftCount = 0, rightCount = 0;
        // Units whose counterpart on the other side was measured and levelled too, in pairs.
        auto counterpart = [] (juce::String id)
        {
            for (auto [a, b] :
                 {std::pair{"fl", "fr"}, std::pair{"fr", "fl"}, std::pair{"rl", "rr"}, std::pair{"rr", "rl"}})
                if (id.startsWith (a))
                    return b + id.substring (2);
            return id == "sub_l"   ? juce::String ("sub_r")
                   : id == "sub_r" ? juce::String ("sub_l")
                                   : juce::String();
        };
        for (const auto& [id, t] : truth)
        {
            const auto other = truth.find (counterpart (id));
            if (!AutoFlow::isLeftSide (id) || !t.levelled || other == truth.end() || !other->second.levelled)
                continue;
            left += t.midBandDb, ++leftCount;
            right += other->second.midBandDb, ++rightCount;
            leftVariance += t.midBandSigma * t.midBandSigma;
            rightVariance += other->second.midBandSigma * other->second.midBandSigma;
        }
        if (leftCount == 0 || rightCount == 0)
        {
            EXPECT_EQ (v.state, AutoFlow::Verdict::NotEvaluated);
            return;
        }
        const double diff = left / leftCount - right / rightCount;
        // As for the levels: 1 dB, and four standard deviations of the two means over the tails' draws
        // (each sigma measured from tailDraws draws: the multiple of the fewest degrees of freedom).
        const double tolerance = 1.0 + tzo::test::fourSigmaMultiple (tzo::test::tailDraws - 1.0) *
                                           std::sqrt (leftVariance / (leftCount * leftCount) +
                                                      rightVariance / (rightCount * rightCount));
        if (std::abs (std::abs (diff) - 3.0) > tolerance)
        {
            EXPECT_EQ (v.state, std::abs (diff) > 3.0 ? AutoFlow::Verdict::Warning : AutoFlow::Verdict::Pass);
        }
    }

    void checkTheEnd()
    {
        const auto title = utf8 ("AUTO 모드 완료");
        EXPECT_FALSE (mc.autoMode);
        EXPECT_FALSE (mc.getAutoBar()->isVisible());
        juce::AlertWindow* alert = nullptr;
        ASSERT_TRUE (
            tzo::test::pumpMessagesUntil ([&] { return (alert = findAlert (title)) != nullptr; }, 10000))
            << "no \"AUTO 모드 완료\" message";
        alert->exitModalState (0);
        tzo::test::pumpMessagesUntil ([&] { return findAlert (title) == nullptr; }, 10000);
    }

    void snapshotGuide (const AutoFlow::Step& step, int index, const AutoFlow::Verdict& verdict)
    {
        AutoGuideContent content (step, index, (int) AutoFlow::steps().size(), verdict);
        content.setSize (1100, 880);
        tzo::test::saveSnapshot (content, "auto-e2e-guide-" + juce::String (step.id));
    }

    MainComponent& mc;
    SimScene scene;
    double rate;
    std::map<juce::String, Truth> truth;
    GuideLog guides;
};

SimScene sceneFromEnvironment()
{
    SimScene scene;
    juce::String error;
    EXPECT_TRUE (SimScene::fromEnvironment (scene, error)) << error;
    return scene;
}

/** Why the procedure cannot be walked on a scene, or empty. */
/** The rate and buffer size the procedure is walked at. */
constexpr double walkRate = 48000.0;
constexpr int walkBufferSize = 512;

juce::String whyNotWalkable (const SimScene& scene)
{
    if (const auto why = tzo::test::whyNoCar (scene); why.isNotEmpty())
        return why + ": the procedure measures a car's speakers";
    if (scene.speakers.size() < 2u)
        return "the scene has one speaker: the procedure's time alignment needs at least two channels";
    if (scene.speakers.size() > 8u)
        return "the scene has more than eight speakers: the procedure is walked on two to eight";
    for (const auto& s : scene.speakers)
        if (tzo::test::speakersOn (scene, s.output).size() > 1)
            return "an output of the scene feeds several speakers: the procedure measures one per channel";
    if (const auto why = tzo::test::whySweepIsOutOfReach (scene, walkRate, walkBufferSize); why.isNotEmpty())
        return why + ": the procedure's checks need the speakers measured";
    return {};
}

using Outcome = std::pair<std::map<juce::String, AutoFlow::Verdict>, std::vector<juce::String>>;

/** Walks the procedure on a scene; the verdicts by step id and the channel id of each speaker. */
Outcome runOn (const SimScene& scene, bool saveSnapshots)
{
    if (scene.speakers.size() < 2u || scene.speakers.size() > 8u)
    {
        ADD_FAILURE() << "the scene needs two to eight speakers";
        return {};
    }
    MainComponent mc;
    mc.setSize (1100, 700);
    constexpr double rate = walkRate;
    auto* device = tzo::test::openSimulated (mc.engine.deviceManager, scene, rate, walkBufferSize,
                                             SimScene::numOutputs, 0.0);
    if (device == nullptr)
    {
        ADD_FAILURE() << "the Simulated device did not open";
        return {};
    }
    AutoRun run (mc, scene, rate);
    run.run (saveSnapshots);
    return {run.verdicts, run.ids};
}

#define SKIP_WITHOUT_DISPLAY()                                                                               \
    if (!tzo::test::hasDisplay())                                                                            \
    GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh"

#define SKIP_UNLESS_WALKABLE(scene)                                                                          \
    if (const auto why = whyNotWalkable (scene); why.isNotEmpty())                                           \
    GTEST_SKIP() << why

/** The scene with every speaker at one level, full range and the right way round, so that the level check
    sees only the gains. */
SimScene evenScene (SimScene scene)
{
    for (auto& s : scene.speakers)
    {
        s.gainDb = -6.0;
        s.hpHz = s.lpHz = 0.0;
        s.polarity = 1;
        s.peaks.clear();
        s.h2 = s.h3 = 0.0;
        s.rt60Ms = 0.0;
    }
    return scene;
}
} // namespace

TEST (AutoModeE2E, e2e_WalksEveryStepOnTheScene)
{
    SKIP_WITHOUT_DISPLAY();
    SKIP_UNLESS_WALKABLE (sceneFromEnvironment());
    runOn (sceneFromEnvironment(), true);
}

TEST (AutoModeE2E, e2e_OneInvertedSpeakerFailsThePolarityStep)
{
    SKIP_WITHOUT_DISPLAY();
    SKIP_UNLESS_WALKABLE (sceneFromEnvironment());
    auto scene = evenScene (sceneFromEnvironment());
    scene.speakers.back().polarity = -1;
    auto [verdicts, ids] = runOn (scene, false);
    ASSERT_EQ (verdicts.count ("polarity"), 1u);
    const auto& polarity = verdicts["polarity"];
    EXPECT_EQ (polarity.state, AutoFlow::Verdict::Fail);
    EXPECT_EQ (polarity.details.size(), 1);
    EXPECT_TRUE (
        polarity.details[0].startsWith (AutoFlow::displayName (ids.back(), {}) + " : " + utf8 ("역상")))
        << polarity.details[0];
}

TEST (AutoModeE2E, e2e_EqualLevelsNeedNoGain)
{
    SKIP_WITHOUT_DISPLAY();
    SKIP_UNLESS_WALKABLE (sceneFromEnvironment());
    auto [verdicts, ids] = runOn (evenScene (sceneFromEnvironment()), false);
    ASSERT_EQ (verdicts.count ("levelmatch"), 1u);
    const auto& levels = verdicts["levelmatch"];
    EXPECT_EQ (levels.state, AutoFlow::Verdict::Pass);
    ASSERT_EQ (levels.details.size(), (int) ids.size() + 1) << "a line a channel, then what the levels cover";
    EXPECT_EQ (levels.details[levels.details.size() - 1], AutoFlow::levelCoverageNote());
    for (const auto& line : juce::StringArray (levels.details.begin(), levels.details.size() - 1))
        EXPECT_TRUE (
            line.endsWith (utf8 ("그대로 (기준)")) ||
            std::abs (line.fromFirstOccurrenceOf (utf8 ("DSP 게인 "), false, false).getDoubleValue()) < 1.0)
            << line;
}

TEST (AutoModeE2E, e2e_OneSpeakerSixDbDownIsTheLevelReference)
{
    SKIP_WITHOUT_DISPLAY();
    SKIP_UNLESS_WALKABLE (sceneFromEnvironment());
    auto scene = evenScene (sceneFromEnvironment());
    scene.speakers.front().gainDb -= 6.0;
    auto [verdicts, ids] = runOn (scene, false);
    ASSERT_EQ (verdicts.count ("levelmatch"), 1u);
    const auto& levels = verdicts["levelmatch"];
    EXPECT_EQ (levels.state, AutoFlow::Verdict::Pass) << "a spread of 6 dB is within 10 dB";
    EXPECT_EQ (levels.details.size(), (int) ids.size() + 1) << "a line a channel, then what the levels cover";
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const auto line = lineFor (levels, AutoFlow::displayName (ids[i], {}));
        if (i == 0)
            EXPECT_TRUE (line.endsWith (utf8 ("그대로 (기준)"))) << line;
        else
            EXPECT_NEAR (line.fromFirstOccurrenceOf (utf8 ("DSP 게인 "), false, false).getDoubleValue(), -6.0,
                         0.5)
                << line;
    }
}
