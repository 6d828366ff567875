#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/LeakCheckerSupport.h"
#include "app/XServerAtoms.h"
#include "tests/TestSupport.h"
#include "tests/XErrorsAsInTheProgram.h"

namespace
{
std::string homePath;
pid_t homeOwner = 0;

// The private home goes with the process that made it, however it exits (a child test run that Xlib ends
// with exit() too); a forked child that exits leaves its parent's home alone.
void removeTemporaryHome()
{
    if (homeOwner == ::getpid() && !homePath.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all (homePath, ignored);
    }
}

// Settings are written below HOME: give every test process a private one.
void useTemporaryHome()
{
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("tzo-test-home-" + juce::String (juce::Time::getHighResolutionTicks()))
                    .getNonexistentSibling();
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    tzo::test::temporaryHome() = home;
    homePath = home.getFullPathName().toStdString();
    homeOwner = ::getpid();
    std::atexit (removeTemporaryHome);
}

} // namespace

int main (int argc, char** argv)
{
    useTemporaryHome();
    keepXLibrariesLoadedForTheLeakChecker();
    // Measuring FFT plans takes seconds per size: tests use estimated plans, which are deterministic too.
    // Child processes (the program under test) inherit the choice.
    setenv ("TZO_FFT_PLANNING", "estimate", 0);
    // As the program does: windows open on an X server without a window manager too. (A test that shows
    // what happens without this sets TZO_TEST_WITHOUT_X_ATOMS.)
    if (juce::SystemStats::getEnvironmentVariable ("TZO_TEST_WITHOUT_X_ATOMS", {}).isEmpty())
        XServerAtoms::ensureExist();
    tzo::test::ignoreXErrorsAsTheProgramDoes();
    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }
    return result; // the home is removed on the way out (removeTemporaryHome)
}
