/*
 * Draws named traces over a grid that can be zoomed and panned, for an impulse, a frequency or a
 * phase axis. A trace and its decimator are stored under the same id in two maps, and changing
 * either has to invalidate the cached picture. Moving the view only needs a repaint, because the
 * cache key contains the view. On an unscaled context, paint renders the plot into that picture,
 * sharing the work with worker threads when every drawn trace can be decimated; otherwise traces
 * go through the graphics context one by one. All drawing happens in component coordinates.
 */
#include "panels/timephase/SweepChart.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace
{
constexpr juce::uint32 backgroundColour = 0xff080e18;
constexpr juce::uint32 plotColour = 0xff06101e;
constexpr juce::uint32 gridColour = 0x14ffffff;
constexpr juce::uint32 gridHighlightColour = 0x38ffffff;
constexpr juce::uint32 tickColour = 0xff4a6a90;
constexpr juce::uint32 frameColour = 0xff1e3050;
constexpr juce::uint32 buttonTextColour = 0xffc0d0e8;
constexpr juce::uint32 buttonFaceColour = 0x30ffffff;
constexpr juce::uint32 titleColour = 0xb2c0d0e8;
constexpr juce::uint32 hintColour = 0x4c4a6a90;

// Limits of the logarithmic axis when zooming and panning. The lower one is above zero because the
// mapping divides by xMin and takes logarithms.
constexpr float logXLow = 10.0f, logXHigh = 25000.0f;

// A jump between neighbouring phase values larger than this is a wrap, drawn as a break in the curve.
constexpr float phaseWrapJump = 160.0f;

/** Items of a paint's work shared by the paint and its worker threads; kept alive by whoever holds it last,
    so that a worker that starts late finds nothing left and leaves. */
struct SharedWork
{
    std::atomic<size_t> next{0}, done{0};
    size_t total = 0;
    juce::WaitableEvent finished;
    std::function<void (size_t item, size_t worker)> work;

    void run (size_t worker)
    {
        // Taking the next index is one atomic step, so no two threads get the same item. With a
        // total of 3, the thread that draws index 3 leaves without calling work.
        for (size_t k = next++; k < total; k = next++)
        {
            work (k, worker);
            // Counted only after work has returned, so done == total means that no item is still
            // running. Just one thread sees the final count and signals.
            if (++done == total)
                finished.signal();
        }
    }
};

/** The index of the finite value among values[0 ... count - 1] nearest to index `from` (the later one of
    two as near), or count when none is finite. */
size_t nearestFinite (const std::vector<float>& values, size_t count, size_t from)
{
    // Searches outwards, looking to the right first. For {NaN, 1, NaN, 2} and from = 2, distance 0
    // fails and distance 1 finds index 3 before index 1.
    for (size_t d = 0; d < count; ++d)
    {
        if (from + d < count && std::isfinite (values[from + d]))
            return from + d;
        // The first test stops the unsigned subtraction from wrapping below zero; the second
        // covers a start beyond the end.
        if (d <= from && from - d < count && std::isfinite (values[from - d]))
            return from - d;
    }
    return count;
}

juce::Font chartFont (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

/** Builds and strokes the path of a trace whose x values do not ascend, which cannot be decimated into
    pixel columns, from its screen points in their order.

    Points that share a pixel column are reduced to the first, lowest, highest and last of them (in their
    original order), and runs of points beyond the left or right edge of the plot to their first and last,
    which draws the same picture as every point while keeping dense traces cheap. A trace with at most
    four points per column is drawn from every point.
*/
class TracePathBuilder
{
public:
    // The index is the point's place in the trace. It restores the original order and shows when
    // one point fills several of a bucket's roles.
    struct Point
    {
        int index;
        float px, py;
    };

    // The edges are set 3 px outside the plot, so that a point whose 1.8 px stroke still reaches
    // into the plot is not treated as out of sight.
    TracePathBuilder (juce::Graphics& graphics, juce::Colour traceColour, float left, float right)
        : g (graphics), colour (traceColour), leftEdge (left - 3.0f), rightEdge (right + 3.0f)
    {
    }

    /** The pixel column a point falls in; every point beyond the left or the right edge counts as one. */
    int64_t columnOf (float px) const
    {
        return px < leftEdge ? offLeft : px > rightEdge ? offRight : (int64_t) std::floor (px);
    }

    // Collects consecutive points of one column in a bucket and flushes it when the column
    // changes. A trace that later returns to a column starts a new bucket there, which keeps the
    // drawing order. px must not be NaN.
    void add (int index, float px, float py)
    {
        const auto column = columnOf (px);
        if (bucketSize > 0 && column != bucketColumn)
            flushBucket();

        const Point p{index, px, py};
        if (bucketSize == 0)
        {
            bucketColumn = column;
            first = lowest = highest = p;
        }
        else
        {
            // Lowest and highest refer to the y coordinate, so the lowest is the topmost on
            // screen. Strict comparisons keep the earlier of equal points.
            if (py < lowest.py)
                lowest = p;
            if (py > highest.py)
                highest = p;
        }
        last = p;
        ++bucketSize;
    }

    /** Phase wrap: strokes what was collected and starts a new piece at the next point. */
    void breakHere()
    {
        // The pending bucket belongs to the piece that ends here, so it is flushed before the
        // stroke. Clearing started makes the next point begin a subpath instead of being joined
        // across the gap.
        flushBucket();
        strokeCollected (juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        started = false;
    }

    // Has to follow the last add; without it the pending bucket and the path collected since the
    // last stroke would not be drawn.
    void finish()
    {
        flushBucket();
        strokeCollected (juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }

private:
    // Extreme values that the floor of an on-plot coordinate cannot reach, so off-plot runs never
    // share a bucket with a visible column.
    static constexpr int64_t offLeft = std::numeric_limits<int64_t>::min();
    static constexpr int64_t offRight = std::numeric_limits<int64_t>::max();
    static constexpr int maxSegmentsPerStroke = 256;

    void emit (const Point& p, bool invisibleSegment)
    {
        if (!started)
        {
            path.startNewSubPath (p.px, p.py);
            started = true;
        }
        else if (invisibleSegment)
        {
            // Both ends lie beyond the same edge of the plot: nothing of this segment can be seen.
            path.startNewSubPath (p.px, p.py);
        }
        else
        {
            // Both control points lie at the middle x, each at the height of its own end: from (0,
            // 0) to (10, 4) they are (5, 0) and (5, 4). The curve leaves and arrives horizontally
            // and does not overshoot either height.
            const float mx = (prevX + p.px) * 0.5f;
            path.cubicTo (mx, prevY, mx, p.py, p.px, p.py);
            if (++segmentsInPath >= maxSegmentsPerStroke)
            {
                // Dense traces are stroked in pieces: one huge path makes the rasteriser's edge table
                // explode. Round caps on both sides of a cut draw the same as the round joint.
                strokeCollected (juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
                // The next piece starts at the point where the last one ended, so the cut leaves
                // no gap.
                path.startNewSubPath (p.px, p.py);
            }
        }
        prevX = p.px;
        prevY = p.py;
    }

    void strokeCollected (juce::PathStrokeType::JointStyle joint, juce::PathStrokeType::EndCapStyle cap)
    {
        if (!path.isEmpty())
        {
            g.setColour (colour);
            g.strokePath (path, juce::PathStrokeType (1.8f, joint, cap));
        }
        path.clear();
        segmentsInPath = 0;
    }

    void flushBucket()
    {
        if (bucketSize == 0)
            return;
        Point pts[4] = {first, lowest, highest, last};
        // Restores trace order. If points 10 to 13 of a column have y values 5, 9, 2 and 6, the
        // roles are first 10, lowest 12, highest 11 and last 13, and they are emitted as 10, 11,
        // 12, 13.
        std::sort (std::begin (pts), std::end (pts),
                   [] (const Point& a, const Point& b) { return a.index < b.index; });
        const bool offPlot = bucketColumn == offLeft || bucketColumn == offRight;
        int lastIndex = -1;
        // Sorting puts copies of one point side by side, so comparing with the previous index
        // emits each point once. A bucket with a single point yields one point, not four.
        for (const auto& p : pts)
            if (p.index != lastIndex)
            {
                // Only segments within an off-plot bucket are left out. The one leading to its
                // first point comes from another column and may cross the plot.
                emit (p, offPlot && lastIndex >= 0);
                lastIndex = p.index;
            }
        bucketSize = 0;
    }

    juce::Graphics& g;
    juce::Colour colour;
    float leftEdge, rightEdge;
    juce::Path path;
    bool started = false;
    float prevX = 0.0f, prevY = 0.0f;
    int segmentsInPath = 0;
    int bucketSize = 0;
    int64_t bucketColumn = 0;
    Point first{}, lowest{}, highest{}, last{};
};
} // namespace

// The x range is in milliseconds for the impulse and in hertz for the other two modes.
SweepChart::View SweepChart::defaultView (Mode m)
{
    switch (m)
    {
    case frequency:
        return {20.0f, 20000.0f, -40.0f, 20.0f};
    case phase:
        return {20.0f, 20000.0f, -180.0f, 180.0f};
    case impulse:
    default:
        return {-5.0f, 80.0f, -1.2f, 1.2f};
    }
}

SweepChart::SweepChart()
{
    const char* texts[] = {"X+", "X-", "Y+", "Y-"};
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i] = std::make_unique<juce::TextButton> (texts[i]);
        buttons[i]->setColour (juce::TextButton::buttonColourId, juce::Colour (buttonFaceColour));
        buttons[i]->setColour (juce::TextButton::textColourOffId, juce::Colour (buttonTextColour));
        buttons[i]->setLookAndFeel (&buttonLookAndFeel);
        addAndMakeVisible (*buttons[i]);
    }
    // 1.25 is the inverse of 0.8, so X- undoes X+ and Y- undoes Y+ as long as no limit was hit.
    // The index order X+, X-, Y+, Y- is also what resized relies on.
    buttons[0]->onClick = [this] { zoomX (0.8f); };
    buttons[1]->onClick = [this] { zoomX (1.25f); };
    buttons[2]->onClick = [this] { zoomY (0.8f); };
    buttons[3]->onClick = [this] { zoomY (1.25f); };
}

SweepChart::~SweepChart()
{
    // JUCE requires that no component still uses a look-and-feel when it is destroyed, so the
    // buttons let go of buttonLookAndFeel first.
    for (auto& button : buttons)
        button->setLookAndFeel (nullptr);
}

juce::Font SweepChart::ButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return chartFont (9.0f);
}

void SweepChart::ButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.findColour (juce::TextButton::textColourOffId));
    g.setFont (chartFont (9.0f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
}

void SweepChart::setMode (Mode newMode)
{
    mode = newMode;
    // Needed although the view is reset as well: the layer's key holds the view and the plot but
    // not the mode.
    invalidateLayer();
    // Comes after mode is set, because the default view is chosen by it.
    resetView();
    repaint();
}

void SweepChart::clearTraces()
{
    releaseTraces();
}

// Hands the stored traces and decimators to the caller, who thereby decides when and where they
// are destroyed. clearTraces simply lets them go at once.
SweepChart::Traces SweepChart::releaseTraces()
{
    Traces released{std::move (traces), std::move (decimators)};
    // A map that was moved from is valid but its contents are unspecified, so both are cleared
    // explicitly.
    traces.clear();
    decimators.clear();
    invalidateLayer();
    repaint();
    return released;
}

// Builds the decimator while the curves are still in place, then moves both into the result. It
// touches no member of the chart, so this part of the work can be done apart from storing the
// trace.
SweepChart::PreparedTrace SweepChart::prepare (Trace trace)
{
    TraceDecimator decimator (trace.x, trace.y, phaseWrapJump);
    return {std::move (trace), std::move (decimator)};
}

void SweepChart::setTrace (const juce::String& id, Trace trace)
{
    setTrace (id, prepare (std::move (trace)));
}

void SweepChart::setTrace (const juce::String& id, PreparedTrace prepared)
{
    // Both maps are written together; paintTraces passes over a trace that has no decimator.
    decimators[id] = std::move (prepared.decimator);
    traces[id] = std::move (prepared.trace);
    invalidateLayer();
    repaint();
}

// Like setTrace, but moves the previous trace and decimator out first and returns them, so that
// they are not destroyed in here. An id not in use yet gives a default-constructed result.
SweepChart::PreparedTrace SweepChart::replaceTrace (const juce::String& id, PreparedTrace prepared)
{
    PreparedTrace old;
    if (const auto it = traces.find (id); it != traces.end())
        old.trace = std::move (it->second);
    if (const auto it = decimators.find (id); it != decimators.end())
        old.decimator = std::move (it->second);
    setTrace (id, std::move (prepared));
    return old;
}

void SweepChart::setTraceColour (const juce::String& id, juce::uint32 colour)
{
    auto it = traces.find (id);
    // An unchanged colour returns early, which spares the cached picture a rebuild.
    if (it == traces.end() || it->second.colour == colour)
        return;
    it->second.colour = colour;
    invalidateLayer();
    repaint();
}

void SweepChart::setTraceVisible (const juce::String& id, bool visible)
{
    auto it = traces.find (id);
    if (it == traces.end())
        return;
    it->second.visible = visible;
    invalidateLayer();
    repaint();
}

void SweepChart::removeTrace (const juce::String& id)
{
    // The sum makes both erasures run; a logical or would skip the second one once the first had
    // succeeded.
    if (traces.erase (id) + decimators.erase (id) == 0)
        return;
    invalidateLayer();
    repaint();
}

// Moves the impulse view only when the range is not fully inside it, and then centres it on the
// range.
void SweepChart::ensureVisible (float fromX, float toX)
{
    if (mode != impulse || !std::isfinite (fromX) || !std::isfinite (toX) || !(fromX < xMin || toX > xMax))
        return;
    const float c = (fromX + toX) / 2.0f;
    // Leaves 42.5 ms on both sides, half the default width of 85 ms. A range of 100 to 100 shows
    // 57.5 to 142.5, and 100 to 200 shows 57.5 to 242.5. The max covers a range given backwards.
    const float h = std::max (42.5f, (toX - fromX) / 2.0f + 42.5f);
    xMin = c - h;
    xMax = c + h;
    clampView();
    repaint();
}

void SweepChart::zoomX (float factor)
{
    if (mode == impulse)
    {
        const float c = (xMin + xMax) / 2.0f;
        const float h = (xMax - xMin) * factor / 2.0f;
        xMin = c - h;
        xMax = c + h;
    }
    else
    {
        // On the logarithmic axis the centre is the geometric mean, and zooming raises the ratio
        // of each end to it to the power of factor. For 20 to 20000 the centre is about 632; with
        // 0.8 the ratio 31.6 becomes 15.8, giving roughly 40 to 10000.
        const float g = std::sqrt (xMin * xMax);
        const float newMin = std::max (g / std::pow (g / xMin, factor), logXLow);
        const float newMax = std::min (g * std::pow (xMax / g, factor), logXHigh);
        xMin = newMin;
        xMax = newMax;
    }
    clampView();
    repaint();
}

void SweepChart::zoomY (float factor)
{
    const float c = (yMin + yMax) / 2.0f;
    const float h = (yMax - yMin) * factor / 2.0f;
    yMin = c - h;
    yMax = c + h;
    // May move the centre again, since the y limits apply and zero has to stay in the range.
    clampView();
    repaint();
}

void SweepChart::resetView()
{
    setView (defaultView (mode));
}

// Takes over all four limits or, if one of them is not finite, none. It neither clamps nor
// repaints; callers that need a repaint ask for it.
void SweepChart::setView (View v)
{
    if (!std::isfinite (v.xMin) || !std::isfinite (v.xMax) || !std::isfinite (v.yMin) ||
        !std::isfinite (v.yMax))
        return;
    xMin = v.xMin;
    xMax = v.xMax;
    yMin = v.yMin;
    yMax = v.yMax;
}

// Brings the view back within its limits after each zoom or pan: first x, then the y range for the
// mode, and finally zero is brought into the y range. The minimum spans keep the divisions in the
// screen mappings away from zero.
void SweepChart::clampView()
{
    if (mode == impulse)
    {
        if (xMax - xMin < 2.0f)
            xMax = xMin + 2.0f;
        xMin = juce::jlimit (-2000.0f, 9000.0f, xMin);
        // The ends are limited one at a time, so a view pushed against a limit can change its
        // width: 9500 to 9600 becomes 9000 to 9600.
        xMax = xMin + 2.0f > xMax ? xMin + 2.0f : std::min (xMax, 10000.0f);
    }
    else
    {
        // The smallest logarithmic range is a ratio, not a difference: 1000 to 1020 is widened to
        // 1000 to 1050.
        const float t = std::max (xMax, 1.05f * xMin);
        xMin = juce::jlimit (10.0f, 24000.0f, xMin);
        xMax = 1.05f * xMin > t ? 1.05f * xMin : std::min (t, logXHigh);
    }

    // span is the smallest y range, lowest and highestMin bound yMin, and highestMax bounds yMax.
    // In every mode highestMin + span is at most highestMax, so the minimum span still fits when
    // yMin is at its upper bound.
    float span, lowest, highestMin, highestMax;
    switch (mode)
    {
    case impulse:
        span = 0.2f, lowest = -2.0f, highestMin = 1.8f, highestMax = 2.0f;
        break;
    case phase:
        span = 20.0f, lowest = -220.0f, highestMin = 180.0f, highestMax = 220.0f;
        break;
    case frequency:
    default:
        span = 5.0f, lowest = -100.0f, highestMin = 35.0f, highestMax = 40.0f;
        break;
    }
    if (yMax - yMin < span)
        yMax = yMin + span;
    yMin = juce::jlimit (lowest, highestMin, yMin);
    yMax = yMin + span > yMax ? yMin + span : std::min (yMax, highestMax);

    // Shifts the range without changing its span until it touches zero: 5 to 20 becomes 0 to 15,
    // and -50 to -10 becomes -40 to 0. The far end is moved first because it needs the old value
    // of the near one.
    if (yMin > 0.0f)
    {
        yMax -= yMin;
        yMin = 0.0f;
    }
    else if (yMax < 0.0f)
    {
        yMin -= yMax;
        yMax = 0.0f;
    }
}

// Leaves 44 px on the left for the y labels, 18 px below for the x labels and 4 px on the other
// sides. paintGrid and mouseWheelMove repeat these origins as literals.
juce::Rectangle<int> SweepChart::getPlotArea() const
{
    return {44, 4, std::max (0, getWidth() - 48), std::max (0, getHeight() - 22)};
}

float SweepChart::xToScreen (float value, juce::Rectangle<int> plot) const
{
    // The position is the share of the decades passed: with 20 to 20000 across 900 px, 200 Hz is
    // one decade of three and lies 300 px from the left edge. The value must be positive.
    if (isLogarithmic())
        return (float) plot.getX() +
               (float) plot.getWidth() * std::log10 (value / xMin) / std::log10 (xMax / xMin);
    return (float) plot.getX() + (float) plot.getWidth() * (value - xMin) / (xMax - xMin);
}

float SweepChart::yToScreen (float value, juce::Rectangle<int> plot) const
{
    return (float) plot.getY() + (float) plot.getHeight() -
           (value - yMin) / (yMax - yMin) * (float) plot.getHeight();
}

void SweepChart::resized()
{
    const auto plot = getPlotArea();
    const int plotW = plot.getWidth(), plotH = plot.getHeight();
    // The plot's right edge is at plotW + 44 and its bottom at plotH + 4, so the X pair ends 2 px
    // inside that corner. The Y pair sits 2 px inside the top left one.
    buttons[0]->setBounds (plotW, plotH - 14, 20, 16);
    buttons[1]->setBounds (plotW + 22, plotH - 14, 20, 16);
    buttons[2]->setBounds (46, 6, 20, 16);
    buttons[3]->setBounds (68, 6, 20, 16);
}

void SweepChart::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;
    dragStart.position = e.position;
    // The drag is measured from the view at the press, so rounding and clamping do not accumulate
    // over many small moves.
    dragStart.view = getView();
}

