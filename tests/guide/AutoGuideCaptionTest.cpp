#include <gtest/gtest.h>

#include "guide/AutoFlow.h"
#include "guide/AutoGuideContent.h"
#include "guide/ManualFigures.h"

// The caption under an AUTO card's figure is one line at its font's own width, left-aligned: a caption too
// long for the card's width ends in an ellipsis, and is never squeezed narrower to fit.
namespace
{
const juce::Font captionFont (12.5f);

juce::String drawnText (juce::GlyphArrangement& glyphs)
{
    juce::String out;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        out += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    return out;
}
} // namespace

TEST (AutoGuideCaption, IsDrawnAtItsFontsWidthAndEndsInAnEllipsisWhenTooLong)
{
    const auto& steps = AutoFlow::steps();
    int captions = 0;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        if (!steps[i].showFigure)
            continue;
        ++captions;
        const auto caption = manualFigureCaption ((unsigned) steps[i].figure);
        juce::GlyphArrangement natural;
        natural.addLineOfText (captionFont, caption, 0.0f, 0.0f);
        const float width = natural.getBoundingBox (0, -1, true).getWidth();
        AutoGuideContent card (steps[i], (int) i, (int) steps.size(), {});
        // Wide enough for the whole caption, and a little too narrow for it (a squeeze of 15 % would fit).
        for (const float room : {width + 10.0f, 0.85f * width})
        {
            SCOPED_TRACE (juce::String (steps[i].id) + " in " + juce::String (room) + " px: " + caption);
            auto layout = card.layoutBody (juce::roundToInt (std::ceil (room)) + 48);
            auto& drawn = layout.caption;
            ASSERT_GT (drawn.getNumGlyphs(), 0);
            EXPECT_LE (drawn.getBoundingBox (0, -1, true).getRight(), 24.0f + std::ceil (room) + 0.5f);
            EXPECT_NEAR (drawn.getGlyph (0).getLeft(), 24.0f, 0.5f) << "left-aligned";
            const auto text = drawnText (drawn);
            const bool whole = room > width;
            if (whole)
                EXPECT_EQ (text, caption.trim());
            else
                EXPECT_TRUE (text.endsWith ("...")) << text;
            // Every glyph before the ellipsis is as wide as the font draws it.
            const int kept = whole ? drawn.getNumGlyphs() : drawn.getNumGlyphs() - 3;
            for (int g = 0; g < kept; ++g)
            {
                ASSERT_EQ (drawn.getGlyph (g).getCharacter(), natural.getGlyph (g).getCharacter()) << g;
                ASSERT_NEAR (drawn.getGlyph (g).getBounds().getWidth(),
                             natural.getGlyph (g).getBounds().getWidth(), 0.01f)
                    << "glyph " << g << " squeezed";
            }
        }
    }
    EXPECT_GT (captions, 0);
}
