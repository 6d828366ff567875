#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/TZODeviceManager.h"
#include "tests/TestSupport.h"
#include "tests/engine/SimTestSignals.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// JUCE 7.0.5's JACK device updates its active-channel sets on the message thread while its process callback
// reads them, and closes itself from JACK's thread when the server goes away (libjack's own synchronisation
// is invisible to ThreadSanitizer). Only those two functions of JUCE's are kept out of the reports: a race
// in any callback that JACK's thread runs is still reported (see RacyCallbackOnJackIsStillReported). When a
// test kills the server under a client, libjack never joins the client's own thread.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:juce::JackAudioIODevice::updateActivePorts\n"
           "race:juce::JackAudioIODevice::infoShutdownCallback\n"
           "thread:libjack.so\n";
}

namespace
{
constexpr int generousMs = 60000;

/** A name no other server on the machine has: other checkouts' tests, a user's own JACK server and a
    server of an earlier run whose process id came round again all keep theirs. */
juce::String uniqueServerName()
{
    return "tzo-smoke-" + juce::String (getpid()) + "-" +
           juce::String::toHexString (juce::Random().nextInt64());
}

/** A private JACK server on the dummy driver, stopped when this goes away. Its name goes to every client of
    this process (JACK_DEFAULT_SERVER, which JUCE's JACK device reads) and of the JACK tools it runs, so no
    other server or client on the machine takes part in the test. */
struct DummyJackServer
{
    pid_t pid = 0;
    bool killed = false;
    juce::String path;
    juce::String name = uniqueServerName();
    juce::String previousServer = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
    juce::TemporaryFile log{".log"}; // what jackd says, shown when a test fails

    /** The last lines jackd wrote. */
    juce::String said() const
    {
        auto lines = juce::StringArray::fromLines (log.getFile().loadFileAsString());
        lines.removeRange (0, lines.size() - 30);
        return "\njackd said:\n" + lines.joinIntoString ("\n");
    }