void SweepChart::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = getPlotArea();
    if (!dragging || plot.getWidth() <= 0 || plot.getHeight() <= 0)
        return;
    const float plotW = (float) plot.getWidth(), plotH = (float) plot.getHeight();
    const float dx = e.position.x - dragStart.position.x;
    const float dy = e.position.y - dragStart.position.y;
    const auto& s = dragStart.view;

    if (mode == impulse)
    {
        // The content follows the pointer. In a view of -5 to 80 over 850 px, dragging 100 px to
        // the right shifts by 10 ms and shows -15 to 70.
        const float shift = (s.xMax - s.xMin) / plotW * dx;
        xMin = s.xMin - shift;
        xMax = s.xMax - shift;
    }
    else
    {
        // A shift on a logarithmic axis multiplies both ends by the same factor. Dragging 100 to
        // 10000 to the right by half the width gives 100 to the power -0.5, which is 0.1, and so
        // 10 to 1000.
        const float r = std::pow (s.xMax / s.xMin, -dx / plotW);
        xMax = std::min (s.xMax * r, logXHigh);
        xMin = std::max (s.xMin * r, logXLow);
    }
    // Screen y grows downwards, so dragging down raises both limits and the curve moves down with
    // the pointer.
    const float shiftY = (s.yMax - s.yMin) / plotH * dy;
    yMin = s.yMin + shiftY;
    yMax = s.yMax + shiftY;
    clampView();
    repaint();
}

