/*
 * Checks how the scope display reduces and scales samples, keeps past windows, follows the mouse
 * and paints. The static helpers decimationStep, buildTracePath and historyAlpha are tested with
 * plain numbers and need no component. The other tests drive a ScopeDisplay through pushFrames and
 * mouse events and read its public state directly. The paint test fills that same state and looks
 * at single pixels of the result.
 */
#include "panels/timephase/ScopeDisplay.h"

#include "tests/TestSupport.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
// The window holds exactly the given number of periods: the sample after the last one would be
// back at phase zero.
std::vector<float> sine (int n, int periods, float amplitude)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = amplitude * std::sin (juce::MathConstants<float>::twoPi * (float) periods *
                                              (float) i / (float) n);
    return v;
}

// Counts path elements: a polyline has one start element and one line element for each further
// point, so the count equals the number of points kept.
int pointCount (const juce::Path& p)
{
    int count = 0;
    for (juce::Path::Iterator it (p); it.next();)
        ++count;
    return count;
}
} // namespace

TEST (ScopeDisplay, DecimationKeepsLongWindowsNearTwelveHundredPoints)
{
    struct Case
    {
        size_t samples;
        int step;
        int points;
    };
    // The steps agree with a whole-number division by 1200 that never falls below 1: 2399 / 1200
    // gives 1, so all 2399 points stay, while 2400 gives 2 and leaves half of them.
    const Case cases[] = {{4800, 4, 1200}, {2399, 1, 2399}, {2400, 2, 1200}, {96000, 80, 1200}, {10, 1, 10}};
    for (const auto& c : cases)
    {
        EXPECT_EQ (ScopeDisplay::decimationStep (c.samples), c.step) << c.samples;
        const auto path = ScopeDisplay::buildTracePath (std::vector<float> (c.samples, 0.0f),
                                                        {40, 8, 600, 400}, 0.5f, 0.0f);
        EXPECT_EQ (pointCount (path), c.points) << c.samples;
    }
    EXPECT_TRUE (ScopeDisplay::buildTracePath ({}, {40, 8, 600, 400}, 0.5f, 0.0f).isEmpty());
}

TEST (ScopeDisplay, LevelsMapToDivisionsAndClampJustBeyondThePlot)
{
    const juce::Rectangle<int> plot (40, 8, 800, 400); // 50 px per division, centre at y = 208
    // Two equal levels give a flat line, so the top of the path's bounds is the y of that level.
    auto yOf = [&] (float level, float vpd, float offset) {
        return ScopeDisplay::buildTracePath ({level, level}, plot, vpd, offset).getBounds().getY();
    };

    EXPECT_FLOAT_EQ (yOf (1.0f, 0.5f, 0.0f), 208.0f - 100.0f); // two divisions above centre
    EXPECT_FLOAT_EQ (yOf (0.0f, 0.5f, 1.0f), 208.0f - 100.0f); // the offset moves the zero level
    // At 0.5 per division a level of 5 would lie 500 px above the centre; it is held 2 px outside
    // the plot instead.
    EXPECT_FLOAT_EQ (yOf (5.0f, 0.5f, 0.0f), 8.0f - 2.0f);
    EXPECT_FLOAT_EQ (yOf (-5.0f, 0.5f, 0.0f), 408.0f + 2.0f);
    EXPECT_FLOAT_EQ (yOf (0.05f, 0.05f, 0.0f), 208.0f - 50.0f);
}

TEST (ScopeDisplay, PersistenceFadesOlderWindows)
{
    // Index 0 is the oldest window. The faded ones rise in steps of 32 and the newest jumps to
    // full opacity.
    EXPECT_EQ (ScopeDisplay::historyAlpha (0, 4, true), 32);
    EXPECT_EQ (ScopeDisplay::historyAlpha (1, 4, true), 64);
    EXPECT_EQ (ScopeDisplay::historyAlpha (2, 4, true), 96);
    EXPECT_EQ (ScopeDisplay::historyAlpha (3, 4, true), 255);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (ScopeDisplay::historyAlpha (i, 4, false), 255);
    EXPECT_EQ (ScopeDisplay::historyAlpha (0, 1, true), 255);
}

