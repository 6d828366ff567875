/*
 * Starts an X server as a child process and runs single tests of this same binary against it in
 * further child processes. The constructor learns the display number through a pipe, and the pid
 * it stores at the end is what the destructor and runTest go by. A test that calls
 * runsOnPrivateDisplay passes through here twice: the first process starts a server and runs
 * itself again with a marker in the environment, and the second sees the marker and runs the body.
 * The child's exit status and JSON report then become the first process's result.
 */
#include "tests/PrivateXServer.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tzo::test
{
namespace
{
    // Holds the display name rather than a plain flag, because runsOnPrivateDisplay compares it
    // with DISPLAY.
    constexpr const char* childMarker = "TZO_TEST_PRIVATE_DISPLAY";

    /** Forks and executes argv with the environment given; the child is killed when this process ends. */
    pid_t spawnTiedToThisProcess (const std::vector<std::string>& args, const std::vector<std::string>& env,
                                  int keepFd = -1)
    {
        // Both arrays only borrow the characters of args and env, and are built before the fork so
        // that the child has little left to do but exec.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        for (auto& e : env)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);
        const auto parent = getpid();
        const pid_t child = fork();
        if (child == 0)
        {
            // The death signal covers only a parent that ends after this call. One that ended
            // between fork and here shows as a changed parent id, hence the check against the pid
            // taken before the fork.
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit (127);
            // The pipe is close-on-exec; clearing the flag here, in the child alone, lets just
            // this program inherit the descriptor.
            if (keepFd >= 0)
                fcntl (keepFd, F_SETFD, 0);
            // Returns only on failure. The caller still got a valid pid then, and notices by the
            // closed pipe or by exit status 127.
            execvpe (argv[0], argv.data(), envp.data());
            _exit (127);
        }
        return child;
    }

    std::vector<std::string> currentEnvironment()
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back (*e);
        return env;
    }

    /** Reads the display number Xvfb writes once it accepts connections; empty when it ends or the deadline
        passes first. */
    juce::String readDisplayNumber (int fd, int timeoutMs)
    {
        // The number may arrive in pieces, so reading goes on to the newline; the wait is worked
        // out anew each round, so that interruptions do not extend the deadline.
        std::string text;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (text.find ('\n') == std::string::npos)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return {};
            pollfd p{fd, POLLIN, 0};
            const int ready = poll (&p, 1, (int) (deadline - now));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return {};
            char buffer[32];
            const auto n = read (fd, buffer, sizeof (buffer));
            if (n <= 0)
                return {};
            text.append (buffer, (size_t) n);
        }
        return juce::String (text).trim();
    }
} // namespace

PrivateXServer::PrivateXServer (int width, int height)
{
    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
    {
        failure = "no pipe for Xvfb's display number";
        return;
    }
    const auto screen = juce::String (width) + "x" + juce::String (height) + "x24";
    const pid_t child = spawnTiedToThisProcess ({"Xvfb", "-displayfd", std::to_string (fds[1]), "-screen",
                                                 "0", screen.toStdString(), "-nolisten", "tcp"},
                                                currentEnvironment(), fds[1]);
    // With this copy of the write end open, read would never report the end of the pipe, and a
    // server that died early would cost the full 60 seconds.
    close (fds[1]);
    const auto number = child > 0 ? readDisplayNumber (fds[0], 60000) : juce::String();
    close (fds[0]);
    if (child <= 0 || number.isEmpty() || !number.containsOnly ("0123456789"))
    {
        failure = child <= 0 ? "Xvfb could not be started" : "Xvfb did not say its display within 60 s";
        if (child > 0)
        {
            // The pid member stays 0 on this path, so the child has to be ended and reaped here;
            // the destructor will not do it.
            kill (child, SIGKILL);
            waitpid (child, nullptr, 0);
        }
        return;
    }
    pid = child;
    display = ":" + number;
}

PrivateXServer::~PrivateXServer()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);
        // The polled waitpid also reaps the server once it has ended.
        if (!waitUntil ([&] { return waitpid (pid, nullptr, WNOHANG) == pid; }, 10000, 20))
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }
}

