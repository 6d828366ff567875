/*
 * Checks the shell's navigation widgets, its small text and size helpers, and the look and feel,
 * mostly without opening a window. The navigation tests set a screen id or simulate a click, then
 * compare the highlighted item with the ids passed to onSelect. The tab bar moves its own
 * highlight on a click, while the sidebar only reports and waits for setSelected. The remaining
 * tests compare computed values, colours and rendered pixels with fixed expectations.
 */
#include <gtest/gtest.h>

#include "tests/TestSupport.h"

#include "app/SidebarComponent.h"
#include "app/TZOLookAndFeel.h"
#include "app/TabBar.h"
#include "app/UiHelpers.h"

TEST (TabBar, ScreenIdSelectsItsWorkflowTab)
{
    struct Case
    {
        const char* id;
        int expectedTab;
    };
    // Starting from tab 2, "channel_target" (in no group) and unknown ids keep the tab.
    const Case cases[] = {{"device", 0},         {"xover", 0},     {"lr_level", 1},  {"scope", 2},
                          {"waterfall", 3},      {"acoustics", 3}, {"impedance", 4}, {"manual", 5},
                          {"channel_target", 2}, {"nonsense", 2},  {"", 2}};
    // Each case gets a new bar set to tab 2 first, so a result of 2 for an unknown or empty id
    // means "left alone" and not a fallback to the first tab.
    for (auto& c : cases)
    {
        TabBar bar;
        bar.setActiveForPanel ("sweep");
        bar.setActiveForPanel (c.id);
        EXPECT_EQ (bar.getActiveIndex(), c.expectedTab) << c.id;
    }
}

TEST (TabBar, ClickSelectsTabAndReportsItsFirstScreen)
{
    TabBar bar;
    bar.setBounds (0, 0, 604, 68); // 100 px per tab, 4 px right of the last one belong to none
    juce::StringArray reported;
    bar.onSelect = [&] (const juce::String& id) { reported.add (id); };

    // Calls the handler directly, so JUCE's own hit test is bypassed and even a point outside the
    // bar, such as y = 80 in a height of 68, reaches mouseDown. The bar has to reject such points
    // itself.
    auto clickAt = [&] (int x, int y)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        juce::MouseEvent e (source, {(float) x, (float) y}, {}, juce::MouseInputSource::defaultPressure, 0.0f,
                            0.0f, 0.0f, 0.0f, &bar, &bar, juce::Time::getCurrentTime(),
                            {(float) x, (float) y}, juce::Time::getCurrentTime(), 1, false);
        bar.mouseDown (e);
    };

    clickAt (250, 30);
    EXPECT_EQ (bar.getActiveIndex(), 2);
    clickAt (602, 30); // beyond the sixth tab
    clickAt (50, 80);  // below the bar
    // Three clicks give one report: x = 250 falls in tab 2 (200 to 299), whose first screen is
    // "sweep". The two misses must neither report nor move the highlight.
    EXPECT_EQ (reported, juce::StringArray ("sweep"));
    EXPECT_EQ (bar.getActiveIndex(), 2);
    // Tab ranges are half-open: 599 is the last pixel of tab 5 and 600 already belongs to none.
    EXPECT_EQ (bar.tabAt ({599, 0}), 5);
    EXPECT_EQ (bar.tabAt ({600, 0}), -1);
}

TEST (Sidebar, AutoRowCallsBackWithoutChangingTheSelection)
{
    SidebarComponent sidebar;
    sidebar.setBounds (0, 0, 232, 900);
    EXPECT_EQ (sidebar.getSelected(), "device");
    ASSERT_NE (sidebar.rowForId ("device"), nullptr);
    EXPECT_TRUE (sidebar.rowForId ("device")->getToggleState());

    juce::StringArray reported;
    sidebar.onSelect = [&] (const juce::String& id) { reported.add (id); };
    sidebar.rowForId ("auto")->triggerClick();
    sidebar.rowForId ("rta")->triggerClick();
    // triggerClick() only posts the click to the message queue, so without this flush the reports
    // would still be empty when they are compared.
    tzo::test::flushMessages();

    EXPECT_EQ (reported, juce::StringArray ("auto", "rta"));
    EXPECT_TRUE (sidebar.rowForId ("device")->getToggleState());
    EXPECT_FALSE (sidebar.rowForId ("auto")->getToggleState());
    EXPECT_FALSE (sidebar.rowForId ("rta")->getToggleState());

    // An id without a row clears the highlight instead of keeping the old one, unlike the tab bar.
    sidebar.setSelected ("no-such-screen");
    for (auto& item : sidebar.getItems())
        if (!item.isHeader)
        {
            EXPECT_FALSE (sidebar.rowForId (item.id)->getToggleState()) << item.id;
        }
}