void SweepChart::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void SweepChart::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
    // resetView does not repaint by itself.
    repaint();
}

void SweepChart::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto plot = getPlotArea();
    if (plot.getWidth() <= 0 || plot.getHeight() <= 0)
        return;
    // Scrolling with a positive deltaY narrows the x range; anything else, zero included, widens
    // it. The y range is left alone.
    const float factor = wheel.deltaY > 0.0f ? 0.82f : 1.22f;
    const float a = (e.position.x - 44.0f) / (float) plot.getWidth();
    if (mode == impulse)
    {
        // The value under the pointer keeps its place. For -5 to 80 and a = 0.2 it is 12; zooming
        // in gives a width of 69.7 and a range of -1.94 to 67.76, where 12 is again at one fifth.
        const float v = xMin + (xMax - xMin) * a;
        const float w = (xMax - xMin) * factor;
        xMin = v - w * a;
        xMax = xMin + w;
    }
    else
    {
        // The same anchoring with ratios instead of differences. When an end meets its limit, the
        // value under the pointer shifts a little.
        const float v = xMin * std::pow (xMax / xMin, a);
        const float newMin = std::max (v / std::pow (v / xMin, factor), logXLow);
        const float newMax = std::min (v * std::pow (xMax / v, factor), logXHigh);
        xMin = newMin;
        xMax = newMax;
    }
    clampView();
    repaint();
}

