#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/SplashScreen.h"
#include "guide/ModeSelectDialog.h"
#include "tests/TestSupport.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TEST (SplashScreen, ProgressFillsAtTick80AndItEndsAtTick90)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    int finished = 0;
    auto* splash = new SplashScreen();
    juce::Component::SafePointer<juce::Component> alive (splash);
    EXPECT_EQ (splash->getWidth(), 480);
    EXPECT_EQ (splash->getHeight(), 320);
    EXPECT_TRUE (splash->isAlwaysOnTop());
    splash->onFinished = [&] { ++finished; };

    for (int i = 1; i < SplashScreen::lastTick; ++i)
    {
        splash->tick();
        EXPECT_FLOAT_EQ (splash->getProgress(), juce::jmin (1.0f, (float) i / 80.0f)) << i;
    }
    EXPECT_FLOAT_EQ (splash->getProgress(), 1.0f);
    EXPECT_EQ (finished, 0);

    auto image = splash->createComponentSnapshot (splash->getLocalBounds());
    juce::PNGImageFormat png;
    auto file = tzo::test::artifactsFolder().getChildFile ("splash.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    png.writeImageToStream (image, out);
    // The full progress bar ends at x = 400 in the gradient's violet.
    auto end = image.getPixelAt (398, 285);
    EXPECT_GT (end.getBlue(), 150);

    splash->tick(); // tick 90: calls back once and deletes itself
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (alive.getComponent(), nullptr);
}

namespace
{
juce::Component* card (juce::DocumentWindow& window, int index)
{
    auto* content = window.getContentComponent();
    return content != nullptr ? content->getChildComponent (index) : nullptr;
}

void click (juce::Component& c, int times = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    juce::Point<float> p (c.getWidth() * 0.5f, c.getHeight() * 0.5f);
    juce::MouseEvent e (source, p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), p,
                        juce::Time::getCurrentTime(), 1, false);
    c.mouseEnter (e);
    for (int i = 0; i < times; ++i)
    {
        c.mouseDown (e);
        c.mouseUp (e);
    }
}
} // namespace

TEST (ModeSelectDialog, EachCardDeliversItsChoiceOnceAfterTheWindowIsGone)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    struct Case
    {
        int cardIndex;
        bool expectedAuto;
    };
    for (auto c : {Case{0, true}, Case{1, false}})
    {
        std::vector<bool> choices;
        bool windowGoneFirst = false;
        ModeSelectDialog::show (
            [&] (bool autoMode)
            {
                windowGoneFirst = ModeSelectDialog::currentWindow() == nullptr;
                choices.push_back (autoMode);
            });

        auto* window = ModeSelectDialog::currentWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getContentComponent()->getWidth(), 900);
        EXPECT_EQ (window->getContentComponent()->getHeight(), 620);
        EXPECT_TRUE (window->isAlwaysOnTop());
        EXPECT_EQ (card (*window, 0)->getBounds(), juce::Rectangle<int> (40, 176, 400, 392));
        EXPECT_EQ (card (*window, 1)->getBounds(), juce::Rectangle<int> (460, 176, 400, 392));

        if (c.cardIndex == 0)
        {
            auto shot = window->getContentComponent()->createComponentSnapshot ({0, 0, 900, 620});
            auto file = tzo::test::artifactsFolder().getChildFile ("mode-select.png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (shot, out);
        }

        click (*card (*window, c.cardIndex), 2); // a second click before the window goes counts for nothing
        EXPECT_TRUE (choices.empty()) << "the choice must wait until the window is deleted";
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !choices.empty(); }, 3000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (choices, std::vector<bool>{c.expectedAuto});
        EXPECT_TRUE (windowGoneFirst);
    }
}

//==============================================================================
namespace
{
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start (command))
        return {};
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (5000);
    return text;
}

struct App
{
    pid_t pid = 0;
    int exitStatus = -1;

