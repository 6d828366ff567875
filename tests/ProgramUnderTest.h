#pragma once

#include "app/TZOApplication.h"
#include "tests/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <string>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tzo::test
{
/** Runs a command and returns what it printed. */
inline juce::String runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start (command))
        return {};
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);
    return text;
}

inline bool hasXdotool()
{
    return runCommand ({"sh", "-c", "command -v xdotool"}).trim().isNotEmpty();
}

/** The program's single-instance lock file: JUCE keeps it in /var/tmp (in /tmp where that is missing). */
inline juce::File programLockFile()
{
    const juce::File folder (juce::File ("/var/tmp").isDirectory() ? "/var/tmp" : "/tmp");
    return folder.getChildFile ("juceAppLock_" + juce::String (TZOApplication::name));
}

/** A sentence naming the running copy of the program that holds its single-instance lock, or empty when
    no copy holds it. Asks the lock itself (who would block taking it), so it answers at once. */
inline juce::String runningCopyHoldingTheLock()
{
    const auto file = programLockFile();
    const int handle = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (handle < 0)
        return {};
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool asked = ::fcntl (handle, F_GETLK, &lock) == 0;
    ::close (handle);
    if (!asked || lock.l_type == F_UNLCK)
        return {};
    return "Another copy of the program (process " + juce::String ((int) lock.l_pid) +
           ") holds its single-instance lock " + file.getFullPathName() +
           ", so a copy started now ends at once: end that copy, or run the test under a private /var/tmp.";
}

/** The program started as its own process, seen from outside through its windows (xdotool).

    Tests that start the program share ctest's resource lock "tzo_program" (tests/ProgramTests.cmake), so
    within one test run they take turns. The single-instance lock of the program is machine-wide, though:
    when another copy holds it, startWhenFree() starts nothing and names that copy.
*/
struct ProgramUnderTest
{
    pid_t pid = 0;
    int exitStatus = -1;
    /** When set before start(), what the program writes on its standard error goes to this file. */
    juce::File errorOutput;
    /** Entries ("NAME=value") that start() adds to the program's environment, over this process's own. */
    std::vector<std::string> extraEnvironment;

    ~ProgramUnderTest() { stop(); }

