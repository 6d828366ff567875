#include "tests/PrivateXServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

// A test run in a child process on a virtual X server of its own counts as passed only when the child ran a
// test that passed: a skip there is a skip, and a filter that matches no test there is a failure.
namespace
{
constexpr const char* childVariable = "TZO_TEST_PRIVATE_X_CHILD";

bool isChild()
{
    return juce::SystemStats::getEnvironmentVariable (childVariable, {}).isNotEmpty();
}

/** Sends what this process and its children print to nowhere while it exists: ctest takes a test whose
    output holds the skip line of a child for a skipped test. */
struct OutputSilenced
{
    OutputSilenced()
    {
        std::cout.flush();
        std::cerr.flush();
        const int nowhere = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
        for (int fd : {STDOUT_FILENO, STDERR_FILENO})
        {
            kept.push_back (::dup (fd));
            ::dup2 (nowhere, fd);
        }
        ::close (nowhere);
    }
    ~OutputSilenced()
    {
        for (int fd : {STDOUT_FILENO, STDERR_FILENO})
        {
            ::dup2 (kept[(size_t) fd - 1], fd);
            ::close (kept[(size_t) fd - 1]);
        }
    }
    std::vector<int> kept;
};
} // namespace

TEST (PrivateXServerChild, child_Passes)
{
    if (!isChild())
        GTEST_SKIP() << "runs only inside PrivateXServer.ASkipOrARunOfNoTestInTheChildIsNotAPass";
    SUCCEED();
}

TEST (PrivateXServerChild, child_Skips)
{
    GTEST_SKIP() << "skips wherever it runs";
}

// Opened as every screen test is: in the process ctest started, it runs itself again on a display of its
// own, and its body skips there.
TEST (PrivateXServerChild, child_ScreenTestThatSkipsOnItsDisplay)
{
    if (!isChild())
        GTEST_SKIP() << "runs only inside PrivateXServer.ASkipOrARunOfNoTestInTheChildIsNotAPass";
    TZO_SCREEN_TEST();
    GTEST_SKIP() << "skips on its own display";
}

TEST (PrivateXServer, ASkipOrARunOfNoTestInTheChildIsNotAPass)
{
    if (!tzo::test::runCommand ({"sh", "-c", "command -v Xvfb"}).trim().isNotEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    const tzo::test::PrivateXServer server (640, 480);
    ASSERT_TRUE (server.isRunning()) << "no virtual X server started: " << server.getFailure();

    struct Case
    {
        const char* test;
        bool passed, skipped;
        int ran;
    };
    const Case cases[] = {
        {"PrivateXServerChild.child_Passes", true, false, 1},
        {"PrivateXServerChild.child_Skips", false, true, 1},
        {"PrivateXServerChild.child_ScreenTestThatSkipsOnItsDisplay", false, true, 1},
        {"PrivateXServerChild.NoSuchTest", false, false, 0},
    };
    for (const auto& c : cases)
    {
        const auto run = [&]
        {
            const OutputSilenced silenced;
            return server.runTest (c.test, {std::string (childVariable) + "=1"}, 300000);
        }();
        EXPECT_EQ (run.status, 0) << c.test;
        EXPECT_EQ (run.ran, c.ran) << c.test;
        EXPECT_EQ (run.passed(), c.passed) << c.test << ": " << run.describe();
        EXPECT_EQ (run.skippedAll(), c.skipped) << c.test << ": " << run.describe();
    }
}
