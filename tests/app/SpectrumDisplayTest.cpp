/*
 * Exercises the spectrum chart through its public state: traces and target go in, zooms and drags
 * change the visible frequency and level window, and the result is read back as numbers or as
 * rendered pixels. The window has to stay finite, inside fixed limits and above minimum spans
 * whatever the gestures do. Further tests cover the peak-hold buffer, the kept picture that
 * repaints may reuse, and the refresh rate that drops while nothing changes. Pixel positions in
 * the tests rely on the default chart size and its plot area.
 */
#include <gtest/gtest.h>

#include "app/SpectrumDisplay.h"
#include "app/TZOLookAndFeel.h"
#include "tests/TestSupport.h"

#include <cmath>
#include <functional>

namespace
{
// The margins are fixed: 52 px left and right, 10 px above and 38 px below. Changing the default
// size shifts the plot and breaks the pixel positions used by the tests.
std::unique_ptr<SpectrumDisplay> makeChart (int width = 1040, int height = 548)
{
    auto chart = makeSpectrumDisplay();
    chart->setBounds (0, 0, width, height); // plot 936 x 500
    return chart;
}

// Checks the invariants of the visible window after a gesture. The limits are clamped in float
// arithmetic, so frequencies get a relative tolerance and levels an absolute one. A failed ASSERT
// leaves only this helper; the calling test goes on with its next step.
void expectSaneView (const SpectrumDisplay& c, const char* step)
{
    ASSERT_TRUE (std::isfinite (c.minHz) && std::isfinite (c.maxHz) && std::isfinite (c.minDb) &&
                 std::isfinite (c.maxDb))
        << step;
    EXPECT_GE (c.minHz, SpectrumDisplay::lowestHz * 0.9999f) << step;
    EXPECT_LE (c.maxHz, SpectrumDisplay::highestHz * 1.0001f) << step;
    EXPECT_GE (c.maxHz / c.minHz, SpectrumDisplay::minFreqRatio * 0.999f) << step;
    EXPECT_GE (c.minDb, SpectrumDisplay::lowestDb - 1.0e-3f) << step;
    EXPECT_LE (c.maxDb, c.dbCeiling + 1.0e-3f) << step;
    EXPECT_GE (c.maxDb - c.minDb, SpectrumDisplay::minDbSpan - 1.0e-3f) << step;
}
} // namespace

TEST (SpectrumDisplay, FreshChartAndRanges)
{
    auto c = makeChart();
    EXPECT_EQ (c->minHz, 20.0f);
    EXPECT_EQ (c->maxHz, 20000.0f);
    EXPECT_EQ (c->minDb, -90.0f);
    EXPECT_EQ (c->maxDb, 15.0f);
    EXPECT_EQ (c->dbCeiling, 30.0f);
    EXPECT_EQ (c->plotArea(), juce::Rectangle<float> (52.0f, 10.0f, 936.0f, 500.0f));
    EXPECT_FLOAT_EQ (c->freqToX (20.0f, c->plotArea()), 52.0f);
    EXPECT_FLOAT_EQ (c->freqToX (20000.0f, c->plotArea()), 988.0f);
    // Zero has no place on a logarithmic axis, so it is pinned to the left edge instead of giving
    // an infinite position.
    EXPECT_FLOAT_EQ (c->freqToX (0.0f, c->plotArea()), 52.0f);

    struct Case
    {
        float minDb, maxDb, ceiling;
    };
    for (auto r : {Case{-60.0f, 10.0f, 30.0f}, Case{-30.0f, 60.0f, 60.0f}})
    {
        c->setDbRange (r.minDb, r.maxDb);
        // The ceiling is 30 dB unless the requested range reaches higher: a top of 10 keeps 30, a
        // top of 60 raises it to 60.
        EXPECT_EQ (c->dbCeiling, r.ceiling);
        // Zooming the level axis out and dragging the view up both stop at the ceiling.
        for (int i = 0; i < 40; ++i)
            c->zoomAt ({400.0f, 100.0f}, false, true);
        EXPECT_FLOAT_EQ (c->maxDb, r.ceiling);
        // Returns to the range given to setDbRange, not to the chart's initial one; the span check
        // after the drag depends on that.
        c->resetView();
        c->beginDrag ({400.0f, 300.0f});
        c->dragTo ({400.0f, 5000.0f});
        EXPECT_FLOAT_EQ (c->maxDb, r.ceiling);
        EXPECT_FLOAT_EQ (c->maxDb - c->minDb, r.maxDb - r.minDb);
    }
}

