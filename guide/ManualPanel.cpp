/*
 * Lays out and paints the manual's pages and keeps the chapter list beside them in step. One
 * routine, paintPage, serves two passes: with a null Graphics it only adds up heights so the
 * scrolled content can be sized, and with a real one it draws at those same positions. Every
 * height therefore has to advance y outside the null checks, or the two passes drift apart.
 * Selecting a chapter fetches its missing screen snapshots into a cache, scrolls to the top,
 * measures the page and repaints it. Layout requests the opening chapter's snapshots once, then
 * measures again whenever the size changes.
 */
#include "guide/ManualPanel.h"

#include "guide/ManualFigures.h"

#include <cmath>

namespace
{
// Size requested for every snapshot. Button areas come back in these pixels, so paintScreenBlock
// divides by the same width to place its frames.
constexpr int shotWidth = 1230;
constexpr int shotHeight = 780;
constexpr int chapterRowHeight = 34;

const juce::Colour bodyColour (0xff9a9aa2);

// Rounds up, so a fractional last row never lets the next block start inside this one.
int layoutHeight (const juce::TextLayout& layout)
{
    return (int) std::ceil (layout.getHeight());
}

// Does nothing in the measuring pass; callers advance y themselves from the layout's height.
void drawLayout (juce::Graphics* g, const juce::TextLayout& layout, int x, int y, int width)
{
    if (g != nullptr)
        layout.draw (*g, juce::Rectangle<float> ((float) x, (float) y, (float) width, layout.getHeight()));
}
} // namespace

juce::TextLayout makeManualTextLayout (const juce::String& text, float fontHeight, juce::Colour colour,
                                       int width, bool bold)
{
    juce::AttributedString attributed;
    attributed.append (text, juce::Font (fontHeight, bold ? juce::Font::bold : juce::Font::plain), colour);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setJustification (juce::Justification::topLeft);
    attributed.setLineSpacing (5.5f);
    juce::TextLayout layout;
    // The width floor of 40 keeps word wrap workable on very narrow pages. The huge maximum height
    // stops long text from being cut, because callers rely on the full height to place what
    // follows.
    layout.createLayout (attributed, (float) juce::jmax (width, 40), 1.0e7f);
    return layout;
}

void drawNumberBadge (juce::Graphics& g, juce::Point<float> centre, int number, juce::Colour colour,
                      float radius)
{
    // The radius doubles as the font height, so the number scales with the disc.
    const auto circle = juce::Rectangle<float> (2 * radius, 2 * radius).withCentre (centre);
    g.setColour (colour);
    g.fillEllipse (circle);
    // The cast picks the overload taking alpha from 0 to 255; 0xe6 gives about 90 % opacity. A
    // plain float would be read as a fraction from 0 to 1.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
    g.drawEllipse (circle, 1.4f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (radius, juce::Font::bold));
    g.drawText (juce::String (number),
                juce::Rectangle<int> (juce::roundToInt (centre.x - radius),
                                      juce::roundToInt (centre.y - radius), juce::roundToInt (2 * radius),
                                      juce::roundToInt (2 * radius)),
                juce::Justification::centred, true);
}

ManualPanel::ManualPanel()
{
    // Has to come first: the loop below makes one button for each chapter found here, and each
    // button keeps its chapter's index.
    buildContent();

    for (int i = 0; i < (int) chapters.size(); ++i)
    {
        auto* button = chapterButtons.add (new juce::TextButton (chapters[(size_t) i].title));
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x380a84ff));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9a9aa2));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
        button->setToggleable (true);
        // selectChapter alone sets the toggle states. If clicks toggled them too, clicking the
        // open chapter would switch its highlight off.
        button->setClickingTogglesState (false);
        button->onClick = [this, i] { selectChapter (i); };
        chapterList.addAndMakeVisible (button);
    }
    // Matches the initial currentChapter of 0. selectChapter is not used here because snapshots
    // wait for the first layout.
    if (!chapterButtons.isEmpty())
        chapterButtons[0]->setToggleState (true, juce::dontSendNotification);

    // Passing false leaves ownership with this panel: the viewed components are members and must
    // not be deleted by the viewports.
    chapterViewport.setViewedComponent (&chapterList, false);
    chapterViewport.setScrollBarsShown (true, false, false, false);
    chapterViewport.setScrollBarThickness (10);
    addAndMakeVisible (chapterViewport);

    contentViewport.setViewedComponent (&content, false);
    contentViewport.setScrollBarsShown (true, false, false, false);
    contentViewport.setScrollBarThickness (12);
    addAndMakeVisible (contentViewport);
}

