#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/ShownText.h"
#include "engine/SimScene.h"
#include "engine/SimulatedAudioDevice.h"
#include "engine/SweepAnalyser.h"
#include "guide/AutoFlow.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/panels/timephase/SweepProgram.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"
#include "tests/guide/AutoFlowTestSupport.h"

#include <optional>

// A unit whose sweep comes back later than the time-alignment screen records is refused; the screen and AUTO
// then say what brings it within reach on this device. Behind an interface whose own round trip is 500 ms at
// 48 kHz a smaller buffer saves at most 9 ms and a higher rate halves it: the screen names the rate, and at
// that rate the unit is measured. Behind a round trip of a whole second at 48 kHz nothing the Simulated
// device offers is enough, and the screen says so.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double recordedMs = SweepAnalyser::recordedTailMs;
// The device's rates and buffer sizes (those of the Simulated device).
const double rates[] = {44100.0, 48000.0, 96000.0};
const int buffers[] = {64, 128, 256, 512, 1024, 2048};

struct Setting
{
    double rate;
    int buffer;
};

/** When the scene's speaker comes back after a sweep played at a rate and buffer size: the device's round
    trip (its latency and one buffer) and the speaker's own arrival. */
double arrivalMs (const SimScene& scene, const SimScene::Speaker& s, const Setting& at)
{
    return scene.roundTripSamples (at.buffer) * 1000.0 / at.rate +
           tzo::test::sweepTruthFor (s, at.rate, 1000).arrivalMs;
}

/** The settings in the order the advice tries them: smaller buffers at the rate (the largest first), then
    each higher rate with the buffer and with smaller ones. */
std::vector<Setting> settingsToTry()
{
    std::vector<Setting> settings;
    for (int i = (int) std::size (buffers); --i >= 0;)
        if (buffers[i] < blockSize)
            settings.push_back ({rate, buffers[i]});
    for (auto r : rates)
        if (r > rate)
        {
            settings.push_back ({r, blockSize});
            for (int i = (int) std::size (buffers); --i >= 0;)
                if (buffers[i] < blockSize)
                    settings.push_back ({r, buffers[i]});
        }
    return settings;
}

/** What the screen should name for the speaker: the first setting that brings it inside the recording, none
    when no setting does; false when a setting lies too near that line to tell. */
bool expectedSetting (const SimScene& scene, const SimScene::Speaker& s, std::optional<Setting>& setting)
{
    constexpr double nearMs = 1.5;
    for (const auto& at : settingsToTry())
    {
        const double arrival = arrivalMs (scene, s, at);
        if (std::abs (arrival - recordedMs) < nearMs)
            return false;
        if (arrival < recordedMs)
        {
            setting = at;
            return true;
        }
    }
    setting.reset();
    return true;
}

juce::String settingText (const Setting& s)
{
    if (s.rate != rate)
        return "a sample rate of " + juce::String ((int) s.rate) + " Hz" +
               (s.buffer != blockSize ? " with a buffer of " + juce::String (s.buffer) + " samples" : "");
    return "a buffer of " + juce::String (s.buffer) + " samples";
}

/** The program with the scene's units switched on in its channel list. */
struct Program : tzo::test::SweepProgram
{
    explicit Program (const SimScene& s) : SweepProgram (s, rate, blockSize)
    {
        auto* channels = mc.panelAs<ChannelsPanel> ("channels");
        if (channels != nullptr)
            for (auto& button : channels->getChannelButtons())
                if (juce::isPositiveAndBelow (idOf (button->id), (int) scene.speakers.size()) && !button->on)
                    button->mouseDown (tzo::test::mouseAt (*button, 5.0f, 5.0f));
    }

    static const juce::StringArray& ids()
    {
        static const juce::StringArray list{"fl_mw", "fr_mw", "fl_tw", "sub_l", "fr_tw", "rl_mr"};
        return list;
    }
    static int idOf (const juce::String& id) { return ids().indexOf (id); }

    bool measure (size_t speaker)
    {
        return SweepProgram::measure (ids()[(int) speaker], scene.speakers[speaker].output);
    }

