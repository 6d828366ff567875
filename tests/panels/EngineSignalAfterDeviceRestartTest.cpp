/*
 * Takes four screens through the same course: play the engine's generator, restart the simulated
 * device, see the signal ended, play again. A table supplies the steps that differ between
 * screens, while the test body compares what the screen says with engine.playing. The engine is
 * registered as the device's callback before a screen starts, and the screen is destroyed before
 * the engine shuts down.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "panels/response/RTAPanel.h"
#include "panels/response/SPLPanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/setup/XoverPanel.h"
#include "tests/SimulatedDeviceSupport.h"
#include "tests/TestSupport.h"
#include "tests/panels/setup/SetupPanelTestSupport.h"

#include <functional>

namespace
{
/** A screen that plays the engine's generator: how it is built, started and asked whether it says it plays.
 */
struct Case
{
    const char* name;
    std::function<std::unique_ptr<juce::Component> (AudioEngine&)> make;
    std::function<void (juce::Component&)> start;
    // Answers from the screen's own state and texts, not from engine.playing, so that the test can
    // catch the two disagreeing.
    std::function<bool (juce::Component&)> saysItPlays;
};

template <typename Panel> Panel& as (juce::Component& c)
{
    // A cast to a reference throws std::bad_cast on a mismatch, so a case that names the wrong
    // panel fails instead of using a wrong object.
    return dynamic_cast<Panel&> (c);
}

void clickById (juce::Component& screen, const juce::String& id)
{
    auto* button = tzo::test::findById<juce::Button> (screen, id);
    // ASSERT_NE leaves only this helper, not the test: the caller goes on and then finds the
    // screen not playing.
    ASSERT_NE (button, nullptr) << id;
    tzo::test::click (*button);
}

std::vector<Case> cases()
{
    return {
        {"RTA, transfer function", [] (AudioEngine& e) { return std::make_unique<RTAPanel> (e); },
         [] (juce::Component& c)
         {
             // The synchronous notification runs the box's change handler before this call
             // returns, so the mode is in place when togglePlay runs.
             as<RTAPanel> (c).modeBox.setSelectedId (2, juce::sendNotificationSync);
             as<RTAPanel> (c).togglePlay();
         },
         [] (juce::Component& c)
         { return as<RTAPanel> (c).isRunning() && as<RTAPanel> (c).playButton.getButtonText() == "Stop"; }},
        {"SPL / Harman", [] (AudioEngine& e) { return std::make_unique<SPLPanel> (e); },
         [] (juce::Component& c) { as<SPLPanel> (c).startMeasurement(); },
         [] (juce::Component& c) { return as<SPLPanel> (c).running; }},
        {"reference level", [] (AudioEngine& e) { return std::make_unique<ReferenceLevelPanel> (e); },
         [] (juce::Component& c) { clickById (c, "playButton"); },
         [] (juce::Component& c)
         {
             auto* button = tzo::test::findById<juce::Button> (c, "playButton");
             return as<ReferenceLevelPanel> (c).isReferenceSignalOn() && button != nullptr &&
                    button->getButtonText() == "Stop";
         }},
        {"crossover preview", [] (AudioEngine& e) { return std::make_unique<XoverPanel> (e); },
         [] (juce::Component& c) { clickById (c, "previewButton"); },
         [] (juce::Component& c) { return as<XoverPanel> (c).isPreviewOn(); }},
    };
}

/** Gives the device new settings, as the device screen does: it stops and starts again. */
void restart (AudioEngine& engine)
{
    auto setup = engine.deviceManager.getAudioDeviceSetup();
    // The size must differ from the current one, since JUCE keeps an open device running when the
    // setup is unchanged: 512 becomes 1024, and 1024 or any other size becomes 512.
    setup.bufferSize = setup.bufferSize == 512 ? 1024 : 512;
    EXPECT_TRUE (engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
}

/** Lets the device run some blocks, and the messages they post be handled. */
bool runBlocks (AudioEngine& engine, int count)
{
    auto* device = dynamic_cast<SimulatedAudioDevice*> (engine.deviceManager.getCurrentAudioDevice());
    if (device == nullptr)
        return false;
    // Counted from the present block, as the device may have run before. The wait ends above the
    // target: from 10 blocks with a count of 8 the target is 18, and it is met at 19 or later.
    const auto target = device->getBlocksProcessed() + count;
    return tzo::test::pumpMessagesUntil ([&] { return device->getBlocksProcessed() > target; }, 60000);
}
} // namespace

// A device restart ends the engine's signal: each screen that played it shows itself stopped, and plays again
// when started again.
TEST (EngineSignalAfterDeviceRestart, EachScreenThatPlayedItShowsItStoppedUntilStartedAgain)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        AudioEngine engine;
        tzo::test::SimulatedSetup how;
        how.speed = 4.0;
        ASSERT_NE (tzo::test::openSimulated (engine.deviceManager, nullptr, how), nullptr);
        engine.deviceManager.addAudioCallback (&engine);
        {
            auto screen = c.make (engine);
            screen->setSize (1100, 640);

            c.start (*screen);
            ASSERT_TRUE (engine.playing.load());
            ASSERT_TRUE (c.saysItPlays (*screen));
            ASSERT_TRUE (runBlocks (engine, 8));
            EXPECT_TRUE (engine.playing.load());

            restart (engine);
            // Screen and engine may stop at different moments, so the wait ends early only once
            // both have.
            EXPECT_TRUE (tzo::test::pumpMessagesUntil (
                [&] { return !c.saysItPlays (*screen) && !engine.playing.load(); }, 60000))
                << "the screen still says it plays a signal that the restart ended";
            ASSERT_TRUE (runBlocks (engine, 8));
            EXPECT_FALSE (engine.playing.load()) << "nothing starts the signal again by itself";

            c.start (*screen);
            EXPECT_TRUE (c.saysItPlays (*screen));
            ASSERT_TRUE (runBlocks (engine, 8));
            EXPECT_TRUE (engine.playing.load());
            EXPECT_TRUE (c.saysItPlays (*screen));

            if (auto* activity = dynamic_cast<PanelActivity*> (screen.get()))
                activity->deactivate();
            EXPECT_FALSE (engine.playing.load());
        }
        engine.shutdownAudio();
    }
}
