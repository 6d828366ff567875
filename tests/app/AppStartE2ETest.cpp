#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "engine/GatedJackDeviceType.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "engine/TZODeviceManager.h"
#include "tests/PrivateXServer.h"
#include "tests/ProgramUnderTest.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
/** True when no real device opens here (no sound card, no JACK server): the program must fall back. */
bool noRealDeviceOpens()
{
    TZODeviceManager manager;
    manager.initialiseWithDefaultDevices (2, 2);
    return manager.getCurrentAudioDevice() == nullptr;
}

bool processHasThread (pid_t pid, const juce::String& namePrefix)
{
    for (const auto& entry : juce::RangedDirectoryIterator (
             juce::File ("/proc/" + juce::String (pid) + "/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().startsWith (namePrefix))
            return true;
    return false;
}

/** How many lines of a file read "created" and how many "started". */
std::pair<int, int> lateThreadCounts (const juce::File& log)
{
    juce::StringArray lines;
    log.readLines (lines);
    const auto count = [&] (const char* word) { return (int) std::count (lines.begin(), lines.end(), word); };
    return {count ("created"), count ("started")};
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

TEST (AppE2E, e2e_EngineOfTheMainComponentOpensTheSimulatedDeviceAndHearsItsPinkNoise)
{
    MainComponent mc;
    auto* device = mc.engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "no device open: neither a real one nor the Simulated fallback";
    if (device->getTypeName() != SimulatedAudioDeviceType::typeName)
    {
        GTEST_SKIP() << "a real audio device opened (" << device->getName() << "): no fallback needed here";
    }

    auto* simulated = dynamic_cast<SimulatedAudioDevice*> (device);
    ASSERT_NE (simulated, nullptr);
    const auto scene = simulated->getScene();
    EXPECT_GE (device->getActiveInputChannels().countNumberOfSetBits(), 1);

    // The microphone analyser fills with a spectrum of the background noise while nothing plays.
    std::vector<float> spectrum;
    ASSERT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return mc.engine.micAnalyser->getSpectrum (spectrum); }, 60000));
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

TEST (AppE2E, e2e_ProgramStartsOnThisMachineAndOpensTheSimulatedDevice)
{
    if (!noRealDeviceOpens())
        GTEST_SKIP() << "a real audio device opens on this machine: the program does not need the fallback";
    TZO_SCREEN_TEST();

    // After the splash the start-up mode window (900 x 620) waits for a choice: pick the manual mode.
    tzo::test::ProgramUnderTest program;
    auto modeWindow = program.startWhenFree (900, 620, 180000);
    ASSERT_TRUE (modeWindow.isNotEmpty()) << program.whyNoWindow ("the start-up mode window did not appear");
    ASSERT_TRUE (program.chooseManualMode (modeWindow, 60000)) << "the mode window did not take the choice";

    // The main window's engine opens the Simulated device, whose thread carries its name.
    const bool simulatedRunning =
        tzo::test::waitUntil (
            [&] { return program.exited() || processHasThread (program.pid, "TZO Simulated"); }, 120000) &&
        !program.exited();
    const bool stillRunning = !program.exited();
    const auto state = simulatedRunning ? juce::String() : program.describe();
    program.stop();
    EXPECT_TRUE (stillRunning) << "the program ended on its own";
    EXPECT_TRUE (simulatedRunning) << "the program did not open the Simulated device; " << state;
}

// On a machine so busy that a new thread starts more than a second after it was made, libjack gives up
// waiting for the thread it makes for every client it opens ("cannot start thread"), frees the thread's
// object, and the thread later runs on freed memory, which ends the process whenever that memory was used
// again. Where no JACK server runs, the program starts, opens the Simulated device and quits cleanly however
// late libjack's threads would start, without libjack giving up on any of them.
TEST (AppE2E, e2e_ProgramStartsAndQuitsCleanlyWhenJackThreadsStartLate)
{
    if (GatedJackDeviceType::serverListens())
        GTEST_SKIP() << "a JACK server runs here: libjack is asked, and its threads are its own";
    TZO_SCREEN_TEST();

    const juce::TemporaryFile log (".log");
    tzo::test::ProgramUnderTest program;
    program.errorOutput = tzo::test::temporaryHome().getChildFile ("program-stderr.txt");
    program.extraEnvironment = {"LD_PRELOAD=" TZO_LATE_JACK_THREADS_PATH,
                                "TZO_LATE_JACK_THREADS_LOG=" + log.getFile().getFullPathName().toStdString(),
                                "TZO_LATE_JACK_THREADS_MS=2500"};
    auto modeWindow = program.startWhenFree (900, 620, 180000);
    ASSERT_TRUE (modeWindow.isNotEmpty()) << program.whyNoWindow ("the start-up mode window did not appear");
    ASSERT_TRUE (program.chooseManualMode (modeWindow, 60000)) << "the mode window did not take the choice";
    const bool simulatedRunning =
        tzo::test::waitUntil (
            [&] { return program.exited() || processHasThread (program.pid, "TZO Simulated"); }, 120000) &&
        !program.exited();
    EXPECT_TRUE (simulatedRunning) << "the program did not open the Simulated device; " << program.describe();

    // Every thread libjack made has begun its work before the program is asked to quit.
    const bool allStarted = tzo::test::waitUntil (
        [&]
        {
            const auto [created, started] = lateThreadCounts (log.getFile());
            return program.exited() || started >= created;
        },
        60000);
    const auto [created, started] = lateThreadCounts (log.getFile());
    program.stop();
    const auto printed = program.errorOutput.loadFileAsString();
    EXPECT_TRUE (allStarted) << created << " threads of libjack made, " << started << " started";
    EXPECT_EQ (program.exitStatus, 0) << created << " threads of libjack made, " << started << " started";
    EXPECT_FALSE (printed.contains ("cannot start thread")) << "printed:\n" << printed;
}
