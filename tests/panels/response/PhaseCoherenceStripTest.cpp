/*
 * Checks a strip that draws a phase plot above an optional coherence plot: the layout arithmetic,
 * how it takes in data, and the pixels it paints. Each test builds its own strip and sets or reads
 * its fields directly. The pixel test finds its sample points through the strip's own area and
 * axis methods, so it relies on the geometry the other two pin down.
 */
#include <gtest/gtest.h>

#include "panels/response/PhaseCoherenceStrip.h"
#include "tests/SnapshotSupport.h"

#include <cmath>

TEST (PhaseCoherenceStrip, PlotAreasFollowTheStripSize)
{
    PhaseCoherenceStrip strip;
    struct Case
    {
        int w, h;
        bool coherence;
        juce::Rectangle<int> phase, coh;
    };
    // At 500 wide, 42 on the left and 4 on the right leave 454. With coherence the phase plot ends
    // at 2 + 51 = 53 and the other runs from 67 to 108. Sizes too small for the margins give zero
    // widths, not negative ones.
    const Case cases[] = {
        {500, 110, true, {42, 2, 454, 51}, {42, 67, 454, 41}},
        {500, 110, false, {42, 2, 454, 92}, {}},
        {40, 10, true, {42, 2, 0, 1}, {42, 8, 0, 0}},
        {0, 0, true, {42, 2, 0, 0}, {42, -2, 0, 0}},
    };
    for (const auto& c : cases)
    {
        strip.showCoherence = c.coherence;
        strip.setSize (c.w, c.h);
        EXPECT_EQ (strip.phaseArea(), c.phase) << c.w << "x" << c.h;
        EXPECT_EQ (strip.coherenceArea(), c.coh) << c.w << "x" << c.h;
        // Drawing any size is safe.
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.w), juce::jmax (1, c.h), true);
        juce::Graphics g (image);
        strip.paint (g);
    }
}

TEST (PhaseCoherenceStrip, DataRateAndFrequencyAxis)
{
    PhaseCoherenceStrip strip;
    strip.setData ({1.0f, 2.0f}, {}, 0.0);
    EXPECT_EQ (strip.sampleRate, 48000.0);
    // One coherence value against two phases is kept as given.
    strip.setData ({1.0f, 2.0f}, {0.5f}, -5.0);
    EXPECT_EQ (strip.sampleRate, 48000.0);
    EXPECT_EQ (strip.coherence.size(), 1u);
    strip.setData ({}, {}, 96000.0);
    EXPECT_EQ (strip.sampleRate, 96000.0);
    strip.clear();
    EXPECT_TRUE (strip.phaseDeg.empty());

    const juce::Rectangle<int> area (42, 2, 1000, 50);
    // Frequencies off the axis stop at the area's edges, 42 and 42 + 1000.
    EXPECT_EQ (strip.frequencyToX (0.0f, area), 42.0f);
    EXPECT_EQ (strip.frequencyToX (10.0f, area), 42.0f);
    EXPECT_NEAR (strip.frequencyToX (632.456f, area), 542.0f, 0.01f); // the geometric middle
    EXPECT_EQ (strip.frequencyToX (40000.0f, area), 1042.0f);
}

TEST (PhaseCoherenceStrip, DrawsPhaseAndCoherenceWhereTheyBelong)
{
    PhaseCoherenceStrip strip;
    strip.setSize (600, 110);
    // 8193 bins reach from 0 to 24 kHz, 48000 / 16384 = 2.93 Hz apart.
    std::vector<float> phase (8193), coherence (8193);
    for (size_t i = 0; i < phase.size(); ++i)
    {
        phase[i] = 0.0f;
        coherence[i] = i < 1000 ? 1.0f : 0.0f; // up to about 2.9 kHz
    }
    strip.setData (phase, coherence, 48000.0);
    auto image = strip.createComponentSnapshot (strip.getLocalBounds());

    // The 0-degree line carries the yellow curve in the middle of the phase plot.
    const auto phaseArea = strip.phaseArea();
    const int y0 = phaseArea.getBottom() - phaseArea.getHeight() / 2;
    bool yellow = false;
    // One row either side allows for the line's rounding.
    for (int dy = -1; dy <= 1; ++dy)
        yellow = yellow || image.getPixelAt (300, y0 + dy).getRed() > 200;
    EXPECT_TRUE (yellow);

    // Coherence 1 fills the area at 200 Hz, coherence 0 leaves it empty at 10 kHz.
    const auto coh = strip.coherenceArea();
    const int yMid = coh.getCentreY();
    const int x200 = (int) strip.frequencyToX (200.0f, coh) + 2;
    const int x10k = (int) strip.frequencyToX (10000.0f, coh) + 2;
    EXPECT_GT (image.getPixelAt (x200, yMid).getGreen(), 60);
    EXPECT_LT (image.getPixelAt (x10k, yMid).getGreen(), 40);

    strip.showCoherence = false;
    tzo::test::saveSnapshot (strip, "phase_coherence_strip_phase_only");
    strip.showCoherence = true;
    strip.setSize (836, 110);
    tzo::test::saveSnapshot (strip, "phase_coherence_strip");
}
