#include <gtest/gtest.h>

#include "panels/timephase/TraceRasteriser.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using Point = juce::Point<float>;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

struct Shape
{
    std::vector<Point> upper, lower;
};

/** A shape through the x positions xs, from top to bottom (one pair per position). */
Shape shape (const std::vector<float>& xs, const std::vector<std::pair<float, float>>& spans)
{
    Shape s;
    for (size_t i = 0; i < xs.size(); ++i)
    {
        s.upper.push_back ({xs[i], spans[i].first});
        s.lower.push_back ({xs[i], spans[i].second});
    }
    return s;
}

struct TraceShapes
{
    juce::Colour colour;
    std::vector<Shape> shapes;
};

void addTraces (TraceRasteriser& rasteriser, const std::vector<TraceShapes>& traces)
{
    for (const auto& trace : traces)
    {
        const int index = rasteriser.addTrace (trace.colour);
        for (const auto& s : trace.shapes)
            rasteriser.addShape (index, s.upper, s.lower);
    }
}

/** Draws the traces into a new image of the area's size, filled with background first. */
juce::Image draw (juce::Rectangle<int> area, const std::vector<TraceShapes>& traces,
                  juce::Image::PixelFormat format = juce::Image::ARGB,
                  juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (format, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    image.clear (image.getBounds(), background);
    TraceRasteriser rasteriser;
    rasteriser.begin (area);
    addTraces (rasteriser, traces);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int t = 0; t < rasteriser.getNumTraces(); ++t)
        rasteriser.drawTrace (t, pixels);
    return image;
}

int countDifferences (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y);
    return differing;
}

/** Traces that cover each other in many ways: opaque and translucent, whole pixels and parts of them. */
std::vector<TraceShapes> overlappingTraces()
{
    std::vector<TraceShapes> traces;
    const juce::uint32 colours[] = {0xffff3b30, 0xff30d158, 0x800a84ff, 0xffffd60a, 0xffbf5af2};
    for (int t = 0; t < 5; ++t)
    {
        std::vector<float> xs;
        std::vector<std::pair<float, float>> spans;
        for (int i = 0; i <= 80; ++i)
        {
            const float x = -2.0f + 0.5f * (float) i + 0.25f;
            const float middle = 15.0f + 9.0f * std::sin (0.3f * (float) i + (float) t);
            const float half =
                t == 1 ? 12.0f : 0.9f + 4.0f * std::abs (std::sin (0.71f * (float) (i * (t + 1))));
            xs.push_back (x);
            spans.push_back ({middle - half, middle + half});
        }
        traces.push_back ({juce::Colour (colours[t]), {shape (xs, spans)}});
    }
    return traces;
}
} // namespace

