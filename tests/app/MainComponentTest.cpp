/*
 * Drives the main window's component by direct calls and by simulated clicks, then checks that the
 * current id, the visible screen, the titles, the sidebar, the tab bar and the help card agree.
 * Some tests host the real screens; others pass a factory that puts a counting probe behind the
 * ids, to see when the screen being left is told to stop. A plain switch is checked straight after
 * showPanel, while clicks, message boxes and device loss arrive through the message loop, so those
 * tests pump messages first. The device tests break the simulated device or its scene file and
 * follow the report to the notice, the status line or the device screen.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/PanelFactory.h"
#include "app/PanelActivity.h"
#include "app/PlaceholderPanel.h"
#include "engine/SimulatedAudioDeviceType.h"
#include "panels/setup/DevicePanel.h"
#include "guide/MenuInfoPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "tests/TestSupport.h"
#include "tests/engine/EngineTestDevice.h"

namespace
{
/** A screen that counts how often it was told to stop. */
struct ProbePanel : public juce::Component, public PanelActivity
{
    void deactivate() override { ++deactivations; }
    int deactivations = 0;
};

// Screen factory for MainComponent's constructor. It ignores the id and the window, so whatever
// screen is asked for becomes a fresh probe with its count at 0, and no real screen code runs.
std::unique_ptr<juce::Component> makeProbe (const juce::String&, MainComponent&)
{
    return std::make_unique<ProbePanel>();
}

// Gives null for an id without a screen, and also when the window was built with the real screens,
// because the cast then fails. Use it only with a window made with makeProbe.
ProbePanel* probe (MainComponent& mc, const juce::String& id)
{
    return dynamic_cast<ProbePanel*> (mc.panelForId (id));
}
} // namespace

TEST (MainComponent, HostsAllScreensAndStartsOnDevice)
{
    MainComponent mc;
    for (auto& row : MainComponent::panelTable())
        EXPECT_NE (mc.panelForId (row.id), nullptr) << row.id;
    // "auto" has a row in the sidebar but no screen of its own, which is why the sidebar test
    // below skips it.
    EXPECT_EQ (mc.panelForId ("auto"), nullptr);

    EXPECT_EQ (mc.getCurrentId(), "device");
    EXPECT_EQ (mc.getCurrentPanel(), mc.panelForId ("device"));
    EXPECT_TRUE (mc.getCurrentPanel()->isVisible());
    EXPECT_EQ (mc.getTitleLabel().getText(), "Device Settings");
    EXPECT_EQ (mc.getSubtitleLabel().getText(), "1. Setup  /  Device Settings");
    EXPECT_EQ (mc.getSidebar()->getSelected(), "device");
    EXPECT_FALSE (mc.getMenuInfo()->isVisible());
    EXPECT_EQ (mc.getWidth(), 1440);
    EXPECT_EQ (mc.getHeight(), 900);
}

TEST (MainComponent, ContentAreaFollowsTheWindowSize)
{
    MainComponent mc;
    mc.setSize (1100, 700);
    // 248 lies left of the area and 16 right of it: 1100 - 248 - 16 = 836. 80 lies above and 92
    // below: 700 - 80 - 92 = 528.
    EXPECT_EQ (mc.contentArea(), juce::Rectangle<int> (248, 80, 836, 528));
    EXPECT_EQ (mc.getCurrentPanel()->getBounds(), mc.contentArea());
    // The area is worked out from the flag at the time of the call, so no resize is needed. AUTO
    // mode takes 64 from the height: 528 - 64 = 464.
    mc.autoMode = true;
    EXPECT_EQ (mc.contentArea(), juce::Rectangle<int> (248, 80, 836, 464));
    mc.autoMode = false;

    mc.setSize (1440, 900);
    EXPECT_EQ (mc.contentArea(), juce::Rectangle<int> (248, 80, 1176, 728));
    // The content area ends at 80 + 728 = 808, so the tab bar starts 16 below it and ends at 892,
    // 8 above the window's bottom edge.
    EXPECT_EQ (mc.getTabBar()->getBounds(), juce::Rectangle<int> (248, 824, 1176, 68));
    EXPECT_EQ (mc.getStatusLabel().getRight(), 1440 - 26);
    // The button's right edge, 1384 + 40 = 1424, lines up with that of the content area, 248 +
    // 1176.
    EXPECT_EQ (mc.getHelpButton().getBounds(), juce::Rectangle<int> (1384, 20, 40, 40));
}

