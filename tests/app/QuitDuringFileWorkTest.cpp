#include "app/TZOApplication.h"
#include "app/TerminationSignalWatch.h"
#include "session/FileWorkSteps.h"
#include "session/ReportFileDialogs.h"
#include "session/SessionFile.h"
#include "session/SessionPanel.h"
#include "tests/TestSupport.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

// A quit that comes while a session is loaded or saved, at any step of that work, ends the program with its
// usual exit code: the load is not waited for (beyond a moment) and does not outlive the framework's shared
// objects, the save is finished and its file whole. Each quit runs in a process of its own, so that what
// the end of a process destroys is destroyed; the file work is held at the step while the quit starts.
namespace
{
using namespace tzo::test;

constexpr const char* childVariable = "TZO_TEST_QUIT_CHILD";

/** A step of a load or a save at which the quit comes. */
struct QuitCase
{
    const char* action; // "load" or "save"
    const char* step;   // as FileWorkSteps names it
    int occurrence;     // the how-manieth time the step is reached
    bool heldForever;   // the work never goes on (a read that hangs); otherwise it goes on as the quit starts
};

const QuitCase quitCases[] = {
    {"load", "job starts", 1, false},
    {"load", "load reads a piece", 1, false},
    {"load", "load reads a piece", 3, false},
    {"load", "load reads a piece", 3, true},
    {"load", "load has read the file", 1, false},
    {"load", "load has made the record", 1, false},
    {"load", "load has made the record", 1, true},
    {"load", "job ended", 1, false},
    {"load", "outcome handed over", 1, false},
    {"save", "job starts", 1, false},
    {"save", "save makes the document", 1, false},
    {"save", "save writes a piece", 1, false},
    {"save", "save writes a piece", 3, false},
    {"save", "save has ended", 1, false},
    {"save", "job ended", 1, false},
    {"save", "outcome handed over", 1, false},
};

/** Large enough to be read and written in several pieces. */
Session::Data bigRecord (int channels)
{
    Session::Data d;
    const char* ids[] = {"fl_tw", "fr_tw", "fl_wf"};
    for (int i = 0; i < channels; ++i)
        d.channels.push_back (makeChannel (ids[i], "Ch" + juce::String (i + 1), 1.0f + (float) i, 250000));
    return d;
}

/** Runs one test of this binary in a child process with extra environment entries; what it prints goes to
    the file given. The exit status (128 + the signal when killed), -1 when it did not start or end. */
struct Child
{
    pid_t pid = 0;

    bool start (const char* testName, const std::vector<std::string>& extra, const juce::File& errors)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                              .getFullPathName()
                              .toStdString();
        const auto filter = std::string ("--gtest_filter=") + testName;
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back (*e);
        env.insert (env.end(), extra.begin(), extra.end());
        std::vector<char*> argv{const_cast<char*> (self.c_str()), const_cast<char*> (filter.c_str()),
                                nullptr};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errors.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, STDERR_FILENO, STDOUT_FILENO);
        const bool started =
            posix_spawn (&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);
        return started;
    }

    int waitForExit (int timeoutMs)
    {
        int status = 0;
        if (!waitUntil ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, timeoutMs, 10))
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            return -1;
        }
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
};

/** A folder of the test's own, in which the child also keeps its private home (so that a child that ends
    without cleaning up leaves nothing elsewhere). */
struct CaseFolder
{
    juce::File folder = temporaryHome().getChildFile ("quit-case").getNonexistentSibling();
    juce::File temp = folder.getChildFile ("tmp");
    juce::File sessions = folder.getChildFile ("sessions");

    CaseFolder()
    {
        temp.createDirectory();
        sessions.createDirectory();
    }
    ~CaseFolder() { folder.deleteRecursively(); }

