#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/PlaceholderPanel.h"
#include "app/ScreenTable.h"
#include "guide/AutoFlow.h"
#include "tests/SnapshotSupport.h"
#include "tests/TestSupport.h"

namespace
{
juce::String describe (juce::Component& c)
{
    auto name = c.getComponentID().isNotEmpty() ? c.getComponentID() : c.getName();
    juce::String text;
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        text = button->getButtonText();
    else if (auto* label = dynamic_cast<juce::Label*> (&c))
        text = label->getText();
    return juce::String (typeid (c).name()).fromLastOccurrenceOf ("N4juce", false, false) + " " + name +
           " \"" + text.substring (0, 40) + "\"";
}

bool isControl (juce::Component& c)
{
    return dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr ||
           dynamic_cast<juce::Slider*> (&c) != nullptr || dynamic_cast<juce::TextEditor*> (&c) != nullptr ||
           dynamic_cast<juce::Label*> (&c) != nullptr;
}

/** Why a text does not fit (empty when it does), by the rule the look and feel draws it with: one line per
    font height, squeezed to no less than 70 % of its width. */
juce::String textProblem (juce::Component& c)
{
    if (auto* label = dynamic_cast<juce::Label*> (&c))
    {
        if (label->getText().isEmpty() || label->isBeingEdited())
            return {};
        auto& lf = label->getLookAndFeel();
        const auto font = lf.getLabelFont (*label);
        const auto area = lf.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds());
        const int lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
        const float scale =
            label->getMinimumHorizontalScale() > 0.0f ? label->getMinimumHorizontalScale() : 0.7f;
        float widest = 0.0f;
        int textLines = 0;
        for (auto& line : juce::StringArray::fromLines (label->getText()))
        {
            widest = juce::jmax (widest, font.getStringWidthFloat (line));
            ++textLines;
        }
        if (font.getHeight() > (float) area.getHeight() + 1.0f)
            return "text " + juce::String (font.getHeight(), 1) + " px high in " +
                   juce::String (area.getHeight());
        if (textLines > lines)
            return juce::String (textLines) + " lines in room for " + juce::String (lines);
        if (widest * scale > (float) area.getWidth() * (float) (lines - textLines + 1))
            return "text needs " + juce::String (widest * scale, 0) + " px, has " +
                   juce::String (area.getWidth());
    }
    else if (auto* button = dynamic_cast<juce::TextButton*> (&c))
    {
        if (button->getButtonText().isEmpty())
            return {};
        const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
        const float needed = font.getStringWidthFloat (button->getButtonText()) * 0.7f;
        // The look and feel leaves up to 8 px on each side, an eighth of the width on narrow buttons.
        const int room = button->getWidth() - 2 * juce::jlimit (1, 8, button->getWidth() / 8);
        if (needed > (float) room)
            return "text needs " + juce::String (needed, 0) + " px, has " + juce::String (room);
    }
    return {};
}

/** Walks a screen's children: every visible control must lie inside what can be seen, or inside a scrolling
    area (a viewport's content can be scrolled to), and every text must fit. */
void walk (juce::Component& screen, juce::Component& parent, juce::Rectangle<int> clip,
           juce::StringArray& problems)
{
    auto* viewport = dynamic_cast<juce::Viewport*> (&parent);
    for (auto* child : parent.getChildren())
    {
        if (!child->isVisible())
            continue;
        const auto bounds = screen.getLocalArea (child, child->getLocalBounds());
        auto childClip = clip.getIntersection (bounds);
        if (viewport != nullptr && viewport->getViewedComponent() != nullptr &&
            child == viewport->getViewedComponent()->getParentComponent())
        {
            // The viewed component scrolls: all of it can be reached.
            auto* viewed = viewport->getViewedComponent();
            childClip = screen.getLocalArea (viewed, viewed->getLocalBounds());
        }
        else if (isControl (*child))
        {
            if (bounds.isEmpty())
                problems.add (describe (*child) + " has no size");
            else if (!clip.contains (bounds))
                problems.add (describe (*child) + " at " + bounds.toString() + " outside " + clip.toString());
            else if (auto text = textProblem (*child); text.isNotEmpty())
                problems.add (describe (*child) + ": " + text);
        }
        walk (screen, *child, childClip, problems);
    }
}
/** The visible controls of a screen (not the parts of a control, such as a slider's text box), with the part
    of each that can be seen. */
