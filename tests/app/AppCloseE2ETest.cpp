#include "tests/PrivateXServer.h"
#include "tests/ProgramUnderTest.h"
#include "tests/TestSupport.h"
#include "tests/XTestClient.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
/** True when the program's message thread (its main thread) waits in a poll of one descriptor without a time
    limit: Xlib waiting for the X server's answer. JUCE's message loop polls several descriptors, with a
   limit. */
bool messageThreadWaitsForTheXServer (pid_t pid)
{
    const auto call = juce::StringArray::fromTokens (
        juce::File ("/proc/" + juce::String (pid) + "/task/" + juce::String (pid) + "/syscall")
            .loadFileAsString(),
        false);
    if (call.size() < 4)
        return false;
    const bool noLimit = call[3] == "0xffffffff" || call[3] == "0xffffffffffffffff"; // an int of -1
    const bool poll = call[0] == "7" && call[2] == "0x1" && noLimit;
    const bool ppoll = call[0] == "271" && call[2] == "0x1" && call[3] == "0x0";
    return poll || ppoll;
}
} // namespace

// A window close that comes while the message thread is busy is acted on once the thread is free, with no
// other input after it. The message thread's timers ask the X server for the pointer position several times
// a second; the test holds the server until the thread waits for such an answer, sends the close, and lets
// the server answer: Xlib reads the close off the connection with the answer, so nothing more arrives on it.
TEST (AppE2E, e2e_ACloseSentWhileTheMessageThreadIsBusyEndsTheProgramWithoutFurtherInput)
{
    TZO_SCREEN_TEST();

    tzo::test::XTestClient x;
    ASSERT_TRUE (x.isOpen()) << "no connection of the test's own to the X display";

    tzo::test::ProgramUnderTest program;
    const auto modeWindow = program.startWhenFree (900, 620, 180000);
    ASSERT_TRUE (modeWindow.isNotEmpty()) << program.whyNoWindow ("the start-up mode window did not appear");
    ASSERT_TRUE (program.chooseManualMode (modeWindow, 60000)) << "the mode window did not take the choice";
    ASSERT_TRUE (program.waitForWindow (1440, 900, 120000).isNotEmpty())
        << "no main window; " << program.describe();

    // The close goes to the main window as the server holds it: one found by its size a moment earlier may
    // have gone meanwhile (a close sent to a window that has gone does nothing, and the test would wait for
    // nothing). Then the window is looked for again while the program runs.
    bool busy = false, closeSent = false;
    tzo::test::waitUntil (
        [&]
        {
            const auto mainWindow = (unsigned long) program.windowOfSize (1440, 900).getLargeIntValue();
            if (program.exited() || mainWindow == 0 || !x.holdServer())
                return program.exited();
            busy =
                tzo::test::waitUntil ([&] { return messageThreadWaitsForTheXServer (program.pid); }, 30000);
            closeSent = busy && x.isShown (mainWindow) && x.sendClose (mainWindow);
            x.releaseServer();
            return closeSent || !busy;
        },
        60000);
    ASSERT_TRUE (busy) << "the message thread never waited for the X server; " << program.describe();
    ASSERT_TRUE (closeSent) << "no main window took the close; " << program.describe();

    const auto sent = juce::Time::getMillisecondCounterHiRes();
    const bool actedOn = tzo::test::waitUntil (
        [&] { return program.exited() || program.windowOfSize (1440, 900).isEmpty(); }, 2000, 20);
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - sent;
    const auto state = actedOn ? juce::String() : program.describe();
    EXPECT_TRUE (actedOn) << "the main window is still open " << tookMs << " ms after the close; " << state;
    EXPECT_TRUE (program.waitForExit (60000)) << "the program did not end after the close";
    std::cout << "the close was acted on after " << tookMs << " ms" << std::endl;
}

// A SIGTERM (a logout, a service manager, kill) or a SIGHUP (the terminal that started it closed) asks the
// program to quit as a SIGINT does: it ends with its usual exit code, not killed by the signal.
TEST (AppE2E, e2e_ASigtermASighupOrASigintEndsTheProgramWithItsUsualExitCode)
{
    TZO_SCREEN_TEST();

    for (const auto sig : {SIGINT, SIGTERM, SIGHUP})
    {
        tzo::test::ProgramUnderTest program;
        const auto modeWindow = program.startWhenFree (900, 620, 180000);
        ASSERT_TRUE (modeWindow.isNotEmpty())
            << program.whyNoWindow ("the start-up mode window did not appear");
        kill (program.pid, sig);
        EXPECT_TRUE (program.waitForExit (60000)) << "the program did not end after signal " << sig;
        EXPECT_EQ (program.exitStatus, 0) << "after signal " << sig;
    }
}
