/*
 * Draws levels over a logarithmic frequency axis, with mouse drag and wheel changing the visible
 * ranges. The setters copy their data and normally leave the repaint to a timer, which compares
 * the current state with the state last drawn and repaints only on a difference. paint draws
 * changed data directly, and keeps a finished picture once the same state is painted again.
 * renderFrame does the drawing for both ways: background first, then target, peak hold and the
 * slots. Any new value that affects the picture must also enter the comparison, or changes to it
 * stay unseen.
 */
#include "app/SpectrumDisplay.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// The plot's origin. plotArea, the grid and the unit labels also contain plain numbers that depend
// on these two, so they have to change together.
constexpr float plotLeft = 52.0f;
constexpr float plotTop = 10.0f;
// Traces without their own frequencies and the peak hold are drawn only between these two limits,
// even when the view reaches further.
constexpr float curveLowestHz = 20.0f;
constexpr float curveHighestHz = 24000.0f;
constexpr int linePoints = 600;
constexpr int peakPoints = 400;
constexpr int binBars = 60;

const juce::Colour labelColour (0xff6e6e76);

/** A level clamped to [-200, ceiling]; NaN counts as -200. */
inline float clampLevel (float v, float ceiling) noexcept
{
    // Written as a negated comparison because every comparison with NaN is false; a plain v <
    // lowestDb would let NaN through.
    if (!(v >= SpectrumDisplay::lowestDb))
        return SpectrumDisplay::lowestDb;
    return v > ceiling ? ceiling : v;
}

juce::String frequencyLabel (int hz)
{
    // Integer division drops the remainder: 2000 gives 2k, but 1500 would also give 1k. It suits
    // the major grid lines, which are whole thousands from 1000 upwards.
    return hz < 1000 ? juce::String (hz) : juce::String (hz / 1000) + "k";
}

/** The chart's curves join points with S-shaped cubics whose control points sit on the vertical
    through the middle of each step. They are flattened here, with more segments for taller steps. */
void flattenSteps (const std::vector<juce::Point<float>>& points, std::vector<juce::Point<float>>& out)
{
    out.clear();
    if (points.empty())
        return;
    out.push_back (points.front());
    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto a = points[i - 1];
        const auto b = points[i];
        // One segment for each started 6 pixels of height, at most 8. A step of 20 pixels gets 4
        // segments, one under 6 pixels stays a single straight line.
        const int n = juce::jlimit (1, 8, (int) (std::abs (b.y - a.y) / 6.0f) + 1);
        const float mx = 0.5f * (a.x + b.x);
        for (int k = 1; k < n; ++k)
        {
            const float t = (float) k / (float) n, u = 1.0f - t;
            // The cubic Bezier formula with control points (mx, a.y) and (mx, b.y). Both share the
            // same x, so their two terms add up to 3ut times mx because u + t = 1. At t = 0.5 the
            // result is the midpoint between a and b.
            const float x = u * u * u * a.x + 3.0f * u * t * mx + t * t * t * b.x;
            const float y = (u * u * u + 3.0f * u * u * t) * a.y + (3.0f * u * t * t + t * t * t) * b.y;
            out.push_back ({x, y});
        }
        out.push_back (b);
    }
}

/** Fills a path with the clip reduced to the path, so that the rasteriser works on a small area. */
void fillSmall (juce::Graphics& g, const juce::Path& path)
{
    // The saved state restores the clip on leaving, so narrowing it here does not affect later
    // drawing. The extra pixel keeps antialiased edges from being cut off.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (path.getBounds().getSmallestIntegerContainer().expanded (1));
    g.fillPath (path);
}

// A long, jagged curve crosses each scan line many times, and one path for all of it makes the
// rasteriser build huge tables. Curves are therefore filled in short runs of points.
constexpr size_t pointsPerRun = 48;

/** Draws a polyline width pixels wide with mitred joins and round ends, as polygons that share their
    edges where one run of points meets the next. */
void drawPolyline (juce::Graphics& g, const std::vector<juce::Point<float>>& p, float width)
{
    const auto n = p.size();
    const float h = 0.5f * width;
    if (n == 0)
        return;

    juce::Path caps;
    // A circle of the line's width at each end gives the round ends. With a single point the
    // circle is all that is drawn, so a lone value appears as a dot.
    caps.addEllipse (p[0].x - h, p[0].y - h, width, width);
    if (n > 1)
        caps.addEllipse (p[n - 1].x - h, p[n - 1].y - h, width, width);
    fillSmall (g, caps);
    if (n == 1)
        return;

    std::vector<juce::Point<float>> left (n), right (n);
    auto unit = [] (juce::Point<float> d)
    {
        // Points that practically coincide yield the zero vector instead of a division by nearly
        // zero. The code below reads zero as having no direction.
        auto l = d.getDistanceFromOrigin();
        return l > 1.0e-6f ? d / l : juce::Point<float>();
    };
    for (size_t i = 0; i < n; ++i)
    {
        auto before = i > 0 ? unit (p[i] - p[i - 1]) : juce::Point<float>();
        auto after = i + 1 < n ? unit (p[i + 1] - p[i]) : juce::Point<float>();
        // The direction at a point is the mean of the segments before and after it. Where they
        // cancel out, as in a full reversal, or at a repeated point, the next segment decides,
        // then the previous one, then the horizontal.
        auto d = unit (before + after);
        if (d.isOrigin())
            d = !after.isOrigin() ? after : (!before.isOrigin() ? before : juce::Point<float> (1.0f, 0.0f));
        const juce::Point<float> normal (-d.y, d.x);
        // Mitred joins, limited to twice the half width at sharp turns.
        float scale = h;
        // The projection in the divisor is the cosine of half the turning angle. A right-angle
        // turn gives 0.707, so the corner lies 1.41 half widths out and the line keeps its width.
        // The floor of 0.5 applies the limit of two.
        if (!before.isOrigin())
            scale = h / juce::jmax (0.5f, normal.x * -before.y + normal.y * before.x);
        left[i] = p[i] + normal * scale;
        right[i] = p[i] - normal * scale;
    }

    // Neighbouring runs share a point: 100 points give 0 to 48, 48 to 96 and 96 to 99. The test
    // first + 1 < n avoids a run that consists of one point.
    for (size_t first = 0; first + 1 < n; first += pointsPerRun)
    {
        const auto last = juce::jmin (first + pointsPerRun, n - 1);
        juce::Path run;
        run.preallocateSpace ((int) (last - first + 1) * 6 + 6);
        run.startNewSubPath (left[first]);
        for (size_t i = first + 1; i <= last; ++i)
            run.lineTo (left[i]);
        // The right edge goes back from last to first. The decrement sits inside the test because
        // i is unsigned and could not fall below zero when first is 0.
        for (size_t i = last + 1; i-- > first;)
            run.lineTo (right[i]);
        run.closeSubPath();
        fillSmall (g, run);
    }
}