void collectControls (juce::Component& screen, juce::Component& parent, juce::Rectangle<int> clip,
                      juce::Array<std::pair<juce::Component*, juce::Rectangle<int>>>& controls)
{
    for (auto* child : parent.getChildren())
    {
        if (!child->isVisible())
            continue;
        const auto seen = clip.getIntersection (screen.getLocalArea (child, child->getLocalBounds()));
        if (isControl (*child))
        {
            if (!seen.isEmpty())
                controls.add ({child, seen});
            continue;
        }
        collectControls (screen, *child, seen, controls);
    }
}

/** Controls that lie over one another, each pair once. */
void findOverlaps (juce::Component& screen, juce::StringArray& problems)
{
    juce::Array<std::pair<juce::Component*, juce::Rectangle<int>>> controls;
    collectControls (screen, screen, screen.getLocalBounds(), controls);
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j)
        {
            const auto common = controls[i].second.getIntersection (controls[j].second);
            if (common.getWidth() > 2 && common.getHeight() > 2)
                problems.add (describe (*controls[i].first) + " overlaps " + describe (*controls[j].first) +
                              " at " + common.toString());
        }
}
} // namespace

TEST (ScreenLayout, EveryBuiltScreenFitsTheSmallestWindow)
{
    MainComponent mc;
    mc.setSize (1100, 700);
    for (auto& row : screenTable())
    {
        auto* screen = mc.panelForId (row.id);
        ASSERT_NE (screen, nullptr) << row.id;
        if (dynamic_cast<PlaceholderPanel*> (screen) != nullptr)
            continue;
        SCOPED_TRACE (row.id);
        // Shown as the host shows it (the crossover editor directly: the host refuses it without channels).
        if (juce::String (row.id) == "xover")
        {
            screen->setBounds (mc.contentArea());
            screen->setVisible (true);
        }
        else
            mc.showPanel (row.id);
        tzo::test::flushMessages();
        ASSERT_EQ (screen->getBounds(), mc.contentArea());

        juce::StringArray problems;
        walk (*screen, *screen, screen->getLocalBounds(), problems);
        findOverlaps (*screen, problems);
        tzo::test::saveSnapshot (*screen, juce::String ("layout-1100x700-") + row.id);
        EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
        screen->setVisible (false);
    }
}

TEST (ScreenLayout, EveryAutoStepFitsTheSmallestWindow)
{
    // In the AUTO mode the status bar takes the bottom of the content area: each step's screen gets what is
    // left, and the bar itself must show its title and buttons.
    MainComponent mc;
    mc.setSize (1100, 700);
    mc.launchAutoGuide = [] (const AutoFlow::Step&, int, int, AutoFlow::Verdict, std::function<void()>,
                             std::function<void()>, std::function<void()>) {};
    mc.startAutoMode();
    auto* bar = mc.getAutoBar();
    ASSERT_NE (bar, nullptr);
    const auto& steps = AutoFlow::steps();
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE (steps[i].id);
        mc.goToAutoStep ((int) i);
        tzo::test::flushMessages();
        juce::StringArray problems;
        walk (*bar, *bar, bar->getLocalBounds(), problems);
        if (auto* screen = mc.panelForId (mc.getCurrentId()))
        {
            EXPECT_EQ (screen->getBounds(), mc.contentArea());
            walk (*screen, *screen, screen->getLocalBounds(), problems);
            findOverlaps (*screen, problems);
        }
        tzo::test::saveSnapshot (mc, juce::String ("auto-1100x700-") + juce::String ((int) i + 1) + "-" +
                                         steps[i].id);
        EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    }
    bar->getExitButton().triggerClick();
    EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !mc.autoMode; }, 10000));
}