// Detaches the viewed components while everything still exists. Members die in reverse order of
// declaration, so content would otherwise go before the viewport showing it.
ManualPanel::~ManualPanel()
{
    chapterViewport.setViewedComponent (nullptr, false);
    contentViewport.setViewedComponent (nullptr, false);
}

int ManualPanel::paintPage (juce::Graphics* g, int a)
{
    if (chapters.empty())
        return 0;
    const auto& chapter = chapters[(size_t) juce::jlimit (0, (int) chapters.size() - 1, currentChapter)];
    // An empty page is just the 18 pixels above the first block plus the 24 below the last.
    if (chapter.blocks.empty())
        return 42;

    // Text starts at x = 22 with an equal right margin (d). List text starts at 56 (e) and card
    // text at 36 with 36 on the right (f). A page 800 wide gives 756, 722 and 728. Below the floor
    // of 120 the same insets hold: 120 - 34 = 86 and 120 - 28 = 92.
    const int c = a - 44;
    const int d = juce::jmax (c, 120);
    const int e = c > 120 ? a - 78 : 86;
    const int f = c > 120 ? a - 72 : 92;
    int y = 18;

    for (const auto& block : chapter.blocks)
    {
        switch (block.kind)
        {
        case Section:
        {
            auto layout = makeManualTextLayout (block.text, 26.0f, juce::Colours::white, d, true);
            const int h = layoutHeight (layout);
            drawLayout (g, layout, 22, y, d);
            if (g != nullptr)
            {
                g->setColour (juce::Colour (0x8c0a84ff));
                g->fillRect (22, y + h + 8, juce::jmin (d, 120), 3);
            }
            y += h + 26;
            break;
        }
        case Heading:
        {
            auto layout = makeManualTextLayout (block.text, 19.0f, juce::Colour (0xff0a84ff), d, true);
            drawLayout (g, layout, 22, y + 8, d);
            y += layoutHeight (layout) + 18;
            break;
        }
        case Paragraph:
        {
            auto layout = makeManualTextLayout (block.text, 16.0f, bodyColour, d, false);
            drawLayout (g, layout, 22, y, d);
            y += layoutHeight (layout) + 14;
            break;
        }
        case NumberedList:
        {
            // Items are numbered by position. The badge spans x = 23 to 45, clear of the text at
            // 56, and sits level with the item's first row.
            for (int k = 0; k < block.items.size(); ++k)
            {
                auto layout = makeManualTextLayout (block.items[k], 16.0f, bodyColour, e, false);
                if (g != nullptr)
                    drawNumberBadge (*g, {34.0f, (float) y + 11.0f}, k + 1, juce::Colour (0xd90a84ff), 11.0f);
                drawLayout (g, layout, 56, y, e);
                y += layoutHeight (layout) + 8;
            }
            y += 8;
            break;
        }
        case Note:
        case Example:
        {
            const juce::Colour accent (block.kind == Note ? 0xffff9f0a : 0xff30d158);
            const auto title = juce::String::fromUTF8 (block.kind == Note ? "알아두기" : "예시");
            auto titleLayout = makeManualTextLayout (title, 15.5f, accent, f, true);
            auto bodyLayout = makeManualTextLayout (block.text, 15.5f, bodyColour, f, false);
            const int th = layoutHeight (titleLayout);
            // The card adds 34 to the text: 14 above, 6 between title and body, 14 below. With
            // heights of 20.6 and 100.7, hh is 121, the card is 155 tall and y moves on by 171,
            // leaving a gap of 16.
            const int hh = (int) (titleLayout.getHeight() + bodyLayout.getHeight());
            if (g != nullptr)
            {
                g->setColour (accent.withAlpha ((juce::uint8) 0x1a));
                g->fillRoundedRectangle (22.0f, (float) y, (float) d, (float) (hh + 34), 12.0f);
                g->setColour (accent.withAlpha ((juce::uint8) 0xd9));
                g->fillRoundedRectangle (22.0f, (float) y, 4.0f, (float) (hh + 34), 2.0f);
            }
            drawLayout (g, titleLayout, 36, y + 14, f);
            drawLayout (g, bodyLayout, 36, y + 14 + th + 6, f);
            y += hh + 50;
            break;
        }
        case Screen:
            y = paintScreenBlock (g, block, y, d, e);
            break;
        case Figure:
        {
            // Asked for in both passes with the same width, so the measured page reserves exactly
            // the space the figure is drawn into.
            const int fh = manualFigureHeight ((unsigned) block.figure, d);
            if (g != nullptr)
                drawManualFigure (*g, (unsigned) block.figure, {22, y, d, fh});
            y += fh;
            auto caption = makeManualTextLayout (manualFigureCaption ((unsigned) block.figure), 13.0f,
                                                 juce::Colour (0xff6e6e76), d, false);
            drawLayout (g, caption, 22, y + 6, d);
            y += layoutHeight (caption) + 26;
            break;
        }
        // kind is a plain int, so an unlisted value can arrive; it takes no space.
        default:
            break;
        }
    }
    return y + 24;
}