    juce::String autoLineOf (const juce::String& id)
    {
        AutoFlow::Context ctx;
        mc.fillAutoContext (ctx);
        const auto verdict = AutoFlow::evaluate (tzo::test::stepWithCheck (AutoFlow::TimeAlignment), ctx);
        const auto name = AutoFlow::displayName (id, SweepPanel::displayNameFor (id));
        for (const auto& line : verdict.details)
            if (line.startsWith (name + " : "))
                return line;
        return {};
    }
};

SimScene defaultCarBehind (int latencySamples)
{
    auto scene = SimScene::defaultCar();
    scene.latencySamples = latencySamples;
    return scene;
}
} // namespace

TEST (ReachAdviceE2E, e2e_TheScreenAndAutoNameWhatBringsAUnitWithinReachOnThisDevice)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh";
    for (int latency : {24000, 48000})
    {
        const auto scene = defaultCarBehind (latency);
        SCOPED_TRACE ("latency " + juce::String (latency) + " samples");
        ASSERT_LE (scene.speakers.size(), (size_t) Program::ids().size());
        Program program (scene);
        ASSERT_NE (program.sweep, nullptr);
        auto& sweep = *program.sweep;

        std::vector<std::pair<size_t, Setting>> toMeasureAgain;
        int judged = 0;
        for (size_t i = 0; i < scene.speakers.size(); ++i)
        {
            const auto& s = scene.speakers[i];
            const auto id = Program::ids()[(int) i];
            const double now = arrivalMs (scene, s, {rate, blockSize});
            std::optional<Setting> setting;
            // A speaker near the edge of the recording may fall either side of it: not judged.
            if (std::abs (now - recordedMs) < 1.5 || !expectedSetting (scene, s, setting))
                continue;
            SCOPED_TRACE (id + " heard after " + juce::String (now, 1) + " ms");
            ASSERT_TRUE (program.measure (i));
            if (now < recordedMs)
            {
                EXPECT_EQ (sweep.getMeasurements().count (id), 1u) << sweep.getStatusText();
                continue;
            }
            ++judged;
            const auto status = sweep.getStatusText();
            const auto advice = sweep.getAdviceText();
            const auto autoLine = program.autoLineOf (id);
            ASSERT_TRUE (status.startsWith ("Delay out of reach")) << status;
            // Whole where the other screens and AUTO show a refusal's reason.
            EXPECT_LE (status.length(), ShownText::maxChars) << status;
            EXPECT_TRUE (autoLine.contains (status)) << autoLine;
            if (setting)
            {
                EXPECT_TRUE (
                    status.contains ("On this device " + settingText (*setting) + " brings it within reach"))
                    << status;
                EXPECT_TRUE (advice.contains (
                    "Set " + (setting->rate != rate
                                  ? juce::String ((int) setting->rate) + " Hz"
                                  : "a buffer of " + juce::String (setting->buffer) + " samples")))
                    << advice;
                EXPECT_FALSE (advice.contains ("does not have")) << advice;
                toMeasureAgain.push_back ({i, *setting});
            }
            else
            {
                EXPECT_TRUE (status.contains ("Nothing on this device brings it within reach")) << status;
                EXPECT_TRUE (advice.contains ("No rate or buffer of this device brings it within reach"))
                    << advice;
            }
        }
        EXPECT_GT (judged, 0) << "no speaker of the scene was clearly out of reach";
        program.mc.showPanel ("sweep");
        tzo::test::saveSnapshot (program.mc, "reach-advice-latency-" + juce::String (latency));

        // At the setting the screen named, the unit is measured.
        for (const auto& [i, setting] : toMeasureAgain)
        {
            ASSERT_EQ (setting.buffer, blockSize) << "a setting with another buffer size is not tried here";
            ASSERT_TRUE (program.open (setting.rate));
            const auto id = Program::ids()[(int) i];
            ASSERT_TRUE (program.measure (i));
            const auto stored = sweep.getMeasurements().find (id);
            ASSERT_NE (stored, sweep.getMeasurements().end()) << sweep.getStatusText();
            // A low-passed unit's peak is broad and its tail may move it: within 0.3 ms where the truth
            // says the tail cannot move it further.
            constexpr double toleranceMs = 0.3;
            const auto truth = tzo::test::sweepTruthFor (scene.speakers[i], setting.rate, 1000, toleranceMs);
            if (truth.sharp)
            {
                EXPECT_NEAR (stored->second.delayMs, truth.arrivalMs, toleranceMs);
            }
        }
    }
}