void SweepChart::paintGrid (juce::Graphics& g, int plotW, int plotH) const
{
    const juce::Rectangle<int> plot (44, 4, plotW, plotH);
    g.setFont (chartFont (8.0f));

    auto verticalLine = [&] (float xValue, bool highlighted, const juce::String& label)
    {
        const int x = (int) xToScreen (xValue, plot);
        if (plotH > 0)
        {
            g.setColour (juce::Colour (highlighted ? gridHighlightColour : gridColour));
            g.fillRect (x, 4, 1, plotH);
        }
        g.setColour (juce::Colour (tickColour));
        g.drawText (label, juce::Rectangle<int> (x - 14, plotH + 6, 28, 14), juce::Justification::centred,
                    false);
    };

    if (isLogarithmic())
    {
        static constexpr float frequencies[] = {20.0f,   31.5f,   63.0f,   125.0f,  250.0f,   500.0f,
                                                1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f, 20000.0f};
        for (auto f : frequencies)
        {
            if (f < xMin || f > xMax)
                continue;
            const int whole = (int) f;
            // Labels use whole numbers: 31.5 is shown as 31, and from 1000 upwards thousands are
            // shown as 1K, 16K and so on.
            const auto label = whole < 1000 ? juce::String (whole) : juce::String (whole / 1000) + "K";
            verticalLine (f, whole == 1000, label);
        }
    }
    else
    {
        const float span = xMax - xMin;
        const float step = span > 60.0f ? 20.0f : span > 30.0f ? 10.0f : 5.0f;
        // Starts at the first multiple of step inside the view, so the lines stay at round values
        // while panning. A view of -5 to 80 has step 20 and gets lines at 0, 20, 40, 60 and 80.
        for (float t = std::ceil (xMin / step) * step; t <= xMax; t += step)
            verticalLine (t, std::abs (t) < 0.01f, juce::String ((int) t));
    }

    const float stepY = mode == impulse ? 0.5f : mode == frequency ? 10.0f : 45.0f;
    // Horizontal lines are counted from yMin, not from multiples of the step. The small tolerance
    // keeps the top line when rounding carries the sum slightly past yMax.
    for (float v = yMin; v <= yMax + 0.001f; v += stepY)
    {
        const float y = (float) (plotH + 4) - (v - yMin) / (yMax - yMin) * (float) plotH;
        if (y < 3.0f || y > (float) plotH + 5.0f)
            continue;
        if (plotW > 0)
        {
            g.setColour (juce::Colour (std::abs (v) < 0.001f ? gridHighlightColour : gridColour));
            g.fillRect (44, (int) y, plotW, 1);
        }
        g.setColour (juce::Colour (tickColour));
        const auto label = mode == frequency ? juce::String ((int) v) : juce::String (v, 1);
        g.drawText (label, juce::Rectangle<int> (0, (int) y - 7, 42, 14), juce::Justification::centredRight,
                    false);
    }
}

