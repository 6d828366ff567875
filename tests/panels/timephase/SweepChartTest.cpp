/*
 * Checks the sweep chart in two ways, by the numbers of its view and by the pixels it paints. The
 * view tests change the visible range through modes, zooming, panning and clamping and compare it
 * with expectView. The drawing tests set traces, paint the chart into an image with render and
 * examine that image. Because dense traces are drawn in a reduced form and drawn content is kept
 * between repaints, the pictures are compared with a trace stroked from every point and with a
 * newly built chart in the same state.
 */
#include <gtest/gtest.h>

#include "panels/timephase/SweepChart.h"
#include "tests/TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace
{
void expectView (const SweepChart& chart, SweepChart::View expected, float tolerance = 1.0e-3f)
{
    const auto v = chart.getView();
    EXPECT_NEAR (v.xMin, expected.xMin, tolerance);
    EXPECT_NEAR (v.xMax, expected.xMax, tolerance);
    EXPECT_NEAR (v.yMin, expected.yMin, tolerance);
    EXPECT_NEAR (v.yMax, expected.yMax, tolerance);
}

// The press position is set to the current position, so the event itself reports no drag distance.
// A pan can only come from what the chart remembered in mouseDown, which must therefore be called
// before mouseDrag.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, pos, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), pos, juce::Time::getCurrentTime(), 1, false);
}

// Calls paint directly on a cleared image of the chart's size, so the chart needs its bounds
// first; without them there are no pixels to compare.
juce::Image render (SweepChart& chart)
{
    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    juce::Graphics g (image);
    chart.paint (g);
    return image;
}

