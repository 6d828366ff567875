#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/GeneratorEndWatch.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "tests/TestSupport.h"

namespace
{
/** The engine registered on its own manager's Simulated device (no real device involved). */
SimulatedAudioDevice* openSimulated (AudioEngine& engine, int bufferSize)
{
    auto& manager = engine.deviceManager;
    SimulatedAudioDeviceType::addTo (manager).setSpeed (4.0);
    manager.setCurrentAudioDeviceType (SimulatedAudioDeviceType::typeName, true);
    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = bufferSize;
    manager.setAudioDeviceSetup (setup, true);
    manager.addAudioCallback (&engine);
    return dynamic_cast<SimulatedAudioDevice*> (manager.getCurrentAudioDevice());
}
} // namespace

TEST (AudioEngineDeviceState, ARestartOfTheDeviceEndsTheGeneratorUntilAScreenStartsItAgain)
{
    AudioEngine engine;
    auto* device = openSimulated (engine, 512);
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (engine.startSource (1));
    int endings = 0;
    GeneratorEndWatch watch (engine, [&endings] { ++endings; });

    // Waits until the engine has handled what the restart posted and the device has run a while since.
    auto settle = [&engine]
    {
        auto* running = dynamic_cast<SimulatedAudioDevice*> (engine.deviceManager.getCurrentAudioDevice());
        if (running == nullptr)
            return false;
        const auto blocks = running->getBlocksProcessed();
        std::atomic<bool> handled{false};
        juce::MessageManager::callAsync ([&handled] { handled = true; });
        return tzo::test::pumpMessagesUntil (
            [&] { return handled.load() && running->getBlocksProcessed() > blocks + 8; }, 60000);
    };

    // New settings restart the device: its callback stops and starts again, the generator does not.
    auto setup = engine.deviceManager.getAudioDeviceSetup();
    setup.bufferSize = 256;
    EXPECT_TRUE (engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_TRUE (settle());
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (engine.source.load(), 1) << "the source stays chosen for the next start";
    EXPECT_FALSE (engine.isDeviceLost());
    EXPECT_TRUE (engine.getDeviceProblem().isEmpty());
    EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return endings == 1; }, 60000))
        << "a screen that played the generator is told that it ended";

    // A screen starts it again, and it keeps playing while the device runs on.
    ASSERT_TRUE (engine.startSource (1));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (engine.playing.load());

    // The next restart ends it again.
    setup.bufferSize = 512;
    EXPECT_TRUE (engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_TRUE (settle());
    EXPECT_FALSE (engine.playing.load());
    EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return endings == 2; }, 60000));

    // A restart while nothing plays ends nothing and tells nobody.
    setup.bufferSize = 256;
    EXPECT_TRUE (engine.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_TRUE (settle());
    ASSERT_TRUE (settle());
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (endings, 2);
    engine.shutdownAudio();
}

TEST (AudioEngineDeviceState, ADeviceThatStopsUnderTheProgramIsReportedLostAndClosed)
{
    AudioEngine engine;
    auto* device = openSimulated (engine, 512);
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (engine.startSource (1));

    int reports = 0;
    juce::String reported;
    engine.onDeviceLost = [&] (const juce::String& problem)
    {
        ++reports;
        reported = problem;
    };

    // The device's own thread stops the callback, as JACK does when its server goes away.
    device->simulateFailure();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return engine.isDeviceLost(); }, 60000));
    EXPECT_EQ (reports, 1);
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr) << "no dead device is left open";
    EXPECT_TRUE (reported.contains ("Simulated / Simulated Car")) << reported;
    EXPECT_EQ (engine.getDeviceProblem(), reported);

    // Opening a device again clears the state; the generator stays off until it is started again.
    device = openSimulated (engine, 512);
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (tzo::test::pumpMessagesUntil (
        [&] { return !engine.isDeviceLost() && engine.getDeviceProblem().isEmpty(); }, 60000));
    const auto blocks = device->getBlocksProcessed();
    ASSERT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return device->getBlocksProcessed() > blocks + 8; }, 60000));
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (reports, 1);
    engine.shutdownAudio();
}

TEST (AudioEngineDeviceState, ADeviceThatStopsCallingBackWithoutAWordIsReportedLost)
{
    AudioEngine engine;
    auto* device = openSimulated (engine, 512);
    ASSERT_NE (device, nullptr);
    ASSERT_TRUE (engine.startSource (1));

    int reports = 0;
    juce::String reported;
    engine.onDeviceLost = [&] (const juce::String& problem)
    {
        ++reports;
        reported = problem;
    };
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return device->getBlocksProcessed() > 10; }, 60000));

    // The device's thread ends as an unplugged ALSA device's does: the device still says it plays.
    device->simulateSilentStall();
    ASSERT_TRUE (device->isOpen());
    ASSERT_TRUE (device->isPlaying());
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return engine.isDeviceLost(); }, 60000));
    EXPECT_EQ (reports, 1);
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr) << "no dead device is left open";
    EXPECT_TRUE (reported.contains ("Simulated / Simulated Car")) << reported;
    EXPECT_TRUE (reported.contains (juce::String (juce::roundToInt (AudioEngine::stallTimeoutSeconds))))
        << reported;
    EXPECT_EQ (engine.getDeviceProblem(), reported);

    // Opened again, it runs and is watched again.
    device = openSimulated (engine, 512);
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (tzo::test::pumpMessagesUntil (
        [&] { return !engine.isDeviceLost() && engine.getDeviceProblem().isEmpty(); }, 60000));
    device->simulateSilentStall();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return engine.isDeviceLost(); }, 60000));
    EXPECT_EQ (reports, 2);
    engine.shutdownAudio();
}
