/*
 * Builds the guide window for one step: a fixed header, a scrolling body with the instructions, an
 * optional figure and verdict box, and a row of buttons. launch() creates the content, attaches
 * the callbacks and opens the window; a button click then closes it and runs its callback.
 * layoutBody() is the single source of the body's geometry: resized() uses it through bodyHeight()
 * to size the scrolled area, and Body::paint() calls it again to draw. Both must therefore work
 * with the same width, or text would be cut off or leave a gap.
 */
#include "guide/AutoGuideContent.h"

#include "app/UiHelpers.h"
#include "guide/ManualFigures.h"

#include <cmath>

namespace
{
// Korean literals have to pass through here, since juce::String's plain const char* constructor
// expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The 10000 px height keeps the box from limiting the text; the width and maxLines do that
// instead.
juce::GlyphArrangement fittedText (const juce::String& text, const juce::Font& font, float x, float y,
                                   float width, int maxLines)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, x, y, width, 10000.0f, juce::Justification::topLeft, maxLines);
    return glyphs;
}

// The arguments take in the glyphs from 0 to the end (-1), whitespace included. An empty
// arrangement counts as height 0.
float heightOf (const juce::GlyphArrangement& glyphs)
{
    return glyphs.getNumGlyphs() > 0 ? glyphs.getBoundingBox (0, -1, true).getHeight() : 0.0f;
}

void styleDarkButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c2e));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
}
} // namespace

AutoGuideContent::AutoGuideContent (const AutoFlow::Step& stepToShow, int stepIndex, int stepCount,
                                    AutoFlow::Verdict verdictToShow)
    : step (stepToShow), index (stepIndex), total (stepCount), verdict (std::move (verdictToShow))
{
    // The false leaves ownership of bodyView with this object; the viewport must not delete it.
    viewport.setViewedComponent (&bodyView, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    // A step without a screen gets a confirming label, but its click still runs onGoToPanel, so
    // that callback has to cope with an empty panelId.
    primaryButton.setButtonText (
        utf8 (juce::String (step.panelId).isNotEmpty() ? "이 화면으로 이동" : "확인했습니다"));
    styleGreenButton (primaryButton);
    skipButton.setButtonText (utf8 (step.required ? "나중에 (필수 단계)" : "건너뛰기"));
    styleDarkButton (skipButton);
    backButton.setButtonText (utf8 ("크로스오버로 돌아가기"));
    styleDarkButton (backButton);

    // The handlers pass pointers to members, not the functions themselves, because launch() fills
    // the callbacks in after this constructor. They are read at the time of the click.
    primaryButton.onClick = [this] { runAfterClosing (&AutoGuideContent::onGoToPanel); };
    skipButton.onClick = [this] { runAfterClosing (&AutoGuideContent::onSkip); };
    backButton.onClick = [this] { runAfterClosing (&AutoGuideContent::onBackTo); };
    addAndMakeVisible (primaryButton);
    addAndMakeVisible (skipButton);
    addChildComponent (backButton);
    // Has to precede setSize(), whose resized() call reserves room for this button only if it is
    // visible.
    backButton.setVisible (step.backTo != nullptr);

    bodyView.owner = this;
    setSize (1020, 860);
}

// Detaches the body while it still exists, so the viewport is not left pointing at it during
// member destruction.
AutoGuideContent::~AutoGuideContent()
{
    viewport.setViewedComponent (nullptr, false);
}

// The callbacks are set before the window opens, so no click can arrive while they are still
// missing.
void AutoGuideContent::launch (const AutoFlow::Step& step, int index, int total, AutoFlow::Verdict verdict,
                               std::function<void()> onGoToPanel, std::function<void()> onSkip,
                               std::function<void()> onBackTo)
{
    auto* content = new AutoGuideContent (step, index, total, std::move (verdict));
    content->onGoToPanel = std::move (onGoToPanel);
    content->onSkip = std::move (onSkip);
    content->onBackTo = std::move (onBackTo);

    launchDarkWindow (content, utf8 ("AUTO 모드 안내"));
}

void AutoGuideContent::runAfterClosing (std::function<void()> AutoGuideContent::*callback)
{
    // Copied to the stack first, because closing the window may destroy this object and its
    // callbacks. Nothing of this object is used after exitModalState().
    auto action = this->*callback;
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
    if (action)
        action();
}

// A verdict that was not evaluated still gets a box if it carries a headline; a default Verdict
// gets none.
bool AutoGuideContent::showsVerdict() const
{
    return verdict.state != AutoFlow::Verdict::NotEvaluated || verdict.headline.isNotEmpty();
}

int AutoGuideContent::bodyHeight (int width) const
{
    // The 12 px taken off for the scroll bar must equal those in resized(). Rounding up keeps a
    // fractional last pixel row from being cut off.
    return (int) std::ceil (layoutBody (width - 12).height);
}

AutoGuideContent::BodyLayout AutoGuideContent::layoutBody (int bodyWidth) const
{
    // Measured at the width each text is drawn in, so that the area is as tall as what it draws.
    BodyLayout layout;
    // Leaves 24 px on each side: a window 1020 wide gives a body of 1008 and text 960 wide. Widths
    // under 48 give 0, not a negative value.
    const float d = (float) juce::jmax (bodyWidth - 48, 0);
    layout.instructions = fittedText (utf8 (step.body), juce::Font (16.0f), 24, 12, d, 200);
    // Text heights are cut to whole pixels. A text 200.6 high puts the next block at 12 + 200 + 14
    // = 226.
    float y = 12.0f + (float) (int) heightOf (layout.instructions) + 14.0f;

    if (step.showFigure)
    {
        const auto fh = (float) manualFigureHeight ((unsigned) step.figure, (int) d);
        layout.figure = {24, y, d, fh};
        // One line at the font's own width: a caption too long for it ends in an ellipsis.
        layout.caption.addFittedText (juce::Font (12.5f), manualFigureCaption ((unsigned) step.figure), 24,
                                      y + fh, d, 20, juce::Justification::centredLeft, 1, 1.0f);
        y += fh + 20 + 10;
    }

    // Leaves verdictBox and the details unset; Body::paint() makes the same test before it draws
    // them.
    if (!showsVerdict())
    {
        layout.height = y + 18.0f;
        return layout;
    }

    layout.headline =
        fittedText (verdict.headline, juce::Font (16.0f, juce::Font::bold), 38, y + 12, d - 28, 20);
    const float hh = (float) (int) heightOf (layout.headline);
    // A detail line sits in a row of 25 px, 2 px apart; one that needs more lines wraps and its row grows.
    const juce::Font detailFont (15.0f);
    constexpr float rowPadding = 5.0f;
    // 12 px above the headline and 8 px below it.
    float rowTop = y + 20 + hh;
    for (const auto& detail : verdict.details)
    {
        juce::GlyphArrangement line;
        // The y given here is the baseline, not the top, hence the added ascent.
        line.addJustifiedText (detailFont, utf8 ("· ") + detail, 40,
                               rowTop + rowPadding + detailFont.getAscent(), juce::jmax (d - 32, 1.0f),
                               juce::Justification::left);
        const float rowHeight = juce::jmax (25.0f, (float) (int) heightOf (line) + 2 * rowPadding);
        layout.details.push_back (std::move (line));
        rowTop += rowHeight + 2;
    }
    const int n = verdict.details.size();
    // With hh = 16 and two rows of 25, rowTop ends at y + 36 + 27 + 27 = y + 90, so the box is 102
    // high. Without details it is 16 + 24 = 40.
    const float boxHeight = juce::jmax (n > 0 ? rowTop - y + 12.0f : hh + 24.0f, 0.0f);
    layout.verdictBox = {24, y, d, boxHeight};
    layout.height = y + boxHeight + 20.0f;
    return layout;
}

void AutoGuideContent::resized()
{
    // When height is short the header is served first, then the buttons, then the viewport. At 860
    // they get 73, 66 and 721; at 100 they get 73, 27 and 0.
    const int w = getWidth(), h = getHeight();
    const int header = juce::jmin (h, 73);
    const int rest = h - header;
    const int buttons = juce::jmin (rest, 66);
    viewport.setBounds (0, header, w, juce::jmax (rest - buttons, 0));

    auto row = juce::Rectangle<int> (0, h - buttons, w, buttons).reduced (22, 12);
    primaryButton.setBounds (row.removeFromRight (juce::jmin (190, row.getWidth())));
    row.removeFromRight (juce::jmin (10, row.getWidth()));
    if (backButton.isVisible())
    {
        backButton.setBounds (row.removeFromRight (juce::jmin (200, row.getWidth())));
        row.removeFromRight (juce::jmin (10, row.getWidth()));
    }
    skipButton.setBounds (row.removeFromLeft (juce::jmin (190, row.getWidth())));

    // Keeps the current position, because a viewport scrolls by moving its content; setting it to
    // 0 would jump back to the top.
    bodyView.setBounds (bodyView.getX(), bodyView.getY(), w - 12, bodyHeight (w));
}

void AutoGuideContent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xff000000));
    auto header =
        juce::Rectangle<int> (22, 12, juce::jmax (w - 44, 0), juce::jmax (juce::jmin (h, 72) - 24, 0));

    auto counter = utf8 ("단계 ") + juce::String (index + 1) + " / " + juce::String (total);
    if (step.required)
        counter += utf8 ("   ·   필수");
    g.setColour (juce::Colour (0xff0a84ff));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    // removeFromTop() shrinks header, so the title drawn next gets the remaining 28 of 48 px.
    g.drawText (counter, header.removeFromTop (juce::jmin (20, header.getHeight())),
                juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (utf8 (step.title), header, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xff38383a));
    // Row 72 is the last of the 73 px that resized() keeps free above the viewport.
    g.fillRect (0, 72, w, 1);
}

