#include <gtest/gtest.h>

#include "panels/timephase/TraceOutline.h"

namespace
{
juce::Image fillOutline (const std::vector<TraceDecimator::Span>& spans, int firstCell, float cellWidth,
                         float chunkWidth)
{
    TraceOutline outline;
    outline.clear (0.0f, 200.0f, chunkWidth);
    outline.addPiece (spans, firstCell, cellWidth, 0.9f);
    juce::Image image (juce::Image::RGB, 200, 60, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    outline.fill (g);
    return image;
}
} // namespace

// The outline is filled in chunks cut on pixel edges: the picture is that of one fill, without seams.
TEST (TraceOutline, ChunksMeetWithoutSeams)
{
    std::vector<TraceDecimator::Span> spans;
    for (int c = 0; c < 360; ++c)
    {
        const float y = 30.0f + 20.0f * std::sin ((float) c * 0.05f);
        spans.push_back ({y - (c % 7 == 0 ? 6.0f : 0.3f), y + 0.3f});
    }
    const auto whole = fillOutline (spans, 20, 0.5f, 1000.0f);
    const auto chunked = fillOutline (spans, 20, 0.5f, 8.0f);
    int differing = 0, drawn = 0;
    for (int y = 0; y < whole.getHeight(); ++y)
        for (int x = 0; x < whole.getWidth(); ++x)
        {
            drawn += whole.getPixelAt (x, y).getRed() > 0;
            const int d =
                std::abs ((int) whole.getPixelAt (x, y).getRed() - (int) chunked.getPixelAt (x, y).getRed());
            differing += d > 24; // the rasteriser rounds a cut edge a little differently; a seam is ~128
        }
    EXPECT_GT (drawn, 500);
    EXPECT_EQ (differing, 0);
}

// A single point is a round dot of the pen's width; a flat line is a band of the pen's width whose ends
// are half a pen beyond its first and last point.
TEST (TraceOutline, ThePenReachesItsRadiusAroundThePoints)
{
    TraceOutline outline;
    outline.clear (0.0f, 100.0f, 64.0f);
    std::vector<TraceDecimator::Span> spans (40, TraceDecimator::Span{20.0f, 20.0f});
    outline.addPiece (spans, 20, 0.5f, 0.9f); // cells 20 ... 59: centres 10.25 ... 29.75 px
    juce::Rectangle<float> bounds;
    for (const auto& path : outline.getPaths())
        bounds = bounds.isEmpty() ? path.getBounds() : bounds.getUnion (path.getBounds());
    EXPECT_NEAR (bounds.getY(), 19.1f, 1.0e-4f);
    EXPECT_NEAR (bounds.getBottom(), 20.9f, 1.0e-4f);
    EXPECT_NEAR (bounds.getX(), 10.25f - 0.5f, 1.0e-4f); // the last cell centre the pen reaches
    EXPECT_NEAR (bounds.getRight(), 29.75f + 0.5f, 1.0e-4f);
}