TEST (MainComponent, EverySidebarRowShowsItsScreenAndStopsTheOneLeft)
{
    MainComponent mc (makeProbe);
    auto* sidebar = mc.getSidebar();

    juce::String previous = mc.getCurrentId();
    for (auto& item : sidebar->getItems())
    {
        if (item.isHeader || item.id == "auto")
            continue;
        auto* left = probe (mc, previous);
        // Probes keep their count for the life of the window, and a screen can have been left
        // before, so the check compares with the count just before the click, not with 0.
        const int before = left->deactivations;

        sidebar->rowForId (item.id)->triggerClick();
        // triggerClick only posts a message; the switch happens once the message loop runs.
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return mc.getCurrentId() == item.id; }, 60000))
            << item.id;

        // Exactly one stop for a real change, and none when the row clicked is the screen already
        // shown, as can happen for the starting screen.
        EXPECT_EQ (left->deactivations, before + (previous != item.id ? 1 : 0))
            << previous << " -> " << item.id;
        EXPECT_TRUE (mc.panelForId (item.id)->isVisible()) << item.id;
        EXPECT_EQ (mc.panelForId (item.id)->getBounds(), mc.contentArea());
        if (previous != item.id)
        {
            EXPECT_FALSE (mc.panelForId (previous)->isVisible());
        }
        EXPECT_TRUE (sidebar->rowForId (item.id)->getToggleState());
        EXPECT_EQ (mc.getTitleLabel().getText(),
                   juce::String (MainComponent::findPanelInfo (item.id)->title));

        // Counting over the whole table also catches a third screen left visible, which checking
        // just the old and the new one would miss.
        int visible = 0;
        for (auto& row : MainComponent::panelTable())
            visible += mc.panelForId (row.id)->isVisible() ? 1 : 0;
        EXPECT_EQ (visible, 1);
        previous = item.id;
    }
}

TEST (MainComponent, SameScreenAgainKeepsItRunning)
{
    MainComponent mc (makeProbe);
    mc.showPanel ("sweep");
    auto* sweep = probe (mc, "sweep");
    mc.showPanel ("sweep");
    // Choosing the current screen again must not stop it, or a second click would end a
    // measurement in progress. The stop comes with the move to "rta" below.
    EXPECT_EQ (sweep->deactivations, 0);
    EXPECT_TRUE (sweep->isVisible());
    mc.showPanel ("rta");
    EXPECT_EQ (sweep->deactivations, 1);
}

TEST (MainComponent, TabsAndHelpFollowTheScreen)
{
    MainComponent mc;
    mc.showPanel ("waterfall");
    // Tabs stand for groups of screens: "waterfall" and "channel_target" both light up index 3.
    EXPECT_EQ (mc.getTabBar()->getActiveIndex(), 3);
    EXPECT_EQ (mc.getMenuInfo()->getTitle(), "Waterfall / Phase");
    mc.showPanel ("channel_target");
    EXPECT_EQ (mc.getTabBar()->getActiveIndex(), 3);
    mc.showPanel ("manual");
    EXPECT_EQ (mc.getTabBar()->getActiveIndex(), 5);

    // The tab bar switches screens too.
    mc.getTabBar()->onSelect ("thd");
    // Checked without pumping: the tab bar's callback has to finish the switch before it returns.
    EXPECT_EQ (mc.getCurrentId(), "thd");
    EXPECT_EQ (mc.getSidebar()->getSelected(), "thd");
}

TEST (MainComponent, UnknownIdShowsLiveEqAndKeepsTitles)
{
    MainComponent mc;
    mc.showPanel ("scope");
    mc.showPanel ("no-such-screen");
    EXPECT_EQ (mc.getCurrentPanel(), mc.panelForId ("liveeq"));
    EXPECT_TRUE (mc.panelForId ("liveeq")->isVisible());
    // The fallback changes the screen but not its labels: title and tab stay those of "scope",
    // shown before. The help card takes the unknown id as its title and has no text.
    EXPECT_EQ (mc.getTitleLabel().getText(), "Oscilloscope");
    EXPECT_EQ (mc.getTabBar()->getActiveIndex(), 2);
    EXPECT_EQ (mc.getMenuInfo()->getTitle(), "no-such-screen");
    EXPECT_TRUE (mc.getMenuInfo()->getBody().isEmpty());
}

