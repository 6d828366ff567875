#include "tests/PrivateXServer.h"
#include "tests/ProgramUnderTest.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

// A settings file that cannot be read is set aside at start-up and the user is told in a notice. The notice
// opens once the main window is up, in front of it: a click on its button (the program's own window, found
// through the X server) closes it. Before, it opened first and the main window covered it, and every click
// went to the covered notice's modal state.
TEST (AppStartupE2E, e2e_ASettingsNoticeOpensInFrontOfTheMainWindowAndTakesTheClick)
{
    TZO_SCREEN_TEST();

    const auto config = tzo::test::temporaryHome().getChildFile ("unreadable-settings-config");
    const auto settings = config.getChildFile ("TZO").getChildFile ("TZO Reference Levels.settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES><VALUE name=\"outputRefDBFS\" val=")); // cut short

    tzo::test::ProgramUnderTest program;
    const juce::String oldConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    const auto splash = program.startWhenFree (480, 320, 180000);
    setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);
    ASSERT_TRUE (splash.isNotEmpty()) << program.whyNoWindow ("no splash window");

    const auto modeWindow = program.waitForWindow (900, 620, 60000);
    ASSERT_TRUE (modeWindow.isNotEmpty()) << "no start-up mode window; " << program.describe();
    ASSERT_TRUE (program.chooseManualMode (modeWindow, 60000));
    const auto mainWindow = program.waitForWindow (1440, 900, 120000);
    ASSERT_TRUE (mainWindow.isNotEmpty()) << "no main window; " << program.describe();

    // The notice: the program's window named after it.
    auto notice = [&]
    {
        for (const auto& id : program.visibleWindows())
            if (tzo::test::runCommand ({"xdotool", "getwindowname", id}).trim() ==
                juce::String::fromUTF8 ("설정 파일"))
                return id;
        return juce::String();
    };
    juce::String noticeWindow;
    ASSERT_TRUE (tzo::test::waitUntil ([&] { return (noticeWindow = notice()).isNotEmpty(); }, 60000))
        << "no notice about the settings file; " << program.describe();
    EXPECT_TRUE (settings.getParentDirectory()
                     .findChildFiles (juce::File::findFiles, false, "TZO Reference Levels.settings.bad-*")
                     .size() == 1)
        << "the unreadable file is set aside";

    // Without a window manager the stacking order is the X server's own (xwininfo lists the top first).
    const auto stacking = tzo::test::runCommand ({"xwininfo", "-root", "-children"});
    auto place = [&] (const juce::String& window)
    { return stacking.indexOf ("0x" + juce::String::toHexString (window.getLargeIntValue()) + " "); };
    if (place (noticeWindow) >= 0 && place (mainWindow) >= 0) // else a window manager's frames are between
    {
        EXPECT_LT (place (noticeWindow), place (mainWindow)) << "the notice is behind the main window";
    }

    // Its only button sits at the bottom, in the middle. Clicked through the X server, at the place on the
    // screen where the notice is: only a notice in front of the main window receives it.
    const auto geometry = tzo::test::runCommand ({"xdotool", "getwindowgeometry", noticeWindow});
    const auto position = geometry.fromFirstOccurrenceOf ("Position:", false, false).trim();
    const auto size = geometry.fromFirstOccurrenceOf ("Geometry:", false, false).trim();
    const int x = position.upToFirstOccurrenceOf (",", false, false).getIntValue();
    const int y = position.fromFirstOccurrenceOf (",", false, false).getIntValue();
    const int w = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
    const int h = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
    ASSERT_GT (w, 0);
    const bool closed = tzo::test::waitUntil (
        [&]
        {
            tzo::test::runCommand (
                {"xdotool", "mousemove", juce::String (x + w / 2), juce::String (y + h - 38), "click", "1"});
            return tzo::test::waitUntil ([&] { return notice().isEmpty(); }, 2000);
        },
        30000);
    EXPECT_TRUE (closed)
        << "the click at the notice's button did not reach it (is it behind the main window?)";
    EXPECT_FALSE (program.exited());

    program.stop();
    EXPECT_EQ (program.exitStatus, 0);
}