// Works out once what xToScreen and yToScreen compute for each value, so that long traces need
// less arithmetic per point. The reference and scale of x are in decades on the logarithmic axis.
SweepChart::Mapping SweepChart::mappingFor (juce::Rectangle<int> plot) const
{
    const float left = (float) plot.getX(), width = (float) plot.getWidth(), plotH = (float) plot.getHeight();
    Mapping m;
    m.logarithmic = isLogarithmic();
    m.xOrigin = left;
    m.xRef = m.logarithmic ? std::log10 (xMin) : xMin;
    m.xScale = m.logarithmic ? width / std::log10 (xMax / xMin) : width / (xMax - xMin);
    m.yOrigin = plotH + 4.0f;
    m.yRef = yMin;
    m.yScale = plotH / (yMax - yMin);
    // The vertical limits lie 2 px outside the plot, which covers y from 4 to plotH + 4.
    m.yTop = 2.0f;
    m.yBottom = plotH + 6.0f;
    return m;
}

// Draws one trace through the graphics context. The members outline and spans serve as scratch
// space, so this must not run on several threads at once; the parallel path passes its own buffers
// to addOutline instead.
void SweepChart::paintTrace (juce::Graphics& g, const Trace& trace, const TraceDecimator& decimator,
                             const Mapping& mapping, int firstCell, int lastCell)
{
    const size_t n = std::min (trace.x.size(), trace.y.size());
    if (!trace.visible || n < 2)
        return;

    // Decimation into cells needs x values that ascend; other traces are drawn in point order.
    if (!decimator.isAscending())
    {
        paintEveryPoint (g, trace, mapping);
        return;
    }

    outline.clear (mapping.xOrigin, mapping.xOrigin + (float) getPlotArea().getWidth(), chunkWidth);
    addOutline (trace, decimator, mapping, firstCell, lastCell, outline, spans);
    g.setColour (juce::Colour (trace.colour));
    outline.fill (g);
}

