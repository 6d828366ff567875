/*
 * Tests the guided AUTO mode from its separate widgets up to the driver in MainComponent. The
 * first tests build the status bar, the guide content and the step list on their own, feed them
 * entries or numbers of AutoFlow's steps and check texts, positions and fit. The last test runs a
 * whole MainComponent with GuideLog in place of the guide launcher, so the test itself calls the
 * callbacks behind a guide's buttons and then reads the step, the screen and the stored verdict
 * states. Its checks build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/UiHelpers.h"
#include "guide/AutoGuideContent.h"
#include "guide/AutoStatusBar.h"
#include "guide/AutoStepList.h"
#include "tests/SnapshotSupport.h"

namespace
{
// juce::String's plain const char* constructor expects ASCII, so Korean literals have to be
// decoded explicitly or the comparisons would fail.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** Records each guide window the driver asks for instead of opening it. */
struct GuideLog
{
    struct Entry
    {
        juce::String stepId;
        AutoFlow::Verdict verdict;
        // Kept in the order the driver passes them. The driver test uses the first to return to a
        // step's screen, the second to go on after a failed check and the third to go back to the
        // crossover step.
        std::function<void()> first, second, third;
    };
    std::vector<Entry> entries;

    void install (MainComponent& mc)
    {
        // The lambda captures this log by pointer, so the log must stay alive and in place for as
        // long as a guide can be asked for.
        mc.launchAutoGuide = [this] (const AutoFlow::Step& step, int, int, AutoFlow::Verdict verdict,
                                     std::function<void()> a, std::function<void()> b,
                                     std::function<void()> c) {
            // The braces fill Entry in declaration order. The three callbacks share one type, so
            // reordering those fields would swap them without a compile error.
            entries.push_back ({step.id, std::move (verdict), std::move (a), std::move (b), std::move (c)});
        };
    }
};
} // namespace

TEST (AutoStatusBar, ShowsTheStepAndLaysOutItsButtonsFromTheRight)
{
    AutoStatusBar bar;
    EXPECT_EQ (bar.getState(), AutoFlow::Verdict::NotEvaluated);
    EXPECT_TRUE (bar.getStepLabel().getText().isEmpty());

    // The index counts from zero but the label from one: index 0 reads 1 / 18 and index 4 reads 5
    // / 18. The last argument adds the "required" mark, and Previous is disabled at index 0.
    bar.setStep (0, 18, "t", true);
    EXPECT_EQ (bar.getStepLabel().getText(), utf8 ("단계 1 / 18  ·  필수"));
    EXPECT_FALSE (bar.getPreviousButton().isEnabled());
    bar.setStep (4, 18, "t", false);
    EXPECT_EQ (bar.getStepLabel().getText(), utf8 ("단계 5 / 18"));
    EXPECT_TRUE (bar.getPreviousButton().isEnabled());

    bar.setSize (900, 56);
    // Worked from the right edge at 900 px: Exit ends at 780 + 104 = 884, a 16 px margin. Each
    // further button ends 6 px before its neighbour, so Confirm with its 170 px starts at 780 - 6
    // - 170 = 604. The title ends 14 px before Previous, at 250.
    EXPECT_EQ (bar.getExitButton().getBounds(), juce::Rectangle<int> (780, 8, 104, 40));
    EXPECT_EQ (bar.getConfirmButton().getX(), 604);
    EXPECT_EQ (bar.getGuideButton().getX(), 462);
    EXPECT_EQ (bar.getStepsButton().getX(), 356);
    EXPECT_EQ (bar.getPreviousButton().getX(), 264);
    EXPECT_EQ (bar.getStepLabel().getX(), 16);
    EXPECT_EQ (bar.getStepLabel().getRight(), 156);
    EXPECT_EQ (bar.getTitleLabel().getRight(), 250);

    bar.getExitButton().triggerClick(); // no callback installed: nothing happens
    AutoFlow::Verdict odd;
    // Forces a number into the enum to check that stateColour still answers with a colour, this
    // grey, for an unexpected state.
    odd.state = (AutoFlow::Verdict::State) 7;
    bar.setState (odd);
    EXPECT_EQ (AutoFlow::stateColour (bar.getState()), juce::Colour (0xff6e6e76));
}

