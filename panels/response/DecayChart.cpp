/*
 * Draws a decay curve in dB against milliseconds, with a grid and dashed marker lines. The setters
 * store their data and request a repaint; paint then rebuilds the whole picture from the stored
 * state. Grid, curve and markers go through the same two mapping functions, so they stay aligned
 * when the component is resized or the span changes.
 */
#include "panels/response/DecayChart.h"

#include <cmath>

void DecayChart::setData (const std::vector<float>& decay, double rate)
{
    decayDb = decay;
    sampleRate = rate > 0.0 ? rate : 48000.0;
    // An empty curve skips this, so the axis stays put while the old line disappears. 48000 values
    // at 48 kHz give 1000 ms; 480 values would give 10 ms and are raised to 50.
    if (!decay.empty())
        spanMs = std::max (50.0f, (float) ((double) decay.size() * 1000.0 / sampleRate));
    repaint();
}

void DecayChart::setMarker (int slot, const Marker& marker)
{
    if (slot < 0 || slot > 2)
        return;
    markers[(size_t) slot] = marker;
    repaint();
}

juce::Rectangle<float> DecayChart::getPlotArea() const
{
    // The margins leave room for dB labels on the left and time labels below. The mapping
    // functions repeat the 52 and 8 offsets, so change them together.
    return {52.0f, 8.0f, (float) std::max (0, getWidth() - 60), (float) std::max (0, getHeight() - 36)};
}

float DecayChart::timeToX (float ms) const
{
    const float ratio = spanMs > 0.0f ? juce::jlimit (0.0f, 1.0f, ms / spanMs) : 0.0f;
    return 52.0f + getPlotArea().getWidth() * ratio;
}

float DecayChart::dbToY (float db) const
{
    const float h = getPlotArea().getHeight();
    // Clamping pins out-of-range levels to the plot edge. With the default range of -80 to 5 dB
    // and a plot 170 high, 0 dB lands at 8 + 170 - 160 = 18.
    return 8.0f + h - h * juce::jlimit (0.0f, 1.0f, (db - minDb) / (maxDb - minDb));
}

float DecayChart::timeStepFor (float span)
{
    return span > 2000.0f ? 500.0f : span > 500.0f ? 100.0f : 50.0f;
}

void DecayChart::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto plot = getPlotArea();
    g.setColour (juce::Colour (0xff121214));
    g.fillRect (plot);

    g.setFont (juce::Font ("Consolas", "Regular", 9.5f));
    // Rounding up to a multiple of ten keeps the first line inside the range and lets the exact
    // comparison with zero below pick out the 0 dB line.
    for (float level = std::ceil (minDb / 10.0f) * 10.0f; level <= maxDb; level += 10.0f)
    {
        const float y = dbToY (level);
        if (plot.getWidth() > 0)
        {
            g.setColour (juce::Colour (level == 0.0f ? 0x30ffffffu : 0x18ffffffu));
            g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
        }
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText (juce::String ((int) level) + " dB", juce::Rectangle<float> (0.0f, y - 7.0f, 48.0f, 14.0f),
                    juce::Justification::centredRight);
    }

    const float step = timeStepFor (spanMs);
    for (float t = 0.0f; t <= spanMs; t += step)
    {
        const float x = timeToX (t);
        g.setColour (juce::Colour (0x18ffffff));
        g.fillRect (x, plot.getY(), 1.0f, plot.getHeight());
        g.setColour (juce::Colour (0xff6e6e76));
        // Centred under its line, but kept inside the chart at the right edge.
        const float labelX = std::min (x - 18.0f, (float) getWidth() - 36.0f);
        g.drawText (juce::String ((int) t),
                    juce::Rectangle<float> (labelX, plot.getBottom() + 2.0f, 36.0f, 14.0f),
                    juce::Justification::centred);
    }

    if (decayDb.size() >= 2)
    {
        const double dt = 1000.0 / sampleRate;
        juce::Path path;
        bool started = false;
        // Stops at the span, since timeToX would pile later points onto the right edge.
        for (size_t i = 0; i < decayDb.size() && (double) i * dt <= spanMs; ++i)
        {
            if (!std::isfinite (decayDb[i]))
            {
                started = false; // no place on the chart: a gap
                continue;
            }
            const float x = timeToX ((float) (i * dt)), y = dbToY (decayDb[i]);
            if (!started)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
            started = true;
        }
        g.setColour (juce::Colour (0xff64d2ff));
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    for (const auto& marker : markers)
    {
        if (!marker.visible || !std::isfinite (marker.startMs) || !std::isfinite (marker.endMs) ||
            !std::isfinite (marker.startDb) || !std::isfinite (marker.endDb))
            continue;
        const float x0 = timeToX (marker.startMs), y0 = dbToY (marker.startDb);
        const float x1 = timeToX (marker.endMs), y1 = dbToY (marker.endDb);
        juce::Path line, dashed;
        line.startNewSubPath (x0, y0);
        line.lineTo (x1, y1);
        const float dashes[] = {5.0f, 4.0f};
        // The dashed stroke comes back as an outline, so it is filled rather than stroked.
        juce::PathStrokeType (2.0f).createDashedStroke (dashed, line, dashes, 2);
        g.setColour (juce::Colour (marker.colour));
        g.fillPath (dashed);
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        g.drawText (marker.label,
                    juce::Rectangle<float> ((float) (int) x1 + 4.0f, (float) (int) y1 - 7.0f, 60.0f, 14.0f),
                    juce::Justification::centredLeft);
    }

    // Drawn last so the frame stays on top of curve and markers.
    g.setColour (juce::Colour (0xff38383a));
    g.drawRect (plot, 1.0f);
}