// Turns each piece of a trace into spans per cell and adds them to the given outline. It writes
// only to the buffers passed in and reads cellBoundaries, which paintTraces must have filled for
// the same mapping and cell range.
void SweepChart::addOutline (const Trace& trace, const TraceDecimator& decimator, const Mapping& mapping,
                             int firstCell, int lastCell, TraceOutline& to,
                             std::vector<TraceDecimator::Span>& cells) const
{
    for (const auto& piece : decimator.pieces (trace.x, mapping.logarithmic, mode == phase))
    {
        const int first = decimator.decimate (trace.x, trace.y, piece, mapping, cellWidth, firstCell,
                                              lastCell, cellBoundaries.data(), cells);
        to.addPiece (cells, first, cellWidth, penWidth / 2.0f);
    }
}

void SweepChart::paintEveryPoint (juce::Graphics& g, const Trace& trace, const Mapping& mapping) const
{
    const float left = mapping.xOrigin, right = left + (float) getPlotArea().getWidth();
    TracePathBuilder builder (g, juce::Colour (trace.colour), left, right);
    const auto& xs = trace.x;
    const auto& ys = trace.y;
    for (size_t i = 0; i < std::min (xs.size(), ys.size()); ++i)
    {
        float px = mapping.screenX (xs[i]);
        const float py = mapping.screenY (ys[i]);
        if (!std::isfinite (xs[i]) || !std::isfinite (ys[i]) || std::isnan (px))
        {
            // No place on the chart (a value that is not finite, a negative frequency on the log axis): a
            // gap.
            builder.breakHere();
            continue;
        }
        // Brings infinite or very distant positions to 100000 px beyond the edge, so that the path
        // receives finite coordinates. NaN has to be ruled out before this.
        px = juce::jlimit (left - 1.0e5f, right + 1.0e5f, px);
        // Going from 179 to -179 is a jump of 358 and breaks the curve. After a value that was not
        // finite the comparison is false, but that point has already made the gap.
        if (mode == phase && i > 0 && std::abs (ys[i] - ys[i - 1]) > phaseWrapJump)
            builder.breakHere();
        builder.add ((int) i, px, py);
    }
    builder.finish();
}

// Prepares the cell grid and then picks a route: all traces rasterised in parallel, a mixture
// drawn in order, or, without a software image, everything through g. Each route goes through the
// traces in map order, so the same trace ends up on top.
void SweepChart::paintTraces (juce::Graphics& g, juce::Rectangle<int> plot, juce::Image* pixels)
{
    const auto mapping = mappingFor (plot);
    const bool usable = mapping.isUsable();
    // Cells across the plot and as far beyond its edges as the pen reaches; their edges as values, shared
    // by every trace.
    const float margin = penWidth + cellWidth;
    const int firstCell = (int) std::floor (((float) plot.getX() - margin) / cellWidth);
    const int lastCell = (int) std::ceil (((float) plot.getRight() + margin) / cellWidth);
    // lastCell is included, so there are lastCell - firstCell + 1 cells, and their edges number
    // one more.
    cellBoundaries.resize ((size_t) (lastCell - firstCell + 2));
    for (size_t k = 0; k < cellBoundaries.size(); ++k)
        cellBoundaries[k] = mapping.valueAt ((float) (firstCell + (int) k) * cellWidth);

    // Into a software image, the outlines of every trace that can be decimated are filled straight into
    // its pixels: all of them are worked out first, so that pixels a later trace covers are left alone.
    rasterisedIndex.assign (traces.size(), -1);
    outlineJobs.clear();
    bool allRasterised = true;
    if (pixels != nullptr && usable)
    {
        rasteriser.begin (plot);
        size_t k = 0;
        // k counts the traces in map order, skipped ones included. The later loops use the same
        // counting to look up rasterisedIndex.
        for (const auto& [id, trace] : traces)
        {
            const auto decimator = decimators.find (id);
            const bool drawn = decimator != decimators.end() && trace.visible &&
                               std::min (trace.x.size(), trace.y.size()) >= 2;
            if (drawn && decimator->second.isAscending())
            {
                rasterisedIndex[k] = rasteriser.addTrace (juce::Colour (trace.colour));
                outlineJobs.push_back ({&trace, &decimator->second, rasterisedIndex[k]});
            }
            else if (drawn)
            {
                // This trace has to be drawn through g between the others to keep the stacking
                // order, which rules out filling the image in strips.
                allRasterised = false;
            }
            ++k;
        }
        const juce::Image::BitmapData data (*pixels, juce::Image::BitmapData::readWrite);
        if (allRasterised)
        {
            drawRasterisedTraces (g, plot, mapping, firstCell, lastCell, data);
            return;
        }
        // In the mixed case all outlines are completed here, before the loop below draws the first
        // trace.
        for (const auto& job : outlineJobs)
        {
            outline.clear (rasteriser, job.index);
            addOutline (*job.trace, *job.decimator, mapping, firstCell, lastCell, outline, spans);
        }
    }

    size_t k = 0;
    for (const auto& [id, trace] : traces)
    {
        // Advanced before any continue, so that the index stays in step with the map.
        const int index = rasterisedIndex[k++];
        const auto decimator = decimators.find (id);
        if (decimator == decimators.end())
            continue;
        if (index >= 0)
            rasteriser.drawTrace (index,
                                  juce::Image::BitmapData (*pixels, juce::Image::BitmapData::readWrite));
        else if (usable)
            paintTrace (g, trace, decimator->second, mapping, firstCell, lastCell);
        paintLabel (g, trace, plot);
    }
}

