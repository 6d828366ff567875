#include "app/MainComponent.h"
#include "app/XServerAtoms.h"
#include "guide/AutoGuideContent.h"
#include "tests/guide/AutoGuideWindow.h"
#include "tests/PrivateXServer.h"
#include "tests/ProgramUnderTest.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

// An X server without a window manager (a kiosk, a remote session, a bare virtual display) lacks atoms of
// the window-manager protocols that JUCE names in the properties of its windows. The program makes them
// itself: the main window and the AUTO guide window open there and the program keeps running.
namespace
{
/** Runs the child test below on a bare server. */
tzo::test::PrivateXServer::ChildRun runChild (const tzo::test::PrivateXServer& server, bool withoutAtoms)
{
    std::vector<std::string> env{"TZO_TEST_BARE_X_CHILD=1"};
    if (withoutAtoms)
        env.push_back ("TZO_TEST_WITHOUT_X_ATOMS=1");
    return server.runTest ("BareXServer.child_MainWindowAndAutoGuideOpen", env, 300000);
}
} // namespace

TEST (BareXServer, MainWindowAndAutoGuideOpenWithoutAWindowManager)
{
    if (!tzo::test::runCommand ({"sh", "-c", "command -v Xvfb"}).trim().isNotEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    const tzo::test::PrivateXServer server (1440, 960); // no window manager, no atoms made beforehand
    ASSERT_TRUE (server.isRunning()) << "no virtual X server started: " << server.getFailure();

    // For the record: what the same windows do when nobody makes the atoms (Xlib ends the program).
    const auto withoutAtoms = runChild (server, true);
    std::cout << "without the atoms the windows ended with status " << withoutAtoms.status << std::endl;

    const auto withAtoms = runChild (server, false);
    EXPECT_TRUE (withAtoms.passed()) << "the windows did not open and stay open on a bare X server: "
                                     << withAtoms.describe();
}

// Run by the test above, in a process of its own on the bare server.
TEST (BareXServer, child_MainWindowAndAutoGuideOpen)
{
    if (juce::SystemStats::getEnvironmentVariable ("TZO_TEST_BARE_X_CHILD", {}).isEmpty())
        GTEST_SKIP() << "runs only inside BareXServer.MainWindowAndAutoGuideOpenWithoutAWindowManager";

    const MainWindowInAutoMode main;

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
