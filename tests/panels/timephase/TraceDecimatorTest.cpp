#include <gtest/gtest.h>

#include "panels/timephase/TraceDecimator.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/** x in px on screen, y drawn at 100 - y (so a larger value is higher up). */
TraceDecimator::Mapping identity()
{
    TraceDecimator::Mapping m;
    m.yOrigin = 100.0f;
    return m;
}

struct Decimated
{
    int first = 0;
    std::vector<TraceDecimator::Span> spans;
    bool reaches (int cell) const
    {
        return cell >= first && cell < first + (int) spans.size() &&
               !spans[(size_t) (cell - first)].isEmpty();
    }
    const TraceDecimator::Span& at (int cell) const { return spans[(size_t) (cell - first)]; }
};

/** Decimates every piece of the curve to cells of cellWidth px from firstCell to lastCell. */
std::vector<Decimated> decimate (const std::vector<float>& x, const std::vector<float>& y,
                                 const TraceDecimator::Mapping& m, float cellWidth, int firstCell,
                                 int lastCell, bool splitAtWraps = false)
{
    TraceDecimator decimator (x, y, 160.0f);
    std::vector<float> boundaries;
    for (int c = firstCell; c <= lastCell + 1; ++c)
        boundaries.push_back (m.valueAt ((float) c * cellWidth));
    std::vector<Decimated> result;
    for (auto piece : decimator.pieces (x, m.logarithmic, splitAtWraps))
    {
        Decimated d;
        d.first =
            decimator.decimate (x, y, piece, m, cellWidth, firstCell, lastCell, boundaries.data(), d.spans);
        result.push_back (std::move (d));
    }
    return result;
}
} // namespace

// In every pixel column of a random curve the span reaches exactly as high and as low as the points in it,
// the one on its right edge included (where the curve crosses into the next column).
TEST (TraceDecimator, KeepsEachColumnsLowestAndHighestPoint)
{
    for (const int perPixel : {1, 4, 64, 1024})
    {
        SCOPED_TRACE (perPixel);
        juce::Random random (perPixel);
        std::vector<float> x, y;
        for (int i = 0; i < 200 * perPixel; ++i)
        {
            x.push_back ((float) i / (float) perPixel);
            y.push_back (random.nextFloat() * 80.0f - 40.0f);
        }
        const auto m = identity();
        const auto pieces = decimate (x, y, m, 1.0f, 0, 150);
        ASSERT_EQ (pieces.size(), 1u);
        for (int c = 0; c <= 150; ++c)
        {
            const auto begin = y.begin() + c * perPixel, end = y.begin() + (c + 1) * perPixel + 1;
            EXPECT_FLOAT_EQ (pieces[0].at (c).top, m.screenY (*std::max_element (begin, end))) << c;
            EXPECT_FLOAT_EQ (pieces[0].at (c).bottom, m.screenY (*std::min_element (begin, end))) << c;
        }
    }
}

TEST (TraceDecimator, ASingleSampleSpikeShowsInItsColumnOnly)
{
    std::vector<float> x, y;
    for (int i = 0; i < 100 * 256; ++i)
    {
        x.push_back ((float) i / 256.0f);
        y.push_back (i == 40 * 256 + 64 ? 35.0f : 0.0f); // at 40.25 px
    }
    const auto m = identity();
    const auto pieces = decimate (x, y, m, 0.5f, 0, 199);
    ASSERT_EQ (pieces.size(), 1u);
    for (int c = 0; c < 199; ++c)
        EXPECT_FLOAT_EQ (pieces[0].at (c).top, c == 80 ? 65.0f : 100.0f) << c;
}