// Each pixel gets the part of it the shape covers: edges on and between pixel edges, spans shorter than a
// pixel, sloped edges, shapes beyond the edges of the area, and points that are not numbers.
TEST (TraceRasteriser, PixelsGetThePartOfThemTheShapeCovers)
{
    struct Case
    {
        const char* what;
        Shape s;
        std::function<float (int x, int y)> expected;
    };
    auto box = [] (int x0, int x1, int y0, int y1, float inside)
    { return [=] (int x, int y) { return x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : 0.0f; }; };
    const Case cases[] = {
        {"edges on pixel edges", shape ({1, 4}, {{2, 5}, {2, 5}}), box (1, 4, 2, 5, 1.0f)},
        {"edges half way", shape ({1, 4}, {{2.5f, 4.5f}, {2.5f, 4.5f}}),
         [] (int x, int y) {
             return x < 1 || x > 3 ? 0.0f : y == 3 ? 1.0f : y == 2 || y == 4 ? 0.5f : 0.0f;
         }},
        {"shorter than a pixel", shape ({1, 4}, {{3.25f, 3.5f}, {3.25f, 3.5f}}), box (1, 4, 3, 4, 0.25f)},
        {"starts and ends inside pixels", shape ({1.5f, 3.25f}, {{2, 3}, {2, 3}}),
         [] (int x, int y) {
             return y != 2 ? 0.0f : x == 1 ? 0.5f : x == 2 ? 1.0f : x == 3 ? 0.25f : 0.0f;
         }},
        {"sloped top", shape ({0, 8}, {{0, 8}, {8, 8}}),
         [] (int x, int y) { return y > x    ? 1.0f
                                    : y == x ? 0.5f
                                             : 0.0f; }},
        {"beyond every edge", shape ({-5, 20}, {{-3, 12}, {-3, 12}}), box (0, 8, 0, 8, 1.0f)},
        {"beyond the left and top edges", shape ({-5, 4.5f}, {{-3, 6.5f}, {-3, 6.5f}}),
         [] (int x, int y)
         {
             const float across = x < 4 ? 1.0f : x == 4 ? 0.5f : 0.0f;
             const float down = y < 6 ? 1.0f : y == 6 ? 0.5f : 0.0f;
             return across * down;
         }},
        {"not a number", shape ({1, 4}, {{notANumber, 5}, {2, 5}}), box (0, 0, 0, 0, 0.0f)},
        {"x not a number", shape ({notANumber, 4}, {{2, 5}, {2, 5}}), box (0, 0, 0, 0, 0.0f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto image = draw ({0, 0, 8, 8}, {{juce::Colours::white, {c.s}}});
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_NEAR (image.getPixelAt (x, y).getAlpha() / 255.0f, c.expected (x, y), 0.01f)
                    << "pixel " << x << ", " << y;
    }
}

// The area may start anywhere: pixel (0, 0) is its top left corner, and an RGB picture is blended into.
TEST (TraceRasteriser, AreaOffsetAndBlendingIntoAnRgbPicture)
{
    const auto image =
        draw ({100, 50, 6, 6}, {{juce::Colours::white, {shape ({101, 103}, {{52, 53.5f}, {52, 53.5f}})}}},
              juce::Image::RGB, juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (1, 2), juce::Colours::white);
    EXPECT_NEAR (image.getPixelAt (2, 3).getRed(), 128, 2); // half covered: half way to white
    EXPECT_EQ (image.getPixelAt (3, 2), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (0, 2), juce::Colours::black);
}

// Shapes of one trace add up: two halves of a pixel cover it whole, a shape over another stays opaque.
TEST (TraceRasteriser, ShapesOfOneTraceAddUp)
{
    const auto halves = draw (
        {0, 0, 6, 6},
        {{juce::Colours::white, {shape ({2, 2.5f}, {{1, 3}, {1, 3}}), shape ({2.5f, 3}, {{1, 3}, {1, 3}})}}});
    EXPECT_EQ (halves.getPixelAt (2, 1).getAlpha(), 255);
    EXPECT_EQ (halves.getPixelAt (2, 2).getAlpha(), 255);

    const auto twice =
        draw ({0, 0, 6, 6}, {{juce::Colours::white,
                              {shape ({1, 4}, {{1, 4}, {1, 4}}), shape ({2, 5}, {{2, 5}, {2, 5}}),
                               shape ({0, 6}, {{3.5f, 3.75f}, {3.5f, 3.75f}})}}});
    EXPECT_EQ (twice.getPixelAt (2, 2), juce::Colours::white);
    EXPECT_EQ (twice.getPixelAt (3, 3), juce::Colours::white);
    EXPECT_NEAR (twice.getPixelAt (0, 3).getAlpha(), 64, 2);
}

// Pixels a later opaque trace covers whole are not drawn: the picture is the same as when every trace is
// drawn in full, over the one before.
TEST (TraceRasteriser, LeavingOutHiddenPixelsKeepsThePicture)
{
    const juce::Rectangle<int> area (0, 0, 40, 30);
    const auto traces = overlappingTraces();
    const auto together = draw (area, traces, juce::Image::RGB, juce::Colours::darkgrey);

    juce::Image oneByOne (juce::Image::RGB, 40, 30, true, juce::SoftwareImageType());
    oneByOne.clear (oneByOne.getBounds(), juce::Colours::darkgrey);
    juce::Image::BitmapData pixels (oneByOne, juce::Image::BitmapData::readWrite);
    for (const auto& trace : traces)
    {
        TraceRasteriser alone;
        alone.begin (area);
        addTraces (alone, {trace});
        alone.drawTrace (0, pixels);
    }
    EXPECT_EQ (countDifferences (together, oneByOne), 0);
}

// Columns may be drawn in strips, in any order and with their own scratch space (as worker threads do):
// the picture is the same as drawn whole.
TEST (TraceRasteriser, StripsDrawTheSamePictureAsTheWhole)
{
    const juce::Rectangle<int> area (10, 5, 40, 30);
    auto traces = overlappingTraces();
    for (auto& trace : traces)
        for (auto& s : trace.shapes)
        {
            for (auto& p : s.upper)
                p += area.getPosition().toFloat();
            for (auto& p : s.lower)
                p += area.getPosition().toFloat();
        }
    const auto whole = draw (area, traces, juce::Image::RGB, juce::Colours::darkgrey);

    juce::Image strips (juce::Image::RGB, 40, 30, true, juce::SoftwareImageType());
    strips.clear (strips.getBounds(), juce::Colours::darkgrey);
    TraceRasteriser rasteriser;
    rasteriser.begin (area);
    addTraces (rasteriser, traces);
    juce::Image::BitmapData pixels (strips, juce::Image::BitmapData::readWrite);
    TraceRasteriser::Scratch scratch[3];
    for (int start = 35, k = 0; start >= 0; start -= 5, ++k)
    {
        rasteriser.prepare ({start, start + 5}, scratch[k % 3]);
        for (int t = 0; t < rasteriser.getNumTraces(); ++t)
            rasteriser.drawTrace (t, pixels, {start, start + 5}, scratch[k % 3]);
    }
    EXPECT_EQ (countDifferences (whole, strips), 0);
}
