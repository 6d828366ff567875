#pragma once

#include "tests/ProgramUnderTest.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tzo::test
{
/** A virtual X server (Xvfb) of one test's own, ended with this object (and with the test process, however it
    ends). Tests that move the pointer, click, or read the screen run on one: on the display the suite shares,
    a window of a test running at the same time can lie over the place they click, and the events it causes
    reach their windows too. */
class PrivateXServer
{
public:
    explicit PrivateXServer (int width = 1920, int height = 1080);
    ~PrivateXServer();

    bool isRunning() const noexcept { return pid > 0; }

    /** The display name (":N") to put in DISPLAY; empty when no server started. */
    const juce::String& getDisplayName() const noexcept { return display; }

    /** Why no server started (empty when one runs). */
    const juce::String& getFailure() const noexcept { return failure; }

    /** How a test run in a child process ended. */
    struct ChildRun
    {
        /** The exit status, 128 + the signal when it was killed, -1 when it could not start, -2 when it
            outlived the deadline (then killed). */
        int status = -1;
        /** Tests the child ran, and of those the ones that skipped, as its own report gives them (none when
            it wrote no report: it ended before its tests were done, or its filter matched no test). */
        int ran = 0, skipped = 0;

        /** It ended with 0 after running tests, none of which skipped. */
        bool passed() const noexcept { return status == 0 && ran > 0 && skipped == 0; }
        /** It ended with 0 after running tests, all of which skipped. */
        bool skippedAll() const noexcept { return status == 0 && ran > 0 && skipped == ran; }
        /** What a failing test says about it. */
        juce::String describe() const;
    };

    /** Runs one test of this test binary in a child process on this server, with the extra environment
        entries given ("NAME=value"); its output goes where this process's goes. */
    ChildRun runTest (const juce::String& fullTestName, const std::vector<std::string>& extraEnvironment,
                      int timeoutMs) const;

private:
    int pid = 0;
    juce::String display, failure;
};

/** Whether this process should run the current test's body. In the process ctest started it starts a
    PrivateXServer, runs the same test again there in a child process, records the child's result as this
    test's (a skip there as a skip, a run of no test as a failure) and returns false; in that child it returns
    true. */
bool runsOnPrivateDisplay();
} // namespace tzo::test

/** Opens a test that moves the pointer, clicks or reads the screen: skips it where that cannot be done, and
    runs its body only on a virtual X server of its own. */
#define TZO_SCREEN_TEST()                                                                                    \
    if (!tzo::test::hasDisplay())                                                                            \
        GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh";                 \
    if (!tzo::test::hasXdotool())                                                                            \
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";                           \
    if (!tzo::test::runsOnPrivateDisplay())                                                                  \
    return
