/*
 * Paints a grid of levels as coloured cells, with time labels on the left and frequency labels
 * below. setData() stores copies and asks for a repaint; paint() then works from those copies,
 * taking each cell's colour from colourFor(). A row may be shorter than the frequency list, and a
 * level that is not finite gets no cell.
 */
#include "panels/response/WaterfallDisplay.h"

#include <cmath>
#include <sstream>

namespace
{
juce::String generalNumber (float v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}
} // namespace

void WaterfallDisplay::setData (const std::vector<std::vector<float>>& newSlices,
                                const std::vector<float>& newFrequencies, float newSliceMs)
{
    slices = newSlices;
    frequencies = newFrequencies;
    sliceMs = newSliceMs;
    repaint();
}

// Maps -60..0 dB to t = 0..1 and evaluates one cubic per channel. At -30 dB t is 0.5, which gives
// about 0.42, 0.56 and 0.56, so the bytes 107, 142 and 143.
juce::Colour WaterfallDisplay::colourFor (float dB)
{
    // NaN would pass through jlimit unchanged, and converting it to a byte is undefined.
    if (std::isnan (dB))
        dB = -60.0f;
    const float t = juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
    auto channel = [] (float v) { return (juce::uint8) juce::jlimit (0.0f, 255.0f, 255.0f * v); };
    const float red = ((1.22f - 1.22f * t) * t + 0.004f) * t + 0.267f;
    const float green = (1.398f - (0.725f - 0.277f * t) * t) * t + 0.005f;
    const float blue = (1.747f - (3.534f - 1.958f * t) * t) * t + 0.329f;
    return juce::Colour (channel (red), channel (green), channel (blue));
}

void WaterfallDisplay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff121214u));
    const int w = getWidth(), h = getHeight();
    const auto plot =
        juce::Rectangle<float> (50.0f, 8.0f, (float) juce::jmax (0, w - 100), (float) juce::jmax (0, h - 36));

    if (slices.empty())
    {
        g.setColour (juce::Colour (0xff6e6e76u));
        g.drawText ("Run Time Alignment sweep first, then Refresh", getLocalBounds(),
                    juce::Justification::centred);
        g.setColour (juce::Colour (0x9938383au));
        g.drawRect (1, 1, w - 2, h - 2, 1);
        return;
    }

    // k is at least 1 after the return above, so only n needs guarding against a division by zero.
    const auto k = (int) slices.size(), n = (int) frequencies.size();
    const float colW = plot.getWidth() / (float) juce::jmax (1, n), rowH = plot.getHeight() / (float) k;
    for (int i = 0; i < k; ++i)
        for (int j = 0; j + 1 < n; ++j)
        {
            const auto& slice = slices[(size_t) i];
            const float level = j < (int) slice.size() ? slice[(size_t) j] : -60.0f;
            if (!std::isfinite (level))
                continue; // no colour for it: a gap
            g.setColour (colourFor (level));
            // The extra pixel each way covers the seams that fractional cell sizes would leave;
            // the next cell paints over it.
            g.fillRect (50.0f + (float) j * colW, 8.0f + (float) i * rowH, colW + 1.0f, rowH + 1.0f);
        }

    g.setColour (juce::Colour (0xff6e6e76u));
    g.setFont (8.5f);
    if (n >= 2 && frequencies.front() > 0.0f)
        for (float m : {100.0f, 500.0f, 1000.0f, 5000.0f, 10000.0f})
        {
            // Places a mark by its logarithm: for 20 Hz to 20 kHz on a 600 px plot, 1 kHz lands at
            // 600 * 1.699 / 3 + 50, about 390. Cells are equally wide, so marks and cells agree
            // when the frequencies are spaced logarithmically.
            const float x = plot.getWidth() * std::log10 (m / frequencies.front()) /
                                std::log10 (frequencies.back() / frequencies.front()) +
                            50.0f;
            // Equal first and last frequencies make the divisor zero.
            if (!std::isfinite (x))
                continue;
            const auto text = m < 1000.0f ? juce::String ((int) m) : juce::String ((int) (m / 1000.0f)) + "k";
            g.drawText (text, juce::Rectangle<float> (x - 14.0f, plot.getHeight() + 10.0f, 28.0f, 14.0f),
                        juce::Justification::centred);
        }

    // Thins the labels: 26 slices give a step of 3 and nine labels, while fewer than 16 slices are
    // all labelled.
    const int step = juce::jmax (1, k / 8);
    for (int o = 0; o < k; o += step)
        g.drawText (generalNumber ((float) o * sliceMs) + "ms", 2, (int) (8.0f + (float) o * rowH) - 7, 46,
                    14, juce::Justification::centredRight);

    g.setColour (juce::Colour (0x9938383au));
    g.drawRect (plot, 1.0f);
}
