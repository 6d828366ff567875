/*
 * Builds and lays out the bar that steers the AUTO procedure. The constructor styles the labels
 * and buttons and ties each button to one of the owner's callbacks; setStep() and setState() then
 * supply what the bar shows. The bar never moves the procedure on by itself. Its layout depends on
 * the step and title texts, so setStep() runs resized() again, while setState() only needs a
 * repaint for the coloured strip. Widths are worked out afresh in resized(), so no layout state is
 * carried from one call to the next.
 */
#include "guide/AutoStatusBar.h"

#include "app/UiHelpers.h"

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

void styleDarkButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c2e));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
}
} // namespace

AutoStatusBar::AutoStatusBar()
{
    stepLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ff));
    stepLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));

    previousButton.setButtonText (utf8 ("◀ 이전"));
    confirmButton.setButtonText (utf8 ("확인하고 다음 ▶"));
    guideButton.setButtonText (utf8 ("안내 다시 보기"));
    stepsButton.setButtonText (utf8 ("전체 단계"));
    exitButton.setButtonText (utf8 ("AUTO 종료"));
    styleGreenButton (confirmButton);
    for (auto* button : {&previousButton, &guideButton, &stepsButton, &exitButton})
        styleDarkButton (*button);

    // The handler keeps a pointer to the member, not the callback's present value, so the owner
    // can install or replace callbacks after construction. A click on a button whose callback is
    // empty does nothing.
    auto forward = [this] (std::function<void()> AutoStatusBar::*callback)
    {
        return [this, callback]
        {
            if (this->*callback)
                (this->*callback)();
        };
    };
    previousButton.onClick = forward (&AutoStatusBar::onPrevious);
    confirmButton.onClick = forward (&AutoStatusBar::onConfirm);
    guideButton.onClick = forward (&AutoStatusBar::onShowGuide);
    stepsButton.onClick = forward (&AutoStatusBar::onShowSteps);
    exitButton.onClick = forward (&AutoStatusBar::onExit);

    for (auto* child :
         std::initializer_list<juce::Component*>{&stepLabel, &titleLabel, &guideButton, &stepsButton,
                                                 &previousButton, &confirmButton, &exitButton})
        addAndMakeVisible (child);
}

// index counts from 0 but is shown from 1: index 2 with a total of 12 reads "단계 3 / 12". At index
// 0 there is nothing to go back to, so the previous button is disabled.
void AutoStatusBar::setStep (int index, int total, const juce::String& title, bool required)
{
    auto text = utf8 ("단계 ") + juce::String (index + 1) + " / " + juce::String (total);
    if (required)
        text += utf8 ("  ·  필수");
    stepLabel.setText (text, juce::dontSendNotification);
    titleLabel.setText (title, juce::dontSendNotification);
    previousButton.setEnabled (index > 0);
    resized(); // a narrow bar gives the new title the room its text needs
    repaint();
}

void AutoStatusBar::setState (const AutoFlow::Verdict& verdict)
{
    // Only the state is kept, because the strip's colour is the one thing paint() takes from a
    // verdict.
    state = verdict.state;
    repaint();
}

void AutoStatusBar::resized()
{
    auto area =
        juce::Rectangle<int> (16, 8, juce::jmax (getWidth() - 32, 0), juce::jmax (getHeight() - 16, 0));

    // From the right: each button with the gap that follows it; then the step label and the title.
    struct Slot
    {
        juce::Component* component;
        int width, least, gap;
    };
    // The least width is the text plus 24 px, capped at the wanted width. That keeps width - least
    // from going negative, which the sharing below relies on.
    auto buttonLeast = [this, &area] (juce::TextButton& b, int wanted)
    {
        const auto font = getLookAndFeel().getTextButtonFont (b, area.getHeight());
        return juce::jmin (wanted, font.getStringWidth (b.getButtonText()) + 24);
    };
    Slot slots[] = {{&exitButton, 104, buttonLeast (exitButton, 104), 6},
                    {&confirmButton, 170, buttonLeast (confirmButton, 170), 6},
                    {&guideButton, 136, buttonLeast (guideButton, 136), 6},
                    {&stepsButton, 100, buttonLeast (stepsButton, 100), 6},
                    {&previousButton, 86, buttonLeast (previousButton, 86), 14}};
    int stepWidth = 140;
    const int stepLeast =
        juce::jmin (stepWidth, stepLabel.getFont().getStringWidth (stepLabel.getText()) + 8);
    const int titleNeed =
        juce::jmin (maxTitleNeed, titleLabel.getFont().getStringWidth (titleLabel.getText()) + 8);

    // On a wide bar every part keeps its full width. On a narrow one the title keeps room for its text: the
    // step label gives up its spare room first, then the buttons share the rest down to their own texts.
    int used = stepWidth + titleNeed;
    // At full width the buttons and gaps take 634 px, the step label 140 and the title at most
    // 320, so an inner width of 1094 px or more never narrows anything.
    for (auto& slot : slots)
        used += slot.width + slot.gap;
    int deficit = used - area.getWidth();
    if (deficit > 0)
    {
        const int fromStep = juce::jmin (deficit, stepWidth - stepLeast);
        stepWidth -= fromStep;
        deficit -= fromStep;
    }
    if (deficit > 0)
    {
        int slack = 0;
        for (auto& slot : slots)
            slack += slot.width - slot.least;
        const int taken = juce::jmin (deficit, slack);
        int remaining = taken;
        for (auto& slot : slots)
        {
            // Each button gives way in proportion to its spare width. Rounding up makes sure the
            // shares cover all of taken, and jmin stops them at what is left. With taken 50 out of
            // a slack of 100, a button with 25 px to spare gives 13. As taken never exceeds slack,
            // no share goes beyond the button's own spare width.
            const int share =
                slack > 0 ? juce::jmin (remaining, (taken * (slot.width - slot.least) + slack - 1) / slack)
                          : 0;
            slot.width -= share;
            remaining -= share;
        }
    }

    // Cutting each request to the width that is left means that on a very narrow bar the leftmost
    // buttons, placed last, shrink to nothing first.
    auto fromRight = [&area] (int wanted)
    { return area.removeFromRight (juce::jmin (wanted, area.getWidth())); };
    for (auto& slot : slots)
    {
        slot.component->setBounds (fromRight (slot.width));
        fromRight (slot.gap);
    }

    // Still too narrow: the step label goes above the title, which then has the whole left part.
    if (area.getWidth() - stepWidth < titleNeed && area.getHeight() >= 36)
    {
        // An inner height of 40 gives the step label 16 px and the title 24. Below 36 px two lines
        // do not fit, so both stay side by side.
        stepLabel.setBounds (area.removeFromTop (area.getHeight() * 2 / 5));
        titleLabel.setBounds (area);
        return;
    }
    stepLabel.setBounds (area.removeFromLeft (juce::jmin (stepWidth, area.getWidth())));
    titleLabel.setBounds (area);
}

void AutoStatusBar::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (0, 0, w, h, 12);
    g.setColour (juce::Colour (0xff38383a));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1, 0.0f), juce::jmax (h - 1, 0.0f), 12, 1);
    g.setColour (AutoFlow::stateColour (state));
    g.fillRoundedRectangle (0, 8, 4, juce::jmax (h - 16, 0.0f), 2);
}