TEST (AutoStatusBar, EveryTitleAndButtonTextFitsOnTheSmallestWindow)
{
    // 836 px is the bar on the smallest window (1100 x 700); 1656 px on 1920 x 1080 keeps the full widths.
    AutoStatusBar bar;
    const auto& steps = AutoFlow::steps();
    // Asks for 4 px of spare width beyond the measured text, and for a height of at least the font
    // height cut to whole pixels.
    auto textFits = [] (juce::Component& c, const juce::Font& font, const juce::String& text)
    { return font.getStringWidth (text) <= c.getWidth() - 4 && c.getHeight() >= (int) font.getHeight(); };
    // The bar is 264 px narrower than the window: 1100 - 264 = 836 and 1920 - 264 = 1656. 1000
    // checks a width in between.
    for (int width : {836, 1000, 1656})
    {
        bar.setSize (width, 56);
        for (size_t i = 0; i < steps.size(); ++i)
        {
            bar.setStep ((int) i, (int) steps.size(), utf8 (steps[i].title), steps[i].required);
            auto& title = bar.getTitleLabel();
            auto& step = bar.getStepLabel();
            EXPECT_TRUE (textFits (title, title.getFont(), title.getText()))
                << width << " px, step " << i << ": title " << title.getWidth() << " px";
            EXPECT_TRUE (textFits (step, step.getFont(), step.getText())) << width << " px, step " << i;
            EXPECT_FALSE (title.getBounds().intersects (step.getBounds()));

            // Holds the parts already checked. Each button is compared with the title and the
            // buttons before it, which covers every pair of them once.
            juce::Array<juce::Component*> parts{&title};
            for (auto* b : {&bar.getPreviousButton(), &bar.getStepsButton(), &bar.getGuideButton(),
                            &bar.getConfirmButton(), &bar.getExitButton()})
            {
                // A TextButton takes its font from the look and feel, which may choose it by
                // height, so the measurement asks there with the button's real height.
                const auto font = bar.getLookAndFeel().getTextButtonFont (*b, b->getHeight());
                EXPECT_TRUE (textFits (*b, font, b->getButtonText()))
                    << width << " px: " << b->getButtonText();
                EXPECT_TRUE (bar.getLocalBounds().contains (b->getBounds()));
                for (auto* other : parts)
                    EXPECT_FALSE (b->getBounds().intersects (other->getBounds())) << b->getButtonText();
                // Added only after the comparison, since a button would otherwise intersect
                // itself.
                parts.add (b);
            }
        }
    }

    // Where there is room, the buttons keep their full widths.
    bar.setStep (0, 18, utf8 (steps[0].title), true);
    bar.setSize (1656, 56);
    EXPECT_EQ (bar.getExitButton().getWidth(), 104);
    EXPECT_EQ (bar.getConfirmButton().getWidth(), 170);
    EXPECT_EQ (bar.getGuideButton().getWidth(), 136);
    EXPECT_EQ (bar.getStepsButton().getWidth(), 100);
    EXPECT_EQ (bar.getPreviousButton().getWidth(), 86);
    EXPECT_EQ (bar.getStepLabel().getWidth(), 140);
    tzo::test::saveSnapshot (bar, "auto-status-bar-wide");
    bar.setSize (836, 56);
    tzo::test::saveSnapshot (bar, "auto-status-bar-narrow");
}