TEST (ScopeDisplay, HistoryKeepsFourWindowsAndDerivesMath)
{
    ScopeDisplay d;
    d.mathOn = true;
    // Six pushes into a history of four drop windows 1 and 2, leaving 3 at the front and 6 at the
    // back.
    for (int i = 1; i <= 6; ++i)
        d.pushFrames (std::vector<float> (8, (float) i), std::vector<float> (8, 2.0f));
    ASSERT_EQ (d.ch1History.size(), 4u);
    EXPECT_EQ (d.ch1History.front()[0], 3.0f);
    EXPECT_EQ (d.ch1History.back()[0], 6.0f);
    ASSERT_EQ (d.mathHistory.size(), 4u);
    EXPECT_EQ (d.mathHistory.back()[0], 4.0f); // CH1 - CH2

    struct Case
    {
        int op;
        float expected;
    };
    // With CH1 at 6 and CH2 at 2, operation 1 adds and operation 2 multiplies; 7 gives the product
    // as well.
    for (auto c : {Case{1, 8.0f}, Case{2, 12.0f}, Case{7, 12.0f}})
    {
        d.mathOp = c.op;
        d.pushFrames ({6.0f}, {2.0f});
        EXPECT_EQ (d.mathHistory.back()[0], c.expected) << c.op;
    }

    // A CH2 window shorter than CH1 (or none) adds no math window.
    const auto mathBefore = d.mathHistory.back();
    d.pushFrames ({1.0f, 1.0f}, {1.0f});
    d.pushFrames ({1.0f}, {});
    EXPECT_EQ (d.mathHistory.back(), mathBefore);
    // The size of 1 shows that the empty CH2 window was not stored.
    EXPECT_EQ (d.ch2History.back().size(), 1u);

    d.setPersistence (true);
    EXPECT_EQ (d.ch1History.size(), 4u);
    d.setPersistence (false);
    EXPECT_TRUE (d.ch1History.empty() && d.ch2History.empty() && d.mathHistory.empty());
}

TEST (ScopeDisplay, MouseMovesTriggerMarkerAndCursors)
{
    ScopeDisplay d;
    d.setSize (880, 436); // plot 800 x 400 at (40, 8)

    // Thirty notches of 0.05 would add 1.5, so the level has to stop at its upper limit of 1.
    for (int i = 0; i < 30; ++i)
        d.mouseWheelMove (tzo::test::mouseAt (d, 100, 100), tzo::test::wheel (1.0f));
    EXPECT_FLOAT_EQ (d.triggerLevel, 1.0f);
    d.triggerLevel = 0.0f;
    d.mouseWheelMove (tzo::test::mouseAt (d, 100, 100), tzo::test::wheel (1.0f));
    EXPECT_NEAR (d.triggerLevel, 0.05f, 1e-6f);

    // Without cursor mode the mouse leaves the cursors alone.
    d.mouseDown (tzo::test::mouseAt (d, 200, 100));
    d.mouseDrag (tzo::test::mouseAt (d, 300, 100));
    EXPECT_EQ (d.dragCursor, -1);

    d.cursorsOn = true;
    // The press takes the nearer cursor: A is 10 px away, B 390 px.
    d.mouseDown (tzo::test::mouseAt (d, 250, 100)); // A is at 240, B at 640
    EXPECT_EQ (d.dragCursor, 0);
    // Cursor positions are fractions of the plot width: (440 - 40) / 800 = 0.5.
    d.mouseDrag (tzo::test::mouseAt (d, 440, 100));
    EXPECT_FLOAT_EQ (d.cursorA, 0.5f);
    d.mouseDown (tzo::test::mouseAt (d, 540, 100)); // tie between A (440) and B (640) picks B
    EXPECT_EQ (d.dragCursor, 1);
    d.mouseDrag (tzo::test::mouseAt (d, 2000, 100));
    EXPECT_FLOAT_EQ (d.cursorB, 1.0f);

    // A display without plot width ignores cursor drags instead of dividing by zero.
    d.setSize (60, 100);
    // The side margins take 880 - 800 = 80 px, more than the whole width of 60.
    d.mouseDrag (tzo::test::mouseAt (d, 30, 50));
    EXPECT_FLOAT_EQ (d.cursorB, 1.0f);
}

TEST (ScopeDisplay, PaintsTracesSnapshotsAndMarkers)
{
    ScopeDisplay d;
    d.setSize (880, 436);
    d.mathOn = true;
    d.persistence = true;
    d.cursorsOn = true;
    d.ch2Offset = -1.0f;
    d.triggerLevel = 0.25f;
    // Four pushes fill the history, so with persistence on the older windows are painted faded
    // behind the newest.
    for (int i = 0; i < 4; ++i)
        d.pushFrames (sine (4800, 5, 0.5f + 0.1f * (float) i), sine (4800, 3, 0.4f));
    d.setSnapshots ({{sine (2000, 2, 1.2f), {}, 0xfff59e0b}});

    auto image = d.createComponentSnapshot (d.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff000000));
    // The CH1 zero marker points into the plot from its right edge at the centre line.
    EXPECT_EQ (image.getPixelAt (839, 206).getRed(), juce::Colour (0xff64d2ff).getRed());
    tzo::test::saveSnapshot (d, "scope-display");
}
