#include "panels/timephase/TraceDecimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();

void widen (TraceDecimator::Span& span, float low, float high)
{
    span.top = std::min (span.top, low);
    span.bottom = std::max (span.bottom, high);
}
} // namespace

float TraceDecimator::Mapping::screenX (float x) const
{
    return xOrigin + xScale * ((logarithmic ? std::log10 (x) : x) - xRef);
}

float TraceDecimator::Mapping::valueAt (float px) const
{
    const float v = (px - xOrigin) / xScale + xRef;
    return logarithmic ? std::pow (10.0f, v) : v;
}

float TraceDecimator::Mapping::screenY (float y) const
{
    return std::clamp (yOrigin - yScale * (y - yRef), yTop, yBottom);
}

bool TraceDecimator::Mapping::isUsable() const
{
    return std::isfinite (xOrigin) && std::isfinite (xScale) && xScale > 0.0f && std::isfinite (xRef) &&
           std::isfinite (yOrigin) && std::isfinite (yScale) && yScale > 0.0f && std::isfinite (yRef) &&
           yTop <= yBottom;
}

TraceDecimator::TraceDecimator (const std::vector<float>& x, const std::vector<float>& y, float wrapJump)
    : count (std::min (x.size(), y.size()))
{
    auto drawable = [&] (size_t i) { return std::isfinite (x[i]) && std::isfinite (y[i]); };
    for (size_t i = 0; i < count; ++i)
    {
        if (!drawable (i))
        {
            invalid.push_back (i);
            continue;
        }
        if (i == 0 || !drawable (i - 1))
            continue;
        if (x[i] < x[i - 1])
            ascending = false;
        if (std::abs (y[i] - y[i - 1]) > wrapJump)
            wraps.push_back (i);
    }

    if (invalid.empty() && ascending && count >= 2 && x[count - 1] > x[0])
    {
        // Evenly spaced x (FFT bins, samples): a point's index follows from its value, without a search.
        spacing = ((double) x[count - 1] - (double) x[0]) / (double) (count - 1);
        evenlySpaced = true;
        for (size_t i = 0; i < count && evenlySpaced; ++i)
            evenlySpaced = std::abs ((double) x[i] - ((double) x[0] + (double) i * spacing)) <= 0.1 * spacing;
    }

    // Level 0: blocks of `block` points; each further level joins two blocks.
    std::vector<float> low, high;
    for (size_t b = 0; b + block <= count; b += block)
    {
        float lo = infinity, hi = -infinity;
        for (size_t i = b; i < b + block; ++i)
        {
            lo = y[i] < lo ? y[i] : lo; // a NaN is never taken
            hi = y[i] > hi ? y[i] : hi;
        }
        low.push_back (lo);
        high.push_back (hi);
    }
    while (!low.empty())
    {
        std::vector<float> nextLow, nextHigh;
        for (size_t b = 0; b + 1 < low.size(); b += 2)
        {
            nextLow.push_back (std::min (low[b], low[b + 1]));
            nextHigh.push_back (std::max (high[b], high[b + 1]));
        }
        lowest.push_back (std::move (low));
        highest.push_back (std::move (high));
        low = std::move (nextLow);
        high = std::move (nextHigh);
    }
}

std::vector<TraceDecimator::Run> TraceDecimator::pieces (const std::vector<float>& x, bool logarithmic,
                                                         bool splitAtWraps) const
{
    std::vector<Run> result;
    auto add = [&] (size_t begin, size_t end)
    {
        while (logarithmic && begin < end && !(x[begin] > 0.0f))
            ++begin;
        if (end - begin >= 2) // a single point draws no line
            result.push_back ({begin, end});
    };

    auto wrap = wraps.begin();
    size_t start = 0;
    auto addRun = [&] (size_t end)
    {
        for (; splitAtWraps && wrap != wraps.end() && *wrap < end; ++wrap)
            if (*wrap > start)
            {
                add (start, *wrap);
                start = *wrap;
            }
        add (start, end);
    };
    for (auto bad : invalid)
    {
        addRun (bad);
        start = bad + 1;
    }
    addRun (count);
    return result;
}

void TraceDecimator::extremes (const std::vector<float>& y, size_t from, size_t to, float& lowestY,
                               float& highestY) const
{
    float low = infinity, high = -infinity;
    auto single = [&] (size_t i)
    {
        low = y[i] < low ? y[i] : low; // a NaN is never taken
        high = y[i] > high ? y[i] : high;
    };
    size_t i = from;
    for (; i < to && (i % block != 0 || i + block > to); ++i)
        single (i);
    while (i + block <= to)
    {
        // The largest block that starts at i and ends by `to`.
        size_t level = 0;
        while (level + 1 < lowest.size() && (i & ((block << (level + 1)) - 1)) == 0 &&
               i + (block << (level + 1)) <= to)
            ++level;
        const size_t index = i / (block << level);
        low = std::min (low, lowest[level][index]);
        high = std::max (high, highest[level][index]);
        i += block << level;
    }
    for (; i < to; ++i)
        single (i);
    lowestY = low;
    highestY = high;
}

