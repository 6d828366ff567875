#pragma once

#include "panels/timephase/TraceDecimator.h"
#include "panels/timephase/TraceRasteriser.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Turns the spans of a decimated curve into the outline of the curve as a round pen of a given radius
    draws it: filling the outline gives the stroke without stroking.

    Each span stands for a vertical stroke at the centre of its cell; the pen drawn along them leaves, at
    every cell centre, one interval between an upper and a lower edge, so each piece of the curve becomes one
    shape: the upper edge from left to right and the lower edge back. The cost grows with the number of
    cells, not of points: a full-height zigzag in every pixel column is as cheap as a flat line.

    Shapes are cut at x = k * chunkWidth (whole pixels) into one path per chunk. Filling several small paths
    is cheaper than one large path, and because the cuts fall on pixel edges the chunks meet without a seam.
*/
class TraceOutline
{
public:
    /** Starts an empty outline for the screen x range [left, right]; shapes beyond it go to the outer
        chunks. */
    void clear (float left, float right, float chunkWidth);

    /** Starts an empty outline whose shapes go to a trace of target instead of paths. */
    void clear (TraceRasteriser& target, int trace);

    /** Adds the outline of one piece (spans of cells firstCell, firstCell + 1 ... of width cellWidth, as
        TraceDecimator::decimate gives them). */
    void addPiece (const std::vector<TraceDecimator::Span>& spans, int firstCell, float cellWidth,
                   float radius);

    /** The outline, one path per chunk (some may be empty). */
    const std::vector<juce::Path>& getPaths() const { return paths; }

    /** Fills every chunk's path with the current colour of g. */
    void fill (juce::Graphics& g) const;

private:
    using Point = juce::Point<float>;
    void addShape();
    int chunkOf (float x) const;

    float chunkWidth = 64.0f;
    int firstChunk = 0;
    std::vector<juce::Path> paths;
    TraceRasteriser* rasteriser = nullptr;
    int rasteriserTrace = 0;
    std::vector<Point> upper, lower, clipped;
    std::vector<float> reachAt;
};