TEST (MainComponent, HelpButtonTogglesTheCardAcrossSwitches)
{
    MainComponent mc;
    mc.getHelpButton().triggerClick();
    tzo::test::flushMessages();
    EXPECT_TRUE (mc.getMenuInfo()->isVisible());
    EXPECT_TRUE (mc.getHelpButton().getToggleState());
    mc.showPanel ("sweep");
    EXPECT_TRUE (mc.getMenuInfo()->isVisible());
    EXPECT_EQ (mc.getMenuInfo()->getTitle(), "Time Alignment");
    // The card starts at the content area's corner and has its width, so it lies over the top of
    // the screen and must come later in the child order to be seen.
    EXPECT_EQ (mc.getMenuInfo()->getX(), 248);
    EXPECT_EQ (mc.getMenuInfo()->getY(), 80);
    EXPECT_EQ (mc.getMenuInfo()->getWidth(), mc.contentArea().getWidth());
    // Above the screen.
    EXPECT_GT (mc.getIndexOfChildComponent (mc.getMenuInfo()),
               mc.getIndexOfChildComponent (mc.getCurrentPanel()));
    mc.getHelpButton().triggerClick();
    tzo::test::flushMessages();
    EXPECT_FALSE (mc.getMenuInfo()->isVisible());
}

TEST (MainComponent, StatusLine)
{
    EXPECT_EQ (MainComponent::statusText (nullptr), "TZO v0.4.0  |  JUCE");
    tzo::test::EngineTestDevice d48 (48000.0, 512), d44 (44100.0, 256), d96 (96000.0, 1024);
    EXPECT_EQ (MainComponent::statusText (&d48), "48 kHz  |  512 buf  |  TZO v0.4.0");
    // The rate is cut to whole kHz: 44100 Hz reads "44", not "44.1". Without a device the text has
    // neither rate nor buffer and puts the version first.
    EXPECT_EQ (MainComponent::statusText (&d44), "44 kHz  |  256 buf  |  TZO v0.4.0");
    EXPECT_EQ (MainComponent::statusText (&d96), "96 kHz  |  1024 buf  |  TZO v0.4.0");
}

namespace
{
// Searches the desktop's windows from the last to the first and returns null when no message box
// is open. The box stays owned by whoever opened it, so fetch the pointer anew for each box.
juce::AlertWindow* openAlertWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;
    return nullptr;
}
} // namespace

TEST (MainComponent, CrossoverNeedsASelectedChannel)
{
    if (!tzo::test::hasDisplay())
    {
        GTEST_SKIP() << "needs a display for the message box";
    }

    MainComponent mc;
    mc.showPanel ("scope");

    // "확인" goes to the channel screen.
    mc.showPanel ("xover");
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return (alert = openAlertWindow()) != nullptr; }, 60000));
    EXPECT_EQ (alert->getName(), juce::String::fromUTF8 ("채널 선택 필요"));
    // Asking for the crossover screen leaves the old one in place until the box is answered.
    EXPECT_EQ (mc.getCurrentId(), "scope");
    // The button is found by its text, so this must match the label exactly; fromUTF8 is needed
    // because the text is not ASCII.
    alert->triggerButtonClick (juce::String::fromUTF8 ("확인"));
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return mc.getCurrentId() == "channels"; }, 60000));

    // "취소" keeps the screen and puts the highlight back on it.
    mc.getSidebar()->rowForId ("xover")->triggerClick();
    ASSERT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return (alert = openAlertWindow()) != nullptr; }, 60000));
    mc.getSidebar()->setSelected ("xover"); // as if the highlight had moved with the click
    alert->triggerButtonClick (juce::String::fromUTF8 ("취소"));
    // Waits for the box to close, not for a screen id: the id is "channels" before and after, so
    // waiting for it would end at once and prove nothing.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return openAlertWindow() == nullptr; }, 60000));
    EXPECT_EQ (mc.getCurrentId(), "channels");
    EXPECT_EQ (mc.getSidebar()->getSelected(), "channels");
    EXPECT_TRUE (mc.panelForId ("channels")->isVisible());
    EXPECT_FALSE (mc.panelForId ("xover")->isVisible());
}