TEST (AutoGuideContent, OnASmallScreenTheButtonsStayInTheWindowAndTheBodyScrolls)
{
    // A 1366 x 768 screen leaves the guide 656 px of its 860: every step's buttons are still inside, and a
    // body taller than what is left can be scrolled to.
    const auto& steps = AutoFlow::steps();
    for (size_t i = 0; i < steps.size(); ++i)
    {
        AutoGuideContent content (steps[i], (int) i, (int) steps.size(), {});
        // The area is 40 px lower than the 768 px screen, and the result is 72 px lower again: 728
        // - 72 = 656.
        const auto size =
            dialogContentSizeWithin (content.getWidth(), content.getHeight(), {0, 0, 1366, 728});
        content.setSize (size.getWidth(), size.getHeight());
        for (auto* b : {&content.getPrimaryButton(), &content.getSkipButton(), &content.getBackButton()})
        {
            // Steps without a way back hide that button, and the position of a hidden button does
            // not matter.
            if (b->isVisible())
            {
                EXPECT_TRUE (content.getLocalBounds().contains (b->getBounds())) << steps[i].id;
            }
        }
        // The content has no accessor for its viewport, so it is looked up among the direct
        // children. The null checks stop the test before the pointer is used.
        juce::Viewport* viewport = nullptr;
        for (auto* child : content.getChildren())
            if (auto* v = dynamic_cast<juce::Viewport*> (child))
                viewport = v;
        ASSERT_NE (viewport, nullptr);
        ASSERT_NE (viewport->getViewedComponent(), nullptr);
        if (viewport->getViewedComponent()->getHeight() > viewport->getHeight())
        {
            EXPECT_TRUE (viewport->canScrollVertically()) << steps[i].id;
        }
    }
}

TEST (AutoGuideContent, ButtonsFollowTheStep)
{
    const auto& steps = AutoFlow::steps();
    AutoGuideContent prep (steps[0], 0, 18, {});
    EXPECT_EQ (prep.getPrimaryButton().getButtonText(), utf8 ("확인했습니다"));
    EXPECT_EQ (prep.getSkipButton().getButtonText(), utf8 ("나중에 (필수 단계)"));
    EXPECT_FALSE (prep.getBackButton().isVisible());
    // The button ends at 806 + 42 = 848, 12 px above the bottom of the full 860 px window.
    EXPECT_EQ (prep.getSkipButton().getBounds(), juce::Rectangle<int> (22, 806, 190, 42));

    AutoGuideContent unit (steps[8], 8, 18, {});
    EXPECT_EQ (unit.getPrimaryButton().getButtonText(), utf8 ("이 화면으로 이동"));
    EXPECT_TRUE (unit.getBackButton().isVisible());

    // An optional step can simply be skipped, whereas the required first step words the same
    // button as "later".
    AutoGuideContent noise (steps[3], 3, 18, {});
    EXPECT_EQ (noise.getSkipButton().getButtonText(), utf8 ("건너뛰기"));

    // A verdict makes the body taller by its box: headline, one row per detail line and margins.
    AutoFlow::Verdict verdict{AutoFlow::Verdict::Fail, "headline", {"a", "b"}};
    AutoGuideContent judged (steps[3], 3, 18, verdict);
    // Both contents show the same step at the same width, so the difference is the verdict box
    // alone. Two detail rows of 27 px and 40 px more make 94 px, and the box must exceed that
    // because the headline needs room too.
    EXPECT_EQ (judged.bodyHeight (1020) - noise.bodyHeight (1020) - 2 * 27 - 40 > 0, true);

    tzo::test::saveSnapshot (judged, "auto-guide");
}

TEST (AutoStepList, RowsShowEveryStepAndPickOne)
{
    int picked = -1;
    // Only one state is passed for all the steps, so rows beyond the end of that list must still
    // be created.
    auto rows = AutoStepList::createRows (0, {AutoFlow::Verdict::Pass}, [&picked] (int i) { picked = i; });
    EXPECT_EQ (rows->getHeight(), 736);
    EXPECT_EQ (rows->getWidth(), 700);
    auto* first = dynamic_cast<juce::TextButton*> (rows->getChildComponent (0));
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getButtonText(), "1.  " + utf8 (AutoFlow::steps()[0].title) + utf8 ("   (필수)"));
    // Row 0, whose index is the first argument to createRows, is tinted, while row 5 keeps the
    // plain button colour.
    EXPECT_EQ (first->findColour (juce::TextButton::buttonColourId), juce::Colour (0x470a84ff));
    auto* sixth = dynamic_cast<juce::TextButton*> (rows->getChildComponent (5));
    EXPECT_EQ (sixth->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff2c2c2e));
    sixth->triggerClick();
    // triggerClick posts a message instead of calling the handler directly, so the callback runs
    // only once messages are pumped. If it never comes, picked is still -1 and the next check
    // fails.
    tzo::test::pumpMessagesUntil ([&] { return picked >= 0; }, 10000);
    EXPECT_EQ (picked, 5);
    tzo::test::saveSnapshot (*rows, "auto-step-list");
}

