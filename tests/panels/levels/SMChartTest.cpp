/*
 * Drives SMChart directly, with no window: it calls the mouse handlers, zoom functions and trace
 * setters, then reads the view limits, stored traces and spectrogram columns back from the chart.
 * Two helpers supply the input, one building mouse events in the chart's coordinates and one
 * wrapping plain numbers as a trace. Charts are local to each test, or to each pass of a loop, so
 * no view or trace carries over between tests. Mouse tests size the chart first, because positions
 * are pixels within it.
 */
#include <gtest/gtest.h>

#include "panels/levels/SMChart.h"

namespace
{
// The press position equals the current position, so an event made here reports no drag distance
// of its own. A drag therefore needs a mouseDown at the start point and then a mouseDrag at the
// end point, both on the same chart.
juce::MouseEvent mouseAt (SMChart& chart, float x, float y, juce::ModifierKeys mods = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, {x, y}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &chart, &chart,
                             juce::Time::getCurrentTime(), {x, y}, juce::Time::getCurrentTime(), 1, false);
}

SMTrace traceOf (std::vector<float> data)
{
    SMTrace t;
    t.data = std::move (data);
    return t;
}
} // namespace

TEST (SMChart, DefaultViewsAndTheirRestoreByDoubleClick)
{
    struct Case
    {
        SMChartType type;
        float xMin, xMax, yMin, yMax;
    };
    for (auto c :
         {Case{SMChartType::Impulse, -5, 80, -1.2f, 1.2f}, Case{SMChartType::Magnitude, 20, 20000, -80, 15},
          Case{SMChartType::Phase, 20, 20000, -180, 180}, Case{SMChartType::Coherence, 20, 20000, 0, 1},
          Case{SMChartType::GroupDelay, 20, 20000, -20, 20},
          Case{SMChartType::Spectrogram, 20, 20000, -90, 0}})
    {
        SMChart chart (c.type);
        chart.setSize (600, 300);
        // Both axes leave their defaults first; otherwise the checks below would pass even if the
        // double click did nothing.
        chart.zoomX (0.8f);
        chart.zoomY (0.8f);
        chart.mouseDoubleClick (mouseAt (chart, 200, 100));
        EXPECT_FLOAT_EQ (chart.xMin, c.xMin);
        EXPECT_FLOAT_EQ (chart.xMax, c.xMax);
        EXPECT_FLOAT_EQ (chart.yMin, c.yMin);
        EXPECT_FLOAT_EQ (chart.yMax, c.yMax);
        // Item ids are the type plus 1, since a JUCE combo box keeps id 0 for "nothing selected".
        EXPECT_EQ (chart.typeBox.getSelectedId(), (int) c.type + 1);
    }
}

TEST (SMChart, ZoomAndPanStayInsideTheLimitsOfTheType)
{
    SMChart mag (SMChartType::Magnitude);
    mag.setSize (600, 300);
    // Factors above 1 widen the view. Sixty steps of 1.25 multiply to about 650,000, far past any
    // limit, so the result is the limit itself.
    for (int i = 0; i < 60; ++i)
        mag.zoomY (1.25f);
    EXPECT_FLOAT_EQ (mag.yMin, -100.0f);
    EXPECT_FLOAT_EQ (mag.yMax, 40.0f);
    for (int i = 0; i < 60; ++i)
        mag.zoomY (0.8f);
    EXPECT_NEAR (mag.yMax - mag.yMin, 5.0f, 1e-3f);
    EXPECT_TRUE (mag.yMin <= 0.0f && mag.yMax >= 0.0f);

    for (int i = 0; i < 60; ++i)
        mag.zoomX (1.25f);
    EXPECT_GE (mag.xMin, 10.0f);
    EXPECT_LE (mag.xMax, 25000.0f);
    for (int i = 0; i < 80; ++i)
        mag.zoomX (0.8f);
    // The narrowest frequency view is a ratio, not a width in Hz: from 1000 Hz it must reach at
    // least 1050 Hz. The 1e-3 absorbs float rounding.
    EXPECT_GE (mag.xMax, mag.xMin * 1.05f - 1e-3f);

    // Dragging the dB view down so that its top would fall below 0 dB leaves the top at 0 dB.
    SMChart drag (SMChartType::Magnitude);
    drag.setSize (600, 300);
    drag.mouseDown (mouseAt (drag, 300, 150));
    // The end point is y = -230, 380 pixels above the press and more than the chart's height,
    // which is ample to use up the default 15 dB above zero.
    drag.mouseDrag (mouseAt (drag, 300, 20 + 150 - 400));
    EXPECT_FLOAT_EQ (drag.yMax, 0.0f);

    // A press in the title strip starts no drag, even after an earlier drag in the plot.
    drag.mouseDown (mouseAt (drag, 300, 10));
    const float before = drag.xMin;
    drag.mouseDrag (mouseAt (drag, 100, 200));
    EXPECT_FLOAT_EQ (drag.xMin, before);

    // Coherence may leave 0 dB behind, phase may not.
    SMChart coherence (SMChartType::Coherence), phase (SMChartType::Phase);
    coherence.yMin = 0.5f, coherence.yMax = 1.05f;
    coherence.clampView();
    EXPECT_FLOAT_EQ (coherence.yMin, 0.5f);
    // The view 20 to 200 comes back as 0 to 180: the same span, with zero in sight again and the
    // top at its limit.
    phase.yMin = 20.0f, phase.yMax = 200.0f;
    phase.clampView();
    EXPECT_FLOAT_EQ (phase.yMin, 0.0f);
    EXPECT_FLOAT_EQ (phase.yMax, 180.0f);

    // A wheel delta of 0 zooms out by 1.22.
    SMChart wheel (SMChartType::Impulse);
    wheel.setSize (600, 300);
    juce::MouseWheelDetails details{};
    wheel.mouseWheelMove (mouseAt (wheel, 44 + 276, 150), details);
    // The default impulse view runs from -5 to 80, so 85 becomes 103.7.
    EXPECT_NEAR (wheel.xMax - wheel.xMin, 85.0f * 1.22f, 1e-3f);
}

