/*
 * Draws traces, each a set of shapes between an upper and a lower edge, straight into bitmap
 * pixels, with anti-aliasing from the exact area covered. After begin, addTrace and addShape
 * collect the geometry; prepare then finds the rows that later opaque traces hide, and drawTrace
 * adds up one trace's coverage column by column before blendColumns puts it into the pixels.
 * Traces are meant to be drawn in index order, since a higher index lies on top. The coverage
 * buffers are shared by the traces, so blendColumns must leave them cleared for the next one.
 */
#include "panels/timephase/TraceRasteriser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
/** An antiderivative of clamp (u, 0, 1). */
inline float clampedIntegral (float u)
{
    // Zero up to u = 0, u * u / 2 up to 1, and a straight line of slope 1 beyond: u = 3 gives 0.5
    // + 2 = 2.5.
    const float c = std::min (std::max (u, 0.0f), 1.0f);
    return 0.5f * c * c + std::max (u - 1.0f, 0.0f);
}

/** Adds weight times the mean of clamp (offset + sign * row - h, 0, 1) while h goes linearly from h0 to
    h1, to out[row - from] for the rows [from, to): the part of each row on one side of a straight edge. */
void addClampedMeans (float* out, int from, int to, float offset, float sign, float h0, float h1,
                      float weight)
{
    const float d = h1 - h0;
    // The general formula divides by d, which loses precision as d nears zero and fails at zero.
    if (std::abs (d) < 1.0e-2f)
    {
        // Nearly level: the mean is the value at the middle, within a thousandth.
        const float h = 0.5f * (h0 + h1);
        for (int row = from; row < to; ++row)
        {
            const float u = offset + sign * (float) row - h;
            out[row - from] += weight * std::min (std::max (u, 0.0f), 1.0f);
        }
        return;
    }
    // The mean over h is the difference of the antiderivative at both ends divided by d; the sign
    // turns because h is subtracted inside the clamp. For an edge falling from 2 to 4 with offset
    // 1, sign 1 and weight 1, row 2 gets -0.5 * (0 - 0.5) = 0.25 and row 3 gets -0.5 * (0 - 1.5) =
    // 0.75.
    const float scale = weight / -d;
    for (int row = from; row < to; ++row)
    {
        const float u = offset + sign * (float) row;
        out[row - from] += scale * (clampedIntegral (u - h1) - clampedIntegral (u - h0));
    }
}
} // namespace

// Joins ranges that overlap or touch, and otherwise keeps the longer one, so the result never
// claims a row that neither range holds. {2, 5} with {5, 9} gives {2, 9}, but {2, 5} with {7, 9}
// stays {2, 5}; on equal lengths the range it is called on wins.
TraceRasteriser::Rows TraceRasteriser::Rows::joinedWith (Rows other) const
{
    if (other.isEmpty())
        return *this;
    if (isEmpty())
        return other;
    if (other.top <= bottom && other.bottom >= top)
        return {std::min (top, other.top), std::max (bottom, other.bottom)};
    return other.bottom - other.top > bottom - top ? other : *this;
}

void TraceRasteriser::begin (juce::Rectangle<int> newArea)
{
    area = newArea;
    numTraces = 0;
    prepared = false;
    const auto cells = (size_t) area.getWidth() * (size_t) area.getHeight();
    // With an unchanged size the buffer is reused without clearing, which relies on blendColumns
    // having zeroed what each drawn trace added.
    if (partial.size() != cells)
        partial.assign (cells, 0.0f);
    // An empty range has its low end at the maximum and its high end at 0, so the first min and
    // max set both ends.
    dirty.assign ((size_t) area.getWidth(), Dirty{std::numeric_limits<int>::max(), 0});
    wholeRows.assign ((size_t) area.getWidth(), Rows{});
}

