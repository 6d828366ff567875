#include "app/WhenOnScreen.h"
#include "tests/PrivateXServer.h"
#include "tests/ProgramUnderTest.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

// A notice asked for while the main window is being built (a settings file set aside at start-up) opens
// once the window is on screen, in front of it: a click on its button reaches it (with no window manager,
// a window opened later lies above those before it).
namespace
{
juce::AlertWindow* openAlert()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;
    return nullptr;
}

juce::Button* buttonOf (juce::Component& alert)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            return button;
    return nullptr;
}

struct Content : juce::Component
{
    Content() { setSize (900, 600); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkblue); }
    void mouseDown (const juce::MouseEvent&) override { ++clicks; }
    int clicks = 0;
};
} // namespace

TEST (WhenOnScreen, ANoticeFromBeforeTheWindowShowsInFrontOfItAndTakesTheClick)
{
    TZO_SCREEN_TEST();

    juce::DocumentWindow window ("main", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    auto* content = new Content();
    window.setContentOwned (content, true);
    window.centreWithSize (900, 600);

    // Asked for in the constructor, as the main component does.
    WhenOnScreen whenOnScreen (*content);
    int answers = 0;
    whenOnScreen.run (
        [&]
        {
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withTitle ("notice")
                                              .withMessage ("the settings file was set aside")
                                              .withButton ("OK")
                                              .withAssociatedComponent (content),
                                          [&] (int) { ++answers; });
        });
    tzo::test::flushMessages();
    EXPECT_EQ (openAlert(), nullptr) << "no notice before the window is on screen";
    EXPECT_EQ (whenOnScreen.getNumWaiting(), 1);

    window.setVisible (true);
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&] { return (alert = openAlert()) != nullptr && alert->isShowing() && alert->getPeer() != nullptr; },
        60000));
    EXPECT_EQ (whenOnScreen.getNumWaiting(), 0);
    ASSERT_NE (buttonOf (*alert), nullptr);
    EXPECT_TRUE (window.getScreenBounds().contains (alert->getScreenBounds().getCentre()))
        << "the notice is placed over the main window";
    tzo::test::flushMessages();

    // A real click at the notice's button, through the X server: it reaches the notice, not the window.
    auto* button = buttonOf (*alert);
    const auto target = button->getScreenBounds().getCentre();
    tzo::test::runCommand ({"xdotool", "mousemove", juce::String (target.x), juce::String (target.y)});
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return button->isMouseOver(); }, 60000))
        << "the pointer never reached the notice's button";
    tzo::test::runCommand ({"xdotool", "click", "1"});
    EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return answers == 1 && openAlert() == nullptr; }, 60000))
        << "the click did not reach the notice's button";
    EXPECT_EQ (content->clicks, 0);

    // Once on screen, an action runs at once.
    bool ran = false;
    whenOnScreen.run ([&] { ran = true; });
    EXPECT_TRUE (ran);
}

TEST (WhenOnScreen, WaitingActionsRunInOrderAndNeverAfterTheWatcherIsGone)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh";

    std::vector<int> order;
    {
        juce::Component component;
        component.setSize (200, 100);
        WhenOnScreen whenOnScreen (component);
        whenOnScreen.run ([&] { order.push_back (1); });
        whenOnScreen.run ([&] { order.push_back (2); });
        component.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        component.setVisible (true);
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return order.size() == 2; }, 60000));
        EXPECT_EQ (order, (std::vector<int>{1, 2}));
        component.removeFromDesktop();
    }
    {
        juce::Component component;
        component.setSize (200, 100);
        auto whenOnScreen = std::make_unique<WhenOnScreen> (component);
        whenOnScreen->run ([&] { order.push_back (3); });
        component.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        component.setVisible (true); // posts the run ...
        whenOnScreen.reset();        // ... which then finds nothing
        tzo::test::flushMessages();
        component.removeFromDesktop();
    }
    EXPECT_EQ (order, (std::vector<int>{1, 2}));
}