TEST (SMChart, StoredTracesAreKeyedByName)
{
    SMChart chart (SMChartType::Magnitude);
    chart.setTrace ("Stored 1", traceOf ({1, 2}));
    chart.setTrace ("Stored 2", traceOf ({3, 4}));
    chart.renameTrace ("Stored 1", "Stored 2");
    EXPECT_EQ (chart.storedTraces.at ("Stored 2").data[0], 3.0f) << "a rename onto a used name is refused";
    chart.renameTrace ("Stored 1", "Left");
    ASSERT_EQ (chart.storedTraces.count ("Left"), 1u);
    EXPECT_EQ (chart.storedTraces.at ("Left").name, "Left");
    EXPECT_EQ (chart.storedTraces.count ("Stored 1"), 0u);
    // An unknown name must not create an entry: the final count of 1 is "Stored 2" alone.
    chart.setTraceVisible ("nobody", false);
    chart.setTraceColour ("Left", 0xff112233);
    EXPECT_EQ (chart.storedTraces.at ("Left").colour, 0xff112233u);
    chart.removeTrace ("Left");
    EXPECT_EQ (chart.storedTraces.size(), 1u);
}

TEST (SMChart, SpectrogramStoreAndColourScale)
{
    SMChart chart (SMChartType::Spectrogram);
    // Push i holds -(i % 100). Of 600 pushes the first 88 drop out, so the front reads -88 and the
    // back, push 599, reads -99.
    for (int i = 0; i < 600; ++i)
        chart.pushSpectrogramColumn (std::vector<float> (8193, (float) -(i % 100)), 48000.0);
    ASSERT_EQ (chart.spectrogramColumns.size(), 512u);
    EXPECT_EQ (chart.spectrogramColumns.front()[0], -88.0f)
        << "the newest 512 are kept (push 88 is the oldest)";
    EXPECT_EQ (chart.spectrogramColumns.back().size(), 239u);
    chart.pushSpectrogramColumn ({}, 48000.0);
    EXPECT_EQ (chart.spectrogramColumns.size(), 512u);
    EXPECT_EQ (chart.spectrogramColumns.back()[0], -99.0f) << "an empty spectrum pushes nothing";

    struct Case
    {
        float v;
        juce::uint32 colour;
    };
    // Values outside 0 to 1 take the colour of the nearer end. NaN fails every ordered comparison,
    // so its result depends on how the limits are tested; it is pinned to the top colour.
    for (auto c : {Case{0.0f, 0xff000028}, Case{0.1f, 0xff0000b4}, Case{0.48f, 0xff00c800},
                   Case{0.65f, 0xffdcdc00}, Case{0.92f, 0xffff0000}, Case{1.0f, 0xffffffff},
                   Case{7.0f, 0xffffffff}, Case{-1.0f, 0xff000028}, Case{std::nanf (""), 0xffffffff}})
        EXPECT_EQ (SMChart::spectrogramColour (c.v), c.colour) << c.v;

    // Every type paints without data, with data and with stored traces.
    for (int t = 0; t < 7; ++t)
    {
        // Nothing is asserted in this loop: it passes when both paints return, the first on an
        // empty chart and the second after every kind of data has been set.
        SMChart any ((SMChartType) t);
        any.setSize (400, 200);
        juce::Image image (juce::Image::ARGB, 400, 200, true);
        juce::Graphics g (image);
        any.paint (g);
        auto trace = traceOf (std::vector<float> (1025, -6.0f));
        trace.isImpulse = t == 0;
        any.setLiveTrace (trace);
        any.setTrace ("Stored 1", trace);
        any.setReferenceDelay (0.0f);
        any.pushSpectrogramColumn (std::vector<float> (1025, -30.0f), 48000.0);
        any.paint (g);
    }
}
