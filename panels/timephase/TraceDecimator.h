#pragma once

#include <cstddef>
#include <vector>

/** Reduces a curve of many points to what can be seen of it on screen: for each cell of a row of equal
    cells (a pixel column or a fraction of one) the highest and lowest screen y that the curve reaches
    inside it.

    The curve joins each point to the next by a smooth S-shaped segment that leaves and reaches its points
    horizontally (a cubic whose two control points sit half-way across, at the heights of the two points),
    so between two points it only rises or only falls. A cell's span is therefore made of the points inside
    it and the heights where the curve crosses its two edges, which is exact whatever the density.

    Made once per curve: the runs of points that can be drawn (x and y finite; any other point breaks the
    curve), whether x ascends within every run, and the lowest and highest y in blocks of 32, 64, 128 ...
    points, so that the extremes of a cell holding thousands of points cost a few look-ups.
*/
class TraceDecimator
{
public:
    /** From values to screen positions: px = xOrigin + xScale * (x - xRef), or (log10 (x) - xRef) on a
        logarithmic axis; py = yOrigin - yScale * (y - yRef), clamped to [yTop, yBottom]. */
    struct Mapping
    {
        bool logarithmic = false;
        float xOrigin = 0.0f, xScale = 1.0f, xRef = 0.0f;
        float yOrigin = 0.0f, yScale = 1.0f, yRef = 0.0f, yTop = -1.0e30f, yBottom = 1.0e30f;

        float screenX (float x) const;
        /** The value at a horizontal screen position (the inverse of screenX). */
        float valueAt (float px) const;
        float screenY (float y) const;
        bool isUsable() const;
    };

    /** Screen y range of the curve in one cell; top > bottom when the curve does not reach the cell. */
    struct Span
    {
        float top, bottom;
        bool isEmpty() const { return top > bottom; }
    };

    /** Points [begin, end) drawn as one piece. */
    struct Run
    {
        size_t begin, end;
    };

    TraceDecimator() = default;
    /** wrapJump: a jump between neighbouring y values larger than this can break the curve (see pieces). */
    TraceDecimator (const std::vector<float>& x, const std::vector<float>& y, float wrapJump);

    /** False when x falls back somewhere inside a run: such a curve is not a function of x. */
    bool isAscending() const { return ascending; }

    /** The pieces of the curve: the runs of at least two drawable points, split where x or y of a point is
        not finite, and, when splitAtWraps is set, between neighbours whose y values differ by more
        than the wrap jump. On a logarithmic axis points at x <= 0 have no place and are left out. */
    std::vector<Run> pieces (const std::vector<float>& x, bool logarithmic, bool splitAtWraps) const;

    /** Fills out with the spans of cells firstCell ... lastCell (cell c covers screen x from c * cellWidth
        to (c + 1) * cellWidth) that the piece reaches; returns the first of them (out is empty when none).
        boundaries[k] is mapping.valueAt ((firstCell + k) * cellWidth) for k = 0 ... lastCell - firstCell + 1,
        worked out once for all curves drawn with the same mapping. */
    int decimate (const std::vector<float>& x, const std::vector<float>& y, Run piece, const Mapping& mapping,
                  float cellWidth, int firstCell, int lastCell, const float* boundaries,
                  std::vector<Span>& out) const;

    /** Lowest and highest y of the points [from, to). */
    void extremes (const std::vector<float>& y, size_t from, size_t to, float& lowest, float& highest) const;

    /** Height of the segment from (x0, y0) to (x1, y1) at screen x (x0 <= x <= x1). */
    static float segmentAt (float x0, float y0, float x1, float y1, float x);

private:
    static constexpr size_t block = 32;

    size_t count = 0;
    bool ascending = true;
    bool evenlySpaced = false; // x[i] = x[0] + i * spacing, within a tenth of the spacing
    double spacing = 0.0;
    std::vector<size_t> invalid; // indices of points that cannot be drawn, ascending
    std::vector<size_t> wraps;   // i where |y[i] - y[i - 1]| exceeds the wrap jump, both drawable
    std::vector<std::vector<float>> lowest, highest; // per level: extremes of blocks of (block << level)
};