TEST (SpectrumDisplay, PeakHoldFollowsSlotZeroOnly)
{
    auto c = makeChart();
    c->peakHold = true;
    c->setTraces (0, {-50.0f, -10.0f, -30.0f}, 0xffffffff, "a", false, false);
    c->setTraces (0, {-20.0f, -40.0f, -35.0f}, 0xffffffff, "a", false, false);
    // The buffer keeps the larger value of each bin: -50 then -20 holds -20, while -10 then -40
    // stays at -10.
    EXPECT_EQ (c->peakHoldDb, (std::vector<float>{-20.0f, -10.0f, -30.0f}));

    // Other slots and explicit-frequency data never feed it.
    for (int slot = 1; slot < SpectrumDisplay::numSlots; ++slot)
        c->setTraces (slot, {0.0f, 0.0f, 0.0f}, 0xffffffff, "b", false, false);
    c->setOverlay (0, {100.0f, 200.0f, 300.0f}, {0.0f, 0.0f, 0.0f}, 0xffffffff, "c", false, false);
    EXPECT_EQ (c->peakHoldDb, (std::vector<float>{-20.0f, -10.0f, -30.0f}));

    c->clear();
    // Clearing keeps the length of three and fills it with -200 dB, so the next spectrum of that
    // length wins in any bin above that.
    EXPECT_EQ (c->peakHoldDb, (std::vector<float> (3, -200.0f)));

    // A spectrum of another length restarts the buffer at that length.
    c->setTraces (0, {-60.0f, -70.0f}, 0xffffffff, "a", false, false);
    EXPECT_EQ (c->peakHoldDb, (std::vector<float>{-60.0f, -70.0f}));

    c->peakHold = false;
    c->setTraces (0, {0.0f, 0.0f}, 0xffffffff, "a", false, false);
    // With peak hold off the buffer is left as it was, neither updated by the louder spectrum nor
    // emptied.
    EXPECT_EQ (c->peakHoldDb, (std::vector<float>{-60.0f, -70.0f}));

    // Slots outside 0..5 are ignored.
    c->setTraces (6, {1.0f}, 0xffffffff, "x", false, false);
    c->setTraces (-1, {1.0f}, 0xffffffff, "x", false, false);
    // Slot 9 does not exist and must be ignored; slot 1 was filled by the loop above, so the
    // checks below see a real clearing.
    c->clearOverlay (9);
    c->clearOverlay (1);
    EXPECT_FALSE (c->traces[1].active);
    EXPECT_TRUE (c->traces[1].dB.empty());
}

