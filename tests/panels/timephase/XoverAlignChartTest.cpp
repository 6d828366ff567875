/*
 * Sends synthetic mouse events to the chart and checks the view they leave behind: minHz and maxHz
 * across, bottomDb and topDb down. The plain wheel zooms frequency, the wheel with ctrl zooms
 * level, a drag pans both axes and a double-click resets them. A chart gets its size before the
 * first event, because positions count relative to the plot area. The last test draws traces and
 * looks for one of them in the pixels.
 */
#include "panels/timephase/XoverAlignChart.h"

#include "tests/TestSupport.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
}

TEST (XoverAlignChart, FrequencyZoomKeepsAUsableRange)
{
    XoverAlignChart chart;
    chart.setSize (800, 400);
    const auto plot = chart.getPlotArea();
    // The margins are 44 px left and right, 14 px above and 34 px below; the mouse positions in
    // these tests depend on them.
    ASSERT_EQ (plot, juce::Rectangle<int> (44, 14, 712, 352));

    // Zoom in hard at the left edge, at the centre and at the right edge; then out hard.
    for (float x : {(float) plot.getX() + 1.0f, (float) plot.getCentreX(), (float) plot.getRight() - 1.0f})
    {
        for (int i = 0; i < 200; ++i)
        {
            chart.mouseWheelMove (tzo::test::mouseAt (chart, x, 100.0f), tzo::test::wheel (1.0f));
            // Zooming in stops at a ratio of 1.05, for example 1000 to 1050 Hz; the factor 0.9999
            // leaves room for float rounding.
            ASSERT_GE (chart.maxHz, chart.minHz * 1.05f * 0.9999f);
            ASSERT_GE (chart.minHz, 10.0f);
            ASSERT_LE (chart.minHz, 19000.0f);
        }
        for (int i = 0; i < 200; ++i)
        {
            chart.mouseWheelMove (tzo::test::mouseAt (chart, x, 100.0f), tzo::test::wheel (-1.0f));
            ASSERT_GE (chart.maxHz, chart.minHz * 1.05f * 0.9999f);
            ASSERT_GE (chart.minHz, 10.0f);
            ASSERT_LE (chart.maxHz, 25000.0f);
        }
    }

    // Outside the plot the wheel does nothing; a double-click resets the view.
    const auto before = chart.minHz;
    // (5, 5) lies left of the plot's x = 44 and above its y = 14.
    chart.mouseWheelMove (tzo::test::mouseAt (chart, 5.0f, 5.0f), tzo::test::wheel (1.0f));
    EXPECT_EQ (chart.minHz, before);
    chart.mouseDoubleClick (tzo::test::mouseAt (chart, 100.0f, 100.0f));
    EXPECT_EQ (chart.minHz, 20.0f);
    EXPECT_EQ (chart.maxHz, 20000.0f);
    EXPECT_EQ (chart.topDb, 10.0f);
    EXPECT_EQ (chart.bottomDb, -50.0f);
}

TEST (XoverAlignChart, LevelZoomKeepsSixDbAndItsLimits)
{
    XoverAlignChart chart;
    chart.setSize (800, 400);
    // The plot spans y = 14 to 366, so the outer two positions are one pixel inside its top and
    // bottom edges.
    for (float y : {15.0f, 200.0f, 365.0f})
    {
        for (int i = 0; i < 100; ++i)
        {
            chart.mouseWheelMove (tzo::test::mouseAt (chart, 300.0f, y, ctrl), tzo::test::wheel (1.0f));
            ASSERT_GE (chart.topDb - chart.bottomDb, 6.0f - 1e-4f);
        }
        for (int i = 0; i < 100; ++i)
        {
            chart.mouseWheelMove (tzo::test::mouseAt (chart, 300.0f, y, ctrl), tzo::test::wheel (-1.0f));
            ASSERT_LE (chart.topDb, 40.0f);
            ASSERT_GE (chart.bottomDb, -140.0f);
            ASSERT_GE (chart.topDb - chart.bottomDb, 6.0f - 1e-4f);
        }
    }
    EXPECT_EQ (chart.topDb, 40.0f);
    EXPECT_EQ (chart.bottomDb, -140.0f);
}

