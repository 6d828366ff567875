#include "app/TZOApplication.h"
#include "app/TerminationSignalWatch.h"
#include "session/FileWorkSteps.h"
#include "session/FileWorker.h"
#include "session/ReportFileDialogs.h"
#include "session/ReportPreview.h"
#include "session/SessionFile.h"
#include "session/SessionPanel.h"
#include "tests/TestSupport.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <thread>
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
    std::function<void()> onReached; // on the worker, at the step, before the work waits

    static Hold& instance()
    {
        static auto* hold = new Hold();
        return *hold;
    }

    static Hold& install (const juce::String& step, int occurrence)
    {
        auto* hold = &instance();
        hold->step = step;
        hold->occurrence = occurrence;
        FileWorkSteps::hookForTests() = [h = hold] (const char* name)
        {
            if (h->step == name && ++h->seen == h->occurrence)
            {
                if (h->readyMarker != juce::File())
                    h->readyMarker.create();
                if (h->onReached)
                    h->onReached();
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

// Run by the test below: the program's signal handling, set up in a process whose SIGHUP its parent left
// at the default or ignored.
TEST (QuitDuringFileWork, child_WatchesTheSignals)
{
    if (environment (childVariable).isEmpty())
        GTEST_SKIP()
            << "runs only inside QuitDuringFileWork.ASighupQuitsAsASigtermDoesUnlessItWasIgnoredAtStart";
    const TerminationSignalWatch watch;
    ASSERT_TRUE (watch.isWatching());
    struct sigaction hangUp
    {
    };
    struct sigaction terminate
    {
    };
    ASSERT_EQ (sigaction (SIGHUP, nullptr, &hangUp), 0);
    ASSERT_EQ (sigaction (SIGTERM, nullptr, &terminate), 0);
    const bool ignoredAtStart = environment ("TZO_TEST_SIGHUP_IGNORED").isNotEmpty();
    EXPECT_EQ (hangUp.sa_handler, ignoredAtStart ? SIG_IGN : terminate.sa_handler);
}

// A SIGHUP (the terminal that started the program closed) is handled as a SIGTERM is; a program started with
// it ignored (nohup) goes on ignoring it.
TEST (QuitDuringFileWork, ASighupQuitsAsASigtermDoesUnlessItWasIgnoredAtStart)
{
    for (const bool ignored : {false, true})
    {
        const CaseFolder folder;
        const auto errors = folder.folder.getChildFile ("stderr.txt");
        std::vector<std::string> env{std::string (childVariable) + "=1"};
        if (ignored)
            env.push_back ("TZO_TEST_SIGHUP_IGNORED=1");
        // An ignored signal stays ignored in the program started.
        const auto before = std::signal (SIGHUP, ignored ? SIG_IGN : SIG_DFL);
        Child child;
        const bool started = child.start ("QuitDuringFileWork.child_WatchesTheSignals", env, errors);
        std::signal (SIGHUP, before);
        ASSERT_TRUE (started);
        EXPECT_EQ (child.waitForExit (300000), 0) << (ignored ? "ignored" : "default") << ":\n"
                                                  << errors.loadFileAsString().getLastCharacters (4000);
    }
}

// A quit that comes while the report preview writes its PDF or HTML file, at any step of that save, ends the
// program with its usual exit code once the file is whole, whether it comes as a SIGTERM, a SIGHUP (the
// terminal that started the program closed) or a close of the main window. The preview is a window of its
// own, which the framework deletes, with its file work, only after the application's last step: each quit
// runs the application's own start and end in a process of its own, on a disk that writes nothing after the
// quit has begun until the quit waits for the saves.
namespace
{
/** A step of the preview's save at which the quit comes, and how it comes. */
struct ReportQuitCase
{
    const char* format; // "pdf" or "html"
    const char* step;   // as FileWorkSteps names it
    int occurrence;     // the how-manieth time the step is reached
    const char* quit;   // "SIGTERM", "SIGHUP" or "close"
};

const ReportQuitCase reportQuitCases[] = {
    {"pdf", "job starts", 1, "SIGTERM"},
    {"pdf", "report encodes a page", 1, "SIGHUP"},
    {"pdf", "report encodes a page", 2, "close"},
    {"pdf", "writer has made its temporary", 1, "SIGTERM"},
    {"pdf", "writer writes a piece", 1, "SIGHUP"},
    {"pdf", "writer writes a piece", 4, "close"},
    {"pdf", "writer has flushed the file", 1, "SIGTERM"},
    {"pdf", "writer has replaced the target", 1, "SIGHUP"},
    {"pdf", "job ended", 1, "close"},
    {"pdf", "outcome handed over", 1, "SIGTERM"},
    {"html", "job starts", 1, "SIGHUP"},
    {"html", "report makes its text", 1, "close"},
    {"html", "writer has made its temporary", 1, "SIGTERM"},
    {"html", "writer writes a piece", 1, "close"},
    {"html", "writer writes a piece", 4, "SIGHUP"},
    {"html", "writer has flushed the file", 1, "close"},
    {"html", "writer has replaced the target", 1, "SIGTERM"},
    {"html", "job ended", 1, "SIGHUP"},
    {"html", "outcome handed over", 1, "close"},
};

/** A record and screen images that make a report of several pages and files of several hundred
    kilobytes; the same in every process. */
Session::Data reportRecord()
{
    Session::Data d;
    d.title = "Quit test";
    for (const auto* id : {"fl_tw", "fr_tw"})
        d.channels.push_back (makeChannel (id, id, 1.5f, 4096));
    return d;
}

ReportImageList reportImages()
{
    ReportImageList images;
    juce::Random random (54);
    for (const auto* title : {"A", "B"})
    {
        juce::Image shot (juce::Image::RGB, 400, 240, true);
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                shot.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
        images.push_back ({title, shot});
    }
    return images;
}

/** The preview the framework holds as a modal window, once it has drawn its pages; null before. */
ReportPreview* drawnPreview()
{
    auto* window =
        dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    auto* preview =
        window != nullptr ? dynamic_cast<ReportPreview*> (window->getContentComponent()) : nullptr;
    return preview != nullptr && !preview->isRendering() ? preview : nullptr;
}

/** Answers every file question with the target and opens nothing. */
void answerWith (const juce::File& target)
{
    ReportFileDialogs::chooserForTests() = [target] (const ReportFileDialogs::Request&,
                                                     ReportFileDialogs::Done done) { done (target); };
    ReportFileDialogs::openerForTests() = [] (const juce::File&) {};
}

/** A disk that, once the quit has begun, writes and flushes nothing until the quit waits for the saves: a
   quit that ended without waiting for them would find the file unwritten, however fast the machine. Should
   the wait never come, the disk goes on after a deadline far past any quit's own. */
struct QuitPacedDisk
{
    std::atomic<bool> quitBegun{false};
    juce::WaitableEvent quitWaits{true};

    static QuitPacedDisk& instance()
    {
        static auto* disk = new QuitPacedDisk();
        return *disk;
    }

    void answerOnceTheQuitWaits()
    {
        if (quitBegun)
            quitWaits.wait (30000);
    }

    /** Hears the quit's wait among the named steps, passing every step on to the hook already set. */
    void listenForTheQuitsWait()
    {
        FileWorkSteps::hookForTests() = [this, held = FileWorkSteps::hookForTests()] (const char* step)
        {
            if (std::strcmp (step, "quit waits for the saves") == 0)
                quitWaits.signal();
            if (held)
                held (step);
        };
    }
};

void useQuitPacedDisk()
{
    Session::SafeFileWriter::writeCallForTests() = [] (int fd, const void* data, size_t size)
    {
        QuitPacedDisk::instance().answerOnceTheQuitWaits();
        return (long) ::write (fd, data, size);
    };
    Session::SafeFileWriter::syncCallForTests() = [] (int fd)
    {
        QuitPacedDisk::instance().answerOnceTheQuitWaits();
        return ::fsync (fd);
    };
}

/** The program's application with its own start and end, which opens the report preview instead of the
    start-up windows, saves from it once the pages are drawn, and lets the save go on as the quit's last
    steps begin. */
class ReportSavingApplication : public TZOApplication
{
public:
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        watchForQuitRequests();
        ReportPreview::launch (reportRecord(), reportImages());
        saveOnceDrawn.startTimer (20);
    }

    void shutdown() override
    {
        QuitPacedDisk::instance().quitBegun = true;
        Hold::instance().goOn.signal();
        TZOApplication::shutdown();
    }

private:
    struct SaveOnceDrawn : juce::Timer
    {
        void timerCallback() override
        {
            auto* preview = drawnPreview();
            // The hook is set only while no file work runs: the drawing's thread is done.
            if (preview == nullptr || !FileWorker::waitUntilNoJobRuns (0))
                return;
            stopTimer();
            const auto format = environment ("TZO_TEST_QUIT_FORMAT");
            auto& hold = Hold::install (environment ("TZO_TEST_QUIT_STEP"),
                                        environment ("TZO_TEST_QUIT_OCCURRENCE").getIntValue());
            QuitPacedDisk::instance().listenForTheQuitsWait();
            hold.onReached = [quit = environment ("TZO_TEST_QUIT_HOW")]
            {
                if (quit == "close")
                    juce::MessageManager::callAsync (
                        [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
                else
                    ::kill (::getpid(), quit == "SIGHUP" ? SIGHUP : SIGTERM);
            };
            answerWith (juce::File (environment ("TZO_TEST_QUIT_FILE")));
            format == "pdf" ? preview->savePdf() : preview->saveHtml();
        }
    } saveOnceDrawn;
};

/** What the preview writes when nothing quits: the size of each format's file. */
std::map<juce::String, juce::int64> reportSizesWithoutAQuit()
{
    ScratchFolder folder;
    ReportPreview preview (reportRecord(), reportImages());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return !preview.isRendering(); }, 120000));
    std::map<juce::String, juce::int64> sizes;
    for (const juce::String format : {"pdf", "html"})
    {
        const auto file = folder.file ("report." + format);
        answerWith (file);
        format == "pdf" ? preview.savePdf() : preview.saveHtml();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return !preview.isBusy(); }, 120000));
        sizes[format] = file.getSize();
    }
    ReportFileDialogs::chooserForTests() = nullptr;
    ReportFileDialogs::openerForTests() = nullptr;
    return sizes;
}