/** Fills the area between a polyline and the baseline y = bottom, in runs of points. */
void fillUnder (juce::Graphics& g, const std::vector<juce::Point<float>>& p, float bottom)
{
    // An empty polyline skips the loop, so p.size() - 1 below is not computed for size 0.
    for (size_t first = 0; first < p.size(); first += pointsPerRun)
    {
        const auto last = juce::jmin (first + pointsPerRun, p.size() - 1);
        juce::Path area;
        area.preallocateSpace ((int) (last - first + 1) * 3 + 12);
        area.startNewSubPath (p[first].x, bottom);
        for (size_t i = first; i <= last; ++i)
            area.lineTo (p[i]);
        area.lineTo (p[last].x, bottom);
        area.closeSubPath();
        fillSmall (g, area);
        // With 49 points the first run already covers 0 to 48. Without this exit the loop would go
        // on to a run of zero width at point 48.
        if (last + 1 >= p.size())
            break;
    }
}

/** Copies one opaque image onto another of the same size and format. */
void copyPixels (const juce::Image& source, juce::Image& destination)
{
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (destination, juce::Image::BitmapData::writeOnly);
    jassert (from.width == to.width && from.height == to.height && from.pixelFormat == to.pixelFormat);
    // Only the pixels are copied, not a whole line stride, because rows may carry padding that
    // differs between images. The assertion on size and format works in debug builds only, so
    // callers must pass matching images.
    const auto rowBytes = (size_t) (from.width * from.pixelStride);
    for (int y = 0; y < from.height; ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), rowBytes);
}

/** Copies an opaque ARGB image into an RGB one of the same size. */
void copyOpaque (const juce::Image& source, juce::Image& destination)
{
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (destination, juce::Image::BitmapData::writeOnly);
    jassert (from.width == to.width && from.height == to.height);
    jassert (from.pixelFormat == juce::Image::ARGB && to.pixelFormat == juce::Image::RGB);
    for (int y = 0; y < from.height; ++y)
    {
        auto* s = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y));
        auto* d = reinterpret_cast<juce::PixelRGB*> (to.getLinePointer (y));
        // Alpha is dropped here, which keeps the colours right only because the source is fully
        // opaque.
        for (int x = 0; x < from.width; ++x)
            d[x].set (s[x]);
    }
}

/** Bitwise equality, so that NaN levels compare equal to themselves. */
inline bool sameBits (float a, float b) noexcept
{
    // Bitwise comparison also tells 0 and -0 apart. That costs at most one needless redraw.
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

inline bool sameValues (const std::vector<float>& a, const std::vector<float>& b) noexcept
{
    // The empty test comes first because data() of an empty vector may be null, which memcmp must
    // not receive.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}

inline bool sameTrace (const SpectrumDisplay::Trace& a, const SpectrumDisplay::Trace& b) noexcept
{
    // The cheap fields come first, so the level and frequency arrays are compared only when all
    // else is equal.
    return a.colour == b.colour && a.active == b.active && sameBits (a.lineWidth, b.lineWidth) &&
           a.fill == b.fill && a.alwaysLine == b.alwaysLine && a.name == b.name && sameValues (a.dB, b.dB) &&
           sameValues (a.freqs, b.freqs);
}

/** Moves [lo, hi] by the smallest shift that puts it inside [lowest, highest] (when it fits). */
void shiftInside (float& lo, float& hi, float lowest, float highest)
{
    // With limits -200 and 30, the range [-210, -150] becomes [-200, -140] and keeps its span.
    // Only a range wider than the limits loses part of it, at the final jmax.
    if (lo < lowest)
    {
        hi += lowest - lo;
        lo = lowest;
    }
    if (hi > highest)
    {
        lo -= hi - highest;
        hi = highest;
    }
    lo = juce::jmax (lo, lowest);
}
} // namespace

std::unique_ptr<SpectrumDisplay> makeSpectrumDisplay()
{
    return std::make_unique<SpectrumDisplay>();
}

SpectrumDisplay::SpectrumDisplay()
    : labelFont (juce::Font::getDefaultMonospacedFontName(), 9.5f, juce::Font::plain)
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    setOpaque (true); // every pixel is painted with an opaque colour
    refreshFast();
}

SpectrumDisplay::~SpectrumDisplay()
{
    // The timer stops before the members that its callback compares are destroyed.
    stopTimer();
}