// Draws a screen's snapshot with its explained buttons framed, then the numbered explanations.
// Returns the y below them. The picture's box has the same size whether or not a snapshot exists,
// so a missing image never changes the page height.
int ManualPanel::paintScreenBlock (juce::Graphics* g, const Block& block, int y, int d, int e)
{
    auto found = panelShots.find (block.panelId);
    const bool usable = found != panelShots.end() && found->second.image.isValid();
    const int iw = juce::jmin (d, 1040);
    // Keeps the snapshot's proportions; the cast to double comes first so nothing is lost to
    // integer division. At the cap of 1040 the height is 1040 * 780 / 1230, rounded to 660.
    const int ih = juce::roundToInt ((double) iw * shotHeight / shotWidth);
    const juce::Rectangle<int> box (22, y, iw, ih);

    if (g != nullptr)
    {
        if (usable)
        {
            g->drawImage (found->second.image, box.toFloat(), juce::RectanglePlacement::stretchToFit);
        }
        else
        {
            g->setColour (juce::Colour (0xff2c2c2e));
            g->fillRoundedRectangle (box.toFloat(), 12.0f);
            g->setColour (juce::Colour (0xff6e6e76));
            g->setFont (juce::Font (16.0f));
            g->drawFittedText (
                juce::String::fromUTF8 ("화면 그림을 준비하지 못했습니다.\n사이드바에서 해당 메뉴를 "
                                        "직접 열어 확인하세요."),
                box, juce::Justification::centred, 2);
        }
        g->setColour (juce::Colour (0xff38383a));
        // The half-pixel offset centres the one-pixel line on whole pixels, keeping it sharp.
        g->drawRoundedRectangle (22.5f, (float) y + 0.5f, (float) juce::jmax (iw - 1, 0),
                                 (float) juce::jmax (ih - 1, 0), 12.0f, 1.0f);

        if (usable)
        {
            // Converts snapshot pixels to page pixels. At a width of 1040 the scale is about
            // 0.846, so a button at x = 100 lands at about 106.6 including the margin, and its
            // frame starts 2 pixels further out.
            const float s = (float) iw / (float) shotWidth;
            const juce::Colour orange (0xffff9f0a);
            for (size_t k = 0; k < block.buttons.size(); ++k)
            {
                // A button that was not located, or has no area, gets no frame. The badge number
                // comes from k, not from a count of frames, so the remaining numbers still agree
                // with the list below.
                auto area = found->second.areas.find (block.buttons[k].first);
                if (area == found->second.areas.end() || area->second.getWidth() <= 0 ||
                    area->second.getHeight() <= 0)
                    continue;
                const auto a = area->second.toFloat();
                const float x = a.getX() * s + 22.0f, yy = a.getY() * s + (float) y;
                g->setColour (orange);
                g->drawRoundedRectangle (x - 2, yy - 2, juce::jmax (a.getWidth() * s + 4, 0.0f),
                                         juce::jmax (a.getHeight() * s + 4, 0.0f), 8.0f, 2.0f);
                drawNumberBadge (*g, {x - 2, yy - 2}, (int) k + 1, orange, 13.0f);
            }
        }
    }
    y += ih + 12;

    // The explanations appear even without a snapshot.
    for (size_t k = 0; k < block.buttons.size(); ++k)
    {
        const auto text = "\"" + block.buttons[k].first + "\"  -  " + block.buttons[k].second;
        auto layout = makeManualTextLayout (text, 15.5f, bodyColour, e, false);
        if (g != nullptr)
            drawNumberBadge (*g, {34.0f, (float) y + 11.0f}, (int) k + 1, juce::Colour (0xe6ff9f0a), 11.0f);
        drawLayout (g, layout, 56, y, e);
        y += layoutHeight (layout) + 8;
    }
    return y + 12;
}

