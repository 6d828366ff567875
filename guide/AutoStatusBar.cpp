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

void AutoStatusBar::setStep (int index, int total, const juce::String& title, bool required)
{
    auto text = utf8 ("단계 ") + juce::String (index + 1) + " / " + juce::String (total);
    if (required)
        text += utf8 ("  ·  필수");
    stepLabel.setText (text, juce::dontSendNotification);
    titleLabel.setText (title, juce::dontSendNotification);
    previousButton.setEnabled (index > 0);
    repaint();
}

void AutoStatusBar::setState (const AutoFlow::Verdict& verdict)
{
    state = verdict.state;
    repaint();
}

void AutoStatusBar::resized()
{
    auto area =
        juce::Rectangle<int> (16, 8, juce::jmax (getWidth() - 32, 0), juce::jmax (getHeight() - 16, 0));
    auto fromRight = [&area] (int wanted)
    { return area.removeFromRight (juce::jmin (wanted, area.getWidth())); };
    exitButton.setBounds (fromRight (104));
    fromRight (6);
    confirmButton.setBounds (fromRight (170));
    fromRight (6);
    guideButton.setBounds (fromRight (136));
    fromRight (6);
    stepsButton.setBounds (fromRight (100));
    fromRight (6);
    previousButton.setBounds (fromRight (86));
    fromRight (14);
    stepLabel.setBounds (area.removeFromLeft (juce::jmin (140, area.getWidth())));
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