float TraceDecimator::segmentAt (float x0, float y0, float x1, float y1, float x)
{
    if (!(x1 > x0))
        return y1;
    // Along the segment, x = x0 + (x1 - x0) u (t) with u (t) = t^3 - 1.5 t^2 + 1.5 t, and
    // y = y0 + (y1 - y0) (3 t^2 - 2 t^3). u stays within 0.05 of t and its slope within [0.75, 1.5]: three
    // Newton steps from t = s solve u (t) = s to float precision.
    const float s = std::clamp ((x - x0) / (x1 - x0), 0.0f, 1.0f);
    float t = s;
    for (int k = 0; k < 3; ++k)
        t -= (t * (t * (t - 1.5f) + 1.5f) - s) / (t * (3.0f * t - 3.0f) + 1.5f);
    t = std::clamp (t, 0.0f, 1.0f);
    return y0 + (y1 - y0) * t * t * (3.0f - 2.0f * t);
}

int TraceDecimator::decimate (const std::vector<float>& x, const std::vector<float>& y, Run piece,
                              const Mapping& mapping, float cellWidth, int firstCell, int lastCell,
                              const float* boundaries, std::vector<Span>& out) const
{
    out.clear();
    if (piece.end <= piece.begin || piece.end > count || lastCell < firstCell || !(cellWidth > 0.0f))
        return firstCell;

    auto cellOf = [&] (float px) { return std::floor (std::clamp (px, -1.0e8f, 1.0e8f) / cellWidth); };
    const int c0 = (int) std::max ((float) firstCell, cellOf (mapping.screenX (x[piece.begin])));
    const int c1 = (int) std::min ((float) lastCell, cellOf (mapping.screenX (x[piece.end - 1])));
    if (c0 > c1)
        return firstCell;
    out.assign ((size_t) (c1 - c0 + 1), Span{infinity, -infinity});

    // The first point from `from` on at or beyond the value t, looked for around from + guess (the number of
    // points in the cell before): doubling steps towards it, then halving.
    auto firstAtOrBeyond = [&] (size_t from, float t, size_t guess)
    {
        if (from >= piece.end || x[from] >= t)
            return from;
        size_t below = from, above = std::min (from + std::max<size_t> (guess, 1), piece.end);
        if (above < piece.end && x[above] < t)
        {
            size_t step = 1;
            below = above;
            while (below + step < piece.end && x[below + step] < t)
            {
                below += step;
                step *= 2;
            }
            above = std::min (below + step, piece.end);
        }
        else
        {
            size_t step = 1;
            while (step < above - below && x[above - step] >= t)
            {
                above -= step;
                step *= 2;
            }
            below = std::max (below, above - std::min (step, above));
        }
        while (above - below > 1)
        {
            const size_t mid = below + (above - below) / 2;
            (x[mid] < t ? below : above) = mid;
        }
        return above;
    };
    auto widenCell = [&] (int c, float low, float high)
    {
        if (c >= c0 && c <= c1)
            widen (out[(size_t) (c - c0)], low, high);
    };

    const double start = x[0];
    auto valueOf = [&] (size_t k) { return evenlySpaced ? (float) (start + (double) k * spacing) : x[k]; };
    auto firstFrom = [&] (size_t from, float t, size_t guess)
    {
        if (!evenlySpaced)
            return firstAtOrBeyond (from, t, guess);
        const double k = std::ceil (((double) t - start) / spacing);
        return k <= (double) from ? from : k >= (double) piece.end ? piece.end : (size_t) k;
    };

    size_t i = firstFrom (piece.begin, boundaries[c0 - firstCell], piece.end - piece.begin);
    size_t perCell = 1;
    size_t segment = 0;
    float segmentX0 = 0.0f, segmentX1 = 0.0f;
    for (int c = c0;; ++c)
    {
        // i is the first point at or beyond the left edge of cell c: the curve crosses that edge between
        // points i - 1 and i.
        if (i > piece.begin && i < piece.end)
        {
            const float edge = boundaries[c - firstCell];
            const float cellValues = boundaries[c - firstCell + (c > firstCell ? 0 : 1)] -
                                     boundaries[c - firstCell - (c > firstCell ? 1 : 0)];
            const float y0 = mapping.screenY (y[i - 1]), y1 = mapping.screenY (y[i]);
            // A segment narrower than a tenth of a cell rises or falls all at once: its shape cannot be seen.
            const float x0 = valueOf (i - 1), x1 = valueOf (i);
            float crossing;
            if (x1 - x0 < 0.1f * cellValues)
            {
                crossing = y0 + (y1 - y0) * std::clamp ((edge - x0) / (x1 - x0), 0.0f, 1.0f);
            }
            else
            {
                if (i != segment) // a wide segment spans several cells: map its ends once
                {
                    segment = i;
                    segmentX0 = mapping.screenX (x0);
                    segmentX1 = mapping.screenX (x1);
                }
                crossing = segmentAt (segmentX0, y0, segmentX1, y1, (float) c * cellWidth);
            }
            widenCell (c - 1, crossing, crossing);
            widenCell (c, crossing, crossing);
        }
        if (c > c1)
            break;
        // The next cells' points, fetched while this one is worked out.
        if (const size_t ahead = i + 3 * perCell; ahead < piece.end)
        {
            if (!evenlySpaced)
                __builtin_prefetch (x.data() + ahead);
            __builtin_prefetch (y.data() + ahead);
        }
        const size_t next = firstFrom (i, boundaries[c + 1 - firstCell], perCell);
        perCell = next - i;
        if (next > i)
        {
            float low, high;
            extremes (y, i, next, low, high);
            widenCell (c, mapping.screenY (high), mapping.screenY (low));
        }
        i = next;
    }
    return c0;
}