/** Draws a trace from every point, without any reduction, the way the chart's path is defined. */
void paintEveryPoint (juce::Graphics& g, const SweepChart& chart, const SweepChart::Trace& t)
{
    const auto plot = chart.getPlotArea();
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (plot);
    juce::Path path;
    float ppx = 0, ppy = 0;
    for (size_t i = 0; i < t.x.size(); ++i)
    {
        const float px = chart.xToScreen (t.x[i], plot);
        // The limits are part of the expected shape: a curve towards a value outside the view
        // bends to the clamped height, so other limits would change pixels inside the plot too. A
        // plot 200 px high gives 2 to 206.
        const float py = juce::jlimit (2.0f, (float) plot.getHeight() + 6.0f, chart.yToScreen (t.y[i], plot));
        // Both control points sit halfway in x, one at the height of each end, so the curve leaves
        // and reaches its points horizontally.
        if (i == 0)
            path.startNewSubPath (px, py);
        else
            path.cubicTo ((ppx + px) / 2, ppy, (ppx + px) / 2, py, px, py);
        ppx = px;
        ppy = py;
    }
    g.setColour (juce::Colour (t.colour));
    g.strokePath (path,
                  juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The fixed seed makes the data repeatable. x starts one step above zero, because a logarithmic
// axis has no place for 0, and ends at 24000. The factor 0.999 keeps pulling the random walk back
// towards its centre.
SweepChart::Trace denseTrace (size_t n, juce::uint32 colour, int seed)
{
    SweepChart::Trace t;
    t.colour = colour;
    juce::Random random (seed);
    float walk = 0;
    for (size_t i = 1; i <= n; ++i)
    {
        t.x.push_back ((float) i * 24000.0f / (float) n);
        walk = 0.999f * walk + (random.nextFloat() - 0.5f);
        t.y.push_back (-10.0f + walk + 8.0f * std::sin ((float) i * 0.0007f));
    }
    return t;
}
/** Renders the chart's one trace, then the same trace with every point stroked, and compares them: only
    anti-aliased edge pixels may differ. Leaves the chart without traces. */
void expectLooksLikeEveryPointDrawn (SweepChart& chart, const SweepChart::Trace& trace)
{
    // This has to be painted before clearTraces; the second image then supplies the same
    // background and grid for the reference stroke.
    auto fast = render (chart);

    chart.clearTraces();
    auto exact = render (chart);
    {
        juce::Graphics g (exact);
        paintEveryPoint (g, chart, trace);
    }
    int differing = 0, drawn = 0;
    for (int y = 0; y < fast.getHeight(); ++y)
        for (int x = 0; x < fast.getWidth(); ++x)
        {
            const auto a = fast.getPixelAt (x, y), b = exact.getPixelAt (x, y);
            // Only green is compared, so the trace colour needs a green value well above 100, such
            // as 0xd1 = 209 in 0xff30d158.
            drawn += b.getGreen() > 100;
            differing += std::abs ((int) a.getGreen() - (int) b.getGreen()) > 96;
        }
    // The lower bound keeps two nearly empty images from passing as equal. With 5000 drawn pixels,
    // up to 99 may differ.
    EXPECT_GT (drawn, 1000);
    EXPECT_LT (differing, drawn / 50) << differing << " of " << drawn;
}
} // namespace

TEST (SweepChart, ModesStartFromTheirDefaultViews)
{
    SweepChart chart;
    EXPECT_EQ (chart.getMode(), SweepChart::impulse);
    expectView (chart, {-5.0f, 80.0f, -1.2f, 1.2f});
    chart.setMode (SweepChart::frequency);
    expectView (chart, {20.0f, 20000.0f, -40.0f, 20.0f});
    chart.setMode (SweepChart::phase);
    expectView (chart, {20.0f, 20000.0f, -180.0f, 180.0f});
    // A double click must bring back the default view of the current mode, not that of the impulse
    // mode the chart started in.
    chart.zoomY (0.5f);
    chart.mouseDoubleClick (mouseAt (chart, {100, 100}));
    expectView (chart, {20.0f, 20000.0f, -180.0f, 180.0f});
}

TEST (SweepChart, EnsureVisibleMovesTheImpulseViewOnlyWhenNeeded)
{
    SweepChart chart;
    chart.ensureVisible (10.0f, 20.0f);
    expectView (chart, {-5.0f, 80.0f, -1.2f, 1.2f});
    // The new view is centred on the range and reaches 42.5 past each end: centre 110, half width
    // 10 + 42.5 = 52.5.
    chart.ensureVisible (100.0f, 120.0f);
    expectView (chart, {57.5f, 162.5f, -1.2f, 1.2f});
    // The 42.5 is a fixed margin and not half the current width, which is 105 by now.
    chart.ensureVisible (-300.0f, 300.0f); // wide range: half width (600 / 2) + 42.5
    expectView (chart, {-342.5f, 342.5f, -1.2f, 1.2f});

    SweepChart freq;
    freq.setMode (SweepChart::frequency);
    // Outside the impulse mode the call leaves the view alone.
    freq.ensureVisible (100000.0f, 200000.0f);
    expectView (freq, {20.0f, 20000.0f, -40.0f, 20.0f});
}

TEST (SweepChart, ZoomStopsAtTheViewLimits)
{
    SweepChart chart;
    // Factors above 1 widen the view. The full range of 12000 is only about 141 times the default
    // width of 85, so most of the 100 steps push against the limits and must not move the view any
    // more.
    for (int i = 0; i < 100; ++i)
        chart.zoomX (1.25f);
    expectView (chart, {-2000.0f, 10000.0f, -1.2f, 1.2f});
    for (int i = 0; i < 200; ++i)
        chart.zoomX (0.8f);
    EXPECT_NEAR (chart.getView().xMax - chart.getView().xMin, 2.0f, 1.0e-3f);
    for (int i = 0; i < 100; ++i)
        chart.zoomY (0.8f);
    EXPECT_NEAR (chart.getView().yMax - chart.getView().yMin, 0.2f, 1.0e-4f);

    SweepChart freq;
    freq.setMode (SweepChart::frequency);
    for (int i = 0; i < 100; ++i)
        freq.zoomX (1.25f);
    EXPECT_FLOAT_EQ (freq.getView().xMin, 10.0f);
    EXPECT_FLOAT_EQ (freq.getView().xMax, 25000.0f);
}

TEST (SweepChart, ClampKeepsTheAxesInRange)
{
    struct Case
    {
        SweepChart::Mode mode;
        SweepChart::View in, out;
    };
    // The top limit is applied before the shift: 10 to 70 is cut to 10 to 40 and then moved as a
    // whole to 0 to 30. The range -90 to -10 keeps its span of 80 and moves up by 10. A span that
    // is too small grows at its upper end, as 5 to 6 becomes 5 to 7.
    const Case cases[] = {
        // The vertical range always contains 0: moved down to start at 0 (after the top limit of 40 dB).
        {SweepChart::frequency, {20, 20000, 10, 70}, {20, 20000, 0, 30}},
        {SweepChart::frequency, {20, 20000, -90, -10}, {20, 20000, -80, 0}},
        // Minimum spans.
        {SweepChart::phase, {20, 20000, 10, 15}, {20, 20000, 0, 20}},
        {SweepChart::impulse, {5, 6, -0.05f, 0.05f}, {5, 7, -0.05f, 0.15f}},
        // Log axis: lower frequency bound, minimum ratio 1.05 and top at 25 kHz.
        {SweepChart::frequency, {2, 30000, -40, 20}, {10, 25000, -40, 20}},
        {SweepChart::frequency, {1000, 1010, -40, 20}, {1000, 1050, -40, 20}},
        // Impulse axis limits.
        {SweepChart::impulse, {-5000, 20000, -1, 1}, {-2000, 10000, -1, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.mode);
        SweepChart chart;
        chart.setMode (c.mode);
        chart.setView (c.in);
        chart.clampView();
        // Near 25000 neighbouring floats are about 0.002 apart, which is more than the default
        // tolerance.
        expectView (chart, c.out, 0.01f);
    }
}

TEST (SweepChart, MousePansAndWheelZoomsAboutThePointer)
{
    SweepChart chart;
    chart.setMode (SweepChart::frequency);
    chart.setBounds (0, 0, 548, 222); // plot 500 x 200
    chart.mouseDown (mouseAt (chart, {100, 100}));
    // 500 px is the whole plot width, which on this axis would take 20 Hz down by a factor of 1000
    // to 0.02.
    chart.mouseDrag (mouseAt (chart, {600, 100})); // far to the right: xMin stops at 10
    EXPECT_FLOAT_EQ (chart.getView().xMin, 10.0f);
    EXPECT_LT (chart.getView().xMax, 20000.0f);
    chart.mouseUp (mouseAt (chart, {600, 100}));
    chart.mouseDrag (mouseAt (chart, {100, 100})); // not dragging any more: ignored
    EXPECT_FLOAT_EQ (chart.getView().xMin, 10.0f);

    SweepChart impulseChart;
    impulseChart.setBounds (0, 0, 548, 222);
    impulseChart.mouseDown (mouseAt (impulseChart, {100, 100}));
    // The content follows the pointer, so the view moves the other way: 85 / 500 px * 100 px = 17
    // ms towards earlier times and 2.4 / 200 px * 50 px = 0.6 upwards.
    impulseChart.mouseDrag (mouseAt (impulseChart, {200, 150})); // 100 px = 17 ms, 50 px = 0.6
    expectView (impulseChart, {-22.0f, 63.0f, -0.6f, 1.8f});

    // A purely horizontal wheel movement zooms out by 1.22, about the pointer.
    SweepChart wheelChart;
    wheelChart.setBounds (0, 0, 548, 222);
    juce::MouseWheelDetails wheel{};
    wheel.deltaX = 0.5f;
    // The left edge stands for -5 ms, which must stay put while the width grows from 85 to 103.7.
    wheelChart.mouseWheelMove (mouseAt (wheelChart, {44, 100}), wheel); // pointer at the left edge
    expectView (wheelChart, {-5.0f, -5.0f + 85.0f * 1.22f, -1.2f, 1.2f});
    // deltaX is still set, but the non-zero deltaY decides now and, being positive, zooms in by
    // 0.82. The two factors are not exact inverses: 1.22 * 0.82 = 1.0004.
    wheel.deltaY = 1.0f;
    wheelChart.mouseWheelMove (mouseAt (wheelChart, {44, 100}), wheel);
    EXPECT_NEAR (wheelChart.getView().xMax, -5.0f + 85.0f * 1.22f * 0.82f, 1.0e-3f);
}

TEST (SweepChart, TraceVisibility)
{
    SweepChart chart;
    chart.setTrace ("fl_tw", {{0, 1}, {0, 1}, 0xffff0000, "FL", true});
    chart.setTraceVisible ("fl_tw", false);
    EXPECT_FALSE (chart.getTraces().at ("fl_tw").visible);
    // An unknown id must not create an entry.
    chart.setTraceVisible ("nope", true);
    EXPECT_EQ (chart.getTraces().size(), 1u);
    // Setting a trace again replaces it whole, including the visible flag that was just switched
    // off.
    chart.setTrace ("fl_tw", {{0, 1, 2}, {0, 1}, 0xff00ff00, "FL", true});
    EXPECT_TRUE (chart.getTraces().at ("fl_tw").visible);
    EXPECT_EQ (chart.getTraces().at ("fl_tw").colour, 0xff00ff00u);
    chart.clearTraces();
    EXPECT_TRUE (chart.getTraces().empty());
}

TEST (SweepChart, PhaseWrapsAreDrawnAsSeparatePieces)
{
    // Two points 1 kHz apart; the middle column shows a vertical line only when the curve is joined.
    struct Case
    {
        float from, to;
        bool joined;
    };
    // A step of 358 degrees counts as a wrap and is left open, while one of 160 degrees is a real
    // slope and is joined.
    for (const auto& c : {Case{179.0f, -179.0f, false}, Case{80.0f, -80.0f, true}})
    {
        SweepChart chart;
        chart.setMode (SweepChart::phase);
        chart.setBounds (0, 0, 548, 222);
        chart.setTrace ("a", {{900.0f, 1100.0f}, {c.from, c.to}, 0xffff0000, {}, true});
        auto image = render (chart);
        const auto plot = chart.getPlotArea();
        // This column lies about 7 px from either point, so only a joining curve can colour it.
        const int midX = (int) ((chart.xToScreen (900.0f, plot) + chart.xToScreen (1100.0f, plot)) / 2);
        bool anyRed = false;
        for (int y = plot.getY() + 2; y < plot.getBottom() - 2; ++y)
            anyRed = anyRed || image.getPixelAt (midX, y).getRed() > 128;
        EXPECT_EQ (anyRed, c.joined) << c.from;
    }
}

TEST (SweepChart, DenseTracesLookTheSameAsEveryPointDrawn)
{
    // On the 800 px wide plot the frequency axis puts about 2 points into a column at 20 Hz and
    // nearly 1900 at 20 kHz, while the linear axis has about 205 in each column.
    for (auto mode : {SweepChart::frequency, SweepChart::impulse})
    {
        SweepChart chart;
        chart.setMode (mode);
        chart.setBounds (0, 0, 848, 322);
        if (mode == SweepChart::impulse)
            chart.setView ({0.0f, 15000.0f, -40.0f, 20.0f}); // not reachable by the user, fine for drawing
        auto trace = denseTrace (262144, 0xff30d158, 7);
        chart.setTrace ("a", trace);
        SCOPED_TRACE ("mode " + std::to_string ((int) mode));
        expectLooksLikeEveryPointDrawn (chart, trace);
    }
}

// A chart keeps what it drew for the next repaint; after each kind of change it must look exactly like a new
// chart given the same state.
TEST (SweepChart, ARepaintAfterAnyChangeMatchesAFreshChart)
{
    SweepChart chart;
    chart.setMode (SweepChart::frequency);
    chart.setBounds (0, 0, 600, 200);
    chart.setTrace ("a", denseTrace (20000, 0xff30d158, 1));
    chart.setTrace ("b", denseTrace (20000, 0xffff3b30, 2));

    const std::vector<std::pair<const char*, std::function<void (SweepChart&)>>> changes = {
        {"view",
         [] (SweepChart& c) {
             c.setView ({100.0f, 5000.0f, -30.0f, 10.0f});
         }},
        {"hidden trace", [] (SweepChart& c) { c.setTraceVisible ("a", false); }},
        {"new data", [] (SweepChart& c) { c.setTrace ("b", denseTrace (30000, 0xff0a84ff, 3)); }},
        {"size", [] (SweepChart& c) { c.setSize (500, 240); }},
        {"mode", [] (SweepChart& c) { c.setMode (SweepChart::phase); }},
        {"cleared", [] (SweepChart& c) { c.clearTraces(); }},
    };
    // The changes add up: each one runs on the chart as the earlier ones left it, so trace a is
    // still hidden when b gets its new data.
    for (const auto& [what, change] : changes)
    {
        // Without this paint the chart would have nothing to reuse, and outdated content could not
        // show up below.
        render (chart); // what the chart keeps
        change (chart);
        SweepChart fresh;
        // The mode goes first because it brings in its own default view, which setView then
        // replaces.
        fresh.setMode (chart.getMode());
        fresh.setBounds (chart.getBounds());
        fresh.setView (chart.getView());
        for (const auto& [id, trace] : chart.getTraces())
            fresh.setTrace (id, trace);
        const auto kept = render (chart), expected = render (fresh);
        int differing = 0;
        for (int y = 0; y < kept.getHeight(); ++y)
            for (int x = 0; x < kept.getWidth(); ++x)
                differing += kept.getPixelAt (x, y) != expected.getPixelAt (x, y);
        EXPECT_EQ (differing, 0) << what;
    }
}

TEST (SweepChart, Screenshot)
{
    SweepChart chart;
    chart.setMode (SweepChart::phase);
    chart.setBounds (0, 0, 900, 300);
    SweepChart::Trace t;
    // The phase of a pure delay of 0.4 ms, wrapped to -180..180: at 2000 Hz, -288 becomes 72. It
    // wraps every 2500 Hz, so the picture shows several breaks.
    for (int i = 1; i < 4000; ++i)
    {
        const float f = 10.0f * (float) i;
        t.x.push_back (f);
        t.y.push_back (std::remainder (-360.0f * f * 0.0004f, 360.0f));
    }
    t.colour = 0xff00ffc8;
    t.name = "FL Tweeter";
    chart.setTrace ("fl_tw", t);
    auto image = chart.createComponentSnapshot (chart.getLocalBounds());
    auto file = tzo::test::artifactsFolder().getChildFile ("sweep_chart_phase.png");
    // FileOutputStream appends to an existing file, so an old picture has to go first or the new
    // one would land behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// Sparse curves (a few pixels between points, drawn as smooth S-shaped segments) and noisy ones (a
// full-height zigzag in every pixel column) look the same as when every point is drawn.
TEST (SweepChart, SparseAndNoisyTracesLookTheSameAsEveryPointDrawn)
{
    struct Case
    {
        const char* what;
        SweepChart::Mode mode;
        size_t points;
        std::function<float (size_t)> x, y;
    };
    // On the 800 px wide plot the sparse magnitude points lie about 13 px apart and the impulse
    // points about 20 px, so the shape of the segments themselves is compared. The noisy curve
    // swings between -35 and 15 dB about every nine points.
    const Case cases[] = {
        {"sparse magnitude", SweepChart::frequency, 60,
         [] (size_t i) { return 20.0f * std::pow (1.12f, (float) i); },
         [] (size_t i) { return -10.0f + 25.0f * std::sin ((float) i * 0.9f); }},
        {"sparse impulse", SweepChart::impulse, 40, [] (size_t i) { return -5.0f + 2.1f * (float) i; },
         [] (size_t i) { return std::sin ((float) i * 1.3f) * std::exp (-(float) i / 15.0f); }},
        {"noisy magnitude", SweepChart::frequency, 100000, [] (size_t i) { return 20.0f + (float) i * 0.2f; },
         [] (size_t i) { return -10.0f + 25.0f * std::sin ((float) i * 0.7f); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SweepChart chart;
        chart.setMode (c.mode);
        chart.setBounds (0, 0, 848, 322);
        SweepChart::Trace trace;
        trace.colour = 0xff30d158;
        for (size_t i = 0; i < c.points; ++i)
        {
            trace.x.push_back (c.x (i));
            trace.y.push_back (c.y (i));
        }
        chart.setTrace ("a", trace);
        expectLooksLikeEveryPointDrawn (chart, trace);
    }
}

// A point that is not a number breaks the curve: the columns between the points on either side stay empty.
TEST (SweepChart, NaNsLeaveAGapInTheTrace)
{
    SweepChart chart;
    chart.setMode (SweepChart::frequency);
    chart.setBounds (0, 0, 548, 222);
    SweepChart::Trace trace;
    trace.colour = 0xff30d158;
    // The points are evenly spaced on the log axis from 100 Hz to 10 kHz, about 12 to a pixel, and
    // the NaNs open a gap some 14 px wide.
    for (int i = 0; i <= 4000; ++i)
    {
        const float f = 100.0f * std::pow (100.0f, (float) i / 4000.0f);
        trace.x.push_back (f);
        trace.y.push_back (f > 900.0f && f < 1100.0f ? std::numeric_limits<float>::quiet_NaN() : -10.0f);
    }
    chart.setTrace ("a", trace);
    const auto image = render (chart);
    const auto plot = chart.getPlotArea();
    auto greenIn = [&] (float frequency)
    {
        const int x = (int) chart.xToScreen (frequency, plot);
        int green = 0;
        for (int y = plot.getY(); y < plot.getBottom(); ++y)
        {
            const auto pixel = image.getPixelAt (x, y);
            green += pixel.getGreen() > 100 && pixel.getGreen() > pixel.getRed() + 50; // not the grey grid
        }
        return green;
    };
    EXPECT_GT (greenIn (500.0f), 0);
    EXPECT_GT (greenIn (2000.0f), 0);
    EXPECT_EQ (greenIn (1000.0f), 0);
    // 930 and 1070 Hz lie only about 2 px inside the gap, so this also limits how far the stroke
    // may reach past the last valid point.
    EXPECT_EQ (greenIn (930.0f), 0);
    EXPECT_EQ (greenIn (1070.0f), 0);
}

// A trace whose x falls back is drawn from its points, the others are filled from their columns: each is
// still drawn over the traces before it and under those after it.
TEST (SweepChart, TracesDrawnEitherWayKeepTheirOrder)
{
    SweepChart chart;
    chart.setBounds (0, 0, 548, 222);
    auto flat = [] (float y, juce::uint32 colour)
    {
        SweepChart::Trace t;
        t.colour = colour;
        for (int i = 0; i < 2000; ++i)
        {
            t.x.push_back (-5.0f + 85.0f * (float) i / 1999.0f);
            t.y.push_back (y);
        }
        return t;
    };
    chart.setTrace ("a", flat (0.5f, 0xffff0000));
    chart.setTrace ("b", {{20.0f, 40.0f, 30.0f}, {-1.0f, 1.0f, -1.0f}, 0xff00ff00, {}, true}); // falls back
    chart.setTrace ("c", flat (-0.5f, 0xff0000ff));
    // Trace b must really fall back, from 40 to 30, or the test would cover only one of the two
    // ways of drawing.
    ASSERT_FALSE (
        TraceDecimator (chart.getTraces().at ("b").x, chart.getTraces().at ("b").y, 160.0f).isAscending());

    const auto image = render (chart);
    const auto plot = chart.getPlotArea();
    auto countOnRow = [&] (float value, float fromMs, float toMs, auto isColour)
    {
        const int y = (int) std::floor (chart.yToScreen (value, plot)); // the row holding the line's middle
        int count = 0;
        for (int x = (int) chart.xToScreen (fromMs, plot); x < (int) chart.xToScreen (toMs, plot); ++x)
            count += isColour (image.getPixelAt (x, y));
        return count;
    };
    // The strict limits leave out the grey grid and blended edge pixels, so a hit means that the
    // stroke itself lies on top.
    auto red = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 60; };
    auto green = [] (juce::Colour c) { return c.getGreen() > 200 && c.getRed() < 60; };
    auto blue = [] (juce::Colour c) { return c.getBlue() > 200 && c.getGreen() < 60; };
    // At 500 px for 85 ms, 15 ms is about 88 px and 80 ms about 470 px, so the limits of 50 and
    // 300 leave ample room.
    EXPECT_GT (countOnRow (0.5f, 0.0f, 15.0f, red), 50);
    // Trace b passes through both 0.5 and -0.5 between 20 and 40 ms: it must cover the red line
    // there but vanish under the blue one.
    EXPECT_GT (countOnRow (0.5f, 20.0f, 40.0f, green), 0);  // b over a
    EXPECT_EQ (countOnRow (-0.5f, 20.0f, 40.0f, green), 0); // c over b
    EXPECT_GT (countOnRow (-0.5f, 0.0f, 80.0f, blue), 300);
}