    bool start()
    {
        const char* path = TZO_APP_PATH;
        char* argv[] = {const_cast<char*> (path), nullptr};
        pid = 0;
        exitStatus = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if (errorOutput != juce::File())
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO,
                                              errorOutput.getFullPathName().toRawUTF8(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (!givenAgain (*e))
                env.push_back (*e);
        for (auto& e : extraEnvironment)
            env.push_back (e.data());
        env.push_back (nullptr);
        const bool started = posix_spawn (&pid, path, &actions, nullptr, argv, env.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);
        return started;
    }

    /** True when extraEnvironment gives the variable of an entry ("NAME=value") a value of its own. */
    bool givenAgain (const std::string& entry) const
    {
        const auto name = entry.substr (0, entry.find ('=') + 1);
        for (const auto& e : extraEnvironment)
            if (e.rfind (name, 0) == 0)
                return true;
        return false;
    }

    /** Why the last startWhenFree() gave no window when another copy of the program was in the way. */
    juce::String refusal;

    /** Starts the program and waits until it shows a window of the given size. When another copy of the
        program on this machine holds the single-instance lock (ours would end at once), starts nothing and
        says so in `refusal`. Returns the window, or empty. */
    juce::String startWhenFree (int w, int h, int timeoutMs)
    {
        refusal = runningCopyHoldingTheLock();
        if (refusal.isNotEmpty() || !start())
            return {};
        juce::String window;
        waitUntil ([&] { return exited() || (window = windowOfSize (w, h)).isNotEmpty(); }, timeoutMs);
        if (window.isEmpty() && exited())
            refusal = runningCopyHoldingTheLock(); // a copy that started in between
        return window;
    }

    /** What a test says when startWhenFree() gave no window. */
    juce::String whyNoWindow (const juce::String& what) const
    {
        return refusal.isNotEmpty() ? refusal : what;
    }

    bool exited()
    {
        if (exitStatus >= 0)
            return true;
        if (pid == 0)
            return true;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) != pid)
            return false;
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        return true;
    }

    bool waitForExit (int ms)
    {
        return waitUntil ([this] { return exited(); }, ms);
    }

    /** Ends the program as a user would (SIGINT quits cleanly), killing it when it does not go. */
    void stop()
    {
        if (pid == 0 || exited())
            return;
        kill (pid, SIGINT);
        if (!waitForExit (20000))
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            exitStatus = 137;
        }
    }

    /** The ids of this process's visible windows. */
    juce::StringArray visibleWindows()
    {
        juce::StringArray ids;
        for (auto& id : juce::StringArray::fromLines (
                 runCommand ({"xdotool", "search", "--onlyvisible", "--pid", juce::String (pid)})))
            if (id.trim().isNotEmpty())
                ids.add (id.trim());
        return ids;
    }

    /** A window's size as xdotool gives it ("1440x900"). */
    static juce::String sizeOf (const juce::String& window)
    {
        return runCommand ({"xdotool", "getwindowgeometry", window})
            .fromFirstOccurrenceOf ("Geometry:", false, false)
            .trim()
            .upToFirstOccurrenceOf ("\n", false, false);
    }

    /** A visible window of this process with the given size (frames of a window manager allowed). */
    juce::String windowOfSize (int w, int h)
    {
        for (const auto& id : visibleWindows())
        {
            const auto size = sizeOf (id);
            auto ww = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
            auto wh = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
            if (std::abs (ww - w) <= 8 && std::abs (wh - h) <= 40)
                return id;
        }
        return {};
    }

    /** What the program shows and does now, for a test that did not find what it waited for: its visible
        windows (id, size, name), or that it ended, and the state of each of its threads. */
    juce::String describe()
    {
        if (exited())
            return "the program ended (status " + juce::String (exitStatus) + ")";
        juce::String text ("windows:");
        for (const auto& id : visibleWindows())
            text << "\n  " << id << " " << sizeOf (id) << " \""
                 << runCommand ({"xdotool", "getwindowname", id}).trim() << "\"";
        text << "\nthreads (name, state, waiting in):";
        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task")
                                    .findChildFiles (juce::File::findDirectories, false))
        {
            const auto stat = task.getChildFile ("stat").loadFileAsString();
            text << "\n  " << task.getChildFile ("comm").loadFileAsString().trim() << " "
                 << stat.fromLastOccurrenceOf (")", false, false).trim().substring (0, 1) << " "
                 << task.getChildFile ("wchan").loadFileAsString().trim();
        }
        return text;
    }

    juce::String waitForWindow (int w, int h, int ms)
    {
        juce::String window;
        waitUntil ([&] { return exited() || (window = windowOfSize (w, h)).isNotEmpty(); }, ms);
        return window;
    }

    /** Clicks the manual-mode card of the start-up mode window until the window is gone (a click sent
        before the window takes input is lost). True when the window went. */
    bool chooseManualMode (const juce::String& modeWindow, int timeoutMs)
    {
        return waitUntil (
                   [&]
                   {
                       if (exited() || windowOfSize (900, 620).isEmpty())
                           return true;
                       runCommand (
                           {"xdotool", "mousemove", "--window", modeWindow, "660", "372", "click", "1"});
                       return waitUntil ([&] { return exited() || windowOfSize (900, 620).isEmpty(); }, 2000);
                   },
                   timeoutMs) &&
               !exited();
    }

    /** Saves a screenshot of a window once something is drawn in it (not a single colour). */
    bool captureWhenDrawn (const juce::String& window, const juce::File& file, int timeoutMs)
    {
        return waitUntil (
            [&]
            {
                file.deleteFile();
                // xwd fails at once on a window that has gone; ImageMagick's import would fall back to asking
                // for a click with the X server grabbed, and every test on the display would wait for ever.
                runCommand ({"sh", "-c", "xwd -silent -id \"$0\" | convert xwd:- \"png:$1\"", window,
                             file.getFullPathName()});
                auto image = juce::ImageFileFormat::loadFrom (file);
                if (!image.isValid())
                    return false;
                const auto first = image.getPixelAt (0, 0);
                for (int y = 0; y < image.getHeight(); y += 7)
                    for (int x = 0; x < image.getWidth(); x += 7)
                        if (image.getPixelAt (x, y) != first)
                            return true;
                return false;
            },
            timeoutMs);
    }
};
} // namespace tzo::test
