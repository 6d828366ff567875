/*
 * Lays out and draws a help card with a fixed title line above a scrolling body. setInfo stores
 * the text and runs resized(), which measures the body, decides whether it must scroll and sets
 * the mouse handling to match. Measuring and drawing both start from bodyText(), so a change of
 * font or spacing there keeps the measured height and the drawn text in step.
 */
#include "guide/MenuInfoPanel.h"

#include <cmath>

juce::AttributedString MenuInfoPanel::bodyText (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setReadingDirection (juce::AttributedString::natural);
    s.setLineSpacing (8.0f);
    s.append (text, juce::Font (17.5f), juce::Colour (0xff9a9aa2));
    return s;
}

MenuInfoPanel::MenuInfoPanel()
{
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (10);
    viewport.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff6e6e76));
    viewport.setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff2c2c2e));
    viewport.setViewedComponent (&body, false);
    addAndMakeVisible (viewport);
    setInterceptsMouseClicks (false, false);
}

MenuInfoPanel::~MenuInfoPanel()
{
    // body is a member that the viewport does not own, and it is destroyed before viewport because
    // it is declared later. Detaching it here ends the link while both still exist.
    viewport.setViewedComponent (nullptr, false);
}

void MenuInfoPanel::setInfo (const juce::String& newTitle, const juce::String& newBody)
{
    title = newTitle;
    body.text = newBody;
    viewport.setViewPosition (0, 0);
    // Called directly because new text changes the body height even when the card's own size stays
    // the same.
    resized();
    body.repaint();
    repaint();
}

int MenuInfoPanel::bodyHeightFor (int width) const
{
    juce::TextLayout layout;
    layout.createLayout (bodyText (body.text), (float) juce::jmax (width, 40), 1.0e7f);
    return (int) std::ceil (layout.getHeight());
}

void MenuInfoPanel::paint (juce::Graphics& g)
{
    auto w = (float) getWidth();
    auto h = (float) getHeight();
    g.setColour (juce::Colour (0xf51c1c1e));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);
    g.setColour (juce::Colour (0x800a84ff));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 16.0f,
                            1.0f);

    g.setColour (juce::Colour (0xff0a84ff));
    g.setFont (juce::Font (19.0f, juce::Font::bold));
    g.drawText (title, 16, 12, juce::jmax (getWidth() - 32, 0),
                juce::jmin (juce::jmax (getHeight() - 24, 0), 28), juce::Justification::topLeft, true);
}

void MenuInfoPanel::resized()
{
    auto w = juce::jmax (0, getWidth());
    auto h = juce::jmax (0, getHeight());
    auto y = juce::jmin (h, 46);
    auto rest = h - y;
    // The title takes 46 px and the bottom margin up to 14: a card 200 high gives a viewport of
    // 140, and one 50 high gives 0 instead of a negative height.
    viewport.setBounds (16, y, juce::jmax (w - 32, 0), rest - juce::jmin (rest, 14));

    auto fullHeight = bodyHeightFor (juce::jmax (w - 32, 0));
    const bool scrolls = fullHeight > viewport.getHeight();
    int bodyWidth = juce::jmax (w - 32, 0);
    int bodyHeight = fullHeight;
    if (scrolls)
    {
        // The scroll bar takes 10 px, so the text gets w - 42 instead of w - 32. Narrower text can
        // wrap into more lines, hence the second measurement.
        bodyWidth = w <= 32 ? 40 : juce::jmax (w - 42, 40);
        bodyHeight = bodyHeightFor (bodyWidth);
    }
    body.setBounds (0, 0, bodyWidth, bodyHeight);
    // When the text fits, clicks pass through to whatever lies beneath the card.
    viewport.setInterceptsMouseClicks (scrolls, scrolls);
    setInterceptsMouseClicks (false, scrolls);
}

void MenuInfoPanel::BodyView::paint (juce::Graphics& g)
{
    juce::TextLayout layout;
    layout.createLayout (MenuInfoPanel::bodyText (text), (float) getWidth(), 1.0e7f);
    layout.draw (g, juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) getHeight()));
}
