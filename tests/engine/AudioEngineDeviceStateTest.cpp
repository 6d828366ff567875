#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/GeneratorEndWatch.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "tests/TestSupport.h"
#include "tests/engine/EngineTestDevice.h"

#include <condition_variable>
#include <mutex>
#include <thread>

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
/** What a device and the thread that stops it share, so that neither reads memory the other freed. */
struct StoppingThreadState
{
    std::mutex lock;
    std::condition_variable changed;
    bool threadInDevice = false;
    bool deviceDeleted = false;
    bool deletedUnderThread = false;
};

/** Goes away as JUCE's JACK device does when its server dies: a thread that the device does not own stops
    the callback and then still runs the device's code for a while; deleting the device does not wait for
    that thread. */
class ServerThreadDevice : public tzo::test::EngineTestDevice
{
public:
    explicit ServerThreadDevice (std::shared_ptr<StoppingThreadState> s)
        : EngineTestDevice (48000.0, 512), state (std::move (s))
    {
    }

    ~ServerThreadDevice() override
    {
        std::lock_guard<std::mutex> guard (state->lock);
        state->deviceDeleted = true;
        state->deletedUnderThread = state->threadInDevice;
        state->changed.notify_all();
    }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* old = callback.exchange (nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback.load() != nullptr; }

    /** The server goes away: its thread stops the callback and stays in the device for lingerMs, or until
        the device is deleted under it. */
    void loseServer (int lingerMs)
    {
        {
            std::lock_guard<std::mutex> guard (state->lock);
            state->threadInDevice = true;
        }
        std::thread (
            [shared = state, old = callback.exchange (nullptr), lingerMs]
            {
                if (old != nullptr)
                    old->audioDeviceStopped();
                std::unique_lock<std::mutex> guard (shared->lock);
                shared->changed.wait_for (guard, std::chrono::milliseconds (lingerMs),
                                          [&] { return shared->deviceDeleted; });
                shared->threadInDevice = false;
            })
            .detach();
    }

private:
    std::shared_ptr<StoppingThreadState> state;
    std::atomic<juce::AudioIODeviceCallback*> callback{nullptr};
};

class ServerThreadDeviceType : public juce::AudioIODeviceType
{
public:
    explicit ServerThreadDeviceType (std::shared_ptr<StoppingThreadState> s)
        : juce::AudioIODeviceType ("Test"), state (std::move (s))
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return {"Test"}; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        return new ServerThreadDevice (state);
    }

private:
    std::shared_ptr<StoppingThreadState> state;
};
} // namespace

TEST (AudioEngineDeviceState, ADeviceStoppedByAThreadItDoesNotOwnIsDeletedOnlyOnceThatThreadHasEnded)
{
    auto state = std::make_shared<StoppingThreadState>();
    AudioEngine engine;
    auto& manager = engine.deviceManager;
    manager.addAudioDeviceType (std::make_unique<ServerThreadDeviceType> (state));
    manager.setCurrentAudioDeviceType ("Test", true);
    auto* device = dynamic_cast<ServerThreadDevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    manager.addAudioCallback (&engine);
    ASSERT_TRUE (engine.startSource (1));
    juce::String reported;
    engine.onDeviceLost = [&] (const juce::String& problem) { reported = problem; };

    device->loseServer (300);
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return engine.isDeviceLost(); }, 60000));
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (engine.playing.load());
    EXPECT_TRUE (reported.contains ("Test / Test")) << reported;
    std::lock_guard<std::mutex> guard (state->lock);
    EXPECT_TRUE (state->deviceDeleted);
    EXPECT_FALSE (state->deletedUnderThread)
        << "the device was deleted while the thread that stopped it ran in it";
}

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