// Behind a round trip of 47,000 samples and a buffer at 48 kHz, a unit 2 ms away comes back after 991.8 ms;
// at 96 kHz it comes back after 496.9 ms, inside the 500 ms the screen records after its sweep, and is
// measured. The screen names that rate, its list's advice follows the device once it runs at 96 kHz, and a
// subwoofer refused beside it is not said to have lost its top end.
TEST (ReachAdviceE2E, e2e_TheAdviceNamesTheRateThatArrivesInsideTheReachAndFollowsTheDevice)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh";
    SimScene scene;
    scene.latencySamples = 47000;
    scene.noiseDb = -70.0;
    scene.input2 = SimScene::Input2::silence;
    scene.speakers = {
        {0, 2.0, -6.0, 1, 60.0, 0.0}, // a midwoofer 2 ms away
        {1, 2.5, -6.0, 1, 60.0, 0.0},
        {2, 1.5, -9.0, 1, 2500.0, 0.0},
        {3, 0.3, -3.0, 1, 0.0, 80.0}, // a subwoofer low-passed at 80 Hz
    };
    const size_t mid = 0, sub = 3;
    const Setting advised{96000.0, blockSize};
    for (auto i : {mid, sub})
    {
        ASSERT_GT (arrivalMs (scene, scene.speakers[i], {rate, blockSize}), recordedMs + 400.0);
        ASSERT_LT (arrivalMs (scene, scene.speakers[i], advised), recordedMs - 1.5);
    }

    Program program (scene);
    ASSERT_NE (program.sweep, nullptr);
    auto& sweep = *program.sweep;
    for (auto i : {mid, sub})
    {
        ASSERT_TRUE (program.measure (i));
        const auto status = sweep.getStatusText();
        SCOPED_TRACE (status);
        EXPECT_TRUE (status.startsWith ("Delay out of reach")) << status;
        EXPECT_TRUE (status.contains ("On this device a sample rate of 96000 Hz brings it within reach"));
        EXPECT_LE (status.length(), ShownText::maxChars);
        EXPECT_TRUE (program.autoLineOf (Program::ids()[(int) i]).contains (status));
        // The midwoofer still plays when the recording ends; the subwoofer's band came back long before.
        EXPECT_EQ (status.contains ("top end is cut off"), i == mid);
        EXPECT_EQ (
            status.contains ("the unit's band came back in time, but no arrival past 500 ms is measured"),
            i == sub);
    }
    EXPECT_TRUE (sweep.getAdviceText().contains ("Set 96000 Hz on the Device screen and measure again."))
        << sweep.getAdviceText();

    // At 96 kHz the list's advice no longer asks for it: measuring again is what is left to do.
    ASSERT_TRUE (program.open (advised.rate));
    EXPECT_TRUE (tzo::test::pumpMessagesUntil (
        [&] { return sweep.getAdviceText().contains ("Measure again: as the device is set now"); }, 10000))
        << sweep.getAdviceText();
    EXPECT_FALSE (sweep.getAdviceText().contains ("Set 96000 Hz")) << sweep.getAdviceText();

    for (auto i : {mid, sub})
    {
        ASSERT_TRUE (program.measure (i));
        const auto id = Program::ids()[(int) i];
        const auto stored = sweep.getMeasurements().find (id);
        ASSERT_NE (stored, sweep.getMeasurements().end()) << sweep.getStatusText();
        const auto truth = tzo::test::sweepTruthFor (scene.speakers[i], advised.rate, 1000, 0.3);
        if (truth.sharp)
        {
            EXPECT_NEAR (stored->second.delayMs, truth.arrivalMs, 0.3) << id;
        }
    }
    EXPECT_FALSE (sweep.getAdviceText().contains ("Measure again")) << sweep.getAdviceText();
}