TEST (MainComponent, ScreenshotWithTheHelpCard)
{
    MainComponent mc;
    mc.setSize (1440, 900);
    mc.showPanel ("sweep");
    mc.getHelpButton().triggerClick();
    tzo::test::flushMessages();
    ASSERT_TRUE (mc.getMenuInfo()->isVisible());

    auto image = mc.createComponentSnapshot (mc.getLocalBounds());
    auto file = tzo::test::artifactsFolder().getChildFile ("main-window-help.png");
    // FileOutputStream appends to an existing file, so an image from an earlier run has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

    // The card's body text is drawn: the card area holds text-coloured pixels, not only its face colour.
    auto card = mc.getMenuInfo()->getBounds().reduced (20, 50);
    int textPixels = 0;
    for (int y = card.getY(); y < card.getBottom(); y += 2)
        for (int x = card.getX(); x < card.getRight(); x += 2)
            textPixels += image.getPixelAt (x, y).getBrightness() > 0.35f ? 1 : 0;
    // The loops look at every second pixel both ways, a quarter of the area, so 500 hits stand for
    // about 2000 bright pixels. An empty card face must stay below the 0.35 brightness for this to
    // mean anything.
    EXPECT_GT (textPixels, 500);
}

TEST (MainComponent, CrossoverAlignmentReadsTheTimeAlignmentResults)
{
    MainComponent mc;
    auto* align = mc.panelAs<XoverAlignPanel> ("xoveralign");
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    if (align == nullptr || sweep == nullptr)
    {
        GTEST_SKIP() << "both screens are needed";
    }
    ASSERT_TRUE (align->measuredProvider != nullptr);
    // The provider is asked again after setResults below, and must then give the new results: it
    // reads the time-alignment screen at each call.
    EXPECT_TRUE (align->measuredProvider().empty());

    ChannelResult r;
    r.id = "fl_tw";
    r.name = "FL Tweeter";
    r.colour = 0xff0a84ffu;
    r.magDb = {-10.0f, -12.0f};
    r.phaseDeg = {0.0f, 90.0f};
    r.sampleRate = 44100.0;
    r.delayMs = 1.25f;
    sweep->setResults ({r});

    auto list = align->measuredProvider();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].id, "fl_tw");
    // Compared with the colour the time-alignment screen holds, not with the one in r, while the
    // curves and the rate must come through unchanged.
    EXPECT_EQ (list[0].colour, sweep->getResults()[0].colour);
    EXPECT_EQ (list[0].magDb, r.magDb);
    EXPECT_EQ (list[0].phaseDeg, r.phaseDeg);
    EXPECT_EQ (list[0].sampleRate, 44100.0);
    EXPECT_FLOAT_EQ (list[0].delayMs, 1.25f);
}

TEST (PanelFactory, EveryScreenHasExactlyOneRow)
{
    auto ids = panelFactoryIds();
    // Adding or removing a screen means changing this number too. The loop below finds a table row
    // the factory lacks (0) or lists twice (2).
    EXPECT_EQ (ids.size(), 25);
    for (auto& row : MainComponent::panelTable())
    {
        int rows = 0;
        for (auto& id : ids)
            rows += id == row.id ? 1 : 0;
        EXPECT_EQ (rows, 1) << row.id;
    }
}