TEST (XoverAlignChart, DragPansBothAxes)
{
    XoverAlignChart chart;
    chart.setSize (800, 400);
    chart.mouseDown (tzo::test::mouseAt (chart, 400.0f, 200.0f));
    // Dragging one plot width to the right shows the three decades below.
    chart.mouseDrag (tzo::test::mouseAt (chart, 400.0f + 712.0f, 200.0f + 352.0f));
    // 712 px stand for 20 Hz to 20 kHz, so the unclamped view would be 0.02 to 20 Hz. Only the
    // lower end is moved, to 10 Hz.
    EXPECT_NEAR (chart.minHz, 10.0f, 1e-3f); // clamped
    EXPECT_NEAR (chart.maxHz, 20.0f, 1e-2f);
    // 352 px stand for the 60 dB in view, so both limits rise by 60: 10 to 70 and -50 to 10.
    EXPECT_NEAR (chart.topDb, 70.0f, 1e-3f); // level pan has no limits
    EXPECT_NEAR (chart.bottomDb, 10.0f, 1e-3f);

    // A chart too small for a plot ignores drags.
    XoverAlignChart tiny;
    // The margins seen at 800 x 400 take 88 px across and 48 px down, more than this whole
    // component has.
    tiny.setSize (80, 40);
    EXPECT_TRUE (tiny.getPlotArea().isEmpty());
    tiny.mouseDown (tzo::test::mouseAt (tiny, 10.0f, 10.0f));
    tiny.mouseDrag (tzo::test::mouseAt (tiny, 70.0f, 30.0f));
    EXPECT_EQ (tiny.minHz, 20.0f);
    EXPECT_EQ (tiny.topDb, 10.0f);
    (void) tiny.createComponentSnapshot (tiny.getLocalBounds());
}

TEST (XoverAlignChart, DrawsGoodTracesAndSkipsBrokenOnes)
{
    XoverAlignChart chart;
    chart.setSize (900, 420);
    tzo::test::saveSnapshot (chart, "xoveralign-chart-empty");

    std::vector<float> freqs, flat, rising;
    for (int i = 0; i < 100; ++i)
    {
        // Even steps on a log axis, 33 to a decade, from 20 Hz at i = 0 to 20 kHz at i = 99.
        freqs.push_back (20.0f * std::pow (1000.0f, (float) i / 99.0f));
        flat.push_back (-6.0f);
        rising.push_back (-80.0f + (float) i * 1.2f); // leaves the view at both ends
    }
    std::vector<XoverAlignChart::Trace> traces;
    traces.push_back ({freqs, flat, 0xff64d2ff, "flat", 1.5f});
    traces.push_back ({{100.0f}, {0.0f}, 0xffff0000, "one point", 1.5f});
    traces.push_back ({freqs, {1.0f, 2.0f}, 0xffff0000, "mismatch", 1.5f});
    traces.push_back ({freqs, rising, 0xff30d158, "rising", 2.6f});
    chart.setTraces (std::move (traces));
    chart.setBand (500.0f, 3000.0f);

    auto image = chart.createComponentSnapshot (chart.getLocalBounds(), true, 1.0f);
    tzo::test::saveSnapshot (chart, "xoveralign-chart");
    // The flat trace at -6 dB crosses the middle of the plot.
    const auto plot = chart.getPlotArea();
    // -6 dB is 16 dB below the top (10 dB) of a 60 dB view. The plot is 372 px high here, so y =
    // 14 + 99 = 113.
    const int y = 14 + juce::roundToInt ((float) plot.getHeight() * 16.0f / 60.0f);
    bool found = false;
    // Of the four trace colours only the flat one has a blue above 200 (0xff; the rising one has
    // 0x58). Two rows either way allow for rounding and antialiasing.
    for (int dy = -2; dy <= 2 && !found; ++dy)
        found = image.getPixelAt (plot.getCentreX(), y + dy).getBlue() > 200;
    EXPECT_TRUE (found);
}
