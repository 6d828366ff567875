#include "guide/AutoGuideContent.h"

#include "app/UiHelpers.h"
#include "guide/ManualFigures.h"

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::GlyphArrangement fittedText (const juce::String& text, const juce::Font& font, float x, float y,
                                   float width, int maxLines)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, x, y, width, 10000.0f, juce::Justification::topLeft, maxLines);
    return glyphs;
}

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
    viewport.setViewedComponent (&bodyView, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    primaryButton.setButtonText (
        utf8 (juce::String (step.panelId).isNotEmpty() ? "이 화면으로 이동" : "확인했습니다"));
    styleGreenButton (primaryButton);
    skipButton.setButtonText (utf8 (step.required ? "나중에 (필수 단계)" : "건너뛰기"));
    styleDarkButton (skipButton);
    backButton.setButtonText (utf8 ("크로스오버로 돌아가기"));
    styleDarkButton (backButton);

    primaryButton.onClick = [this] { runAfterClosing (&AutoGuideContent::onGoToPanel); };
    skipButton.onClick = [this] { runAfterClosing (&AutoGuideContent::onSkip); };
    backButton.onClick = [this] { runAfterClosing (&AutoGuideContent::onBackTo); };
    addAndMakeVisible (primaryButton);
    addAndMakeVisible (skipButton);
    addChildComponent (backButton);
    backButton.setVisible (step.backTo != nullptr);

    bodyView.owner = this;
    setSize (1020, 860);
}

AutoGuideContent::~AutoGuideContent()
{
    viewport.setViewedComponent (nullptr, false);
}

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
    auto action = this->*callback;
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
    if (action)
        action();
}

bool AutoGuideContent::showsVerdict() const
{
    return verdict.state != AutoFlow::Verdict::NotEvaluated || verdict.headline.isNotEmpty();
}

int AutoGuideContent::bodyHeight (int width) const
{
    const float textWidth = (float) juce::jmax (width - 36, 100);
    const auto h1 = heightOf (fittedText (utf8 (step.body), juce::Font (16.0f), 0, 0, textWidth, 200));
    int height = (int) h1 + 24;
    if (step.showFigure)
        height = (int) h1 + 58 + manualFigureHeight ((unsigned) step.figure, (int) textWidth);
    if (showsVerdict())
    {
        const auto h2 = heightOf (
            fittedText (verdict.headline, juce::Font (16.0f, juce::Font::bold), 0, 0, textWidth - 20, 20));
        height += verdict.details.size() * 27 + (int) h2 + 40;
    }
    return height + 20;
}

void AutoGuideContent::resized()
{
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
    g.drawText (counter, header.removeFromTop (juce::jmin (20, header.getHeight())),
                juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText (utf8 (step.title), header, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xff38383a));
    g.fillRect (0, 72, w, 1);
}

void AutoGuideContent::Body::paint (juce::Graphics& g)
{
    if (owner == nullptr)
        return;
    const auto& step = owner->step;
    const auto& verdict = owner->verdict;
    const float d = (float) juce::jmax (getWidth() - 48, 0);
    float available = (float) juce::jmax (getHeight() - 24, 0);

    auto body = fittedText (utf8 (step.body), juce::Font (16.0f), 24, 12, d, 200);
    g.setColour (juce::Colours::white);
    body.draw (g);
    const float s1 = juce::jmin ((float) (int) heightOf (body) + 14.0f, available);
    available -= s1;
    float y = 12 + s1;

    if (step.showFigure)
    {
        const float fh = juce::jmin ((float) manualFigureHeight ((unsigned) step.figure, (int) d), available);
        drawManualFigure (g, (unsigned) step.figure, juce::Rectangle<float> (24, y, d, fh).toNearestInt());
        available -= fh;
        const float captionHeight = juce::jmin (available, 20.0f);
        g.setColour (juce::Colour (0xff6e6e76));
        g.setFont (juce::Font (12.5f));
        g.drawText (manualFigureCaption ((unsigned) step.figure),
                    juce::Rectangle<float> (24, y + fh, d, captionHeight).toNearestInt(),
                    juce::Justification::centredLeft, true);
        available -= captionHeight;
        const float gap = juce::jmin (available, 10.0f);
        y += fh + captionHeight + gap;
    }

    if (!owner->showsVerdict())
        return;
    const auto colour = verdict.state == AutoFlow::Verdict::NotEvaluated
                            ? juce::Colour (0xff6e6e76)
                            : AutoFlow::stateColour (verdict.state);
    auto headline =
        fittedText (verdict.headline, juce::Font (16.0f, juce::Font::bold), 38, y + 12, d - 28, 20);
    const float hh = (float) (int) heightOf (headline);
    const int n = verdict.details.size();
    const float boxHeight = juce::jmax (n > 0 ? hh + 27.0f * (float) n + 32.0f : hh + 24.0f, 0.0f);
    g.setColour (colour.withAlpha ((juce::uint8) 0x1f));
    g.fillRoundedRectangle (24, y, d, boxHeight, 12);
    g.setColour (colour.withAlpha ((juce::uint8) 0x8c));
    g.drawRoundedRectangle (24.5f, y + 0.5f, juce::jmax (d - 1, 0.0f), juce::jmax (boxHeight - 1, 0.0f), 12,
                            1.2f);
    g.setColour (colour);
    headline.draw (g);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (15.0f));
    for (int i = 0; i < n; ++i)
        g.drawText (utf8 ("· ") + verdict.details[i],
                    juce::Rectangle<float> (40, y + 20 + hh + 27.0f * (float) i, d - 32, 25).toNearestInt(),
                    juce::Justification::centredLeft, true);
}