/** Whether the file is a whole report of the format: it ends as one does, and is as large as one written
    without a quit, give or take the few bytes in which the time of day written into it differs. */
bool isWholeReport (const juce::File& file, const juce::String& format, juce::int64 sizeWithoutAQuit)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData (bytes))
        return false;
    const std::string ending = format == "pdf" ? "%%EOF\n" : "</html>\r\n";
    const auto size = (juce::int64) bytes.getSize();
    return std::abs (size - sizeWithoutAQuit) <= sizeWithoutAQuit / 1000 &&
           bytes.getSize() >= ending.size() &&
           std::memcmp (static_cast<const char*> (bytes.getData()) + bytes.getSize() - ending.size(),
                        ending.data(), ending.size()) == 0;
}
} // namespace

// Run by the test below, in a process of its own: the application's start, message loop and end, then the
// framework's end, as the program's main function runs them.
TEST (QuitDuringReportSave, child_QuitsAtTheStep)
{
    if (environment (childVariable).isEmpty())
        GTEST_SKIP() << "runs only inside QuitDuringReportSave.TheFileIsWholeAtEveryStepOfTheSave";
    useQuitPacedDisk();
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return new ReportSavingApplication(); };
    const int exitCode = juce::JUCEApplicationBase::main();
    juce::shutdownJuce_GUI(); // the preview window goes here, with its file work
    std::exit (exitCode);
}