TEST (SpectrumDisplay, PanMovesTheWholeWindowAndStopsAtTheLimits)
{
    auto c = makeChart();
    // On a logarithmic axis a pan multiplies both edges by the same factor, so the ratio, here
    // 20000 / 20 = 1000, is what must survive and not the difference in Hz.
    const float ratio = c->maxHz / c->minHz;

    c->beginDrag ({500.0f, 200.0f});
    c->dragTo ({400.0f, 250.0f}); // content follows the pointer: view moves up in frequency, down in level
    EXPECT_GT (c->minHz, 20.0f);
    EXPECT_NEAR (c->maxHz / c->minHz, ratio, ratio * 1.0e-4f);
    // 105 dB over 500 px is 0.21 dB per pixel, so 50 px downwards raise the lower edge by 10.5 dB,
    // from -90 to -79.5.
    EXPECT_NEAR (c->minDb, -90.0f + 105.0f / 500.0f * 50.0f, 1.0e-3f);
    EXPECT_NEAR (c->maxDb - c->minDb, 105.0f, 1.0e-3f);

    // Far to the left: the window stops with its top edge at the limit and its span kept.
    c->dragTo ({-20000.0f, 200.0f});
    // With the ratio of 1000 kept, the lower edge then stands at 25 Hz. Clamping each edge by
    // itself would squeeze the window instead.
    EXPECT_FLOAT_EQ (c->maxHz, 25000.0f);
    EXPECT_NEAR (c->maxHz / c->minHz, ratio, ratio * 1.0e-4f);
    // Far to the right: the bottom edge stops at 15 Hz.
    c->dragTo ({20000.0f, 200.0f});
    EXPECT_FLOAT_EQ (c->minHz, 15.0f);
    EXPECT_NEAR (c->maxHz / c->minHz, ratio, ratio * 1.0e-4f);
    c->dragTo ({500.0f, -90000.0f});
    // The lower edge stops at -200 dB and the top follows at -95, so the span is still 105 dB.
    EXPECT_FLOAT_EQ (c->minDb, -200.0f);
    EXPECT_NEAR (c->maxDb - c->minDb, 105.0f, 1.0e-3f);

    // A double click undoes the pans and restores both axes.
    c->mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f,
                                           0.0f, 0.0f, 0.0f, 0.0f, c.get(), c.get(), juce::Time(), {},
                                           juce::Time(), 2, false));
    EXPECT_EQ (c->minHz, 20.0f);
    EXPECT_EQ (c->maxHz, 20000.0f);
    EXPECT_EQ (c->minDb, -90.0f);
    EXPECT_EQ (c->maxDb, 15.0f);
}

TEST (SpectrumDisplay, ZoomHasMinimumSpansAndNeverLeavesTheLimits)
{
    auto c = makeChart();
    // The first flag zooms in when true and out when false; the second picks the level axis
    // instead of the frequency axis. 200 rounds are enough to run into the minimum spans, which
    // the checks after the loop confirm.
    for (int i = 0; i < 200; ++i)
    {
        c->zoomAt ({300.0f, 200.0f}, true, false);
        c->zoomAt ({300.0f, 200.0f}, true, true);
        expectSaneView (*c, "zoom in");
    }
    EXPECT_NEAR (c->maxHz / c->minHz, SpectrumDisplay::minFreqRatio, 1.0e-3f);
    EXPECT_NEAR (c->maxDb - c->minDb, SpectrumDisplay::minDbSpan, 1.0e-3f);

    for (int i = 0; i < 200; ++i)
    {
        c->zoomAt ({900.0f, 20.0f}, false, false);
        c->zoomAt ({900.0f, 20.0f}, false, true);
        expectSaneView (*c, "zoom out");
    }
    // The pointer is off-centre, so one edge meets its limit before the other; zooming out must
    // still go on until all four limits are reached.
    EXPECT_FLOAT_EQ (c->minHz, 15.0f);
    EXPECT_FLOAT_EQ (c->maxHz, 25000.0f);
    EXPECT_FLOAT_EQ (c->minDb, -200.0f);
    EXPECT_FLOAT_EQ (c->maxDb, 30.0f);

    // A random walk of drags and zooms at the edges of the plot keeps a drawable view.
    juce::Random random (3);
    juce::Image image (juce::Image::ARGB, c->getWidth(), c->getHeight(), true);
    c->setTraces (0, std::vector<float> (1024, -40.0f), 0xffff0000, "a", true, false);
    // The generator has a fixed seed, so a failing walk repeats exactly. Drags start inside the
    // component but may travel up to 2000 px either way, far beyond it.
    for (int step = 0; step < 2000; ++step)
    {
        juce::Point<float> p (random.nextFloat() * 1040.0f, random.nextFloat() * 548.0f);
        switch (random.nextInt (3))
        {
        case 0:
            c->beginDrag (p);
            c->dragTo (
                {p.x + (random.nextFloat() - 0.5f) * 4000.0f, p.y + (random.nextFloat() - 0.5f) * 4000.0f});
            break;
        case 1:
            c->zoomAt (p, random.nextBool(), random.nextBool());
            break;
        default:
            // Zooms in at the left edge, one pixel above the plot's bottom at y = 510, where the
            // anchor lies in the corner of the window.
            c->zoomAt ({52.0f, 509.0f}, true, random.nextBool());
            break;
        }
        expectSaneView (*c, "random walk");
        if (step % 200 == 0)
        {
            juce::Graphics g (image);
            // Every 200th step is also painted, ten times in all. The picture is not compared; the
            // drawing code just has to cope with the extreme window.
            c->paintEntireComponent (g, false);
        }
    }
}