// Spreads the items over the worker threads and the calling thread and returns when all are done.
// The optional `first` runs on the calling thread while the workers have already started, so it
// must not touch what they write.
void SweepChart::runInParallel (size_t count, const std::function<void (size_t, PaintScratch&)>& work,
                                const std::function<void()>& first)
{
    // One thread per further processor, three at most: eight processors give 3, and a single one
    // gives 0, so the caller does everything.
    const int numWorkers = juce::jlimit (0, 3, juce::SystemStats::getNumCpus() - 1);
    if (workers == nullptr && numWorkers > 0)
        workers = std::make_unique<ChartWorkers> (numWorkers);
    // Every worker gets its own scratch and the caller uses the last one. Resizing has to happen
    // before a job starts, because it may move the elements.
    scratches.resize ((size_t) numWorkers + 1);

    auto shared = std::make_shared<SharedWork>();
    shared->total = count;
    // work is captured by reference. That holds because this method waits for every item, and a
    // worker that starts later finds none left and never calls it.
    shared->work = [this, &work] (size_t item, size_t worker) { work (item, scratches[worker]); };
    for (size_t i = 0; workers != nullptr && i < (size_t) numWorkers && i < count; ++i)
        workers->addJob ([shared, i] { shared->run (i); });
    if (first)
        first();
    shared->run (scratches.size() - 1);
    // The count decides, not the event: each wake-up or timeout of 100 ms checks it again. With no
    // items the loop is not entered.
    while (shared->done.load() < shared->total)
        shared->finished.wait (100);
}

// Works in two rounds. All outlines must be finished before any pixel is filled, because the
// filling leaves out pixels that a later trace covers; the first call returns only when they are.
void SweepChart::drawRasterisedTraces (juce::Graphics& g, juce::Rectangle<int> plot, const Mapping& mapping,
                                       int firstCell, int lastCell, const juce::Image::BitmapData& pixels)
{
    runInParallel (outlineJobs.size(),
                   [&] (size_t k, PaintScratch& scratch)
                   {
                       const auto& job = outlineJobs[k];
                       scratch.outline.clear (rasteriser, job.index);
                       addOutline (*job.trace, *job.decimator, mapping, firstCell, lastCell, scratch.outline,
                                   scratch.spans);
                   },
                   {});

    // The columns (from the plot's left) where labels are drawn are filled here, each trace followed by its
    // label; the others in strips, on whichever thread takes them first.
    constexpr int stripWidth = 32;
    // labelArea is in component coordinates, while strips count from the plot's left edge. For a
    // plot 600 px wide the label covers columns 518 to 598; widened by 4 and cut to the plot that
    // is 514 to 600.
    const auto labels = labelArea (plot, 0)
                            .getHorizontalRange()
                            .movedToStartAt (labelArea (plot, 0).getX() - plot.getX())
                            .expanded (4)
                            .getIntersectionWith ({0, plot.getWidth()});
    strips.clear();
    for (int x = 0; x < plot.getWidth(); x += stripWidth)
    {
        const juce::Range<int> strip (x, std::min (x + stripWidth, plot.getWidth()));
        // Cuts the label columns out of each strip, so no two threads write the same column. In
        // the example above, the strip from 512 to 544 keeps only 512 to 514.
        for (const auto& part : {strip.getIntersectionWith ({strip.getStart(), labels.getStart()}),
                                 strip.getIntersectionWith ({labels.getEnd(), strip.getEnd()})})
            if (!part.isEmpty())
                strips.push_back (part);
    }
    const int numTraces = rasteriser.getNumTraces();
    runInParallel (
        strips.size(),
        [&] (size_t strip, PaintScratch& scratch)
        {
            rasteriser.prepare (strips[strip], scratch.raster);
            // Each strip goes through the traces in the same order, so the stacking matches across
            // strip borders.
            for (int t = 0; t < numTraces; ++t)
                rasteriser.drawTrace (t, pixels, strips[strip], scratch.raster);
        },
        [&]
        {
            // The last scratch belongs to the calling thread, which starts on strips only after
            // this function has returned. The graphics context is likewise used on this thread
            // only.
            auto& own = scratches.back().raster;
            rasteriser.prepare (labels, own);
            size_t k = 0;
            for (const auto& [id, trace] : traces)
            {
                const int index = rasterisedIndex[k++];
                if (decimators.count (id) == 0)
                    continue;
                if (index >= 0)
                    rasteriser.drawTrace (index, pixels, labels, own);
                paintLabel (g, trace, plot);
            }
        });
}

// Starts 82 px left of the plot's right edge and is centred on labelY. The columns do not depend
// on labelY, so drawRasterisedTraces can reserve them by passing 0.
juce::Rectangle<int> SweepChart::labelArea (juce::Rectangle<int> plot, int labelY)
{
    return {plot.getWidth() - 38, labelY - 6, 80, 12};
}

void SweepChart::paintLabel (juce::Graphics& g, const Trace& trace, juce::Rectangle<int> plot) const
{
    const size_t n = std::min (trace.x.size(), trace.y.size());
    if (!trace.visible || n < 2 || trace.name.isEmpty())
        return;
    // The label sits at the height of the middle of the points that have a place on the axis, or of the
    // finite point nearest to it.
    size_t first = 0;
    // Skips leading points that a logarithmic axis cannot show, such as the bin at 0 Hz. Written
    // as a negation so that NaN is skipped too.
    while (isLogarithmic() && first < n && !(trace.x[first] > 0.0f))
        ++first;
    // With five points of which the first is skipped, the middle is 1 + 4 / 2 = 3.
    const size_t middle = first < n ? nearestFinite (trace.y, n, first + (n - first) / 2) : n;
    if (middle >= n)
        return;
    const float plotH = (float) plot.getHeight();
    const float bottom = plotH + 4.0f;
    const float yScale = plotH / (yMax - yMin);
    const float y = bottom - (trace.y[middle] - yMin) * yScale;
    if (!std::isfinite (y))
        return;
    // Limits the height to 20 px beyond the plot before rounding, so that a very large value does
    // not overflow the integer.
    const int labelY = juce::roundToInt (juce::jlimit (-20.0f, plotH + 20.0f, y));
    g.setColour (juce::Colour (trace.colour).withAlpha ((juce::uint8) 0xe6));
    g.setFont (chartFont (9.0f));
    g.drawText (trace.name, labelArea (plot, labelY), juce::Justification::centredLeft, false);
}

