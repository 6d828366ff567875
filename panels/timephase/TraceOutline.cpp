#include "panels/timephase/TraceOutline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
/** Drops the points of an edge (x ascending) that lie within tolerance (vertically) of the straight line
    through the points kept on either side of them. */
void simplify (std::vector<juce::Point<float>>& edge, float tolerance)
{
    if (edge.size() < 3)
        return;
    constexpr float unbounded = std::numeric_limits<float>::infinity();
    size_t kept = 0; // edge[0 ... kept] are kept; edge[kept] anchors the line being extended
    float lowSlope = -unbounded, highSlope = unbounded; // the slopes from the anchor that pass every point
    for (size_t i = 1; i < edge.size(); ++i)
    {
        const auto p = edge[i];
        float dx = p.x - edge[kept].x;
        const float slope = (p.y - edge[kept].y) / dx;
        if (!(slope >= lowSlope && slope <= highSlope))
        {
            // The line cannot reach p: it ends at the point before, which anchors the next line.
            edge[++kept] = edge[i - 1];
            dx = p.x - edge[kept].x;
            lowSlope = -unbounded;
            highSlope = unbounded;
        }
        lowSlope = std::max (lowSlope, (p.y - tolerance - edge[kept].y) / dx);
        highSlope = std::min (highSlope, (p.y + tolerance - edge[kept].y) / dx);
    }
    edge[++kept] = edge.back();
    edge.resize (kept + 1);
}

/** The points of an edge (x ascending) between x0 and x1, with the edge's heights at x0 and x1 as the first
    and last. from: an index at or before the segment holding x0, moved on for the next call. */
void clip (const std::vector<juce::Point<float>>& edge, size_t& from, float x0, float x1,
           std::vector<juce::Point<float>>& out)
{
    auto at = [&] (size_t i, float x)
    {
        if (i + 1 >= edge.size() || !(edge[i + 1].x > edge[i].x))
            return juce::Point<float> (x, edge[i].y);
        const float a = std::clamp ((x - edge[i].x) / (edge[i + 1].x - edge[i].x), 0.0f, 1.0f);
        return juce::Point<float> (x, edge[i].y + a * (edge[i + 1].y - edge[i].y));
    };
    out.clear();
    while (from + 1 < edge.size() && edge[from + 1].x <= x0)
        ++from;
    out.push_back (at (from, x0));
    size_t i = from + 1;
    for (; i < edge.size() && edge[i].x < x1; ++i)
        out.push_back (edge[i]);
    out.push_back (at (i - 1, x1));
}
} // namespace

void TraceOutline::clear (TraceRasteriser& target, int trace)
{
    rasteriser = &target;
    rasteriserTrace = trace;
    for (auto& path : paths)
        path.clear();
}

void TraceOutline::clear (float left, float right, float width)
{
    rasteriser = nullptr;
    chunkWidth = std::max (1.0f, std::round (width));
    firstChunk = (int) std::floor (left / chunkWidth);
    const int count = std::max (1, (int) std::floor (right / chunkWidth) - firstChunk + 1);
    if ((int) paths.size() < count)
        paths.resize ((size_t) count);
    paths.resize ((size_t) count);
    for (auto& path : paths)
        path.clear();
}

int TraceOutline::chunkOf (float x) const
{
    const float chunk = std::floor (x / chunkWidth) - (float) firstChunk;
    return (int) std::clamp (chunk, 0.0f, (float) paths.size() - 1.0f);
}

void TraceOutline::fill (juce::Graphics& g) const
{
    for (const auto& path : paths)
        if (!path.isEmpty())
            g.fillPath (path);
}

void TraceOutline::addPiece (const std::vector<TraceDecimator::Span>& spans, int firstCell, float cellWidth,
                             float radius)
{
    const int n = (int) spans.size();
    if (n == 0 || !(cellWidth > 0.0f) || !(radius > 0.0f))
        return;

    // reachAt[m]: how far above and below its centre the pen reaches over a cell m cells away from the
    // centre of the vertex's own cell (negative: not at all).
    const int reach = std::min (64, (int) std::ceil (radius / cellWidth));
    reachAt.resize ((size_t) reach + 1);
    for (int m = 0; m <= reach; ++m)
    {
        const float d = (float) m * cellWidth;
        reachAt[(size_t) m] = d < radius ? std::sqrt (radius * radius - d * d) : -1.0f;
    }

    upper.clear();
    lower.clear();
    for (int v = -reach; v < n + reach; ++v)
    {
        float top = std::numeric_limits<float>::infinity(), bottom = -top;
        for (int k = std::max (0, v - reach); k <= std::min (n - 1, v + reach); ++k)
        {
            const auto& span = spans[(size_t) k];
            const float a = reachAt[(size_t) std::abs (k - v)];
            if (span.isEmpty() || a < 0.0f)
                continue;
            top = std::min (top, span.top - a);
            bottom = std::max (bottom, span.bottom + a);
        }
        if (top > bottom)
        {
            addShape(); // nothing within reach here: what came before is a shape of its own
            continue;
        }
        const float x = ((float) (firstCell + v) + 0.5f) * cellWidth;
        upper.push_back ({x, top});
        lower.push_back ({x, bottom});
    }
    addShape();
}

void TraceOutline::addShape()
{
    if (rasteriser != nullptr)
        rasteriser->addShape (rasteriserTrace, upper, lower);
    else if (upper.size() >= 2 && !paths.empty())
    {
        // A fiftieth of a pixel: nothing that anti-aliasing could show.
        constexpr float tolerance = 0.02f;
        simplify (upper, tolerance);
        simplify (lower, tolerance);

        const float start = upper.front().x, end = upper.back().x;
        size_t fromUpper = 0, fromLower = 0;
        for (int chunk = chunkOf (start); chunk <= chunkOf (end); ++chunk)
        {
            const float chunkStart = (float) (firstChunk + chunk) * chunkWidth;
            const float x0 = chunk == chunkOf (start) ? start : chunkStart;
            const float x1 = chunk == chunkOf (end) ? end : chunkStart + chunkWidth;
            auto& path = paths[(size_t) chunk];
            clip (upper, fromUpper, x0, x1, clipped);
            path.startNewSubPath (clipped.front());
            for (size_t i = 1; i < clipped.size(); ++i)
                path.lineTo (clipped[i]);
            clip (lower, fromLower, x0, x1, clipped);
            for (auto p = clipped.rbegin(); p != clipped.rend(); ++p)
                path.lineTo (*p);
            path.closeSubPath();
        }
    }
    upper.clear();
    lower.clear();
}