// Stores a trace given as plain bins, which the drawing code spreads evenly from 0 to half the
// sample rate. It therefore stays undrawn while sampleRate is 0. A slot outside the range is
// ignored.
void SpectrumDisplay::setTraces (int slot, const std::vector<float>& dB, juce::uint32 colour,
                                 const std::string& name, bool fill, bool alwaysLine)
{
    if (slot < 0 || slot >= numSlots)
        return;
    newDataArrived();
    auto& t = traces[(size_t) slot];
    t.dB = dB;
    // Empty frequencies mark the trace as bins. Values left from an earlier setOverlay would make
    // the drawing code pair these levels with the wrong frequencies.
    t.freqs.clear();
    t.colour = colour;
    t.name = name;
    t.fill = fill;
    t.alwaysLine = alwaysLine;
    t.active = true;

    if (slot == 0 && peakHold)
    {
        // A new number of bins changes the frequency each bin stands for, so the old peaks no
        // longer fit and holding starts again from -200.
        if (peakHoldDb.size() != dB.size())
            peakHoldDb.assign (dB.size(), -200.0f);
        for (size_t i = 0; i < dB.size(); ++i)
            peakHoldDb[i] = juce::jmax (peakHoldDb[i], dB[i]);
    }
}

// Stores a trace with its own frequency for each level. The lists may differ in length, as drawing
// stops at the shorter one. Unlike setTraces, this leaves the peak hold alone, even for slot 0.
void SpectrumDisplay::setOverlay (int slot, const std::vector<float>& freqs, const std::vector<float>& dB,
                                  juce::uint32 colour, const std::string& name, bool fill, bool alwaysLine)
{
    if (slot < 0 || slot >= numSlots)
        return;
    newDataArrived();
    auto& t = traces[(size_t) slot];
    t.freqs = freqs;
    t.dB = dB;
    t.colour = colour;
    t.name = name;
    t.fill = fill;
    t.alwaysLine = alwaysLine;
    t.active = true;
}

void SpectrumDisplay::clearOverlay (int slot)
{
    if (slot < 0 || slot >= numSlots)
        return;
    newDataArrived();
    auto& t = traces[(size_t) slot];
    t.dB.clear();
    t.freqs.clear();
    // The inactive flag makes renderFrame skip the slot. Colour and name stay in it until the next
    // set call.
    t.active = false;
}

void SpectrumDisplay::clearAllTraces()
{
    for (int i = 0; i < numSlots; ++i)
        clearOverlay (i);
}

void SpectrumDisplay::setTarget (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    newDataArrived();
    targetFreqs = freqs;
    targetDb = dB;
    // With empty frequencies the flag is still set, but renderFrame draws no target.
    hasTarget = true;
}

void SpectrumDisplay::clearTarget()
{
    newDataArrived();
    targetFreqs.clear();
    targetDb.clear();
    hasTarget = false;
}

void SpectrumDisplay::clear()
{
    newDataArrived();
    // Resets the held peaks only; traces and target stay. The size is kept, so the next trace of
    // equal length goes on from -200.
    std::fill (peakHoldDb.begin(), peakHoldDb.end(), -200.0f);
}

void SpectrumDisplay::setDbRange (float newMinDb, float newMaxDb)
{
    // The new range becomes both the current view and what resetView returns to, so a user's zoom
    // is dropped. The values are not checked here; viewIsDrawable tests them before drawing.
    defaultMinDb = minDb = newMinDb;
    defaultMaxDb = maxDb = newMaxDb;
    // Dragging and zooming may reach 30 dB even if the range ends lower: a maximum of 10 gives a
    // ceiling of 30, a maximum of 40 gives 40.
    dbCeiling = juce::jmax (newMaxDb, 30.0f);
    repaint();
}

void SpectrumDisplay::setFreqRange (float newMinHz, float newMaxHz)
{
    defaultMinHz = minHz = newMinHz;
    defaultMaxHz = maxHz = newMaxHz;
    repaint();
}

juce::Rectangle<float> SpectrumDisplay::plotArea() const
{
    // The width leaves 52 pixels on each side, the height 10 above and 38 below for the labels. A
    // 400 by 300 component gets a plot from (52, 10) to (348, 262). A component smaller than the
    // margins gets size 0, not a negative one.
    return {plotLeft, plotTop, (float) juce::jmax (0, getWidth() - 104),
            (float) juce::jmax (0, getHeight() - 48)};
}

float SpectrumDisplay::freqToX (float f, juce::Rectangle<float> plot) const
{
    // Zero and negative frequencies have no logarithm and go to the left edge. Others are placed
    // by their logarithm: in a view from 20 to 20000 Hz, 200 Hz lies one third across. The result
    // is not limited to the plot.
    if (f <= 0.0f)
        return plot.getX();
    return plot.getX() + plot.getWidth() * (std::log10 (f) - std::log10 (minHz)) /
                             (std::log10 (maxHz) - std::log10 (minHz));
}

bool SpectrumDisplay::viewIsDrawable() const
{
    // Everything that takes logarithms of the view or divides by its spans depends on this test,
    // which also rejects NaN and infinite limits.
    return std::isfinite (minHz) && std::isfinite (maxHz) && minHz > 0.0f && maxHz > minHz &&
           std::isfinite (minDb) && std::isfinite (maxDb) && maxDb > minDb;
}

//==============================================================================
void SpectrumDisplay::beginDrag (juce::Point<float> p)
{
    // Keeps the pointer and the view from the start of the drag. dragTo computes each step from
    // them and not from the previous step, so rounding does not add up and moving back restores
    // the view.
    dragStart = {p.x, p.y, minHz, minDb, maxHz, maxDb};
}