void SweepChart::paintBackground (juce::Graphics& g) const
{
    const auto plot = getPlotArea();
    const int plotW = plot.getWidth(), plotH = plot.getHeight();

    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colour (plotColour));
    g.fillRect (plot);

    paintGrid (g, plotW, plotH);

    g.setColour (juce::Colour (frameColour));
    g.drawRect (plot, 1);

    // Indexed by mode, so the order has to match the values of the Mode enumeration.
    static const char* titles[] = {"Impulse", "Frequency", "Phase"};
    g.setColour (juce::Colour (titleColour));
    g.setFont (chartFont (10.0f));
    g.drawText (titles[(int) mode], juce::Rectangle<int> (plotW - 36, 7, 78, 12),
                juce::Justification::centredRight, false);
}

void SweepChart::paint (juce::Graphics& g)
{
    const auto plot = getPlotArea();
    paintBackground (g);

    // The clip to the plot lasts until the end of paint, so it applies to the hint text as well.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (plot);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale != 1.0f || plot.isEmpty())
    {
        // Drawn straight onto a scaled context, where a cached picture would need resampling.
        paintTraces (g, plot);
    }
    else
    {
        // The plot area as painted above with the traces over it, kept as an opaque picture: copying it
        // back gives the very same pixels.
        const LayerKey key{getView(), plot};
        // The picture is redrawn after an invalidation or when the view, the plot or its size has
        // changed. Repaints for other reasons only copy it.
        if (!layerValid || !(key == layerKey) || traceLayer.getBounds() != plot.withZeroOrigin())
        {
            if (traceLayer.getBounds() != plot.withZeroOrigin())
                traceLayer = juce::Image (juce::Image::RGB, plot.getWidth(), plot.getHeight(), false,
                                          juce::SoftwareImageType());
            juce::Graphics layer (traceLayer);
            // Shifts the origin so that the same component coordinates can be used: the plot's
            // corner at (44, 4) lands on pixel (0, 0).
            layer.setOrigin (-plot.getPosition());
            // The image is created without clearing, so the background must cover it before the
            // traces are drawn.
            paintBackground (layer);
            paintTraces (layer, plot, &traceLayer);
            layerKey = key;
            layerValid = true;
        }
        g.setOpacity (1.0f); // an image is drawn with the opacity of the current colour
        g.drawImageAt (traceLayer, plot.getX(), plot.getY());
    }

    g.setColour (juce::Colour (hintColour));
    g.setFont (chartFont (7.5f));
    g.drawText ("Wheel:zoom  Drag:pan  DblClick:reset", juce::Rectangle<int> (92, 7, 240, 11),
                juce::Justification::centredLeft, false);
}

// Places the samples on a time axis on which the largest absolute value lies at peakAtMs.
SweepChart::Trace SweepChart::impulseTrace (const SharedCurve& ir, double sampleRate, float peakAtMs,
                                            juce::uint32 colour, const juce::String& name, bool visible)
{
    int peak = 0;
    float largest = -1.0f;
    for (size_t i = 0; i < ir.size(); ++i)
        if (std::abs (ir[i]) > largest)
        {
            largest = std::abs (ir[i]);
            peak = (int) i;
        }

    std::vector<float> x (ir.size());
    const float msPerSample = (float) (1000.0 / sampleRate);
    // The index is made signed before the subtraction, because samples ahead of the peak need
    // negative times. At 48000 Hz with the peak at sample 480 and peakAtMs 3, sample 0 lies at -10
    // + 3 = -7 ms.
    for (size_t i = 0; i < ir.size(); ++i)
        x[i] = (float) ((int) i - peak) * msPerSample + peakAtMs;
    return {std::move (x), ir, colour, name, visible};
}

SweepChart::Trace SweepChart::binTrace (SharedCurve curve, double sampleRate, juce::uint32 colour,
                                        const juce::String& name, bool visible)
{
    const size_t n = curve.size();
    // The bins run from 0 Hz to half the sample rate, both included, so n bins have n - 1 steps:
    // 513 bins at 48000 Hz are 46.875 Hz apart. The max avoids a division by zero for a single
    // bin.
    const float binHz = (float) (sampleRate * 0.5 / (double) std::max<size_t> (n - 1, 1));
    return {binFrequencies (n, binHz), std::move (curve), colour, name, visible};
}

SharedCurve SweepChart::binFrequencies (size_t n, float binHz)
{
    // Every channel of a measurement has the same grid: the latest one made is kept for the next.
    static std::mutex lock;
    static SharedCurve latest;
    static float latestBinHz = 0.0f;
    // Held until the return value has been made, so a call on another thread cannot replace the
    // kept grid in between.
    const std::lock_guard<std::mutex> guard (lock);
    // Only one grid is kept, and it is reused only for exactly the same size and spacing; calls
    // that alternate between two grids rebuild it each time.
    if (latest.size() != n || latestBinHz != binHz)
    {
        std::vector<float> x (n);
        for (size_t j = 0; j < n; ++j)
            x[j] = (float) j * binHz;
        latest = std::move (x);
        latestBinHz = binHz;
    }
    return latest;
}