void AutoGuideContent::Body::paint (juce::Graphics& g)
{
    if (owner == nullptr)
        return;
    const auto layout = owner->layoutBody (getWidth());
    g.setColour (juce::Colours::white);
    layout.instructions.draw (g);

    if (!layout.figure.isEmpty())
    {
        drawManualFigure (g, (unsigned) owner->step.figure, layout.figure.toNearestInt());
        g.setColour (juce::Colour (0xff6e6e76));
        layout.caption.draw (g);
    }

    if (!owner->showsVerdict())
        return;
    const auto& verdict = owner->verdict;
    const auto colour = verdict.state == AutoFlow::Verdict::NotEvaluated
                            ? juce::Colour (0xff6e6e76)
                            : AutoFlow::stateColour (verdict.state);
    const auto box = layout.verdictBox;
    // The cast selects the 8-bit overload of withAlpha(), where 0x1f is 31/255, about 12 %; the
    // float overload expects 0 to 1.
    g.setColour (colour.withAlpha ((juce::uint8) 0x1f));
    g.fillRoundedRectangle (box, 12);
    g.setColour (colour.withAlpha ((juce::uint8) 0x8c));
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (box.getWidth() - 1, 0.0f),
                            juce::jmax (box.getHeight() - 1, 0.0f), 12, 1.2f);
    g.setColour (colour);
    layout.headline.draw (g);

    g.setColour (juce::Colours::white);
    for (const auto& line : layout.details)
        line.draw (g);
}
