/*
 * Checks an equaliser display of draggable band gains without real mouse events: the tests call
 * its press, drag, wheel and double-click methods with pixel positions, then compare the stored
 * gains and the changes reported through onBandChanged. Mouse edits pass through the mapping from
 * x to a band, change that band's gain, clamp it to the range and report it, while gains set from
 * code stay silent. Other tests cover the pixel geometry, sizes with no room for the bands, the
 * frequency labels and the painted knobs.
 */
#include "panels/response/EQ31Display.h"

#include "tests/SnapshotSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Recorder
{
    std::vector<std::pair<int, float>> calls;
    // The callback captures this recorder's address, so the recorder must not be moved, and must
    // stay alive for as long as the display can report.
    void attach (EQ31Display& d)
    {
        d.onBandChanged = [this] (int band, float dB) { calls.emplace_back (band, dB); };
    }
};

// 31 bands over 620 px of band area: 20 px per band.
std::unique_ptr<EQ31Display> makeDisplay (float range = 12.0f, int bands = 31)
{
    auto d = std::make_unique<EQ31Display> (bands, range);
    // The margins take 52 px on the left and right and 12 px above and below, which leaves 724 -
    // 104 = 620 px by 324 - 24 = 300 px for the bands.
    d->setSize (724, 324);
    return d;
}
} // namespace

TEST (EQ31Display, GeometryFollowsTheMarginsAndRange)
{
    auto d = makeDisplay();
    // Bands are placed by their centres: 52 + 20 * 0.5 = 62 for the first and 52 + 20 * 30.5 = 662
    // for the last.
    EXPECT_FLOAT_EQ (d->xForBand (0), 62.0f);
    EXPECT_FLOAT_EQ (d->xForBand (30), 662.0f);
    EXPECT_FLOAT_EQ (d->yForGain (12.0f), 12.0f);
    EXPECT_FLOAT_EQ (d->yForGain (-12.0f), 312.0f);
    EXPECT_FLOAT_EQ (d->yForGain (0.0f), 162.0f);

    struct Case
    {
        float x;
        int band;
    };
    // The band is the whole part of (x - 52) / 20, held to 0..30: 71.9 gives 0.995 and so band 0,
    // 72 gives exactly 1, and positions in the margins go to the nearest end band.
    for (auto c : {Case{0.0f, 0}, Case{52.0f, 0}, Case{71.9f, 0}, Case{72.0f, 1}, Case{671.9f, 30},
                   Case{700.0f, 30}, Case{-500.0f, 0}})
        EXPECT_EQ (d->bandAtX (c.x), c.band) << c.x;

    EXPECT_EQ (d->bandFrequencies.size(), 31u);
    EXPECT_FLOAT_EQ (d->bandFrequencies.front(), 20.0f);
    EXPECT_FLOAT_EQ (d->bandFrequencies.back(), 20000.0f);
    EXPECT_EQ (d->bandGains, std::vector<float> (31, 0.0f));
}

TEST (EQ31Display, MouseEditsAreClampedAndReported)
{
    auto d = makeDisplay();
    Recorder rec;
    rec.attach (*d);

    // A drag over the whole height spans 2R and clamps at +R; a drag stays on the band it began on.
    d->pressAt (d->xForBand (5), 300.0f);
    // The scale is the component's height of 324 px, not the 300 px between the margins. Each drag
    // counts from the gain at the press, here 0, so the +6 dB below does not depend on the +12 dB
    // reached first.
    d->dragTo (300.0f - 324.0f);
    EXPECT_FLOAT_EQ (d->bandGains[5], 12.0f);
    d->dragTo (300.0f - 81.0f); // a quarter of the height: +6 dB from the start
    EXPECT_FLOAT_EQ (d->bandGains[5], 6.0f);
    d->dragTo (1000.0f);
    EXPECT_FLOAT_EQ (d->bandGains[5], -12.0f);

    // Wheel: half of deltaY per step, clamped; the edges act on the first and last band.
    d->wheelAt (-20.0f, 3.0f);
    d->wheelAt (-20.0f, 100.0f);
    d->wheelAt (723.0f, -1.0f);
    EXPECT_FLOAT_EQ (d->bandGains[0], 12.0f);
    EXPECT_FLOAT_EQ (d->bandGains[30], -0.5f);

    // Double-click: exactly 0, reported even when already 0.
    d->doubleClickAt (d->xForBand (5));
    d->doubleClickAt (d->xForBand (5));
    EXPECT_FLOAT_EQ (d->bandGains[5], 0.0f);

    // Reports carry the clamped gain, in call order: three drags, three wheel steps and two
    // double-clicks. The press itself reports nothing.
    const std::vector<std::pair<int, float>> expected{{5, 12.0f}, {5, 6.0f},   {5, -12.0f}, {0, 1.5f},
                                                      {0, 12.0f}, {30, -0.5f}, {5, 0.0f},   {5, 0.0f}};
    EXPECT_EQ (rec.calls, expected);
}

