#include "app/MainComponent.h"
#include "app/XEventQueueWatch.h"
#include "guide/AutoGuideContent.h"
#include "tests/PrivateXServer.h"
#include "tests/guide/AutoGuideWindow.h"
#include "tests/ProgramUnderTest.h"
#include "tests/TestSupport.h"
#include "tests/XTestClient.h"

#include <gtest/gtest.h>

#include <iostream>

// X events that Xlib read off the connection while the message thread was busy (a reply it waited for
// brought them in) are acted on as soon as the thread is free, without another event from the server.
namespace
{
struct ClosableWindow : juce::DocumentWindow
{
    ClosableWindow()
        : juce::DocumentWindow ("close me", juce::Colours::black, juce::DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar (true);
        centreWithSize (400, 300);
    }
    void closeButtonPressed() override { closeAsked = true; }
    bool closeAsked = false;
};

unsigned long windowOf (juce::Component& c)
{
    return (unsigned long) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle();
}

/** Where notices of the process lie (a notice a step's screen opens lies over the card). */
juce::RectangleList<int> noticesOnScreen()
{
    juce::RectangleList<int> over;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* notice = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i));
            notice != nullptr && notice->isShowing())
            over.add (notice->getScreenBounds());
    return over;
}

/** The share of a component's pixels that the screen shows as the component paints them (each channel
    within 8), leaving out those under a notice. With a name, saves what the screen shows and what the
    component paints to the test artefacts. */
double shareShownOnScreen (tzo::test::XTestClient& x, juce::Component& c, const juce::String& saveAs = {})
{
    const auto covered = noticesOnScreen();
    const auto area = c.getScreenBounds();
    const auto painted = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    const auto screen = x.capture (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    if (screen.size() != (size_t) (area.getWidth() * area.getHeight()) || !painted.isValid())
        return 0.0;
    const juce::Image::BitmapData pixels (painted, juce::Image::BitmapData::readOnly);
    juce::Image shown (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    size_t same = 0, compared = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x0 = 0; x0 < area.getWidth(); ++x0)
        {
            const auto p = pixels.getPixelColour (x0, y);
            const auto s = screen[(size_t) (y * area.getWidth() + x0)];
            const auto onScreen =
                juce::Colour ((juce::uint8) (s >> 16), (juce::uint8) (s >> 8), (juce::uint8) s);
            shown.setPixelAt (x0, y, onScreen);
            if (covered.containsPoint (area.getPosition() + juce::Point<int> (x0, y)))
                continue;
            ++compared;
            if (std::abs ((int) p.getRed() - (int) onScreen.getRed()) <= 8 &&
                std::abs ((int) p.getGreen() - (int) onScreen.getGreen()) <= 8 &&
                std::abs ((int) p.getBlue() - (int) onScreen.getBlue()) <= 8)
                ++same;
        }
    if (saveAs.isNotEmpty())
        for (const auto& [image, suffix] :
             {std::pair (shown, "-screen.png"), std::pair (painted, "-painted.png")})
        {
            const auto file = tzo::test::artifactsFolder().getChildFile (saveAs + suffix);
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    return compared > 0 ? (double) same / (double) compared : 0.0;
}
} // namespace

TEST (XEventQueueWatch, ACloseThatCameWhileTheMessageThreadWasBusyIsActedOnWithoutFurtherInput)
{
    if (!tzo::test::hasDisplay())
        GTEST_SKIP() << "needs an X display: run the tests through scripts/with-display.sh";
    if (!tzo::test::runsOnPrivateDisplay())
        return;

    tzo::test::XTestClient x;
    ASSERT_TRUE (x.isOpen());
    XEventQueueWatch watch;
    ASSERT_TRUE (watch.isWatching());

    ClosableWindow window;
    window.setVisible (true);
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&] { return window.getPeer() != nullptr && window.isShowing(); }, 60000));
    tzo::test::flushMessages();
    const auto before = XEventQueueWatch::wakeUpsWithWaitingEvents();

    // While a message is handled the close comes; then the pointer position (as the tooltip timer asks for
    // it) waits for the server's reply, and Xlib reads the close off the connection with that reply.
    juce::MessageManager::callAsync (
        [&]
        {
            x.sendClose (windowOf (window));
            juce::ignoreUnused (juce::Desktop::getMousePosition());
        });
    EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return window.closeAsked; }, 2000))
        << "the close waits for another event from the X server";
    EXPECT_GT (XEventQueueWatch::wakeUpsWithWaitingEvents(), before);
}

TEST (XEventQueueWatch, EveryAutoCardClickedThroughIsOnScreenWithoutFurtherInput)
{
    TZO_SCREEN_TEST();

    tzo::test::XTestClient x;
    ASSERT_TRUE (x.isOpen());
    XEventQueueWatch watch;
    ASSERT_TRUE (watch.isWatching());

    MainWindowInAutoMode main;
    auto& window = main.window;

    // Each card's skip button ("나중에" on a required step) brings the next card; the screen shows it with
    // no pointer move or other input after the click. The sixth card's screen opens a notice over it, which
    // takes the clicks from then on: the walk ends there.
    constexpr int cards = 6;
    double slowestMs = 0.0;
    juce::DialogWindow* shown = nullptr;
    for (int card = 0; card < cards; ++card)
    {
        SCOPED_TRACE (card);
        juce::DialogWindow* guide = nullptr;
        const auto clicked = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (tzo::test::pumpMessagesUntil (
            [&]
            {
                return (guide = openGuideWindow()) != nullptr && guide != shown && guide->isShowing() &&
                       guide->getPeer() != nullptr;
            },
            120000))
            << "the next AUTO card did not open";
        auto* guideContent = guide->getContentComponent();
        const bool onScreen = tzo::test::pumpMessagesUntil (
            [&] { return shareShownOnScreen (x, *guideContent) > 0.97; }, 10000);
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - clicked;
        ASSERT_TRUE (onScreen) << "the screen still does not show card " << card << " after " << tookMs
                               << " ms without further input ("
                               << shareShownOnScreen (x, *guideContent, "auto-card-" + juce::String (card))
                               << " of its pixels; both images are in the test artefacts)";
        if (card > 0)
            slowestMs = std::max (slowestMs, tookMs);

        shown = guide;
        if (card + 1 == cards)
            break;
        auto& skip = dynamic_cast<AutoGuideContent*> (guideContent)->getSkipButton();
        const auto target = skip.getScreenBounds().getCentre();
        tzo::test::runCommand (
            {"xdotool", "mousemove", juce::String (target.x), juce::String (target.y), "click", "1"});
    }
    std::cout << "slowest card from the click until the screen showed it: " << slowestMs << " ms"
              << std::endl;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::ResizableWindow*> (desktop.getComponent (i)); dialog != &window)
            dialog->exitModalState (0);
    tzo::test::flushMessages();
}