juce::String PrivateXServer::ChildRun::describe() const
{
    if (status == -1)
        return "the child process could not be started";
    if (status == -2)
        return "the child process did not end in time and was killed";
    if (status != 0)
        return "the child process ended with status " + juce::String (status);
    if (ran == 0)
        return "the child process ran no test (its filter matched none, or it wrote no report)";
    return juce::String (skipped) + " of the " + juce::String (ran) + " tests of the child process skipped";
}

namespace
{
    /** Counts the tests a report of the test binary (its JSON output) lists as run, and as skipped. */
    void countReportedTests (const juce::File& report, PrivateXServer::ChildRun& run)
    {
        // A missing or unreadable report parses to a void value, which has no array, so both
        // counts stay 0.
        const auto root = juce::JSON::parse (report);
        if (const auto* suites = root["testsuites"].getArray())
            for (const auto& suite : *suites)
                if (const auto* tests = suite["testsuite"].getArray())
                    for (const auto& test : *tests)
                        if (test["status"].toString() == "RUN")
                        {
                            ++run.ran;
                            if (test["result"].toString() == "SKIPPED")
                                ++run.skipped;
                        }
    }
} // namespace

PrivateXServer::ChildRun PrivateXServer::runTest (const juce::String& fullTestName,
                                                  const std::vector<std::string>& extraEnvironment,
                                                  int timeoutMs) const
{
    ChildRun run;
    if (!isRunning())
        return run;
    std::vector<std::string> env;
    // The inherited DISPLAY is dropped, not just followed by a second one, since a lookup usually
    // finds the first entry of a name.
    for (auto& e : currentEnvironment())
        if (e.rfind ("DISPLAY=", 0) != 0)
            env.push_back (e);
    env.push_back ("DISPLAY=" + display.toStdString());
    for (auto& e : extraEnvironment)
        env.push_back (e);
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const juce::TemporaryFile report (".json");
    // The child writes to the same descriptors, so what is buffered here goes out first to keep
    // the output in order.
    std::cout.flush();
    std::cerr.flush();
    const pid_t child =
        spawnTiedToThisProcess ({self.toStdString(), "--gtest_filter=" + fullTestName.toStdString(),
                                 "--gtest_output=json:" + report.getFile().getFullPathName().toStdString()},
                                env);
    if (child <= 0)
        return run;
    int status = 0;
    if (!waitUntil ([&] { return waitpid (child, &status, WNOHANG) == child; }, timeoutMs, 20))
    {
        kill (child, SIGKILL);
        waitpid (child, &status, 0);
        run.status = -2;
        return run;
    }
    // An exit with 1 stays 1, while a death by SIGKILL (9) gives 137.
    run.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    countReportedTests (report.getFile(), run);
    return run;
}

bool runsOnPrivateDisplay()
{
    const auto here = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    const auto marked = juce::SystemStats::getEnvironmentVariable (childMarker, {});
    if (marked.isNotEmpty() && marked == here)
        return true;

    // Null outside a running test, so this may be called only from within one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const juce::String name = juce::String (info->test_suite_name()) + "." + info->name();
    PrivateXServer server;
    if (!server.isRunning())
    {
        ADD_FAILURE() << "no virtual X server of the test's own: " << server.getFailure();
        return false;
    }
    // The marker equals the DISPLAY that runTest sets, which makes the child run the body instead
    // of starting yet another server.
    const auto run = server.runTest (
        name, {std::string (childMarker) + "=" + server.getDisplayName().toStdString()}, 840000);
    const auto where = name + " on the display " + server.getDisplayName();
    // GTEST_SKIP contains a return without a value, which a function returning bool cannot use, so
    // the skip is recorded through the macro beneath it.
    if (run.skippedAll())
        GTEST_MESSAGE_AT_ (__FILE__, __LINE__,
                           (where + " skipped (its reason is in the output above)").toRawUTF8(),
                           ::testing::TestPartResult::kSkip);
    else
        EXPECT_TRUE (run.passed()) << where << ": " << run.describe();
    return false;
}
} // namespace tzo::test