TEST (EQ31Display, SetGainsAndResetNeverReport)
{
    auto d = makeDisplay (15.0f);
    Recorder rec;
    rec.attach (*d);

    std::vector<float> gains (31, 0.0f);
    gains[3] = 4.5f;
    d->setGains (gains);
    EXPECT_EQ (d->bandGains, gains);
    d->setGains (std::vector<float> (30, 9.0f)); // wrong length: unchanged
    EXPECT_EQ (d->bandGains, gains);
    d->resetGains();
    EXPECT_EQ (d->bandGains, std::vector<float> (31, 0.0f));
    EXPECT_TRUE (rec.calls.empty());
}

TEST (EQ31Display, TooSmallToHoldTheBandsIgnoresTheMouse)
{
    // A width of 104 px is all margin, so a band would be 0 px wide, and a height of 0 leaves a
    // drag nothing to scale by. At 400 by 0 the bands still have (400 - 104) / 31, about 9.5 px
    // each.
    for (auto size : {juce::Point<int> (104, 300), juce::Point<int> (0, 0), juce::Point<int> (60, 0),
                      juce::Point<int> (400, 0)})
    {
        EQ31Display d (31, 12.0f);
        d.setSize (size.x, size.y);
        Recorder rec;
        rec.attach (d);
        d.pressAt (10.0f, 10.0f);
        d.dragTo (-100.0f);
        d.wheelAt (10.0f, 1.0f);
        d.doubleClickAt (10.0f);
        if (size.x > 104) // the wheel and double-click still work; only the drag needs a height
            EXPECT_EQ (rec.calls.size(), 2u) << size.toString();
        else
            EXPECT_TRUE (rec.calls.empty()) << size.toString();
        // Dividing by a zero width or height would show up here as an infinite or NaN gain.
        for (auto g : d.bandGains)
            EXPECT_TRUE (std::isfinite (g));
    }
}

TEST (EQ31Display, FrequencyLabels)
{
    struct Case
    {
        float hz;
        const char* text;
    };
    // Below 1 kHz the fraction is cut off, not rounded (31.5 gives 31). From 1 kHz one decimal is
    // kept, but from 10 kHz a zero decimal is dropped: 2.0k, yet 10k and 12.5k.
    for (auto c : {Case{20.0f, "20"}, Case{31.5f, "31"}, Case{800.0f, "800"}, Case{1000.0f, "1.0k"},
                   Case{1600.0f, "1.6k"}, Case{2000.0f, "2.0k"}, Case{10000.0f, "10k"},
                   Case{12500.0f, "12.5k"}, Case{20000.0f, "20k"}})
        EXPECT_EQ (EQ31Display::frequencyLabel (c.hz), juce::String (c.text)) << c.hz;
}

TEST (EQ31Display, PaintsKnobsAtTheirGains)
{
    auto d = makeDisplay();
    std::vector<float> gains (31, 0.0f);
    gains[10] = 12.0f;
    gains[20] = -6.0f;
    d->setGains (gains);
    auto image = d->createComponentSnapshot (d->getLocalBounds());
    // Samples 4 px to the right of the knob's centre. At 12.5 px per dB, band 20 at -6 dB is read
    // at x = 462 + 4 and y = 162 + 75 = 237.
    auto knobRing = [&] (int band)
    { return image.getPixelAt ((int) d->xForBand (band) + 4, (int) d->yForGain (gains[(size_t) band])); };
    for (int band : {0, 10, 20})
    {
        auto c = knobRing (band);
        EXPECT_GT (c.getBlue(), 200) << band;
        EXPECT_LT (c.getRed(), 60) << band;
    }
    tzo::test::saveSnapshot (*d, "eq31display");

    // Here a band gets only (900 - 104) / 64, about 12.4 px; the picture is saved for viewing and
    // nothing is asserted about it.
    EQ31Display dense (64, 12.0f);
    dense.setSize (900, 200);
    tzo::test::saveSnapshot (dense, "eq31display-64bands");
}
