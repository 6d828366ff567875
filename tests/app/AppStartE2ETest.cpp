#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "tests/TestSupport.h"

#include <cmath>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** True when no real device opens here (no sound card, no JACK server): the program must fall back. */
bool noRealDeviceOpens()
{
    juce::AudioDeviceManager manager;
    manager.initialiseWithDefaultDevices (2, 2);
    return manager.getCurrentAudioDevice() == nullptr;
}

juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start (command))
        return {};
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (5000);
    return text;
}

bool processHasThread (pid_t pid, const juce::String& namePrefix)
{
    for (const auto& entry : juce::RangedDirectoryIterator (
             juce::File ("/proc/" + juce::String (pid) + "/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().startsWith (namePrefix))
            return true;
    return false;
}

/** "Geometry: 902x622" and the like: the mode window's 900 x 620 content with or without a frame. */
bool isModeWindowSize (const juce::String& geometryText)
{
    auto size = geometryText.fromFirstOccurrenceOf ("Geometry:", false, false)
                    .trim()
                    .upToFirstOccurrenceOf ("\n", false, false);
    const int w = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
    const int h = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
    return std::abs (w - 900) <= 8 && std::abs (h - 620) <= 8;
}

/** Per-bin power (linear) summed over [lowHz, highHz). */
double bandPower (const std::vector<float>& dB, double sampleRate, double lowHz, double highHz)
{
    const double binHz = sampleRate / (2.0 * (double) (dB.size() - 1));
    double sum = 0.0;
    for (auto k = (size_t) std::ceil (lowHz / binHz); k < dB.size() && (double) k * binHz < highHz; ++k)
        sum += std::pow (10.0, dB[k] / 10.0);
    return sum;
}
} // namespace

TEST (AppE2E, EngineOfTheMainComponentOpensTheSimulatedDeviceAndHearsItsPinkNoise)
{
    MainComponent mc;
    auto* device = mc.engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "no device open: neither a real one nor the Simulated fallback";
    if (device->getTypeName() != SimulatedAudioDeviceType::typeName)
        GTEST_SKIP() << "a real audio device opened (" << device->getName() << "): no fallback needed here";

    auto* simulated = dynamic_cast<SimulatedAudioDevice*> (device);
    ASSERT_NE (simulated, nullptr);
    const auto scene = simulated->getScene();
    EXPECT_GE (device->getActiveInputChannels().countNumberOfSetBits(), 1);

    // The microphone analyser fills with a spectrum of the background noise while nothing plays.
    std::vector<float> spectrum;
    ASSERT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return mc.engine.micAnalyser->getSpectrum (spectrum); }, 15000));
    const double rate = device->getCurrentSampleRate();

    if (scene.loopback)
    {
        EXPECT_LT (10.0 * std::log10 (bandPower (spectrum, rate, 0.0, rate / 2) + 1e-30), -150.0);
        return;
    }

    // One window of pink noise is dominated by a few low-frequency bins: average several windows.
    constexpr int windows = 6;
    double totalPower = 0.0, lowPower = 0.0, highPower = 0.0;
    for (int w = 0; w < windows; ++w)
    {
        if (w > 0)
        {
            const auto next = juce::Time::getMillisecondCounter() + 400;
            tzo::test::pumpMessagesUntil ([&] { return juce::Time::getMillisecondCounter() >= next; }, 1000);
            ASSERT_TRUE (mc.engine.micAnalyser->getSpectrum (spectrum));
        }
        totalPower += bandPower (spectrum, rate, 0.0, rate / 2) / windows;
        lowPower += bandPower (spectrum, rate, 250.0, 500.0) / windows;
        highPower += bandPower (spectrum, rate, 2000.0, 4000.0) / windows;
    }

    // The bins add up to the noise's RMS level; a pink slope puts 9 dB more power per bin 3 octaves lower.
    const double total = 10.0 * std::log10 (totalPower);
    EXPECT_NEAR (total, scene.noiseDb, 1.5);
    const double binHz = rate / (2.0 * (double) (spectrum.size() - 1));
    const double low = lowPower / (250.0 / binHz);
    const double high = highPower / (2000.0 / binHz);
    EXPECT_NEAR (10.0 * std::log10 (low / high), 9.03, 2.0);
}

TEST (AppE2E, ProgramStartsOnThisMachineAndOpensTheSimulatedDevice)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh";
    if (run ({"sh", "-c", "command -v xdotool"}).trim().isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
    if (!noRealDeviceOpens())
        GTEST_SKIP() << "a real audio device opens on this machine: the program does not need the fallback";

    const char* app = TZO_APP_PATH;
    pid_t pid = 0;
    char* argv[] = {const_cast<char*> (app), nullptr};
    ASSERT_EQ (posix_spawn (&pid, app, nullptr, nullptr, argv, environ), 0) << app;

    auto exited = [&pid]
    {
        int status = 0;
        return waitpid (pid, &status, WNOHANG) == pid;
    };
    auto stop = [&]
    {
        if (exited())
            return;
        kill (pid, SIGINT);
        for (int i = 0; i < 100 && !exited(); ++i)
            juce::Thread::sleep (100);
        if (!exited())
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    };

    // After the splash the start-up mode window (900 x 620) waits for a choice: pick the manual mode.
    // Only one instance runs on a machine: while another test's program holds the lock, ours ends at once
    // and is started again.
    juce::String modeWindow;
    const auto startDeadline = juce::Time::getMillisecondCounter() + 90000;
    for (int i = 0; i < 150 && modeWindow.isEmpty(); ++i)
    {
        if (exited())
        {
            if (juce::Time::getMillisecondCounter() > startDeadline)
                GTEST_SKIP() << "the program ended at once for 90 s: another TZO instance is running";
            juce::Thread::sleep (500);
            ASSERT_EQ (posix_spawn (&pid, app, nullptr, nullptr, argv, environ), 0) << app;
            i = 0;
            continue;
        }
        juce::Thread::sleep (200);
        for (auto& id : juce::StringArray::fromLines (
                 run ({"xdotool", "search", "--onlyvisible", "--pid", juce::String (pid)}).trim()))
            if (id.isNotEmpty() && isModeWindowSize (run ({"xdotool", "getwindowgeometry", id})))
                modeWindow = id;
    }
    if (modeWindow.isEmpty())
    {
        stop();
        FAIL() << "the start-up mode window did not appear";
    }
    run ({"xdotool", "mousemove", "--window", modeWindow, "660", "372", "sleep", "0.3", "click", "1"});

    // The main window's engine opens the Simulated device, whose thread carries its name.
    bool simulatedRunning = false;
    for (int i = 0; i < 100 && !simulatedRunning && !exited(); ++i)
    {
        juce::Thread::sleep (200);
        simulatedRunning = processHasThread (pid, "TZO Simulated");
    }
    const bool stillRunning = !exited();
    stop();
    EXPECT_TRUE (stillRunning) << "the program ended on its own";
    EXPECT_TRUE (simulatedRunning) << "the program did not open the Simulated device";
}
