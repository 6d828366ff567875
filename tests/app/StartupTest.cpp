/*
 * Checks start-up from the splash, through the mode choice, to the main window, at two levels. The
 * SplashScreen and ModeSelectDialog tests build the components inside the test process, tick or
 * click them directly and pump the message loop themselves. The AppStartupE2E tests run the
 * program as a process of its own and judge it by its windows, its standard error and its exit
 * status. Those tests find a window by its size, so the 480 x 320 and 900 x 620 checked in process
 * are also what they search for; a changed size has to change in both places.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/SplashScreen.h"
#include "guide/ModeSelectDialog.h"
#include "tests/PrivateXServer.h"
#include "tests/ProgramUnderTest.h"
#include "tests/TestSupport.h"

TEST (SplashScreen, ProgressFillsAtTick80AndItEndsAtTick90)
{
    if (!tzo::test::hasDisplay())
    {
        GTEST_SKIP() << "needs a display";
    }

    int finished = 0;
    // A plain new with no delete: the splash deletes itself on its last tick, so an owner here
    // would delete it twice. The SafePointer turns null at that moment, which is how the end of
    // the test sees the deletion.
    auto* splash = new SplashScreen();
    juce::Component::SafePointer<juce::Component> alive (splash);
    EXPECT_EQ (splash->getWidth(), 480);
    EXPECT_EQ (splash->getHeight(), 320);
    EXPECT_TRUE (splash->isAlwaysOnTop());
    splash->onFinished = [&] { ++finished; };

    // Stops one tick short of lastTick, because that tick destroys the splash and its progress
    // could no longer be read. Tick 40 gives 0.5, tick 80 gives 1.0, and the ticks after it stay
    // capped at 1.0.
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
    // A FileOutputStream on an existing file writes after its old contents, so a picture from an
    // earlier run has to go first.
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
// Returns the content's child at this index, or null when there is no content or no such child.
// The index is the child order: 0 is the left card, 1 the right one.
juce::Component* card (juce::DocumentWindow& window, int index)
{
    auto* content = window.getContentComponent();
    return content != nullptr ? content->getChildComponent (index) : nullptr;
}

} // namespace

TEST (ModeSelectDialog, EachCardDeliversItsChoiceOnceAfterTheWindowIsGone)
{
    if (!tzo::test::hasDisplay())
    {
        GTEST_SKIP() << "needs a display";
    }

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
                // Looked up inside the callback, since afterwards nothing would tell whether the
                // window went before or after the choice was delivered.
                windowGoneFirst = ModeSelectDialog::currentWindow() == nullptr;
                choices.push_back (autoMode);
            });

        auto* window = ModeSelectDialog::currentWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getContentComponent()->getWidth(), 900);
        EXPECT_EQ (window->getContentComponent()->getHeight(), 620);
        EXPECT_TRUE (window->isAlwaysOnTop());
        // The cards mirror each other in the 900 wide content: 40 + 400 ends at 440, a gap of 20
        // leads to 460, and 460 + 400 ends at 860, leaving 40 on the right.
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

        tzo::test::clickWithMouse (*card (*window, c.cardIndex),
                                   2); // a second click before the window goes counts for nothing
        // No messages have been pumped since the clicks, so a choice already present would mean
        // that the callback ran from within the click itself.
        EXPECT_TRUE (choices.empty()) << "the choice must wait until the window is deleted";
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !choices.empty(); }, 20000));
        // Lets a wrongly posted second choice arrive before the comparison, which expects exactly
        // one entry.
        tzo::test::flushMessages();
        EXPECT_EQ (choices, std::vector<bool>{c.expectedAuto});
        EXPECT_TRUE (windowGoneFirst);
    }
}

//==============================================================================
TEST (AppStartupE2E, e2e_SplashThenModeChoiceThenMainWindowAndASecondInstanceEndsAtOnce)
{
    TZO_SCREEN_TEST();

    tzo::test::ProgramUnderTest first;
    auto splash = first.startWhenFree (480, 320, 180000);
    ASSERT_TRUE (splash.isNotEmpty()) << first.whyNoWindow ("no splash window");

    auto modeWindow = first.waitForWindow (900, 620, 60000);
    ASSERT_TRUE (modeWindow.isNotEmpty()) << "no start-up mode window; " << first.describe();
    EXPECT_TRUE (first.windowOfSize (480, 320).isEmpty()) << "the splash is still there";

    // A second start while the first runs shows nothing and ends at once.
    tzo::test::ProgramUnderTest second;
    // Uses start and not startWhenFree, because the first copy is meant to be running still.
    ASSERT_TRUE (second.start());
    EXPECT_TRUE (second.waitForExit (30000)) << "the second instance kept running";
    EXPECT_EQ (second.exitStatus, 0);
    // Checked after the second copy has ended, so it also shows that the second start did not take
    // the first one down.
    EXPECT_FALSE (first.exited());

    // The manual card opens the main window.
    ASSERT_TRUE (first.chooseManualMode (modeWindow, 60000)) << "the mode window did not take the choice";
    auto mainWindow = first.waitForWindow (1440, 900, 120000);
    ASSERT_TRUE (mainWindow.isNotEmpty()) << "no main window; " << first.describe();
    EXPECT_EQ (tzo::test::runCommand ({"xdotool", "getwindowname", mainWindow}).trim(), "TZO - Orvalis");
    EXPECT_TRUE (first.windowOfSize (900, 620).isEmpty()) << "the mode window is still there";

    auto shot = tzo::test::artifactsFolder().getChildFile ("app-main-window.png");
    EXPECT_TRUE (first.captureWhenDrawn (mainWindow, shot, 30000)) << "nothing drawn in the main window";

    first.stop();
    EXPECT_EQ (first.exitStatus, 0) << "the program did not shut down cleanly";
}

// A scene that cannot be used is named on the program's standard error as soon as it starts (before the
// splash), not only inside the window once a mode is chosen; a good scene prints no such line.
TEST (AppStartupE2E, e2e_ASceneThatCannotBeUsedIsNamedOnTheTerminalAtStart)
{
    TZO_SCREEN_TEST();

    const auto scenes = juce::File (TZO_SOURCE_DIR).getChildFile ("tests/fixtures/scene");
    struct Case
    {
        juce::File scene;
        juce::String expected; // empty: no line about the scene
    };
    const Case cases[] = {
        {scenes.getChildFile ("bad-polarity.json"),
         "Simulated device: bad-polarity.json: Scene key \"speakers[1].polarity\""},
        {scenes.getChildFile ("missing.json"), "Simulated device: Scene file not found: "},
        {scenes.getChildFile ("cars/reverberant.json"), {}},
    };
    // An unset variable and an empty one both read as empty here, and both are put back as unset.
    const auto oldScene = juce::SystemStats::getEnvironmentVariable ("TZO_SIM_SCENE", {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scene.getFileName());
        tzo::test::ProgramUnderTest program;
        program.errorOutput = tzo::test::temporaryHome().getChildFile ("program-stderr.txt");
        // The program inherits the test's environment, so the variable must be set before the
        // start. It is restored before the assertion on the splash, so that a failed start does
        // not leave this scene set for later tests.
        setenv ("TZO_SIM_SCENE", c.scene.getFullPathName().toRawUTF8(), 1);
        const auto splash = program.startWhenFree (480, 320, 180000);
        if (oldScene.isEmpty())
            unsetenv ("TZO_SIM_SCENE");
        else
            setenv ("TZO_SIM_SCENE", oldScene.toRawUTF8(), 1);
        ASSERT_TRUE (splash.isNotEmpty()) << program.whyNoWindow ("no splash window");

        // The splash is up by now, and the line about the scene is due before it, so the file can
        // be read while the program still runs.
        const auto printed = program.errorOutput.loadFileAsString();
        if (c.expected.isNotEmpty())
            EXPECT_TRUE (printed.contains (c.expected)) << "printed:\n" << printed;
        else
            EXPECT_FALSE (printed.contains ("Simulated device")) << "printed:\n" << printed;
        program.stop();
        EXPECT_EQ (program.exitStatus, 0);
    }
}

// Started where no X server answers, the program says so on the terminal and ends with 1, instead of placing
// its first window on a screen list that is empty.
TEST (AppStartupE2E, e2e_WithoutAnXServerTheProgramSaysSoAndEnds)
{
    // A display number no X server of this machine has: neither its socket nor its lock file exists.
    int number = 5000;
    // Either file alone rules a number out: if only the lock file of 5000 exists, the search goes
    // on to 5001.
    while (juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists() ||
           juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
        ++number;
    const auto display = ":" + juce::String (number);

    tzo::test::ProgramUnderTest program;
    program.errorOutput = tzo::test::temporaryHome().getChildFile ("program-stderr.txt");
    // Given to the started program alone, so the test process keeps its own DISPLAY.
    program.extraEnvironment = {"DISPLAY=" + display.toStdString()};
    // A copy already running would make this one end as a second instance with status 0, and the
    // check for 1 would fail for the wrong reason. A text that is not empty says why the test
    // cannot go on.
    const auto refusal = tzo::test::runningCopyHoldingTheLock();
    ASSERT_TRUE (refusal.isEmpty()) << refusal;
    ASSERT_TRUE (program.start());
    ASSERT_TRUE (program.waitForExit (60000)) << "the program did not end; " << program.describe();
    const auto printed = program.errorOutput.loadFileAsString();
    EXPECT_EQ (program.exitStatus, 1) << "printed:\n" << printed;
    // The expected sentence comes from the application's own function, so a new wording needs no
    // change here; the display name passed in, such as ":5000", must match the one the program was
    // given.
    EXPECT_TRUE (printed.contains (TZOApplication::noScreenSentence (display))) << "printed:\n" << printed;
}