    juce::String start (const juce::String& jackd)
    {
        path = jackd;
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        // A client that a busy machine keeps waiting longer than JACK's default half second would be thrown
        // out of the graph: give clients ten seconds.
        const juce::StringArray args{jackd, "--name", name, "--no-realtime", "--timeout", "10000",
                                     "-d",  "dummy",  "-r", "48000",         "-p",        "512"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.toRawUTF8()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFile().getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        const int result = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (result != 0)
            return "cannot start " + jackd;

        if (waitForPorts ({"system:playback_1", "system:capture_1"}))
            return {};
        return exited() ? "jackd ended at once (no shared memory or no permission for a server here?)"
                        : "jackd did not come up within 60 s";
    }

    /** Waits until the server lists a port ending in each of the endings, and returns them in that order in
        found; false when the deadline passes or the server ends first. */
    bool waitForPorts (const juce::StringArray& endings, juce::StringArray* found = nullptr)
    {
        juce::StringArray ports;
        const auto listsThem = [&]
        {
            const auto listed = juce::StringArray::fromLines (listPorts());
            ports.clear();
            for (const auto& ending : endings)
                for (auto port : listed)
                    if (port = port.trim(); port.endsWith (ending) && !ports.contains (port))
                    {
                        ports.add (port);
                        break;
                    }
            return ports.size() == endings.size();
        };
        if (!tzo::test::waitUntil ([&] { return exited() || listsThem(); }, generousMs) || exited())
            return false;
        if (found != nullptr)
            *found = ports;
        return true;
    }

    bool exited()
    {
        int status = 0;
        return pid <= 0 || waitpid (pid, &status, WNOHANG) == pid;
    }

    static juce::String command (const juce::StringArray& args)
    {
        juce::ChildProcess p;
        if (!p.start (args))
            return {};
        auto out = p.readAllProcessOutput();
        p.waitForProcessToFinish (5000);
        return out;
    }

    juce::String listPorts() const { return command ({"jack_lsp", "--server", name}); }

    bool connect (const juce::String& from, const juce::String& to) const
    {
        juce::ChildProcess p;
        return p.start (juce::StringArray{"jack_connect", "--server", name, from, to}) &&
               p.waitForProcessToFinish (generousMs) && p.getExitCode() == 0;
    }

    /** Kills the server as a crash would. */
    void killHard()
    {
        kill (pid, SIGKILL);
        killed = true;
    }

    ~DummyJackServer()
    {
        // A killed server leaves its slot in JACK's shared registry, and after a few such runs no server can
        // start on this machine. A server of the same name reclaims the slot and gives it back on a clean
        // stop.
        if (killed)
        {
            if (pid > 0)
                waitpid (pid, nullptr, 0);
            pid = 0;
            start (path);
        }
        if (pid > 0 && !exited())
        {
            kill (pid, SIGTERM);
            if (!tzo::test::waitUntil ([this] { return exited(); }, 5000))
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }
        }
        // JACK leaves its clients' semaphores behind, named after the server: this server's name is never
        // used again, so they go with it.
        for (const auto& f : juce::File ("/dev/shm")
                                 .findChildFiles (juce::File::findFiles, false, "jack_sem.*_" + name + "_*"))
            f.deleteFile();
        if (previousServer.isNotEmpty())
            setenv ("JACK_DEFAULT_SERVER", previousServer.toRawUTF8(), 1);
        else
            unsetenv ("JACK_DEFAULT_SERVER");
    }
};

/** Opens the JACK device of a manager on the dummy server's "system" ports; empty when it opened, else the
    last error. A server that has just come up may refuse a client for a moment on a busy machine (JUCE's
    scan then finds no JACK device): the scan and the opening are tried again until a generous deadline. */
juce::String openJack (juce::AudioDeviceManager& manager)
{
    manager.getAvailableDeviceTypes(); // creates and scans the built-in types
    juce::String error;
    const auto opens = [&]
    {
        manager.setCurrentAudioDeviceType ("JACK", true);
        auto* type = manager.getCurrentDeviceTypeObject();
        if (type == nullptr || type->getTypeName() != "JACK")
            return (error = "no JACK device type"), true;
        type->scanForDevices();
        auto setup = manager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = "system";
        setup.inputChannels = 1;
        setup.outputChannels = 1;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        error = manager.setAudioDeviceSetup (setup, true);
        if (error.isEmpty() && manager.getCurrentAudioDevice() == nullptr)
            error = "no JACK device";
        return error.isEmpty();
    };
    tzo::test::waitUntil (opens, generousMs);
    return error;
}

juce::String jackdPath()
{
    return DummyJackServer::command ({"sh", "-c", "command -v jackd"}).trim();
}

/** Plays repeatable noise on output 1 and, once asked, records what it played and what input 1 heard. */
struct NoiseLoop : juce::AudioIODeviceCallback
{
    static constexpr size_t length = 48000;
    std::vector<float> noise = tzo::test::whiteNoise (1 << 16, 0.5f);
    std::vector<float> played = std::vector<float> (length), heard = std::vector<float> (length);
    size_t position = 0;
    std::atomic<bool> recording{false};
    std::atomic<size_t> recorded{0};
    std::atomic<int> blocks{0};
    std::atomic<bool> carried{false}; // input 1 has heard something

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        if (numInputs > 0 && juce::FloatVectorOperations::findMaximum (inputs[0], numSamples) > 0.0f)
            carried = true;
        for (int c = 0; c < numOutputs; ++c)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
        const bool rec = recording.load();
        auto count = recorded.load();
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = noise[position++ % noise.size()];
            if (numOutputs > 0)
                outputs[0][i] = x;
            if (rec && numInputs > 0 && count < length)
            {
                played[count] = x;
                heard[count++] = inputs[0][i];
            }
        }
        recorded = count;
        ++blocks;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};
} // namespace