TEST (SpectrumDisplay, WheelOnlyInsideThePlot)
{
    auto c = makeChart();
    auto wheelAt = [&] (float x, float y)
    {
        juce::MouseWheelDetails wheel{0.0f, 1.0f, false, false, false};
        juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {x, y}, {}, 0.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, c.get(), c.get(), juce::Time(), {x, y}, juce::Time(), 0, false);
        c->mouseWheelMove (e, wheel);
    };
    // The plot spans x from 52 to 988 and y from 10 to 510, so these two points lie in the margins
    // and must leave the view alone.
    wheelAt (20.0f, 200.0f);  // over the level labels
    wheelAt (500.0f, 520.0f); // over the frequency labels
    EXPECT_EQ (c->minHz, 20.0f);
    EXPECT_EQ (c->maxHz, 20000.0f);
    // A positive vertical delta zooms in around the pointer, which moves both frequency edges
    // inwards.
    wheelAt (500.0f, 200.0f);
    EXPECT_GT (c->minHz, 20.0f);
    EXPECT_LT (c->maxHz, 20000.0f);
}

TEST (SpectrumDisplay, DrawsLinesBarsTargetAndPeak)
{
    TZOLookAndFeel::installDefaultTypefaces();
    auto c = makeChart();
    // Slot 0: flat -40 dB (y = 10 + 500 * 50 / 105 = 248), slot 1: flat -10 dB as a line in bar mode,
    // slot 2: bars at -20 dB with explicit frequencies.
    c->setTraces (0, std::vector<float> (8193, -40.0f), 0xffff0000, "Red", false, false);
    c->setTraces (1, std::vector<float> (8193, -10.0f), 0xff00ff00, "Green", false, true);
    std::vector<float> freqs, levels;
    for (int i = 0; i < 31; ++i)
    {
        // Third-octave steps: three steps double the frequency, so the 31 points run from 20 Hz to
        // 20480 Hz.
        freqs.push_back (20.0f * std::pow (2.0f, (float) i / 3.0f));
        levels.push_back (-20.0f);
    }
    c->setOverlay (2, freqs, levels, 0xff0000ff, "Blue", false, false);
    c->setTarget ({20.0f, 20000.0f}, {0.0f, 0.0f});
    c->barMode = true;

    juce::Image image (juce::Image::ARGB, c->getWidth(), c->getHeight(), true);
    {
        // The inner block ends the graphics context before the pixels are read.
        juce::Graphics g (image);
        c->paintEntireComponent (g, false);
    }
    image.convertedToFormat (juce::Image::RGB);
    juce::PNGImageFormat png;
    auto file = tzo::test::artifactsFolder().getChildFile ("spectrum-display.png");
    // juce::FileOutputStream appends to an existing file, so the picture of an earlier run has to
    // go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    png.writeImageToStream (image, out);

    // Maps a level to its pixel row: the plot's bottom, y = 510, is -90 dB and 500 px cover 105
    // dB. For -10 dB that is 510 - 380.95, row 129.
    auto y = [] (float dB) { return (int) (510.0f - 500.0f * (dB + 90.0f) / 105.0f); };
    // Slot 1 stays a line; slot 0 and slot 2 are bars (slot 0's bars reach -40 dB, tinted red).
    EXPECT_GT (image.getPixelAt (500, y (-10.0f)).getGreen(), 200);
    // -50 dB lies below the -40 dB top of slot 0's bars, so this point is inside one of them.
    auto inRedBar = image.getPixelAt (500, y (-50.0f));
    EXPECT_GT (inRedBar.getRed(), 100);
    EXPECT_LT (inRedBar.getGreen(), 60);
    // -30 dB is above the red bars' top at -40 and below the blue bars' top at -20, so only slot 2
    // can colour this point.
    auto inBlueBar = image.getPixelAt (500, y (-30.0f));
    EXPECT_GT (inBlueBar.getBlue(), 100);
    // The dashed target at 0 dB is orange somewhere along its row.
    int orange = 0;
    for (int x = 60; x < 980; ++x)
    {
        auto p = image.getPixelAt (x, y (0.0f));
        orange += (p.getRed() > 200 && p.getGreen() > 100 && p.getBlue() < 80) ? 1 : 0;
    }
    // 920 columns are scanned. At least 200 must be orange for the line to be there, and fewer
    // than 900 for it to have gaps.
    EXPECT_GT (orange, 200);
    EXPECT_LT (orange, 900);

    // As lines: slot 0's line is red at -40 dB, and nothing red below it.
    c->barMode = false;
    {
        // The image is not cleared in between, so the chart must paint over its earlier bars
        // completely; otherwise the check at -50 dB would still find red.
        juce::Graphics g (image);
        c->paintEntireComponent (g, false);
    }
    EXPECT_GT (image.getPixelAt (500, y (-40.0f)).getRed(), 200);
    EXPECT_LT (image.getPixelAt (500, y (-50.0f)).getRed(), 60);
}

