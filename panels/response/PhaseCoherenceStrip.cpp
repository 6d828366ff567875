/*
 * Draws a phase curve and, when showCoherence is set, a coherence area below it, both on a shared
 * logarithmic frequency axis. setData stores the two spectra and the sample rate, then requests a
 * repaint; paint asks phaseArea and coherenceArea for the layout afresh each time, so a resize
 * needs no cached geometry. Values are taken as evenly spaced from 0 Hz to half the sample rate:
 * binHz gives the spacing and frequencyToX the horizontal position. Non-finite values leave gaps
 * in either plot.
 */
#include "panels/response/PhaseCoherenceStrip.h"

#include <cmath>

namespace
{
juce::Font chartFont (float height, int style = juce::Font::plain)
{
    return juce::Font ("Consolas", height, style);
}

// Dashes are 4 px long and start every 7 px; the last one is cut short so that it can't run past
// x1.
void drawDashedLine (juce::Graphics& g, float x0, float x1, float y)
{
    for (float x = x0; x < x1; x += 7.0f)
        g.fillRect (x, y, juce::jmin (4.0f, x1 - x), 1.0f);
}
} // namespace

// The two vectors may differ in length, since paint derives the bin spacing of each from its own
// size. A zero, negative or NaN rate becomes 48000, which keeps the spacing positive.
void PhaseCoherenceStrip::setData (const std::vector<float>& phase, const std::vector<float>& coherenceValues,
                                   double rate)
{
    phaseDeg = phase;
    coherence = coherenceValues;
    sampleRate = rate > 0.0 ? rate : 48000.0;
    repaint();
}

// The sample rate stays as it was. With fewer than two values paint skips the curves, so the empty
// grid remains.
void PhaseCoherenceStrip::clear()
{
    phaseDeg.clear();
    coherence.clear();
    repaint();
}

// Must be kept in step with coherenceArea. At a height of 200 with coherence shown, phase covers y
// 2 to 98 and coherence 112 to 198. Without coherence the plot stops 16 px above the bottom,
// leaving room for the frequency labels. The outer jmax calls keep a tiny component from giving
// negative sizes.
juce::Rectangle<int> PhaseCoherenceStrip::phaseArea() const
{
    const int w = getWidth(), h = getHeight();
    const int plotWidth = juce::jmax (0, w - 46);
    if (showCoherence)
        return {leftMargin, 2, plotWidth, juce::jmax (0, juce::jmin (juce::jmax (0, h - 4), h / 2 - 4))};
    return {leftMargin, 2, plotWidth, juce::jmax (0, h - 18)};
}

juce::Rectangle<int> PhaseCoherenceStrip::coherenceArea() const
{
    if (!showCoherence)
        return {};
    const int w = getWidth(), h = getHeight();
    const int hc = juce::jmax (0, juce::jmin (juce::jmax (0, h - 4), h / 2 - 14));
    return {leftMargin, h - 2 - hc, juce::jmax (0, w - 46), hc};
}

// Equal frequency ratios get equal widths: with limits of 20 and 20000, 200 Hz lies a third of the
// way across. The guard keeps log10 away from zero and negative input and avoids dividing by an
// empty range; such cases land on the left edge.
float PhaseCoherenceStrip::frequencyToX (float frequency, juce::Rectangle<int> area) const
{
    if (frequency <= 0.0f || minFreq <= 0.0f || maxFreq <= minFreq)
        return (float) area.getX();
    const auto logMin = std::log10 (minFreq);
    const auto t =
        juce::jlimit (0.0f, 1.0f, (std::log10 (frequency) - logMin) / (std::log10 (maxFreq) - logMin));
    return (float) area.getX() + (float) area.getWidth() * t;
}

// The first value is 0 Hz and the last is half the sample rate, hence count - 1: 1025 values at
// 48000 give 24000 / 1024 = 23.4375 Hz. The jmax prevents a division by zero for a single value.
double PhaseCoherenceStrip::binHz (size_t count) const
{
    return sampleRate * 0.5 / (double) juce::jmax ((size_t) 1, count - 1);
}

void PhaseCoherenceStrip::drawFrequencyGrid (juce::Graphics& g, juce::Rectangle<int> area,
                                             bool drawLabels) const
{
    g.setFont (chartFont (8.5f));
    for (float f : {20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f})
    {
        if (f < minFreq || f > maxFreq)
            continue;
        const int x = (int) frequencyToX (f, area);
        g.setColour (juce::Colour (0x14ffffff));
        g.fillRect (x, area.getY(), 1, area.getHeight());
        if (drawLabels)
        {
            g.setColour (juce::Colour (0xff6e6e76));
            auto text = f < 1000.0f ? juce::String ((int) f) : juce::String ((int) (f / 1000.0f)) + "k";
            g.drawText (text, x - 16, area.getBottom() + 2, 32, 12, juce::Justification::centred);
        }
    }
    g.setColour (juce::Colour (0x9938383a));
    g.drawRect (area, 1);
}