TEST (JackSmoke, SignalPlayedThroughJackComesBackThroughAPatchCable)
{
    const auto jackd = DummyJackServer::command ({"sh", "-c", "command -v jackd"}).trim();
    if (jackd.isEmpty() ||
        DummyJackServer::command ({"sh", "-c", "command -v jack_connect"}).trim().isEmpty())
        GTEST_SKIP() << "jackd or jack_connect is not installed (Debian package jackd2)";

    DummyJackServer server;
    if (auto problem = server.start (jackd); problem.isNotEmpty())
    {
        GTEST_SKIP() << "no JACK server can run here: " << problem;
    }

    TZODeviceManager manager;
    ASSERT_EQ (openJack (manager), juce::String()) << server.said();
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);

    NoiseLoop loop;
    manager.addAudioCallback (&loop);

    // The program's own ports: connect its first output to its first input. JUCE runs the callback only
    // while a port of the device is connected, and its own connections to the "system" ports may not have
    // been made on a busy server: the cable makes both ports active.
    juce::StringArray own;
    ASSERT_TRUE (server.waitForPorts ({":out_1", ":in_1"}, &own)) << server.listPorts() << server.said();
    ASSERT_TRUE (server.connect (own[0], own[1])) << own.joinIntoString (" -> ") << server.said();

    // A connection restarts the callback from the message thread: keep the loop running until the cable
    // carries the noise, then record.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return loop.carried.load(); }, generousMs))
        << server.said();
    loop.blocks = 0;
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return loop.blocks.load() > 20; }, generousMs));
    loop.recording = true;
    ASSERT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return loop.recorded.load() == NoiseLoop::length; }, generousMs));
    loop.recording = false;
    manager.removeAudioCallback (&loop);
    manager.closeAudioDevice();

    // The input is the output a fixed number of samples later (one period on the dummy driver), unchanged.
    const auto lag = (int) std::lround (tzo::test::arrivalByCorrelation (loop.played, loop.heard));
    EXPECT_GE (lag, 0);
    EXPECT_LE (lag, 4096);
    // Noise at -6 dBFS: the loop really carried it (a silent input would also "match" a silent output).
    EXPECT_GT (tzo::test::rmsDb (loop.heard.data() + lag, loop.heard.size() - (size_t) lag), -12.0);
    int mismatches = 0;
    for (size_t t = (size_t) lag; t < loop.heard.size(); ++t)
        mismatches += std::abs (loop.heard[t] - loop.played[t - (size_t) lag]) > 1.0e-6f;
    EXPECT_EQ (mismatches, 0) << "lag " << lag;
}

TEST (JackSmoke, AKilledServerIsReportedAsALostDeviceAndTheGeneratorStops)
{
    const auto jackd = jackdPath();
    if (jackd.isEmpty())
        GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    auto server = std::make_unique<DummyJackServer>();
    if (auto problem = server->start (jackd); problem.isNotEmpty())
        GTEST_SKIP() << "no JACK server can run here: " << problem;

    AudioEngine engine;
    ASSERT_EQ (openJack (engine.deviceManager), juce::String());
    engine.deviceManager.addAudioCallback (&engine);
    ASSERT_TRUE (engine.startSource (1));
    juce::String reported;
    engine.onDeviceLost = [&] (const juce::String& problem) { reported = problem; };

    server->killHard();
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return engine.isDeviceLost(); }, generousMs));
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (reported.contains ("JACK")) << reported;
    engine.shutdownAudio();
    server.reset();
}

/** A callback with a deliberate data race against the message thread. */
struct RacyCallback : juce::AudioIODeviceCallback
{
    int unguarded = 0;
    std::atomic<int> blocks{0};

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
        ++unguarded;
        ++blocks;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

// Run by RacyCallbackOnJackIsStillReported in a child process of a ThreadSanitizer build.
TEST (JackSmoke, DISABLED_RacyCallbackOnJack)
{
    DummyJackServer server;
    ASSERT_EQ (server.start (jackdPath()), juce::String());
    TZODeviceManager manager;
    ASSERT_EQ (openJack (manager), juce::String());
    RacyCallback callback;
    manager.addAudioCallback (&callback);
    int seen = 0;
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&]
        {
            seen += callback.unguarded; // the racy read
            return callback.blocks.load() > 20;
        },
        generousMs));
    manager.removeAudioCallback (&callback);
    manager.closeAudioDevice();
    EXPECT_GE (seen, 0);
}

TEST (JackSmoke, RacyCallbackOnJackIsStillReported)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only the ThreadSanitizer build can show its reports";
#else
    if (jackdPath().isEmpty())
        GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    setenv ("TSAN_OPTIONS", "halt_on_error=0 exitcode=0", 1);
    const auto output = DummyJackServer::command (
        {self, "--gtest_filter=JackSmoke.DISABLED_RacyCallbackOnJack", "--gtest_also_run_disabled_tests"});
    unsetenv ("TSAN_OPTIONS");
    if (output.contains ("no JACK server can run here") || output.contains ("jackd ended at once"))
        GTEST_SKIP() << "no JACK server can run here";
    EXPECT_TRUE (output.contains ("WARNING: ThreadSanitizer: data race")) << output;
    EXPECT_TRUE (output.contains ("RacyCallback")) << output;
#endif
}