    /** The files in the sessions folder, hidden ones included. */
    juce::StringArray sessionFiles() const
    {
        juce::StringArray names;
        for (const auto& f : sessions.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};

juce::String environment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

/** The child's hold on the file work: the work waits at the chosen step until it is let go. It is never
    freed, since work left to stop on its own may reach it while the process ends. */
struct Hold
{
    juce::String step;
    int occurrence = 1;
    std::atomic<int> seen{0};
    juce::WaitableEvent reached{true}, goOn{true};
    juce::File readyMarker;

    static Hold& install (const juce::String& step, int occurrence)
    {
        static auto* hold = new Hold();
        hold->step = step;
        hold->occurrence = occurrence;
        FileWorkSteps::hookForTests() = [h = hold] (const char* name)
        {
            if (h->step == name && ++h->seen == h->occurrence)
            {
                if (h->readyMarker != juce::File())
                    h->readyMarker.create();
                h->reached.signal();
                h->goOn.wait();
            }
        };
        return *hold;
    }
};

/** Starts the action on the screen: the chooser answers with the file at once. */
void startAction (SessionPanel& panel, const juce::String& action, const juce::File& file)
{
    ReportFileDialogs::chooserForTests() = [file] (const ReportFileDialogs::Request&,
                                                   ReportFileDialogs::Done done) { done (file); };
    panel.dataProvider = [] { return bigRecord (2); };
    (action == "save" ? panel.getSaveButton() : panel.getLoadButton()).triggerClick();
}

/** The parts of a quit after the message loop has ended, in the application's order: the window goes (a
    save is waited for, a load left to stop), then the application's last step, then the framework's end and
    the process's. */
[[noreturn]] void quitAsTheApplicationDoes (std::unique_ptr<SessionPanel> panel, Hold& hold, bool release,
                                            bool releaseBeforeTheWindowGoes)
{
    if (release && releaseBeforeTheWindowGoes)
        hold.goOn.signal();
    panel.reset();
    if (release && !releaseBeforeTheWindowGoes)
        hold.goOn.signal();
    TZOApplication::endNowIfFileWorkOutlastsQuit (0);
    juce::shutdownJuce_GUI();
    std::exit (0);
}

bool isSessionFileOfTwoChannels (const juce::File& file)
{
    Session::Data loaded;
    juce::String error;
    if (!Session::load (loaded, file, error))
        return false;
    auto expected = bigRecord (2);
    expected.app = loaded.app; // the screen writes the program's version
    return firstDifference (loaded, expected).isEmpty();
}
} // namespace

// Run by the test below, in a process of its own: starts the action, holds its work at the step and quits.
TEST (QuitDuringFileWork, child_QuitsAtTheStep)
{
    if (environment (childVariable).isEmpty())
        GTEST_SKIP()
            << "runs only inside QuitDuringFileWork.EndsWithTheUsualExitCodeAtEveryStepOfALoadAndASave";
    const auto action = environment ("TZO_TEST_QUIT_ACTION");
    auto& hold = Hold::install (environment ("TZO_TEST_QUIT_STEP"),
                                environment ("TZO_TEST_QUIT_OCCURRENCE").getIntValue());
    auto panel = std::make_unique<SessionPanel>();
    startAction (*panel, action, juce::File (environment ("TZO_TEST_QUIT_FILE")));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return hold.reached.wait (0); }, 120000))
        << "the work never reached the step";
    // The message loop ends here. A save is waited for: it goes on as the window goes. A load is left to
    // stop.
    quitAsTheApplicationDoes (std::move (panel), hold, environment ("TZO_TEST_QUIT_HELD_FOREVER").isEmpty(),
                              action == "save");
}