TEST (AutoMode, DriverWalksTheStepsAndReactsToVerdicts)
{
    MainComponent mc;
    mc.setSize (1100, 700);
    GuideLog guides;
    guides.install (mc);
    // Puts a known screen up first, so that the check after the start can tell whether the first
    // step switched it.
    mc.showPanel ("channels");

    mc.startAutoMode();
    ASSERT_NE (mc.getAutoBar(), nullptr);
    EXPECT_TRUE (mc.getAutoBar()->isVisible());
    EXPECT_EQ (mc.getAutoBar()->getStepLabel().getText(), utf8 ("단계 1 / 18  ·  필수"));
    EXPECT_EQ (mc.getCurrentId(), "channels"); // the first step has no screen of its own
    // The bar's top is 80 + 464 + 8 = 552, and its right edge 248 + 836 = 1084 leaves 16 px of the
    // 1100 px window.
    EXPECT_EQ (mc.getAutoBar()->getBounds(), juce::Rectangle<int> (248, 80 + 464 + 8, 836, 56));
    ASSERT_EQ (guides.entries.size(), 1u);
    EXPECT_EQ (guides.entries.back().stepId, "prep");

    // Not evaluated: straight on, no guide.
    mc.advanceAutoStep();
    EXPECT_EQ (mc.getAutoStep(), 1);
    EXPECT_EQ (mc.getCurrentId(), "device");
    EXPECT_EQ (guides.entries.back().stepId, "device");
    EXPECT_EQ (mc.getAutoStates()[0], AutoFlow::Verdict::NotEvaluated);

    // The channels step fails with no channel selected: the guide's first button returns to its screen.
    mc.goToAutoStep (AutoFlow::indexOf ("channels"));
    // Leaves the step's own screen on purpose. Otherwise the first button's return to it could not
    // be seen.
    mc.showPanel ("device");
    mc.advanceAutoStep();
    EXPECT_EQ (guides.entries.back().verdict.state, AutoFlow::Verdict::Fail);
    guides.entries.back().first();
    EXPECT_EQ (mc.getCurrentId(), "channels");
    EXPECT_EQ (mc.getAutoStates()[4], AutoFlow::Verdict::Fail);
    // The second button moves on from step 4 to 5 although the check failed, so a failure does not
    // lock the user in.
    guides.entries.back().second();
    EXPECT_EQ (mc.getAutoStep(), 5);

    // The unit check offers the way back to the crossover step.
    mc.goToAutoStep (AutoFlow::indexOf ("unitcheck"));
    guides.entries.back().third();
    EXPECT_EQ (mc.getAutoStep(), 5);

    // Past the last step the mode ends and the bar goes.
    mc.goToAutoStep (17);
    // Index 18 is one past the last step, 17. It ends the mode but is not stored, so getAutoStep
    // still answers 17, and the bar is hidden while its pointer stays usable.
    mc.goToAutoStep (18);
    EXPECT_FALSE (mc.autoMode);
    EXPECT_FALSE (mc.getAutoBar()->isVisible());
    EXPECT_EQ (mc.getAutoStep(), 17);

    // A restart begins again at step 1 with every state reset.
    mc.startAutoMode();
    // The Fail stored for step 4 earlier makes this a real test of the reset.
    EXPECT_EQ (mc.getAutoStep(), 0);
    for (auto state : mc.getAutoStates())
        EXPECT_EQ (state, AutoFlow::Verdict::NotEvaluated);
    tzo::test::saveSnapshot (mc, "auto-status-bar");
    mc.getAutoBar()->getExitButton().triggerClick();
    // The click arrives as a message here too. The pump reports whether the mode ended before its
    // limit ran out.
    EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !mc.autoMode; }, 10000));
}