    bool start()
    {
        const char* path = TZO_APP_PATH;
        char* argv[] = {const_cast<char*> (path), nullptr};
        return posix_spawn (&pid, path, nullptr, nullptr, argv, environ) == 0;
    }

    bool exited()
    {
        if (exitStatus >= 0)
            return true;
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) != pid)
            return false;
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        return true;
    }

    bool waitForExit (int ms)
    {
        for (int waited = 0; waited < ms; waited += 50)
        {
            if (exited())
                return true;
            juce::Thread::sleep (50);
        }
        return exited();
    }

    void stop()
    {
        if (pid == 0 || exited())
            return;
        kill (pid, SIGINT);
        if (!waitForExit (10000))
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            exitStatus = 137;
        }
    }

    ~App() { stop(); }

    /** Visible windows of this process with the given size (frames of a window manager allowed). */
    juce::String windowOfSize (int w, int h)
    {
        for (auto& id : juce::StringArray::fromLines (
                 run ({"xdotool", "search", "--onlyvisible", "--pid", juce::String (pid)}).trim()))
        {
            if (id.isEmpty())
                continue;
            auto size = run ({"xdotool", "getwindowgeometry", id})
                            .fromFirstOccurrenceOf ("Geometry:", false, false)
                            .trim()
                            .upToFirstOccurrenceOf ("\n", false, false);
            auto ww = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
            auto wh = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
            if (std::abs (ww - w) <= 8 && std::abs (wh - h) <= 40)
                return id;
        }
        return {};
    }

    juce::String waitForWindow (int w, int h, int ms)
    {
        for (int waited = 0; waited < ms && !exited(); waited += 100)
        {
            auto id = windowOfSize (w, h);
            if (id.isNotEmpty())
                return id;
            juce::Thread::sleep (100);
        }
        return {};
    }
};
} // namespace

TEST (AppStartupE2E, SplashThenModeChoiceThenMainWindowAndASecondInstanceEndsAtOnce)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh";
    if (run ({"sh", "-c", "command -v xdotool"}).trim().isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";

    // Only one instance runs per machine: another test may hold it for a while, so wait for our turn.
    App first;
    juce::String splash;
    for (int attempt = 0; attempt < 60 && splash.isEmpty(); ++attempt)
    {
        ASSERT_TRUE (first.start());
        splash = first.waitForWindow (480, 320, 10000);
        if (splash.isNotEmpty() || !first.exited())
            break;
        first = App();
        juce::Thread::sleep (1000);
    }
    ASSERT_TRUE (splash.isNotEmpty()) << "no splash window";

    auto modeWindow = first.waitForWindow (900, 620, 10000);
    ASSERT_TRUE (modeWindow.isNotEmpty()) << "no start-up mode window";
    EXPECT_TRUE (first.windowOfSize (480, 320).isEmpty()) << "the splash is still there";

    // A second start while the first runs shows nothing and ends at once.
    App second;
    ASSERT_TRUE (second.start());
    EXPECT_TRUE (second.waitForExit (5000)) << "the second instance kept running";
    EXPECT_EQ (second.exitStatus, 0);
    EXPECT_FALSE (first.exited());

    // The manual card opens the main window.
    run ({"xdotool", "mousemove", "--window", modeWindow, "660", "372", "sleep", "0.3", "click", "1"});
    auto mainWindow = first.waitForWindow (1440, 900, 15000);
    ASSERT_TRUE (mainWindow.isNotEmpty()) << "no main window";
    EXPECT_EQ (run ({"xdotool", "getwindowname", mainWindow}).trim(), "TZO - Orvalis");
    EXPECT_TRUE (first.windowOfSize (900, 620).isEmpty()) << "the mode window is still there";

    juce::Thread::sleep (1000);
    auto shot = tzo::test::artifactsFolder().getChildFile ("app-main-window.png");
    shot.deleteFile();
    run ({"import", "-window", mainWindow, shot.getFullPathName()});

    first.stop();
    EXPECT_EQ (first.exitStatus, 0) << "the program did not shut down cleanly";
}