int TraceRasteriser::addTrace (juce::Colour colour)
{
    // Entries left from an earlier picture are reused; clearing their vectors keeps the allocated
    // memory.
    if ((size_t) numTraces == traces.size())
        traces.emplace_back();
    auto& trace = traces[(size_t) numTraces];
    trace.colour = colour;
    trace.shapes.clear();
    trace.upper.clear();
    trace.lower.clear();
    // One entry per column for each trace, filled in by prepare, which therefore has to run again
    // after a trace is added.
    hiddenRows.resize ((size_t) (numTraces + 1) * (size_t) area.getWidth());
    prepared = false;
    return numTraces++;
}

void TraceRasteriser::addShape (int index, const std::vector<Point>& upper, const std::vector<Point>& lower)
{
    const size_t n = std::min (upper.size(), lower.size());
    if (index < 0 || index >= numTraces || n < 2)
        return;
    auto finite = [] (const Point& p) { return std::isfinite (p.x) && std::isfinite (p.y); };
    if (!std::all_of (upper.begin(), upper.begin() + (long) n, finite) ||
        !std::all_of (lower.begin(), lower.begin() + (long) n, finite))
        return; // no place on the picture
    auto& trace = traces[(size_t) index];
    // A shape is a range of indices valid in both arrays, so upper and lower must always grow by
    // the same n points.
    trace.shapes.push_back ({trace.upper.size(), trace.upper.size() + n});
    trace.upper.insert (trace.upper.end(), upper.begin(), upper.begin() + (long) n);
    trace.lower.insert (trace.lower.end(), lower.begin(), lower.begin() + (long) n);
}

// Cuts a shape into pixel columns and each column into pieces at the edge points, so that both
// edges are straight within a piece. Points at x = 3.25, 4.25 and 5.25 give column 3 one piece of
// width 0.75, column 4 pieces of 0.25 and 0.75, and column 5 one of 0.25. The x of the upper edge
// decides the cuts, so the lower edge needs points at the same x. Only column 4 is passed to f as
// whole.
template <class Function>
void TraceRasteriser::forEachColumn (const Trace& trace, const Shape& shape, int firstColumn, int endColumn,
                                     std::vector<Piece>& pieces, Function&& f) const
{
    const Point* upper = trace.upper.data() + shape.begin;
    const Point* lower = trace.lower.data() + shape.begin;
    const size_t n = shape.end - shape.begin;
    const float left = std::max (upper[0].x, (float) firstColumn);
    const float right = std::min (upper[n - 1].x, (float) endColumn);
    if (!(left < right))
        return;

    auto at = [] (const Point* edge, size_t i, float x)
    {
        const auto a = edge[i], b = edge[i + 1];
        return b.x > a.x ? a.y + (b.y - a.y) * std::clamp ((x - a.x) / (b.x - a.x), 0.0f, 1.0f) : a.y;
    };
    // The segment from point i to i + 1 that holds x = left.
    size_t i = (size_t) (std::upper_bound (upper, upper + n, left,
                                           [] (float x, const Point& p) { return x < p.x; }) -
                         upper);
    // The search finds the first point beyond left, so the segment starts one before it. The clamp
    // keeps point i + 1 inside the array.
    i = std::clamp<size_t> (i, 1, n - 1) - 1;
    for (int column = (int) std::floor (left); (float) column < right; ++column)
    {
        const float x0 = std::max ((float) column, left), x1 = std::min ((float) column + 1.0f, right);
        // i only moves forward, so the whole shape is walked once instead of being searched for
        // each column.
        while (i + 2 < n && upper[i + 1].x <= x0)
            ++i;
        pieces.clear();
        for (size_t j = i; j + 1 < n && upper[j].x < x1; ++j)
        {
            // Segments without width inside the column, such as two points at the same x, add no
            // piece.
            const float a = std::max (x0, upper[j].x), b = std::min (x1, upper[j + 1].x);
            if (b > a)
                pieces.push_back (
                    {b - a, at (upper, j, a), at (upper, j, b), at (lower, j, a), at (lower, j, b)});
        }
        if (!pieces.empty())
            f (column, x0 == (float) column && x1 == (float) column + 1.0f, pieces);
    }
}