TEST (Sidebar, ListHasSevenGroupsAndScrollsOnlyVertically)
{
    SidebarComponent sidebar;
    int headers = 0, rows = 0;
    // The conditional yields a reference to one of the two counters, so each item raises exactly
    // one of them.
    for (auto& item : sidebar.getItems())
        (item.isHeader ? headers : rows)++;
    EXPECT_EQ (headers, 7);
    EXPECT_EQ (rows, 26);
    EXPECT_EQ (sidebar.contentHeight(), 1690);

    sidebar.setBounds (0, 0, 232, 700);
    auto* viewport = dynamic_cast<juce::Viewport*> (sidebar.getChildComponent (0));
    ASSERT_NE (viewport, nullptr);
    // The list starts below a strip of 72 px and takes the rest of the height: 700 - 72 = 628.
    EXPECT_EQ (viewport->getBounds(), juce::Rectangle<int> (0, 72, 232, 628));
    EXPECT_TRUE (viewport->getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport->getHorizontalScrollBar().isVisible());
    // The content is as wide as the area left beside the vertical scroll bar; if it were wider, a
    // horizontal bar would appear.
    EXPECT_EQ (viewport->getViewedComponent()->getWidth(), viewport->getMaximumVisibleWidth());
    EXPECT_EQ (viewport->getViewedComponent()->getHeight(), 1690);
    // Rows follow each other without gaps below their headers: "Channels" is the second row of group 1.
    EXPECT_EQ (sidebar.rowForId ("device")->getY(), 8 + 38);
    EXPECT_EQ (sidebar.rowForId ("channels")->getY(), 8 + 38 + 54);
    // "soundmeter" opens the second group: 8 px of margin, a header of 38, four rows of 54 and the
    // next header of 38 put it at y = 300.
    EXPECT_EQ (sidebar.rowForId ("soundmeter")->getY(), 8 + 38 + 4 * 54 + 38);
}

TEST (UiHelpers, VolumeTexts)
{
    struct Case
    {
        double percent;
        const char* text;
    };
    // The level is 40 * log10 (percent / 100), so 50 % gives -12.0 dB and 10 % gives -40.0 dB.
    // Above 100 % it stays at 0 dB, and at zero or below the text says mute. The shown percentage
    // is cut to a whole number while the level uses the full value: 75.9 prints 75 % but -4.8 dB,
    // where 75 would give -5.0.
    const Case cases[] = {{0.0, "0%  mute"},       {50.0, "50%  -12.0 dB"}, {100.0, "100%  0.0 dB"},
                          {150.0, "150%  0.0 dB"}, {10.0, "10%  -40.0 dB"}, {-5.0, "-5%  mute"},
                          {75.9, "75%  -4.8 dB"}};
    for (auto& c : cases)
        EXPECT_EQ (volumePercentText (c.percent), juce::String (c.text)) << c.percent;

    EXPECT_FLOAT_EQ (volumePercentToDb (0.0), -100.0f);
    EXPECT_NEAR (volumePercentToDb (50.0), -12.041f, 0.001f);
    // Half a percent still follows the curve, 40 * log10 (0.005) = -92.04; the -100 dB floor is
    // not reached here.
    EXPECT_NEAR (volumePercentToDb (0.5), -92.04f, 0.01f);
}

TEST (UiHelpers, DialogContentShrinksOnlyWhereTheScreenIsSmaller)
{
    struct Case
    {
        juce::Rectangle<int> userArea;
        int width, height;
    };
    // The AUTO guide asks for 1020 x 860: a full-HD screen gives it that, a 1366 x 768 laptop 1020 x 656,
    // a 1024 x 600 netbook 992 x 512.
    for (auto c : {Case{{0, 0, 1920, 1040}, 1020, 860}, Case{{0, 0, 1366, 728}, 1020, 656},
                   Case{{0, 0, 1024, 600}, 992, 528}})
    {
        // Where the area is too small, the cases leave 32 px of its width and 72 px of its height
        // free: 1366 x 728 keeps the full width but gets 728 - 72 = 656, and 1024 x 600 gives 992
        // x 528.
        const auto size = dialogContentSizeWithin (1020, 860, c.userArea);
        EXPECT_EQ (size.getWidth(), c.width) << c.userArea.toString();
        EXPECT_EQ (size.getHeight(), c.height) << c.userArea.toString();
    }
}