void SpectrumDisplay::dragTo (juce::Point<float> p)
{
    auto plot = plotArea();
    const auto& s = dragStart;

    // The factor grows with the dragged share of the width. A view from 100 to 10000 Hz pulled
    // right by half the plot gives 100 to the power -0.5 = 0.1, so 10 to 1000 Hz before limiting,
    // and the curve follows the pointer.
    if (plot.getWidth() > 0.0f && s.minHz > 0.0f && s.maxHz > s.minHz)
    {
        // The whole window moves by one factor; it stops where either edge meets its limit.
        auto g = std::pow (s.maxHz / s.minHz, -(p.x - s.x) / plot.getWidth());
        // The smallest and largest factors that keep both edges within the limits. One factor for
        // both edges preserves their ratio, and with it the zoom.
        auto gLow = lowestHz / s.minHz;
        auto gHigh = highestHz / s.maxHz;
        if (gLow <= gHigh)
            g = juce::jlimit (gLow, gHigh, g);
        else
            g = 1.0f; // the window is wider than the limits allow: it stays put
        minHz = s.minHz * g;
        maxHz = s.maxHz * g;
    }

    if (plot.getHeight() > 0.0f && s.maxDb > s.minDb)
    {
        // y grows downwards, so pulling down raises the visible levels. With 100 dB over 200
        // pixels, 20 pixels down moves the view up by 10 dB.
        auto d = (s.maxDb - s.minDb) / plot.getHeight() * (p.y - s.y);
        auto dLow = lowestDb - s.minDb;
        auto dHigh = dbCeiling - s.maxDb;
        d = dLow <= dHigh ? juce::jlimit (dLow, dHigh, d) : 0.0f;
        minDb = s.minDb + d;
        maxDb = s.maxDb + d;
    }
    repaint();
}

void SpectrumDisplay::zoomAt (juce::Point<float> p, bool zoomIn, bool levelAxis)
{
    auto plot = plotArea();
    // The divisions by the plot size and the power of maxHz / minHz below need a real plot and a
    // valid view.
    if (!viewIsDrawable() || plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f)
        return;

    if (levelAxis)
    {
        auto fraction = (plot.getBottom() - p.y) / plot.getHeight();
        // a is the level under the pointer and the fixed point of the zoom. In a view from -100 to
        // 0 with the pointer in the middle, a is -50 and one step in gives -92.5 to -7.5. Each
        // edge is limited separately, so near a limit the pointer's level can shift.
        auto a = minDb + fraction * (maxDb - minDb);
        auto k = zoomIn ? 0.85f : 1.18f;
        auto newMax = juce::jmin (dbCeiling, a + (maxDb - a) * k);
        auto newMin = juce::jmax (lowestDb, a - (a - minDb) * k);
        if (newMax - newMin < minDbSpan)
        {
            // Narrowest view: keep the level under the pointer where it is.
            newMin = a - fraction * minDbSpan;
            newMax = newMin + minDbSpan;
            shiftInside (newMin, newMax, lowestDb, dbCeiling);
        }
        minDb = newMin;
        maxDb = newMax;
    }
    else
    {
        auto fraction = (p.x - plot.getX()) / plot.getWidth();
        auto a = minHz * std::pow (maxHz / minHz, fraction);
        auto k = zoomIn ? 0.8f : 1.25f;
        // The same zoom on a logarithmic axis, where scaling a distance means raising a ratio to
        // the power k. From 100 to 10000 Hz around 1000, a step in gives about 158 to 6310 Hz. As
        // 0.8 times 1.25 is 1, a step out at the same place undoes it unless a limit was met.
        auto newMin = juce::jmax (lowestHz, a / std::pow (a / minHz, k));
        auto newMax = juce::jmin (highestHz, a * std::pow (maxHz / a, k));
        if (!(newMax >= newMin * minFreqRatio))
        {
            // The narrowest view is placed in logarithms: the pointer keeps its share of the
            // width, and shiftInside then moves the window without changing the ratio of its
            // edges.
            auto logMin = std::log (a) - fraction * std::log (minFreqRatio);
            auto logMax = logMin + std::log (minFreqRatio);
            shiftInside (logMin, logMax, std::log (lowestHz), std::log (highestHz));
            newMin = std::exp (logMin);
            newMax = std::exp (logMax);
        }
        minHz = newMin;
        maxHz = newMax;
    }
    repaint();
}

void SpectrumDisplay::resetView()
{
    // Returns to the ranges last passed to setDbRange and setFreqRange, not to the outer limits.
    minHz = defaultMinHz;
    maxHz = defaultMaxHz;
    minDb = defaultMinDb;
    maxDb = defaultMaxDb;
    repaint();
}

void SpectrumDisplay::mouseDown (const juce::MouseEvent& e)
{
    beginDrag (e.position);
}

void SpectrumDisplay::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.position);
}

void SpectrumDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    resetView();
}

void SpectrumDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto plot = plotArea();
    auto x = (int) e.position.x;
    auto y = (int) e.position.y;
    // The wheel works only over the plot; the margins with the labels ignore it. The right and
    // bottom edges are excluded.
    if (x < (int) plot.getX() || x >= (int) plot.getRight() || y < (int) plot.getY() ||
        y >= (int) plot.getBottom())
        return;
    // With Ctrl held the level axis zooms, otherwise the frequency axis.
    zoomAt ({(float) x, (float) y}, wheel.deltaY > 0.0f, e.mods.isCtrlDown());
}

