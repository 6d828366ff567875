#include "app/TZOApplication.h"

#include "app/LeakCheckerSupport.h"
#include "app/MainComponent.h"
#include "app/SplashScreen.h"
#include "app/UiHelpers.h"
#include "app/XServerAtoms.h"
#include "engine/FftPlanCache.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "engine/Version.h"
#include "guide/ModeSelectDialog.h"
#include "session/FileWorker.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

const juce::String TZOApplication::getApplicationName()
{
    return name;
}

const juce::String TZOApplication::getApplicationVersion()
{
    return tzo::versionString;
}

void TZOApplication::initialise (const juce::String&)
{
    // Without an X server no window can open: say why and end, instead of placing windows on no screen.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::cerr << noScreenSentence (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}))
                  << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }
    // A scene that cannot be used is said where the program was started, at once: the window says it only
    // once the Simulated device is opened, after the mode is chosen. Before the first window, so that reading
    // the scene holds up nothing on screen.
    if (const auto problem = SimulatedAudioDeviceType::problemWithEnvironmentScene(); problem.isNotEmpty())
        std::cerr << problem << std::endl;
    keepXLibrariesLoadedForTheLeakChecker();
    // Before the first window: an X server without a window manager lacks atoms JUCE's windows name.
    XServerAtoms::ensureExist();
    watchForQuitRequests();
    TZOLookAndFeel::installDefaultTypefaces();
    // Transforms measured on earlier runs are fast from the start; new sizes are measured in the background.
    FftPlanCache::getInstance().useWisdomFile (FftPlanCache::getDefaultWisdomFile());

    splash = new SplashScreen();
    splash->onFinished = [this] { askModeThenOpen(); };
}

void TZOApplication::watchForQuitRequests()
{
    // A window close, an expose or a click that Xlib read while the message thread was busy is handled as
    // soon as the thread is free, not when the next event comes.
    xEventQueueWatch = std::make_unique<XEventQueueWatch>();
    // A SIGTERM or a SIGHUP quits as a SIGINT does: a save in progress ends first and leaves its file whole.
    terminationSignalWatch = std::make_unique<TerminationSignalWatch>();
}

juce::String TZOApplication::noScreenSentence (const juce::String& display)
{
    return juce::String::fromUTF8 ("화면(X 서버)에 연결할 수 없어 창을 열 수 없습니다 (DISPLAY=") +
           (display.isEmpty() ? juce::String::fromUTF8 ("없음") : display) +
           juce::String::fromUTF8 (
               "). 화면이 있는 곳에서 실행하거나 scripts/run.sh 로 가상 화면에서 실행하세요.");
}

void TZOApplication::askModeThenOpen()
{
    ModeSelectDialog::show (
        [this] (bool autoMode)
        {
            mainWindow.reset();
            mainWindow = std::make_unique<MainWindow> (getApplicationName(), autoMode);
        });
}

void TZOApplication::shutdown()
{
    // A quit during the splash (a signal, a logout) ends it here.
    delete splash.getComponent();
    mainWindow.reset();
    xEventQueueWatch.reset();
    terminationSignalWatch.reset();
    endNowIfFileWorkOutlastsQuit (getApplicationReturnValue());
}

void TZOApplication::endNowIfFileWorkOutlastsQuit (int exitCode)
{
    FileWorker::waitUntilNoWaitedForJobRuns();
    FftPlanCache::getInstance().stopSavingWisdom();
    if (FileWorker::waitUntilNoJobRuns (fileWorkStopWaitMs))
        return;
    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);
    std::_Exit (exitCode);
}

void TZOApplication::systemRequestedQuit()
{
    quit();
}

TZOApplication::MainWindow::MainWindow (const juce::String& name, bool startInAutoMode)
    : juce::DocumentWindow (name, juce::Colour (0xff080d14), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    auto* content = new MainComponent();
    setContentOwned (content, true);
    setResizable (true, true);
    setResizeLimits (1100, 700, 3840, 2160);
    // 1440 x 900 where the screen has room; a smaller screen gets a window that fits it (down to the
    // smallest size the screens are laid out for).
    const auto size = dialogContentSizeOnScreen (1440, 900);
    centreOnScreen (*this, juce::jmax (1100, size.getWidth()), juce::jmax (700, size.getHeight()));
    setVisible (true);

    if (startInAutoMode)
    {
        juce::Component::SafePointer<MainComponent> safeContent (content);
        juce::MessageManager::callAsync (
            [safeContent]
            {
                if (auto* c = safeContent.getComponent())
                    c->startAutoMode();
            });
    }
}

void TZOApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