TEST (MainComponent, ALostDeviceEndsTheScreensWorkAndIsReportedWithAnOfferToReopen)
{
    // A device that stops with a word (a JACK server that goes away) and one that just falls silent
    // (an unplugged ALSA device).
    const std::pair<const char*, void (SimulatedAudioDevice::*)()> failures[] = {
        {"stops", &SimulatedAudioDevice::simulateFailure},
        {"falls silent", &SimulatedAudioDevice::simulateSilentStall},
    };
    // Each failure gets a new window and engine, so the second does not start from a device
    // already lost.
    for (const auto& [what, fail] : failures)
    {
        SCOPED_TRACE (what);
        MainComponent mc (&makeProbe);
        auto& manager = mc.engine.deviceManager;
        // Where a real device opened, switch to the simulated type, since the failure calls exist
        // only on that class. The device is then fetched again, because the switch replaces it.
        if (dynamic_cast<SimulatedAudioDevice*> (manager.getCurrentAudioDevice()) == nullptr)
            manager.setCurrentAudioDeviceType (SimulatedAudioDeviceType::typeName, true);
        auto* device = dynamic_cast<SimulatedAudioDevice*> (manager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);

        mc.showPanel ("sweep");
        auto* shown = probe (mc, "sweep");
        ASSERT_NE (shown, nullptr);
        const int before = shown->deactivations;

        (device->*fail)();
        // The loss is noticed through the message loop, also for the device that falls silent
        // without reporting anything, hence the long timeout.
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return mc.engine.isDeviceLost(); }, 60000));
        EXPECT_EQ (shown->deactivations, before + 1) << "the measurement on screen ends with the device";
        EXPECT_TRUE (mc.getLastNotice().contains (mc.engine.getDeviceProblem())) << mc.getLastNotice();
        EXPECT_TRUE (mc.getStatusLabel().getText().contains ("Simulated / Simulated Car"))
            << mc.getStatusLabel().getText();

        // "Reopen" opens a device again (the Simulated one when nothing else opens).
        mc.reopenAudioDevice();
        EXPECT_NE (manager.getCurrentAudioDevice(), nullptr);
        // The device is open as soon as the call returns, but the lost state may clear later, so
        // this waits for it before the status line is read.
        EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !mc.engine.isDeviceLost(); }, 60000));
        EXPECT_FALSE (mc.getStatusLabel().getText().contains ("Simulated / Simulated Car"));
    }
}

TEST (MainComponent, ASceneThatDoesNotLoadIsNamedOnTheDeviceScreenAndTheStatusLine)
{
    auto file = tzo::test::temporaryHome().getChildFile ("status-scene.json");
    // The second speaker's polarity of 0 is the value refused. Speakers count from 0 in the
    // message, so it is named speakers[1]; the first one, without a polarity, raises no complaint.
    ASSERT_TRUE (file.replaceWithText (R"({"speakers": [{"output": 0}, {"output": 1, "polarity": 0}]})"));

    // Sets the scene variable for this test and puts it back when the scope ends, also when an
    // assertion or a skip returns early. It is declared before the window, so the variable is set
    // when the engine starts and outlives it.
    struct SceneVariable
    {
        // Member initialisers run before the constructor's body, so the old value is saved before
        // setenv replaces it.
        juce::String previous = juce::SystemStats::getEnvironmentVariable (SimScene::environmentVariable, {});
        explicit SceneVariable (const juce::File& scene)
        {
            setenv (SimScene::environmentVariable, scene.getFullPathName().toRawUTF8(), 1);
        }
        ~SceneVariable()
        {
            // An empty old value counts as not set, so the variable is then removed.
            if (previous.isNotEmpty())
                setenv (SimScene::environmentVariable, previous.toRawUTF8(), 1);
            else
                unsetenv (SimScene::environmentVariable);
        }
    } variable (file);

    MainComponent mc;
    // With a broken scene the simulated device does not open either, so an open device here must
    // be a real one and there would be no problem to report.
    if (mc.engine.deviceManager.getCurrentAudioDevice() != nullptr)
        GTEST_SKIP() << "a real audio device opened on this machine";

    const juce::String key = "Scene key \"speakers[1].polarity\"";
    EXPECT_TRUE (mc.engine.getDeviceProblem().contains (key)) << mc.engine.getDeviceProblem();
    auto* devicePanel = mc.panelAs<DevicePanel> ("device");
    ASSERT_NE (devicePanel, nullptr);
    // The engine knows the problem at once, but the device screen may show it only after messages
    // have run.
    EXPECT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return devicePanel->getProblemText().contains (key); }, 60000));
    EXPECT_TRUE (mc.getStatusLabel().getText().contains (key)) << mc.getStatusLabel().getText();
}
