/*
 * Draws a row of labelled bars under a headline total. setResults replaces the bars, total, title
 * and prefix together and asks for a repaint, and paint works from these and the current size
 * alone. An empty bar list brings back the prompt, so passing one is how a caller clears the
 * chart.
 */
#include "panels/verify/THDBarDisplay.h"

#include <cmath>

void THDBarDisplay::setResults (const std::vector<Bar>& newBars, float total, const juce::String& newTitle,
                                const juce::String& newPrefix)
{
    bars = newBars;
    totalPct = total;
    title = newTitle;
    prefix = newPrefix;
    repaint();
}

void THDBarDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xff121214));

    if (bars.empty())
    {
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText ("Press Start to measure " +
                        juce::String (title == "IMD" ? "intermodulation products" : "harmonics"),
                    getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const int count = (int) bars.size();
    const int c = juce::jmax (0, w - 16), d = juce::jmax (0, h - 16);
    // Height is given out in order: headline, labels, then bars. For h = 216, d is 200, the
    // headline takes 24, the labels 16 and the bars 160, with their base y0 at 192.
    const int e = juce::jmin (d, 24);
    const int labelHeight = juce::jmin (d - e, 16);
    const int areaHeight = d - e - labelHeight;
    const int y0 = e + 8 + areaHeight;
    // One slot more than there are bars centres the row: with c = 400 and 4 bars the slots are 80
    // px wide, the first centre is at 88 and each bar is 52 px wide.
    const int s = count + 1;
    const float bw = (float) c / (float) s * 0.65f;

    for (int i = 0; i < count; ++i)
    {
        const auto& bar = bars[(size_t) i];
        const float x = (float) ((i + 1) * c) / (float) s + 8.0f;
        if (!std::isfinite (bar.levelDb))
            continue; // no height for it: a gap
        const float v = juce::jmin (0.0f, juce::jmax (-80.0f, bar.levelDb));
        // With a bar area of 160 px, -40 dB gives 160 x 0.5 x 0.85 = 68 px. The upper 15 % leaves
        // room for the percentage text.
        const float bh = juce::jmax (2.0f, (float) areaHeight * ((v + 80.0f) / 80.0f) * 0.85f);
        // The colours repeat from the tenth bar on.
        const auto colour = juce::Colour (palette[(size_t) i % palette.size()]);

        g.setColour (colour);
        g.fillRect (x - bw / 2.0f, (float) y0 - bh, bw, bh);

        g.setColour (juce::Colour (0xff6e6e76));
        g.setFont (9.0f);
        g.drawText (prefix + juce::String (bar.order), (int) (x - 16.0f), y0, 32, labelHeight,
                    juce::Justification::centred, false);

        g.setColour (colour);
        g.setFont (7.5f);
        // The text sits 12 px above its bar, but never higher than the top of the bar area, so it
        // stays clear of the headline.
        g.drawText (juce::String (bar.pct, 2) + "%", (int) (x - 18.0f),
                    juce::jmax (e + 8, (int) ((float) y0 - bh) - 12), 36, 12, juce::Justification::centred,
                    false);
    }

    g.setColour (juce::Colour (0xff0a84ff));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (title + " = " + juce::String (totalPct, 3) + "%", 12, 8, 240, e,
                juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (0x9938383a));
    g.drawRect (1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2), 1);
}