TEST (TraceDecimator, NaNsBreakTheCurveAndSinglePointsDrawNothing)
{
    const std::vector<float> x{0, 10, 20, 30, 40, 50, 60, 70, 80};
    struct Case
    {
        const char* what;
        std::vector<float> y;
        size_t pieces;
    };
    const Case cases[] = {
        {"clean", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 1},
        {"gap", {0, 1, 2, notANumber, 4, 5, 6, 7, 8}, 2},
        {"lone point", {0, 1, notANumber, 3, notANumber, 5, 6, 7, 8}, 2},
        {"all NaN",
         {notANumber, notANumber, notANumber, notANumber, notANumber, notANumber, notANumber, notANumber,
          notANumber},
         0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto pieces = decimate (x, c.y, identity(), 1.0f, 0, 100);
        ASSERT_EQ (pieces.size(), c.pieces);
        if (c.pieces == 2) // nothing in the gap
        {
            EXPECT_FALSE (pieces[0].reaches (35) || pieces[1].reaches (35));
        }
    }

    // An infinite value has no place on the plot either: a gap, like a NaN. A very large finite one is a
    // point far off the plot, clamped to its edge.
    auto m = identity();
    m.yTop = 2.0f;
    m.yBottom = 98.0f;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> xs{0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ (decimate (xs, {0, 0, 0, -infinity, 0, 0, 0}, m, 1.0f, 0, 7).size(), 2u);
    EXPECT_EQ (decimate (xs, {0, 0, 0, infinity, 0, 0, 0}, m, 1.0f, 0, 7).size(), 2u);
    EXPECT_EQ (decimate ({0, 1, 2, infinity, 4, 5, 6}, {0, 0, 0, 0, 0, 0, 0}, m, 1.0f, 0, 7).size(), 2u);
    const auto pieces = decimate ({0, 1, 2}, {0, -1.0e30f, 0}, m, 1.0f, 0, 3);
    ASSERT_EQ (pieces.size(), 1u);
    EXPECT_FLOAT_EQ (pieces[0].at (1).bottom, 98.0f);
}

TEST (TraceDecimator, ATraceNarrowerThanTheViewReachesOnlyItsOwnColumns)
{
    std::vector<float> x, y;
    for (int i = 0; i <= 1000; ++i)
    {
        x.push_back (10.0f + (float) i * 0.01f);
        y.push_back (std::sin ((float) i));
    }
    const auto pieces = decimate (x, y, identity(), 1.0f, 0, 100);
    ASSERT_EQ (pieces.size(), 1u);
    for (int c = 0; c <= 100; ++c)
        EXPECT_EQ (pieces[0].reaches (c), c >= 10 && c <= 20) << c;
}

TEST (TraceDecimator, LogAxisLeavesOutPointsAtOrBelowZero)
{
    auto m = identity();
    m.logarithmic = true;
    m.xScale = 100.0f; // a decade per 100 px, 1 Hz at 0
    const auto pieces = decimate ({-5, 0, 1, 10, 100}, {9, 9, 0, 0, 0}, m, 1.0f, -50, 250);
    ASSERT_EQ (pieces.size(), 1u);
    EXPECT_EQ (pieces[0].first, 0);
    EXPECT_FLOAT_EQ (pieces[0].at (0).top, 100.0f);
    EXPECT_TRUE (pieces[0].reaches (200));
}

TEST (TraceDecimator, PhaseWrapsSplitTheCurveOnlyWhenAsked)
{
    const std::vector<float> x{0, 1, 2, 3, 4}, y{100, 150, -150, -100, -50};
    EXPECT_EQ (decimate (x, y, identity(), 1.0f, 0, 10, true).size(), 2u);
    EXPECT_EQ (decimate (x, y, identity(), 1.0f, 0, 10, false).size(), 1u);
}

TEST (TraceDecimator, CurveBetweenTwoPointsFollowsTheSShapedSegment)
{
    // The segment is the cubic from (x0, y0) to (x1, y1) with both control points half-way across, at the
    // heights of its ends.
    const float x0 = 3, y0 = 10, x1 = 43, y1 = 90, mid = (x0 + x1) / 2;
    for (float t = 0.0f; t <= 1.0f; t += 0.05f)
    {
        const float u = 1 - t;
        const float bx = u * u * u * x0 + 3 * u * u * t * mid + 3 * u * t * t * mid + t * t * t * x1;
        const float by = u * u * u * y0 + 3 * u * u * t * y0 + 3 * u * t * t * y1 + t * t * t * y1;
        EXPECT_NEAR (TraceDecimator::segmentAt (x0, y0, x1, y1, bx), by, 1.0e-3f) << t;
    }

    // Sparse points: each column between them spans what the segment covers there.
    const auto pieces = decimate ({x0, x1}, {100 - y0, 100 - y1}, identity(), 1.0f, 0, 50);
    ASSERT_EQ (pieces.size(), 1u);
    for (int c = 3; c < 43; ++c)
    {
        const auto& span = pieces[0].at (c);
        EXPECT_NEAR (span.top, TraceDecimator::segmentAt (x0, y0, x1, y1, (float) c), 1.0e-3f);
        EXPECT_NEAR (span.bottom, TraceDecimator::segmentAt (x0, y0, x1, y1, (float) c + 1), 1.0e-3f);
    }
}

TEST (TraceDecimator, FallingBackXIsNotAscending)
{
    EXPECT_TRUE (TraceDecimator ({0, 1, 1, 2}, {0, 0, 0, 0}, 160.0f).isAscending());
    EXPECT_FALSE (TraceDecimator ({0, 2, 1, 3}, {0, 0, 0, 0}, 160.0f).isAscending());
    EXPECT_TRUE (
        TraceDecimator ({0, 2, notANumber, 1, 3}, {0, 0, 0, 0, 0}, 160.0f).isAscending()); // NaN breaks
}
