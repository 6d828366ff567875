#pragma once

#include "app/SplashScreen.h"
#include "app/TerminationSignalWatch.h"
#include "app/XEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The application object: splash, then the start-up mode choice, then the one main window. Only one
    instance runs at a time; the command line is ignored.
*/
class TZOApplication : public juce::JUCEApplication
{
public:
    TZOApplication() = default;

    /** The application's name, which also names its single-instance lock ("juceAppLock_" + name). */
    static constexpr const char* name = "TZO - Orvalis";

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** Asks for the mode and then opens the main window. */
    void askModeThenOpen();

    /** The last step of a quit, once the main window is gone. Every save still running ends first, however
        long it takes: a session, report or CSV file written by a worker that outlives the main window (the
        report preview is a window of its own, which the framework deletes only after this), and the FFT
        wisdom; none of the wisdom starts after. A load the window left to stop on its own stops at its next
        step; one that does not within fileWorkStopWaitMs (a read that hangs) is not waited for, and as it may
        still use the framework's shared objects, which the rest of the quit destroys, the process ends here
        with the exit code, its output flushed, without destroying anything. Otherwise returns. */
    static void endNowIfFileWorkOutlastsQuit (int exitCode);

    static constexpr int fileWorkStopWaitMs = 250;

    /** What the program says on standard error when it finds no X server to open its windows on, for the
        value of DISPLAY it was given. */
    static juce::String noScreenSentence (const juce::String& display);

    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, bool startInAutoMode);
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

protected:
    /** Message thread, with the message loop: from now on a window close, an expose or a click that came
        while the thread was busy is handled once it is free, and a SIGTERM or a SIGHUP asks the program to
        quit as a SIGINT does. */
    void watchForQuitRequests();

private:
    std::unique_ptr<XEventQueueWatch> xEventQueueWatch;
    std::unique_ptr<TerminationSignalWatch> terminationSignalWatch;
    juce::Component::SafePointer<SplashScreen> splash; // deletes itself when it is done
    std::unique_ptr<MainWindow> mainWindow;
};