//==============================================================================
bool SpectrumDisplay::frameIsCurrent() const
{
    // Compares each input of renderFrame with the copy made by rememberDrawnState. A new member
    // that changes the picture has to be added in both places, or the timer sees no difference and
    // the old picture stays. Cheap comparisons come before the arrays.
    if (!frameValid || drawn.width != getWidth() || drawn.height != getHeight() ||
        drawn.sampleRate != sampleRate || !sameBits (drawn.minHz, minHz) || !sameBits (drawn.maxHz, maxHz) ||
        !sameBits (drawn.minDb, minDb) || !sameBits (drawn.maxDb, maxDb) ||
        !sameBits (drawn.dbCeiling, dbCeiling) || drawn.peakHold != peakHold || drawn.barMode != barMode ||
        drawn.hasTarget != hasTarget || !sameValues (drawn.peakHoldDb, peakHoldDb) ||
        !sameValues (drawn.targetFreqs, targetFreqs) || !sameValues (drawn.targetDb, targetDb))
        return false;
    for (size_t i = 0; i < traces.size(); ++i)
        if (!sameTrace (drawn.traces[i], traces[i]))
            return false;
    return true;
}

void SpectrumDisplay::rememberDrawnState()
{
    // Full copies, because the setters overwrite the live vectors in place and the comparison
    // needs the values as they were drawn.
    drawn.traces = traces;
    drawn.peakHoldDb = peakHoldDb;
    drawn.targetFreqs = targetFreqs;
    drawn.targetDb = targetDb;
    drawn.sampleRate = sampleRate;
    drawn.minHz = minHz;
    drawn.maxHz = maxHz;
    drawn.minDb = minDb;
    drawn.maxDb = maxDb;
    drawn.dbCeiling = dbCeiling;
    drawn.width = getWidth();
    drawn.height = getHeight();
    drawn.peakHold = peakHold;
    drawn.barMode = barMode;
    drawn.hasTarget = hasTarget;
    frameValid = true;
}

void SpectrumDisplay::visibilityChanged()
{
    // A hidden chart gives back the memory of its kept pictures; the next paint draws them again.
    if (!isVisible())
    {
        // Clearing frameStored matters as much as dropping the images: paint would otherwise draw
        // the empty shownImage. The remembered state stays, so an unchanged chart goes straight to
        // building its picture when shown again.
        frameStored = false;
        frameImage = {};
        shownImage = {};
        backgroundImage = {};
        backgroundKey = {};
    }
}

void SpectrumDisplay::newDataArrived()
{
    // A chart off screen keeps its timer stopped; its next paint starts it.
    if (isTimerRunning())
        refreshFast();
}

void SpectrumDisplay::refreshFast()
{
    // Each sign of activity restarts the count that leads to the slower interval.
    stillTicks = 0;
    // Only a change of rate restarts the timer: restarting it on every new trace could keep it from firing.
    if (!isRefreshingFast())
        startTimer (refreshIntervalMs);
}

void SpectrumDisplay::timerCallback()
{
    // A chart that is not on screen needs no refresh until it is painted again.
    if (!isShowing())
        return stopTimer();
    // Setters do not request a repaint themselves, so several changes between two ticks lead to
    // one repaint.
    if (!frameIsCurrent())
    {
        refreshFast();
        repaint();
        return;
    }
    // Nothing changed since the last picture: nothing to repaint, and after a while less often to look.
    if (++stillTicks >= stillTicksBeforeIdle && isRefreshingFast())
        startTimer (idlePollIntervalMs);
}

void SpectrumDisplay::paint (juce::Graphics& g)
{
    // Being painted shows that the chart is on screen, so this restarts a timer that timerCallback
    // had stopped.
    refreshFast();

    // A picture that is shown more than once is kept and only redrawn when something in it changes. A scaled
    // context (high-density screens) is drawn directly, so that nothing is resampled.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (getWidth() <= 0 || getHeight() <= 0 || std::abs (scale - 1.0f) > 1.0e-4f)
    {
        renderFrame (g, nullptr);
        return;
    }

    if (!frameIsCurrent())
    {
        // New data (the analyser is running): drawn straight away, as keeping it would only add a copy.
        renderFrame (g, nullptr);
        // Recorded after drawing, so that the next tick finds nothing to do until the data or the
        // view changes.
        rememberDrawnState();
        // A picture stored earlier shows older data and must be rendered anew before it is used.
        frameStored = false;
        return;
    }

    // The same picture again (an uncovered window, a repaint from elsewhere): kept from now on.
    if (!frameStored)
    {
        // The images are reused while the size stays the same. After visibilityChanged has dropped
        // them their size is 0, so they are created again here.
        if (frameImage.getWidth() != getWidth() || frameImage.getHeight() != getHeight())
        {
            frameImage =
                juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true, juce::SoftwareImageType());
            shownImage =
                juce::Image (juce::Image::RGB, getWidth(), getHeight(), true, juce::SoftwareImageType());
        }
        {
            // The graphics context and the image pointer must refer to the same image, since
            // renderFrame copies the background into the pixels and draws the rest through the
            // context. The inner scope ends the context before copyOpaque reads the result.
            juce::Graphics frame (frameImage);
            renderFrame (frame, &frameImage);
        }
        // The picture is opaque: kept without alpha, it goes onto the screen as a plain copy.
        copyOpaque (frameImage, shownImage);
        frameStored = true;
    }
    g.drawImageAt (shownImage, 0, 0);
}