// The rows that lie below every top and above every bottom of the pieces, y growing downwards.
// Tops 2.3 and 3.6 with bottoms 7.2 and 8.9 give {4, 7}, rows 4 to 6. Where the shape is thinner
// than that, top can come out at or beyond bottom. Checking the piece ends is enough because the
// edges between them are straight.
TraceRasteriser::Rows TraceRasteriser::wholeRowsOf (const std::vector<Piece>& columnPieces) const
{
    float lowestTop = -std::numeric_limits<float>::infinity();
    float highestBottom = std::numeric_limits<float>::infinity();
    for (const auto& p : columnPieces)
    {
        lowestTop = std::max ({lowestTop, p.top0, p.top1});
        highestBottom = std::min ({highestBottom, p.bottom0, p.bottom1});
    }
    const float top = (float) area.getY(), bottom = (float) area.getBottom();
    return {(int) std::ceil (std::clamp (lowestTop, top, bottom)),
            (int) std::floor (std::clamp (highestBottom, top, bottom))};
}

// Goes from the last trace to the first and stores what has been covered so far before adding the
// trace itself, so a trace never hides its own rows. Columns count from the left of the area. One
// range is kept per column, which may miss some hidden rows; those are merely drawn and then
// painted over.
void TraceRasteriser::prepare (juce::Range<int> columns, Scratch& workspace)
{
    const auto width = (size_t) area.getWidth();
    columns = columns.getIntersectionWith ({0, area.getWidth()});
    const auto count = (size_t) columns.getLength();
    auto& covered = workspace.covered;
    auto& byTrace = workspace.byTrace;
    covered.assign (count, Rows{});
    for (size_t t = (size_t) numTraces; t-- > 0;)
    {
        std::copy (covered.begin(), covered.end(),
                   hiddenRows.begin() + (long) (t * width + (size_t) columns.getStart()));
        // What lies under a translucent trace still shows through, so it hides nothing.
        if (!traces[t].colour.isOpaque())
            continue;
        byTrace.assign (count, Rows{});
        const int left = area.getX() + columns.getStart();
        for (const auto& shape : traces[t].shapes)
            forEachColumn (traces[t], shape, left, left + columns.getLength(), workspace.pieces,
                           [&] (int column, bool whole, const std::vector<Piece>& columnPieces)
                           {
                               // A column covered over part of its width lets the traces below
                               // show at its side, so it cannot hide them.
                               if (whole)
                               {
                                   auto& rows = byTrace[(size_t) (column - left)];
                                   rows = rows.joinedWith (wholeRowsOf (columnPieces));
                               }
                           });
        for (size_t c = 0; c < count; ++c)
            covered[c] = covered[c].joinedWith (byTrace[c]);
    }
}

// Keeps one range of fully covered rows per column, so that long runs are filled without touching
// the coverage buffer. If {2, 5} is kept and {8, 20} arrives, the larger one becomes the range and
// rows 2 to 4 get a coverage of 1 instead.
void TraceRasteriser::addWhole (int column, Rows rows, Rows hidden)
{
    if (rows.isEmpty())
        return;
    const auto c = (size_t) (column - area.getX());
    auto& kept = wholeRows[c];
    const auto joined = kept.joinedWith (rows);
    // Rows that do not touch the larger range are added to the partial coverage instead (but the hidden
    // ones: they are never drawn).
    for (const auto& range : {kept, rows})
        if (!(range.top >= joined.top && range.bottom <= joined.bottom))
            for (int row = range.top; row < range.bottom; ++row)
                if (!hidden.contains (row))
                {
                    // Coverage is stored column after column, so the rows of one column lie next
                    // to each other in memory.
                    const int r = row - area.getY();
                    partial[c * (size_t) area.getHeight() + (size_t) r] += 1.0f;
                    dirty[c].low = std::min (dirty[c].low, r);
                    dirty[c].high = std::max (dirty[c].high, r + 1);
                }
    kept = joined;
}