TEST (SpectrumDisplay, ScreenshotWithTypicalCurves)
{
    TZOLookAndFeel::installDefaultTypefaces();
    auto c = makeChart (1230, 600);
    c->peakHold = true;
    juce::Random random (5);
    const juce::uint32 colours[] = {0xff64d2ff, 0xfff87171, 0xfffbbf24};
    for (int slot = 0; slot < 3; ++slot)
    {
        std::vector<float> dB (8193);
        for (size_t i = 0; i < dB.size(); ++i)
        {
            // Spreads the bins evenly up to 24 kHz and counts octaves from 1 kHz. Bin 0 is raised
            // to 1 Hz because the logarithm of zero is not finite.
            auto octaves = std::log2 (juce::jmax (1.0f, (float) i * 24000.0f / 8193.0f) / 1000.0f);
            // Falls 3 dB per octave with a 5 dB ripple and up to 1 dB of noise either way; each
            // further slot lies 8 dB lower, which keeps the curves apart.
            dB[i] = -35.0f - 8.0f * (float) slot - 3.0f * octaves + 5.0f * std::sin (2.5f * octaves) +
                    2.0f * (random.nextFloat() - 0.5f);
        }
        c->setTraces (slot, dB, colours[slot], "curve", slot == 0, false);
    }
    std::vector<float> tf, td;
    for (int i = 0; i < 31; ++i)
    {
        tf.push_back (20.0f * std::pow (2.0f, (float) i / 3.0f));
        td.push_back (-25.0f - 0.25f * (float) i);
    }
    c->setTarget (tf, td);

    auto image = c->createComponentSnapshot (c->getLocalBounds());
    auto file = tzo::test::artifactsFolder().getChildFile ("spectrum-display-lines.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    // Only the writing is checked; the picture itself is for looking at.
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

TEST (SpectrumDisplay, KeptPictureFollowsEveryChange)
{
    // The chart keeps a picture that it shows more than once. After each change below, its repaints (drawn
    // afresh, kept, shown from the kept copy) must match, pixel for pixel, a new chart given the same state.
    TZOLookAndFeel::installDefaultTypefaces();
    // Paints into a new image on each call, so pictures kept from earlier steps are never
    // overwritten.
    auto render = [] (SpectrumDisplay& chart)
    {
        juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
        juce::Graphics g (image);
        chart.paintEntireComponent (g, false);
        return image;
    };
    auto differingPixels = [] (const juce::Image& a, const juce::Image& b)
    {
        // Images of different size count as -1, which fails a comparison with 0 and also passes as
        // a visible change in the "resized" step.
        if (a.getBounds() != b.getBounds())
            return -1;
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y);
        return differing;
    };
    auto curve = [] (float level, float slope)
    {
        std::vector<float> dB (8193);
        for (size_t i = 0; i < dB.size(); ++i)
            dB[i] = level + slope * std::log2 (1.0f + (float) i);
        return dB;
    };

    auto c = makeChart();
    c->peakHold = true;
    c->setTraces (0, curve (-40.0f, 1.0f), 0xff64d2ff, "a", true, false);
    c->setTraces (1, curve (-60.0f, 2.0f), 0xfff87171, "b", false, false);
    c->setTarget ({20.0f, 20000.0f}, {-30.0f, -50.0f});

    // The steps run in this order on one chart and build on each other: peak hold is reset while
    // still on, and the view reset repairs the undrawable view before it. Several steps write
    // straight into public members, so the chart gets no call that would tell it to discard its
    // kept picture.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"first picture", [] {}},
        {"new data in slot 0", [&] { c->setTraces (0, curve (-30.0f, 0.5f), 0xff64d2ff, "a", true, false); }},
        {"a level written in place", [&] { std::fill_n (c->traces[1].dB.begin() + 4000, 100, 0.0f); }},
        {"NaN levels", [&] { std::fill_n (c->traces[1].dB.begin() + 100, 50, std::nanf ("")); }},
        {"colour", [&] { c->traces[1].colour = 0xff30d158; }},
        {"line width", [&] { c->traces[1].lineWidth = 4.0f; }},
        {"overlay",
         [&] {
             c->setOverlay (2, {100.0f, 1000.0f}, {-20.0f, -25.0f}, 0xffffffff, "o", false, true);
         }},
        {"bars", [&] { c->barMode = true; }},
        {"lines", [&] { c->barMode = false; }},
        {"peak hold reset", [&] { c->clear(); }},
        {"peak hold off", [&] { c->peakHold = false; }},
        {"target",
         [&] {
             c->setTarget ({20.0f, 20000.0f}, {-10.0f, -10.0f});
         }},
        {"no target", [&] { c->clearTarget(); }},
        {"pan",
         [&] {
             c->beginDrag ({300.0f, 200.0f}), c->dragTo ({360.0f, 240.0f});
         }},
        {"zoom",
         [&] {
             c->zoomAt ({400.0f, 200.0f}, true, false);
         }},
        {"level zoom",
         [&] {
             c->zoomAt ({400.0f, 200.0f}, true, true);
         }},
        {"view set directly", [&] { c->minDb = -120.0f; }},
        {"slot cleared", [&] { c->clearOverlay (0); }},
        {"resized", [&] { c->setBounds (0, 0, 700, 400); }},
        {"undrawable view", [&] { c->maxHz = c->minHz; }},
        {"view reset", [&] { c->resetView(); }},
        {"hidden and shown again", [&] { c->setVisible (false), c->setVisible (true); }},
    };

    juce::Image previous;
    for (const auto& [what, change] : changes)
    {
        change();
        auto shown = render (*c);

        // The reference chart has never painted, so it cannot show a stale picture. Its state is
        // copied by hand: a new member that affects drawing must be added here, or the comparison
        // fails although the chart is right.
        auto fresh = makeSpectrumDisplay();
        fresh->setBounds (c->getBounds());
        fresh->traces = c->traces;
        fresh->sampleRate = c->sampleRate;
        fresh->minHz = c->minHz, fresh->maxHz = c->maxHz, fresh->minDb = c->minDb, fresh->maxDb = c->maxDb;
        fresh->dbCeiling = c->dbCeiling;
        fresh->peakHold = c->peakHold;
        fresh->peakHoldDb = c->peakHoldDb;
        fresh->barMode = c->barMode;
        fresh->targetFreqs = c->targetFreqs, fresh->targetDb = c->targetDb, fresh->hasTarget = c->hasTarget;

        EXPECT_EQ (differingPixels (shown, render (*fresh)), 0) << what;
        // These are the second and third paints of the same unchanged state, which take the chart
        // through keeping its picture and then showing it.
        EXPECT_EQ (differingPixels (shown, render (*c)), 0) << what << " (repainted unchanged)";
        EXPECT_EQ (differingPixels (shown, render (*c)), 0) << what << " (from the kept picture)";
        // Guards against a step that does nothing, which would make the comparisons above pass
        // trivially. The first step has no predecessor, and hiding and showing is meant to give
        // the same picture.
        if (previous.isValid() && juce::String (what) != "hidden and shown again")
        {
            EXPECT_NE (differingPixels (shown, previous), 0) << what << " changed nothing on screen";
        }
        previous = shown;
    }
}