TEST (QuitDuringReportSave, TheFileIsWholeAtEveryStepOfTheSave)
{
    const auto sizes = reportSizesWithoutAQuit();
    int quits = 0, lost = 0;
    for (const auto& c : reportQuitCases)
    {
        const CaseFolder folder;
        const auto target = folder.sessions.getChildFile (juce::String ("report.") + c.format);
        const auto errors = folder.folder.getChildFile ("stderr.txt");
        Child child;
        ASSERT_TRUE (child.start ("QuitDuringReportSave.child_QuitsAtTheStep",
                                  {std::string (childVariable) + "=1",
                                   std::string ("TZO_TEST_QUIT_FORMAT=") + c.format,
                                   std::string ("TZO_TEST_QUIT_STEP=") + c.step,
                                   "TZO_TEST_QUIT_OCCURRENCE=" + std::to_string (c.occurrence),
                                   std::string ("TZO_TEST_QUIT_HOW=") + c.quit,
                                   "TZO_TEST_QUIT_FILE=" + target.getFullPathName().toStdString(),
                                   "TMPDIR=" + folder.temp.getFullPathName().toStdString()},
                                  errors));
        const int status = child.waitForExit (300000);
        ++quits;
        const auto what = juce::String (c.quit) + " during the " + c.format + " save at \"" + c.step +
                          "\" #" + juce::String (c.occurrence);
        const bool whole = isWholeReport (target, c.format, sizes.at (c.format));
        const auto files = folder.sessionFiles();
        if (status != 0 || !whole || files.size() != 1)
            ++lost;
        EXPECT_EQ (status, 0) << what << ":\n" << errors.loadFileAsString().getLastCharacters (4000);
        EXPECT_TRUE (whole) << what << ": the file is " << target.getSize()
                            << " bytes, not a whole report of about " << sizes.at (c.format);
        EXPECT_EQ (files.joinIntoString (" "), target.getFileName()) << what << ": a temporary file was left";
    }
    std::cout << quits << " quits during a report save, " << lost
              << " lost the file or ended otherwise than with 0" << std::endl;
}