TEST (UiHelpers, StartStopButtonTurnsRedWhenSetOn)
{
    juce::TextButton button ("Start");
    styleStartStopButton (button);
    EXPECT_TRUE (button.getClickingTogglesState());
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff30d158));
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffff453a));
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (button.getToggleState());

    juce::TextButton red ("Stop"), green ("Go");
    styleRedButton (red);
    styleGreenButton (green);
    // Both toggle states carry the same colour, so these two styles look alike whether the button
    // is on or off, unlike the start/stop style.
    for (auto id : {juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId})
    {
        EXPECT_EQ (red.findColour (id), juce::Colour (0xffff453a));
        EXPECT_EQ (green.findColour (id), juce::Colour (0xff30d158));
    }
}

TEST (TZOLookAndFeel, CornerRadiiAndSwitchSizes)
{
    // Heights up to 45 get a fixed radius of 12; from 46 on the radius is half the height, which
    // makes the ends fully round.
    EXPECT_FLOAT_EQ (TZOLookAndFeel::buttonCornerRadius (30.0f), 12.0f);
    EXPECT_FLOAT_EQ (TZOLookAndFeel::buttonCornerRadius (45.0f), 12.0f);
    EXPECT_FLOAT_EQ (TZOLookAndFeel::buttonCornerRadius (46.0f), 23.0f);
    EXPECT_FLOAT_EQ (TZOLookAndFeel::buttonCornerRadius (50.0f), 25.0f);
    // The switch height follows the given height but is held between 24 and 30.
    EXPECT_FLOAT_EQ (TZOLookAndFeel::switchHeightFor (40.0f), 30.0f);
    EXPECT_FLOAT_EQ (TZOLookAndFeel::switchHeightFor (20.0f), 24.0f);
    EXPECT_FLOAT_EQ (TZOLookAndFeel::switchHeightFor (27.0f), 27.0f);

    TZOLookAndFeel lf;
    juce::TextButton b;
    EXPECT_EQ (lf.getTextButtonFont (b, 50).getHeight(), 17.0f);
    EXPECT_EQ (lf.getTextButtonFont (b, 40).getHeight(), 15.0f);
    EXPECT_EQ (lf.getTextButtonFont (b, 30).getHeight(), 13.0f);
    EXPECT_EQ (lf.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff26262a));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0x400a84ff));

    // Highlight brightens, press darkens, disabled desaturates and darkens.
    const juce::Colour base (0xff30d158);
    EXPECT_GT (TZOLookAndFeel::buttonFaceColour (base, true, false, true).getBrightness(),
               base.getBrightness());
    EXPECT_LT (TZOLookAndFeel::buttonFaceColour (base, false, true, true).getBrightness(),
               base.getBrightness());
    auto disabled = TZOLookAndFeel::buttonFaceColour (base, false, false, false);
    // Disabled colours keep a quarter of the saturation and 55 % of the brightness; the tolerance
    // absorbs rounding to 8-bit channels.
    EXPECT_NEAR (disabled.getSaturation(), base.getSaturation() * 0.25f, 0.02f);
    EXPECT_NEAR (disabled.getBrightness(), base.getBrightness() * 0.55f, 0.02f);
}

TEST (TZOLookAndFeel, OnlyNeutralButtonsGetAnOutline)
{
    TZOLookAndFeel lf;
    // Renders one button with the look under test and returns the middle pixel of its top row,
    // well away from the rounded corners. The look is detached again before returning, so the
    // button does not keep using it.
    auto topEdgeOf = [&] (juce::TextButton& button)
    {
        button.setLookAndFeel (&lf);
        button.setBounds (0, 0, 120, 30);
        auto image = button.createComponentSnapshot (button.getLocalBounds());
        button.setLookAndFeel (nullptr);
        return image.getPixelAt (60, 0);
    };

    juce::TextButton neutral ("A"), green ("B");
    styleGreenButton (green);
    auto outline = topEdgeOf (neutral);
    auto face = topEdgeOf (green);
    EXPECT_NEAR (outline.getRed(), 0x2e, 12);
    EXPECT_NEAR (outline.getBlue(), 0x34, 12);
    // The top row of a coloured button shows its own face, near 0x30d158, where the neutral one
    // shows the dark outline.
    EXPECT_GT (face.getGreen(), 0xa0);
    EXPECT_LT (face.getRed(), 0x60);
}
