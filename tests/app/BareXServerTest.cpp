#include "app/MainComponent.h"
#include "app/XServerAtoms.h"
#include "guide/AutoGuideContent.h"
#include "tests/guide/AutoGuideWindow.h"
#include "tests/ProgramUnderTest.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

// An X server without a window manager (a kiosk, a remote session, a bare virtual display) lacks atoms of
// the window-manager protocols that JUCE names in the properties of its windows. The program makes them
// itself: the main window and the AUTO guide window open there and the program keeps running.
namespace
{
/** A bare virtual X server of the test's own: no window manager, no atoms made beforehand. */
struct BareXServer
{
    BareXServer()
    {
        for (int attempt = 0; attempt < 20 && pid == 0; ++attempt)
        {
            const int number = 400 + juce::Random::getSystemRandom().nextInt (500);
            if (juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                continue;
            const auto name = ":" + juce::String (number);
            const std::string nameText = name.toStdString();
            const char* argv[] = {"Xvfb",        nameText.c_str(), "-screen", "0",
                                  "1440x960x24", "-nolisten",      "tcp",     nullptr};
            pid_t child = 0;
            if (posix_spawnp (&child, "Xvfb", nullptr, nullptr, const_cast<char**> (argv), environ) != 0)
                return;
            const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (number));
            if (tzo::test::waitUntil (
                    [&] { return socket.exists() || waitpid (child, nullptr, WNOHANG) == child; }, 30000) &&
                socket.exists())
            {
                pid = child;
                display = name;
            }
            else
            {
                kill (child, SIGKILL);
                waitpid (child, nullptr, 0);
            }
        }
    }

    ~BareXServer()
    {
        if (pid != 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    /** Runs this test binary's child test on the server; its exit status (128 + signal when killed). */
    int runChild (bool withoutAtoms) const
    {
        const auto self =
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (juce::String (*e).startsWith ("DISPLAY=") == false)
                env.emplace_back (*e);
        env.push_back ("DISPLAY=" + display.toStdString());
        env.push_back ("TZO_TEST_BARE_X_CHILD=1");
        if (withoutAtoms)
            env.push_back ("TZO_TEST_WITHOUT_X_ATOMS=1");
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        const std::string path = self.toStdString();
        const char* argv[] = {path.c_str(), "--gtest_filter=BareXServer.child_MainWindowAndAutoGuideOpen",
                              nullptr};
        pid_t child = 0;
        if (posix_spawn (&child, path.c_str(), nullptr, nullptr, const_cast<char**> (argv), envp.data()) != 0)
            return -1;
        int status = 0;
        if (!tzo::test::waitUntil ([&] { return waitpid (child, &status, WNOHANG) == child; }, 300000))
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            return -2;
        }
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    pid_t pid = 0;
    juce::String display;
};
} // namespace

TEST (BareXServer, MainWindowAndAutoGuideOpenWithoutAWindowManager)
{
    if (!tzo::test::runCommand ({"sh", "-c", "command -v Xvfb"}).trim().isNotEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    BareXServer server;
    ASSERT_NE (server.pid, 0) << "no virtual X server started";

    // For the record: what the same windows do when nobody makes the atoms (Xlib ends the program).
    const int withoutAtoms = server.runChild (true);
    std::cout << "without the atoms the windows ended with status " << withoutAtoms << std::endl;

    EXPECT_EQ (server.runChild (false), 0) << "the windows did not open and stay open on a bare X server";
}

// Run by the test above, in a process of its own on the bare server.
TEST (BareXServer, child_MainWindowAndAutoGuideOpen)
{
    if (juce::SystemStats::getEnvironmentVariable ("TZO_TEST_BARE_X_CHILD", {}).isEmpty())
        GTEST_SKIP() << "runs only inside BareXServer.MainWindowAndAutoGuideOpenWithoutAWindowManager";

    juce::DocumentWindow window ("TZO", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    auto* content = new MainComponent();
    window.setContentOwned (content, true);
    window.centreWithSize (1280, 800);
    window.setVisible (true);
    content->startAutoMode();

    juce::DialogWindow* guide = nullptr;
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&] {
            return (guide = openGuideWindow()) != nullptr && guide->isShowing() &&
                   guide->getPeer() != nullptr;
        },
        120000))
        << "the AUTO guide window did not open";
    tzo::test::flushMessages();
    EXPECT_TRUE (openGuideWindow() != nullptr);
    if (juce::SystemStats::getEnvironmentVariable ("TZO_TEST_WITHOUT_X_ATOMS", {}).isEmpty())
    {
        EXPECT_EQ (XServerAtoms::countMissing(), 0);
    }

    if (auto* g = openGuideWindow())
        g->exitModalState (0);
    tzo::test::flushMessages();
}