void SpectrumDisplay::drawBackground (juce::Graphics& g)
{
    const auto plot = plotArea();
    const float pw = plot.getWidth();
    const float ph = plot.getHeight();
    const float plotRight = plot.getRight();
    const float bottom = plot.getBottom();

    // Integer rectangles: the margins in black, the plot once in its own colour.
    const auto plotInt = plot.toNearestInt();
    // The four margin strips and the plot cover the component without gaps or overlap. The chart
    // is declared opaque, so no pixel may be left unpainted.
    g.setColour (juce::Colour (0xff000000));
    g.fillRect (0, 0, getWidth(), plotInt.getY());
    g.fillRect (0, plotInt.getBottom(), getWidth(), getHeight() - plotInt.getBottom());
    g.fillRect (0, plotInt.getY(), plotInt.getX(), plotInt.getHeight());
    g.fillRect (plotInt.getRight(), plotInt.getY(), getWidth() - plotInt.getRight(), plotInt.getHeight());
    g.setColour (juce::Colour (0xff121214));
    g.fillRect (plotInt);
    g.setFont (labelFont);

    // An unusable view ends here with the empty plot, before a logarithm or division could produce
    // NaN coordinates.
    if (!viewIsDrawable())
        return;

    const float dbSpan = maxDb - minDb;
    // minDb lies on the bottom edge and maxDb on the top. With -100 to 0 dB on a plot 252 high
    // that ends at y = 262, a level of -25 gives 262 - 189 = 73.
    auto yOf = [&] (float v) { return bottom - ph * (v - minDb) / dbSpan; };
    const float logMin = std::log10 (minHz);
    const float logScale = pw / (std::log10 (maxHz) - logMin);
    auto xOf = [&] (float f)
    { return f <= 0.0f ? plotLeft : plotLeft + (std::log10 (f) - logMin) * logScale; };
    auto inView = [&] (float f) { return f >= minHz && f <= maxHz; };

    // Horizontal grid and level labels; a label that would run into another or into the unit is left out.
    const juce::Rectangle<int> dbUnitBox (0, 10, 48, 14),
        hzUnitBox ((int) plotRight - 18, (int) ph + 14, 24, 14);
    const int labelStep = levelLabelStepDb (ph, dbSpan);
    // Starts at the first multiple of ten inside the view: a minimum of -87 gives -80. Whole tens
    // are exact in a float, so the comparison with 0 that brightens the zero line is reliable.
    for (float level = std::ceil (minDb / 10.0f) * 10.0f; level <= maxDb; level += 10.0f)
    {
        auto y = (int) yOf (level);
        if (plotRight > plotLeft)
        {
            g.setColour (juce::Colour (level == 0.0f ? 0x30ffffffu : 0x18ffffffu));
            g.fillRect ((int) plotLeft, y, (int) pw, 1);
        }
        const juce::Rectangle<int> box (0, y - 7, 48, 14);
        // Only the label is skipped; the grid line for this level has already been drawn.
        if ((int) std::lround (level) % labelStep != 0 || box.intersects (dbUnitBox))
            continue;
        g.setColour (labelColour);
        g.drawText (juce::String ((int) level) + " dB", box, juce::Justification::centredRight, false);
    }

    // Vertical grid, major lines with labels, then minor lines.
    static const int majors[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    static const int minors[] = {30,  40,  60,   70,   80,   150,  300,  400,
                                 700, 800, 1500, 3000, 4000, 7000, 8000, 15000};
    for (auto f : majors)
    {
        if (!inView ((float) f))
            continue;
        auto x = (int) xOf ((float) f);
        if (ph > 0.0f)
        {
            g.setColour (juce::Colour (0x20ffffffu));
            g.fillRect (x, 10, 1, (int) ph);
        }
        const juce::Rectangle<int> box (x - 18, (int) ph + 14, 36, 16);
        // Compares the widths of the actual texts, not the full 36 pixel box, so a label gives way
        // only when its characters would come too close to the unit.
        if (box.withSizeKeepingCentre (labelFont.getStringWidth (frequencyLabel (f)) + 2, 16)
                .intersects (hzUnitBox.withSizeKeepingCentre (labelFont.getStringWidth ("Hz") + 2, 14)))
            continue;
        g.setColour (labelColour);
        g.drawText (frequencyLabel (f), box, juce::Justification::centred, false);
    }
    g.setColour (juce::Colour (0x0dffffffu));
    for (auto f : minors)
        if (inView ((float) f) && ph > 0.0f)
            g.fillRect ((int) xOf ((float) f), 10, 1, (int) ph);
}

int SpectrumDisplay::levelLabelStepDb (float plotHeight, float dbSpan)
{
    constexpr float leastSpacingPx = 15.0f;
    const float per10Db = dbSpan > 0.0f ? plotHeight * 10.0f / dbSpan : 0.0f;
    if (!(per10Db > 0.0f))
        return 10;
    // Raises the step in tens until labels are at least 15 pixels apart. A plot 252 high with a
    // span of 100 dB has 25 pixels per 10 dB and labels each ten. A height of 100 with 200 dB has
    // 5 pixels, so the step becomes 30.
    return 10 * juce::jlimit (1, 100, (int) std::ceil (leastSpacingPx / per10Db));
}

// Draws the complete picture. target is null when g draws straight to the screen; otherwise it
// must be the image g draws into, and the background then comes from a kept copy.
void SpectrumDisplay::renderFrame (juce::Graphics& g, juce::Image* target)
{
    const auto plot = plotArea();
    const float pw = plot.getWidth();
    const float ph = plot.getHeight();
    const float plotRight = plot.getRight();
    const float bottom = plot.getBottom();

    // The background, grid and scale labels change only with the size and the view.
    if (target != nullptr)
    {
        const BackgroundKey key{getWidth(), getHeight(), minHz, maxHz, minDb, maxDb};
        if (!(key == backgroundKey) || !backgroundImage.isValid())
        {
            if (backgroundImage.getWidth() != getWidth() || backgroundImage.getHeight() != getHeight())
                backgroundImage =
                    juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true, juce::SoftwareImageType());
            juce::Graphics bg (backgroundImage);
            drawBackground (bg);
            backgroundKey = key;
        }
        // Overwrites the whole image, so nothing of the previous picture needs clearing.
        copyPixels (backgroundImage, *target);
    }
    else
    {
        drawBackground (g);
    }
    g.setFont (labelFont);

    if (!viewIsDrawable())
        return;

    const float dbSpan = maxDb - minDb;
    auto yOf = [&] (float v) { return bottom - ph * (v - minDb) / dbSpan; };
    // Levels outside the view run along the edge, up to 2 pixels beyond the plot, instead of
    // leaving the chart. Since bottom is at least 10, the lower bound of jlimit does not exceed
    // the upper one.
    auto yClamped = [&] (float v) { return juce::jlimit (8.0f, bottom + 2.0f, yOf (v)); };
    const float logMin = std::log10 (minHz);
    const float logScale = pw / (std::log10 (maxHz) - logMin);
    auto xOf = [&] (float f)
    { return f <= 0.0f ? plotLeft : plotLeft + (std::log10 (f) - logMin) * logScale; };
    auto inView = [&] (float f) { return f >= minHz && f <= maxHz; };

    const juce::PathStrokeType roundStroke (2.0f, juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded);

    // Target curve, dashed.
    if (hasTarget && !targetFreqs.empty())
    {
        juce::Path targetPath;
        bool started = false;
        // Lists of unequal length are read up to the end of the shorter one.
        auto n = juce::jmin (targetFreqs.size(), targetDb.size());
        for (size_t i = 0; i < n; ++i)
        {
            auto f = targetFreqs[i];
            if (!std::isfinite (f) || !std::isfinite (targetDb[i]))
            {
                started = false; // no place on the chart: a gap
                continue;
            }
            if (!inView (f))
                continue;
            // The huge ceiling leaves high target levels unlimited by dbCeiling; yClamped alone
            // holds them at the top edge.
            juce::Point<float> pt (xOf (f), yClamped (clampLevel (targetDb[i], 1.0e30f)));
            if (!started)
                targetPath.startNewSubPath (pt);
            else
                targetPath.lineTo (pt);
            started = true;
        }
        if (started)
        {
            juce::Path dashed;
            const float dashes[] = {6.0f, 4.0f};
            roundStroke.createDashedStroke (dashed, targetPath, dashes, 2);
            g.setColour (juce::Colour (0xffff9f0au).withAlpha (0.9f));
            g.fillPath (dashed);
        }
    }

    // Peak hold of slot 0.
    if (peakHold && !peakHoldDb.empty() && sampleRate > 0.0)
    {
        const auto n = (int) peakHoldDb.size();
        // The bins cover 0 to half the sample rate: 1024 bins at 48000 Hz are 23.4375 Hz apart.
        const double binHz = sampleRate / (2.0 * n);
        std::vector<juce::Point<float>> peak;
        peak.reserve (peakPoints);
        g.setColour (juce::Colour (0xffff453au).withAlpha (0.8f));
        for (int i = 0; i < peakPoints; ++i)
        {
            // The points are spaced evenly on the logarithmic axis, from exactly minHz for the
            // first to maxHz for the last.
            auto f = minHz * std::pow (maxHz / minHz, (float) i / (float) (peakPoints - 1));
            if (f < curveLowestHz || f > curveHighestHz)
                continue;
            // Takes the bin at or below the frequency without interpolating: at 23.4375 Hz per
            // bin, 1000 Hz falls at 42.67 and reads bin 42. The inner jmax keeps the upper limit
            // valid when there is one bin.
            auto k = juce::jlimit (0, juce::jmax (0, n - 2), (int) (f / binHz));
            // A level that is not finite ends the current run. std::exchange hands the collected
            // points to the drawing call and leaves peak empty for the next run.
            if (const auto level = peakHoldDb[(size_t) k]; std::isfinite (level))
                peak.push_back ({xOf (f), yClamped (clampLevel (level, dbCeiling))});
            else
                drawPolyline (g, std::exchange (peak, {}), 1.2f); // a gap
        }
        drawPolyline (g, peak, 1.2f);
    }

    // The six slots, slot 0 on top.
    std::vector<juce::Point<float>> points, flattened;
    points.reserve (linePoints);
    // Counts down because later drawing covers earlier drawing.
    for (int slot = numSlots - 1; slot >= 0; --slot)
    {
        const auto& t = traces[(size_t) slot];
        if (!t.active || t.dB.empty())
            continue;
        const juce::Colour colour (t.colour);
        const bool explicitFreqs = !t.freqs.empty();

        if (barMode && !t.alwaysLine)
        {
            auto drawBar = [&] (float left, float right, float value)
            {
                if (!std::isfinite (value) || !std::isfinite (left) || !std::isfinite (right))
                    return;
                // Limits the bar's top to the plot. A level at or below the visible minimum yields
                // height 0 and no bar.
                auto top = juce::jlimit (10.0f, bottom, yOf (clampLevel (value, dbCeiling)));
                auto height = bottom - top;
                if (height <= 0.0f)
                    return;
                // One pixel is left free between neighbouring bars, but a bar stays at least one
                // pixel wide.
                juce::Rectangle<float> bar (left, top, juce::jmax (1.0f, right - left - 1.0f), height);
                g.setColour (colour.withMultipliedAlpha (0.55f));
                g.fillRect (bar);
                g.setColour (colour);
                g.drawRect (bar, 1.0f);
            };

            if (explicitFreqs)
            {
                const auto n = juce::jmin (t.freqs.size(), t.dB.size());
                // The floor keeps the logarithm finite for frequencies of zero or below.
                auto lnAt = [&] (size_t i) { return std::log (juce::jmax (t.freqs[i], 1.0e-3f)); };
                for (size_t i = 0; i < n; ++i)
                {
                    if (!inView (t.freqs[i]))
                        continue;
                    auto centre = lnAt (i);
                    // Edges lie midway between neighbours on the logarithmic axis: with 100, 200
                    // and 400 Hz the middle bar runs from about 141 to 283 Hz. The first and last
                    // bars mirror their inner half. A single entry finds itself as neighbour, gets
                    // width 0 and is drawn one pixel wide.
                    auto leftLn = i > 0 ? 0.5f * (lnAt (i - 1) + centre)
                                        : centre - (lnAt (juce::jmin ((size_t) 1, n - 1)) - centre);
                    auto rightLn = i + 1 < n ? 0.5f * (centre + lnAt (i + 1))
                                             : centre + (centre - lnAt (n >= 2 ? n - 2 : 0));
                    auto left = juce::jlimit (plotLeft, plotRight, xOf (std::exp (leftLn)));
                    auto right = juce::jlimit (plotLeft, plotRight, xOf (std::exp (rightLn)));
                    drawBar (left, right, t.dB[i]);
                }
            }
            else if (sampleRate > 0.0)
            {
                const auto n = (int) t.dB.size();
                const double binHz = sampleRate / (2.0 * n);
                for (int i = 0; i < binBars; ++i)
                {
                    auto f0 = minHz * std::pow (maxHz / minHz, (float) i / (float) binBars);
                    auto f1 = minHz * std::pow (maxHz / minHz, (float) (i + 1) / (float) binBars);
                    // The centre on a logarithmic axis is the geometric mean. The bar shows the
                    // one bin at that frequency, not an average over its width.
                    auto fc = std::sqrt (f0 * f1);
                    if (fc < curveLowestHz || fc > curveHighestHz)
                        continue;
                    auto k = juce::jlimit (0, n - 1, (int) (fc / binHz));
                    drawBar (xOf (f0), xOf (f1), t.dB[(size_t) k]);
                }
            }
            continue;
        }

        // Points that are not finite have no place on the chart: the curve is drawn in runs around them.
        auto drawRun = [&]
        {
            // Called at each gap and once at the end, so an empty run is normal. Clearing points
            // afterwards lets the next run start without a link across the gap.
            if (points.empty())
                return;
            if (t.fill)
            {
                g.setColour (colour.withAlpha ((juce::uint8) 0x2e));
                fillUnder (g, points, bottom);
            }
            flattenSteps (points, flattened);
            g.setColour (colour);
            drawPolyline (g, flattened, t.lineWidth);
            points.clear();
        };
        auto addPoint = [&] (float f, float level)
        {
            if (std::isfinite (f) && std::isfinite (level))
                points.push_back ({xOf (f), yClamped (clampLevel (level, dbCeiling))});
            else
                drawRun();
        };

        points.clear();
        if (explicitFreqs)
        {
            const auto n = juce::jmin (t.freqs.size(), t.dB.size());
            // Frequencies outside the view are skipped without breaking the curve, while those
            // that are not finite go to addPoint, which starts a gap.
            for (size_t i = 0; i < n; ++i)
                if (!std::isfinite (t.freqs[i]) || inView (t.freqs[i]))
                    addPoint (t.freqs[i], t.dB[i]);
        }
        else if (sampleRate > 0.0)
        {
            const auto n = (int) t.dB.size();
            const double binHz = sampleRate / (2.0 * n);
            const int lastIndex = juce::jmax (0, n - 2);
            const float ratio = maxHz / minHz;
            for (int i = 0; i < linePoints; ++i)
            {
                auto f = minHz * std::pow (ratio, (float) i / (float) (linePoints - 1));
                if (f < curveLowestHz || f > curveHighestHz)
                    continue;
                // The position in bins, split into a whole bin and a fraction. At 23.4375 Hz per
                // bin, 1000 Hz gives 42.67, so the level is one third of bin 42 plus two thirds of
                // bin 43.
                auto pos = f / binHz;
                auto whole = std::floor (pos);
                auto k = juce::jlimit (0, lastIndex, (int) whole);
                auto frac = (float) (pos - whole);
                auto next = juce::jmin (k + 1, n - 1);
                const float a = t.dB[(size_t) k], b = t.dB[(size_t) next];
                // Exactly on a bin the neighbour is left out, because even with weight 0 an
                // infinite or NaN neighbour would turn the sum into NaN and open a gap.
                addPoint (f, frac > 0.0f ? (1.0f - frac) * a + frac * b : a);
            }
        }
        // Draws the last run, which no gap has ended.
        drawRun();
    }

    // The frame comes after the curves so that they do not cover it.
    g.setColour (juce::Colour (0xff38383au).withAlpha (0.6f));
    g.drawRect (plot, 1.0f);

    g.setColour (labelColour);
    // The unit boxes repeat the numbers of dbUnitBox and hzUnitBox in drawBackground, which keeps
    // scale labels away from them. Both places must change together.
    g.drawText ("dB", 0, 10, 48, 14, juce::Justification::centredRight, false);
    g.drawText ("Hz", (int) plotRight - 18, (int) ph + 14, 24, 14, juce::Justification::centred, false);
}