// Each step in turn, TZO_TEST_QUIT_ROUNDS times (1 when not set); under AddressSanitizer, rounds of 7 give
// 112 quits.
TEST (QuitDuringFileWork, EndsWithTheUsualExitCodeAtEveryStepOfALoadAndASave)
{
    const int rounds = juce::jmax (1, environment ("TZO_TEST_QUIT_ROUNDS").getIntValue());
    int quits = 0, failed = 0;
    for (int round = 0; round < rounds; ++round)
        for (const auto& c : quitCases)
        {
            const CaseFolder folder;
            const auto source = folder.sessions.getChildFile ("job.tzo");
            juce::String error;
            // A save replaces an older file of one channel; a load reads one of two.
            ASSERT_TRUE (Session::save (bigRecord (juce::String (c.action) == "save" ? 1 : 2), source, error))
                << error;
            const auto errors = folder.folder.getChildFile ("stderr.txt");
            Child child;
            std::vector<std::string> env{std::string (childVariable) + "=1",
                                         std::string ("TZO_TEST_QUIT_ACTION=") + c.action,
                                         std::string ("TZO_TEST_QUIT_STEP=") + c.step,
                                         "TZO_TEST_QUIT_OCCURRENCE=" + std::to_string (c.occurrence),
                                         "TZO_TEST_QUIT_FILE=" + source.getFullPathName().toStdString(),
                                         "TMPDIR=" + folder.temp.getFullPathName().toStdString()};
            if (c.heldForever)
                env.push_back ("TZO_TEST_QUIT_HELD_FOREVER=1");
            ASSERT_TRUE (child.start ("QuitDuringFileWork.child_QuitsAtTheStep", env, errors));
            const int status = child.waitForExit (300000);
            ++quits;
            const auto what = juce::String (c.action) + " at \"" + c.step + "\" #" +
                              juce::String (c.occurrence) + (c.heldForever ? " (held forever)" : "");
            const auto output = errors.loadFileAsString();
            const bool sanitizerSpoke = output.contains ("Sanitizer");
            if (status != 0 || sanitizerSpoke)
                ++failed;
            EXPECT_EQ (status, 0) << what << ":\n" << output.getLastCharacters (4000);
            EXPECT_FALSE (sanitizerSpoke) << what << ":\n" << output.getLastCharacters (4000);
            EXPECT_EQ (folder.sessionFiles(), juce::StringArray ("job.tzo"))
                << what << ": a temporary file was left";
            EXPECT_TRUE (isSessionFileOfTwoChannels (source)) << what << ": the file is not the whole record";
        }
    std::cout << quits << " quits during file work, " << failed << " ended otherwise than with 0"
              << std::endl;
}

// Run by the test below: holds a save in the middle of its writing, with the program's SIGTERM handling in
// place, and runs the message loop until it is told to quit; then quits as the application does.
TEST (QuitDuringFileWork, child_SaveInTheMessageLoop)
{
    if (environment (childVariable).isEmpty())
        GTEST_SKIP()
            << "runs only inside QuitDuringFileWork.ASigtermDuringASaveLeavesTheWholeFileAndNoTemporary";
    const TerminationSignalWatch watch;
    ASSERT_TRUE (watch.isWatching());
    auto& hold = Hold::install ("save writes a piece", 2);
    hold.readyMarker = juce::File (environment ("TZO_TEST_QUIT_READY"));
    auto panel = std::make_unique<SessionPanel>();
    startAction (*panel, "save", juce::File (environment ("TZO_TEST_QUIT_FILE")));
    juce::MessageManager::getInstance()->runDispatchLoop();
    quitAsTheApplicationDoes (std::move (panel), hold, true, true);
}

// A SIGTERM (a logout, a service manager, kill) during a save is treated as a SIGINT is: the program quits
// once the save is done, with its usual exit code, the file whole and no temporary file left beside it.
TEST (QuitDuringFileWork, ASigtermDuringASaveLeavesTheWholeFileAndNoTemporary)
{
    const CaseFolder folder;
    const auto target = folder.sessions.getChildFile ("job.tzo");
    const auto ready = folder.folder.getChildFile ("ready");
    juce::String error;
    ASSERT_TRUE (Session::save (bigRecord (1), target, error)) << error;
    const auto errors = folder.folder.getChildFile ("stderr.txt");
    Child child;
    ASSERT_TRUE (child.start ("QuitDuringFileWork.child_SaveInTheMessageLoop",
                              {std::string (childVariable) + "=1",
                               "TZO_TEST_QUIT_FILE=" + target.getFullPathName().toStdString(),
                               "TZO_TEST_QUIT_READY=" + ready.getFullPathName().toStdString(),
                               "TMPDIR=" + folder.temp.getFullPathName().toStdString()},
                              errors));
    const bool inTheMiddle = waitUntil ([&] { return ready.exists(); }, 120000);
    kill (child.pid, SIGTERM);
    const int status = child.waitForExit (300000);
    ASSERT_TRUE (inTheMiddle) << "the save never reached the middle of its writing";
    EXPECT_EQ (status, 0) << errors.loadFileAsString().getLastCharacters (4000);
    EXPECT_EQ (folder.sessionFiles(), juce::StringArray ("job.tzo")) << "a temporary file was left";
    EXPECT_TRUE (isSessionFileOfTwoChannels (target)) << "the file is not the record being saved";
}