// Ignores an index outside the chapters. currentChapter must change before updateContentSize,
// which measures whichever chapter is current.
void ManualPanel::selectChapter (int index)
{
    if (index < 0 || index >= (int) chapters.size())
        return;
    currentChapter = index;
    // Without dontSendNotification a state change would trigger the button's onClick and come back
    // into this method.
    for (int i = 0; i < chapterButtons.size(); ++i)
        chapterButtons[i]->setToggleState (i == index, juce::dontSendNotification);
    preparePanelShots (chapters[(size_t) index]);
    contentViewport.setViewPosition (0, 0);
    updateContentSize();
    // Needed even after resizing: two chapters of equal page height leave the size unchanged,
    // which alone would not repaint.
    content.repaint();
}

void ManualPanel::preparePanelShots (const Chapter& chapter)
{
    // Nothing is cached without a provider, so a later selection can still fetch the snapshots.
    if (!panelShotProvider)
        return;
    for (const auto& block : chapter.blocks)
    {
        // Each id is requested once. A result with an invalid image is kept too and shows the
        // placeholder from then on. Since the cache is keyed by id alone, the labels of the first
        // block asking decide which areas are known.
        if (block.kind != Screen || block.panelId.isEmpty() || panelShots.count (block.panelId) != 0)
            continue;
        juce::StringArray labels;
        for (auto& row : block.buttons)
            labels.add (row.first);
        panelShots[block.panelId] = panelShotProvider (block.panelId, shotWidth, shotHeight, labels);
    }
}

void ManualPanel::updateContentSize()
{
    // Leaves room for the 12-pixel scroll bar and a gap of 8, so the page normally needs no
    // sideways scrolling. Content paints with its own width, which is the width measured here.
    const int pageWidth = juce::jmax (200, contentViewport.getWidth() - 12 - 8);
    const int height = juce::jmax (paintPage (nullptr, pageWidth), contentViewport.getHeight());
    content.setSize (pageWidth, height);
}

void ManualPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int l = juce::jmin (w, 258);
    // Height of the strip kept for the contents title. At h = 700 the list starts at y = 40 and is
    // 656 tall, ending at 696, level with the card's lower edge.
    const int m = juce::jmin (juce::jmax (h - 8, 0), 36);
    chapterViewport.setBounds (12, m + 4, juce::jmax (l - 24, 0), juce::jmax (h - 8, 0) - m);
    chapterList.setSize (juce::jmax (50, chapterViewport.getWidth() - 10),
                         chapterRowHeight * (int) chapters.size() + 8);
    // Rows are 34 apart but buttons 32 tall, which leaves 2 pixels between them.
    for (int i = 0; i < chapterButtons.size(); ++i)
        chapterButtons[i]->setBounds (0, chapterRowHeight * i, chapterList.getWidth(), 32);
    contentViewport.setBounds (l + 10, 10, juce::jmax (w - l - 20, 0), juce::jmax (h - 20, 0));

    // Waits for a real width because panelShotProvider is assigned after construction; it must be
    // set by then for the opening chapter to get its pictures unprompted. The flag goes up before
    // the call, so a nested layout cannot start it again.
    if (!initialShotsRequested && w > 0 && !chapters.empty())
    {
        initialShotsRequested = true;
        preparePanelShots (chapters[(size_t) currentChapter]);
    }
    // Comes last because it reads the content viewport's new bounds.
    updateContentSize();
}

void ManualPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The same sidebar width as in resized; change both together or the cards no longer surround
    // their viewports.
    const float l = juce::jmin (w, 258.0f);
    g.fillAll (juce::Colour (0xff000000));

    const juce::Colour card (0xff1c1c1e), border (0x9938383a);
    g.setColour (card);
    g.fillRoundedRectangle (4, 4, juce::jmax (l - 8, 0.0f), juce::jmax (h - 8, 0.0f), 16);
    g.setColour (border);
    g.drawRoundedRectangle (4.5f, 4.5f, juce::jmax (l - 9, 0.0f), juce::jmax (h - 9, 0.0f), 16, 1);

    g.setColour (juce::Colour (0xff6e6e76));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (juce::String::fromUTF8 ("목차"), juce::Rectangle<int> (18, 12, (int) l - 36, 18),
                juce::Justification::centredLeft, true);

    g.setColour (card);
    g.fillRoundedRectangle (l + 4, 4, juce::jmax (w - l - 8, 0.0f), juce::jmax (h - 8, 0.0f), 16);
    g.setColour (border);
    g.drawRoundedRectangle (l + 4.5f, 4.5f, juce::jmax (w - l - 9, 0.0f), juce::jmax (h - 9, 0.0f), 16, 1);
}