void PhaseCoherenceStrip::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    const auto phase = phaseArea();
    const auto coh = coherenceArea();
    g.setColour (juce::Colour (0xff121214));
    g.fillRect (phase);
    if (showCoherence)
        g.fillRect (coh);

    // Phase grid and labels.
    g.setFont (chartFont (8.5f));
    const float phaseBottom = (float) phase.getBottom();
    const float phaseHeight = (float) phase.getHeight();
    for (int p : {-180, -90, 0, 90, 180})
    {
        // Maps -180 to the bottom edge and 180 to the top; in a plot 96 px high, 90 degrees is 270
        // / 360 * 96 = 72 px up.
        const float y = phaseBottom - (float) (p + 180) / 360.0f * phaseHeight;
        g.setColour (juce::Colour (p == 0 ? 0x28ffffff : 0x14ffffff));
        g.fillRect ((float) phase.getX(), y, (float) phase.getWidth(), 1.0f);
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText (juce::String (p), 0, (int) y - 6, 38, 12, juce::Justification::centredRight);
    }
    drawFrequencyGrid (g, phase, !showCoherence);

    if (phaseDeg.size() >= 2)
    {
        const double step = binHz (phaseDeg.size());
        juce::Path curve;
        bool started = false;
        for (size_t i = 0; i < phaseDeg.size(); ++i)
        {
            const auto f = (float) ((double) i * step);
            if (f < minFreq || f > maxFreq)
                continue;
            if (!std::isfinite (phaseDeg[i]))
            {
                started = false; // no place on the chart: a gap
                continue;
            }
            const float x = frequencyToX (f, phase);
            // Phases outside -180 to 180 are held within 2 px of the plot, so they can't run
            // across the rest of the strip.
            const float y = juce::jlimit ((float) phase.getY() - 2.0f, phaseBottom + 2.0f,
                                          phaseBottom - (phaseDeg[i] + 180.0f) / 360.0f * phaseHeight);
            if (!started)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
            started = true;
        }
        g.setColour (juce::Colour (0xffffd60a));
        g.strokePath (curve, juce::PathStrokeType (1.5f));
    }

    g.setFont (chartFont (9.5f, juce::Font::bold));
    g.setColour (juce::Colour (0xff9a9aa2));
    g.drawText ("Phase", phase.getWidth() - 2, 4, 40, 12, juce::Justification::centredRight);

    if (!showCoherence)
        return;

    const float cohBottom = (float) coh.getBottom();
    const float hc = (float) coh.getHeight();
    g.setFont (chartFont (8.5f));
    for (float c : {0.0f, 0.5f, 1.0f})
    {
        const float y = cohBottom - hc * c;
        g.setColour (juce::Colour (0x14ffffff));
        g.fillRect ((float) coh.getX(), y, (float) coh.getWidth(), 1.0f);
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText (juce::String (c, 1), 0, (int) y - 6, 38, 12, juce::Justification::centredRight);
    }
    g.setColour (juce::Colour (0x80f87171));
    drawDashedLine (g, (float) coh.getX(), (float) coh.getRight(), cohBottom - hc * 0.7f);
    drawFrequencyGrid (g, coh, false);

    if (coherence.size() >= 2)
    {
        const double step = binHz (coherence.size());
        juce::Path area;
        float lastX = 0.0f;
        bool started = false;
        // Drops from the last point to the baseline and closes the shape, so each unbroken run is
        // filled on its own and the fill doesn't bridge a gap.
        auto closeRun = [&]
        {
            if (started)
            {
                area.lineTo (lastX, cohBottom);
                area.closeSubPath();
            }
            started = false;
        };
        for (size_t i = 0; i < coherence.size(); ++i)
        {
            const auto f = (float) ((double) i * step);
            if (f < minFreq || f > maxFreq)
                continue;
            // Tested before the clamp below, because limiting a NaN would not give a usable
            // height.
            if (!std::isfinite (coherence[i]))
            {
                closeRun(); // no place on the chart: a gap
                continue;
            }
            const float x = frequencyToX (f, coh);
            const float y = cohBottom - hc * juce::jlimit (0.0f, 1.0f, coherence[i]);
            if (!started)
                area.startNewSubPath (x, cohBottom);
            area.lineTo (x, y);
            lastX = x;
            started = true;
        }
        // The final run has no gap after it to end it, so it is closed here.
        closeRun();
        g.setColour (juce::Colour (0x5934d399));
        g.fillPath (area);
    }

    g.setFont (chartFont (9.5f, juce::Font::bold));
    g.setColour (juce::Colour (0xff9a9aa2));
    g.drawText ("Coherence", leftMargin + coh.getWidth() - 64, coh.getY() + 2, 60, 12,
                juce::Justification::centredRight);
}