// Splits the rows of a column into those crossed by the top edge, those covered whole and those
// crossed by the bottom edge. For one full-width piece with tops 2.3 and 3.6 and bottoms 7.2 and
// 8.9, rows 2 and 3 take the top formula, rows 4 to 6 go to addWhole, and rows 7 and 8 take the
// bottom formula.
void TraceRasteriser::addColumn (int column, bool whole, const std::vector<Piece>& columnPieces, Rows hidden,
                                 Scratch& scratch)
{
    scratch.firstColumn = std::min (scratch.firstColumn, column);
    scratch.lastColumn = std::max (scratch.lastColumn, column);

    float highestTop = std::numeric_limits<float>::infinity();
    float lowestBottom = -std::numeric_limits<float>::infinity();
    float width = 0.0f;
    for (const auto& p : columnPieces)
    {
        highestTop = std::min ({highestTop, p.top0, p.top1});
        lowestBottom = std::max ({lowestBottom, p.bottom0, p.bottom1});
        width += p.width;
    }
    const float top = (float) area.getY(), bottom = (float) area.getBottom();
    const int rowLow = (int) std::floor (std::clamp (highestTop, top, bottom));
    const int rowHigh = (int) std::ceil (std::clamp (lowestBottom, top, bottom));
    auto inside = wholeRowsOf (columnPieces);
    // With no whole row, an empty range at rowHigh makes the first addRows call below take all the
    // rows and leaves the other calls nothing.
    if (inside.isEmpty())
        inside = {rowHigh, rowHigh};

    // Rows that a later trace covers whole are not worked out: they are not drawn.
    auto skip = hidden;
    // At the maximum, the part above skip becomes the full range and the part below it becomes
    // empty.
    if (skip.isEmpty())
        skip = {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    const int c = column - area.getX();
    // Shifted by the top of the area, so that it is indexed with picture rows rather than rows of
    // the area.
    float* coverage = partial.data() + (size_t) c * (size_t) area.getHeight() - area.getY();
    // Between its top t and bottom b (t <= b) a piece covers clamp (row + 1 - t, 0, 1) +
    // clamp (b - row, 0, 1) - 1 of a row: the first term is 0 above the rows its top crosses and 1 below
    // them, the second 1 above the rows its bottom crosses and 0 below them. Only the crossed rows are worked
    // out one by one; the rest is added as steps.
    enum Edges
    {
        none = 0,
        tops = 1,
        bottoms = 2,
        both = 3
    };
    auto addRows = [&] (int from, int to, Edges edges)
    {
        for (const auto& rows : {Rows{from, std::min (to, skip.top)}, Rows{std::max (from, skip.bottom), to}})
        {
            if (rows.isEmpty())
                continue;
            dirty[(size_t) c].low = std::min (dirty[(size_t) c].low, rows.top - area.getY());
            dirty[(size_t) c].high = std::max (dirty[(size_t) c].high, rows.bottom - area.getY());
            float* out = coverage + rows.top;
            auto& steps = scratch.steps;
            // Holds differences between neighbouring rows: a constant over many rows costs two
            // writes and is spread by the running sum below. The extra entry takes the subtraction
            // of a step that ends at the last row.
            steps.assign ((size_t) (rows.bottom - rows.top + 1), 0.0f);
            auto step = [&] (float first, float end, float amount)
            {
                const int a = (int) std::clamp (first, (float) rows.top, (float) rows.bottom);
                const int b = (int) std::clamp (end, (float) rows.top, (float) rows.bottom);
                if (a < b)
                {
                    steps[(size_t) (a - rows.top)] += amount;
                    steps[(size_t) (b - rows.top)] -= amount;
                }
            };
            auto crossed = [&] (float lowest, float highest, int& a, int& b)
            {
                a = (int) std::clamp (std::floor (lowest), (float) rows.top, (float) rows.bottom);
                b = (int) std::clamp (std::ceil (highest), (float) rows.top, (float) rows.bottom);
            };
            // These rows lie between the edges, but the shape spans just part of the column, so
            // each gets the summed width, such as 0.75.
            if (edges == none)
                step ((float) rows.top, (float) rows.bottom, width);
            for (const auto& p : columnPieces)
            {
                int a, b;
                if ((edges & tops) != 0)
                {
                    const float low = std::min (p.top0, p.top1), high = std::max (p.top0, p.top1);
                    crossed (low, high, a, b);
                    addClampedMeans (out + (a - rows.top), a, b, 1.0f, 1.0f, p.top0, p.top1, p.width);
                    // Below the rows that the top edge crosses, the piece counts with its full
                    // width.
                    step (std::ceil (high), (float) rows.bottom, p.width);
                }
                if ((edges & bottoms) != 0)
                {
                    const float low = std::min (p.bottom0, p.bottom1), high = std::max (p.bottom0, p.bottom1);
                    crossed (low, high, a, b);
                    // clamp (b - row, 0, 1) fits the helper's form with sign -1 and the heights
                    // negated.
                    addClampedMeans (out + (a - rows.top), a, b, 0.0f, -1.0f, -p.bottom0, -p.bottom1,
                                     p.width);
                    step ((float) rows.top, std::floor (low), p.width);
                }
                // The -1 of the formula above, times the width. A piece of width 1 from 2.25 to
                // 2.75 gives row 2 a coverage of 0.75 + 0.75 - 1 = 0.5.
                if (edges == both)
                    step ((float) rows.top, (float) rows.bottom, -p.width);
            }
            float sum = 0.0f;
            for (int row = rows.top; row < rows.bottom; ++row)
            {
                sum += steps[(size_t) (row - rows.top)];
                out[row - rows.top] += sum;
            }
        }
    };
    // A range that is not empty starts above rowHigh, so equality marks the case without whole
    // rows. Otherwise the rows at the top lie above every bottom, where the second term is 1 and
    // cancels the -1, and the rows at the bottom mirror this, so one edge is enough for each.
    const bool thin = inside.top == rowHigh;
    addRows (rowLow, inside.top, thin ? both : tops);
    addRows (inside.bottom, rowHigh, bottoms);
    if (whole)
        addWhole (column, inside, hidden);
    else
        addRows (inside.top, inside.bottom, none);
}

// The first call after begin or addTrace works out the hidden rows for the full width; the next
// traces reuse them.
void TraceRasteriser::drawTrace (int index, const juce::Image::BitmapData& pixels)
{
    if (!prepared)
        prepare ({0, area.getWidth()}, ownScratch);
    prepared = true;
    drawTrace (index, pixels, {0, area.getWidth()}, ownScratch);
}

// Draws just the given columns and expects prepare to have covered them already. The shared
// buffers are split by column, so separate column ranges, each with its own Scratch, do not touch
// the same entries.
void TraceRasteriser::drawTrace (int index, const juce::Image::BitmapData& pixels, juce::Range<int> columns,
                                 Scratch& workspace)
{
    if (index < 0 || index >= numTraces || area.isEmpty())
        return;
    columns = columns.getIntersectionWith ({0, area.getWidth()});
    // An empty range that addColumn widens; if no shape reaches these columns, the blend loop does
    // not run.
    workspace.firstColumn = area.getRight();
    workspace.lastColumn = area.getX() - 1;
    const auto& trace = traces[(size_t) index];
    const Rows* hidden = hiddenRows.data() + (size_t) index * (size_t) area.getWidth();
    for (const auto& shape : trace.shapes)
        forEachColumn (trace, shape, area.getX() + columns.getStart(), area.getX() + columns.getEnd(),
                       workspace.pieces,
                       [&] (int column, bool whole, const std::vector<Piece>& columnPieces)
                       { addColumn (column, whole, columnPieces, hidden[column - area.getX()], workspace); });

    if (pixels.pixelFormat == juce::Image::RGB)
        blendColumns<juce::PixelRGB> (pixels, trace.colour, hidden, workspace);
    else if (pixels.pixelFormat == juce::Image::ARGB)
        blendColumns<juce::PixelARGB> (pixels, trace.colour, hidden, workspace);
    else
        blendColumns<juce::PixelAlpha> (pixels, trace.colour, hidden, workspace);
}

// Takes the touched columns one at a time: blends the partly covered rows, fills the whole ones,
// and resets the column's buffers. The top left of the area corresponds to pixel (0, 0) of the
// bitmap.
template <class PixelType>
void TraceRasteriser::blendColumns (const juce::Image::BitmapData& pixels, juce::Colour colour,
                                    const Rows* hidden, Scratch& scratch)
{
    const auto source = colour.getPixelARGB(); // premultiplied
    const bool opaque = colour.isOpaque();
    const int height = area.getHeight();
    const int columns = std::min (area.getWidth(), pixels.width), rows = std::min (height, pixels.height);
    auto full = [&] (PixelType* p)
    {
        if (opaque)
            p->set (source);
        else
            p->blend (source);
    };

    for (int column = scratch.firstColumn; column <= scratch.lastColumn; ++column)
    {
        const int c = column - area.getX();
        auto& d = dirty[(size_t) c];
        auto& whole = wholeRows[(size_t) c];
        float* coverage = partial.data() + (size_t) c * (size_t) height;
        // Columns beyond the bitmap are not drawn but still have to be cleared, or their coverage
        // would leak into the next trace.
        if (c >= columns)
        {
            std::fill (coverage, coverage + height, 0.0f);
            d = {std::numeric_limits<int>::max(), 0};
            whole = {};
            continue;
        }
        auto pixel = [&] (int r) { return reinterpret_cast<PixelType*> (pixels.getPixelPointer (c, r)); };

        // In rows of the area (from 0): the rows covered whole and the hidden ones are left out of the
        // partly covered ones. Hidden rows never hold any coverage; the others are cleared on the way.
        struct Excluded
        {
            Rows rows;
            bool mayHoldCoverage;
        } excluded[] = {{{whole.top - area.getY(), whole.bottom - area.getY()}, true},
                        {{hidden[c].top - area.getY(), hidden[c].bottom - area.getY()}, false}};
        // Sorted by top, so that r can go down the column in a single pass.
        if (excluded[1].rows.top < excluded[0].rows.top)
            std::swap (excluded[0], excluded[1]);
        int r = std::max (d.low, 0);
        const int end = std::min (d.high, rows);
        auto blendUpTo = [&] (int to)
        {
            for (; r < to; ++r)
            {
                // Shapes of one trace that share a pixel add up and can pass 1, hence the limit. A
                // coverage of 0.5 becomes level 128, and one that rounds to 0 leaves the pixel
                // alone.
                const int level = (int) (std::min (coverage[r], 1.0f) * 255.0f + 0.5f);
                coverage[r] = 0.0f;
                if (level >= 255)
                    full (pixel (r));
                else if (level > 0)
                    pixel (r)->blend (source, (juce::uint32) level);
            }
        };
        for (const auto& e : excluded)
            if (!e.rows.isEmpty())
            {
                blendUpTo (std::min (e.rows.top, end));
                const int after = std::min (e.rows.bottom, end);
                // Another shape may have added partial coverage to a row that is covered whole;
                // the full pixel replaces it, so it is dropped here.
                if (e.mayHoldCoverage && after > r)
                    std::fill (coverage + r, coverage + after, 0.0f);
                // The two ranges can overlap, and the second may end before the first; r must not
                // step back.
                r = std::max (r, after);
            }
        blendUpTo (end);
        // Rows below the bitmap's last one were not reached by the pass above and are cleared
        // here.
        if (d.high > rows)
            std::fill (coverage + std::max (d.low, rows), coverage + d.high, 0.0f);

        // The rows covered whole, but the hidden ones.
        const Rows hide{hidden[c].top - area.getY(), hidden[c].bottom - area.getY()};
        auto fill = [&] (int from, int to)
        {
            for (int row = std::max (from, 0); row < std::min (to, rows); ++row)
                full (pixel (row));
        };
        const Rows w{whole.top - area.getY(), whole.bottom - area.getY()};
        if (hide.isEmpty() || hide.bottom <= w.top || hide.top >= w.bottom)
            fill (w.top, w.bottom);
        else
        {
            // With whole rows {4, 20} and hidden rows {10, 15}, this fills rows 4 to 9 and 15 to
            // 19.
            fill (w.top, hide.top);
            fill (hide.bottom, w.bottom);
        }
        d = {std::numeric_limits<int>::max(), 0};
        whole = {};
    }
    scratch.firstColumn = 0;
    scratch.lastColumn = -1;
}