// A chart on screen looks for changes at its full rate while they come and less often once nothing has
// changed for a while; new data brings the full rate back at once, and a value written in place is still
// found by the slower look.
TEST (SpectrumDisplay, StillChartLooksForChangesLessOften)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";
    auto c = makeChart (600, 300);
    c->addToDesktop (0);
    c->setVisible (true);
    c->setTraces (0, std::vector<float> (1025, -40.0f), 0xff64d2ff, "a", false, false);
    EXPECT_TRUE (c->isRefreshingFast());
    // The waits are upper bounds in milliseconds; each ends as soon as its condition holds.
    EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !c->isRefreshingFast(); }, 20000));
    EXPECT_TRUE (c->isRefreshTimerRunning()) << "a still chart on screen keeps looking";

    c->setTraces (0, std::vector<float> (1025, -30.0f), 0xff64d2ff, "a", false, false);
    EXPECT_TRUE (c->isRefreshingFast());

    // The chart must be slow again before the next write, or the following wait would succeed at
    // once and prove nothing.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !c->isRefreshingFast(); }, 20000));
    // Bypasses setTraces, so only the chart's own periodic look can discover the new level.
    c->traces[0].dB[100] = 0.0f;
    EXPECT_TRUE (tzo::test::pumpMessagesUntil ([&] { return c->isRefreshingFast(); }, 20000));
    c->removeFromDesktop();
}

// The step is the smallest of the tested 10, 20 and 50 dB whose labels stay 15 px apart. At 149 px
// for 100 dB, 10 dB is 14.9 px, just too tight, so 20 is taken; at 30 px only 50 dB reaches 15 px.
// A height of zero falls back to 10.
TEST (SpectrumDisplay, LevelLabelsThinOutOnAShortChart)
{
    struct Case
    {
        float plotHeight, dbSpan;
        int stepDb;
    };
    // 10 dB apart while that is 15 px or more; a 75 px chart of 100 dB labels every 20 dB, a 30 px one
    // every 50 dB.
    for (auto c : {Case{400.0f, 100.0f, 10}, Case{150.0f, 100.0f, 10}, Case{149.0f, 100.0f, 20},
                   Case{75.0f, 100.0f, 20}, Case{30.0f, 100.0f, 50}, Case{0.0f, 100.0f, 10}})
        EXPECT_EQ (SpectrumDisplay::levelLabelStepDb (c.plotHeight, c.dbSpan), c.stepDb)
            << c.plotHeight << " px for " << c.dbSpan << " dB";
}
