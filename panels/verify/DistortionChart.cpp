/*
 * Draws a stored distortion result as curves over a grid that is logarithmic in both directions.
 * setResult replaces the copy held here and requests a repaint, and paint rebuilds the whole
 * picture from that copy. Grid lines, curves and the noise floor all go through the same two
 * mapping functions, which keeps them aligned at any component size. An invalid result keeps the
 * grid but gets a hint in place of curves and legend.
 */
#include "panels/verify/DistortionChart.h"

#include <cmath>

void DistortionChart::setResult (const DistortionSweepResult& newResult)
{
    result = newResult;
    repaint();
}

// Equal frequency ratios take equal widths: 1 kHz lands at (3 - 1.301) / (3.699 - 1.301), about
// 0.71 of the plot width. Clamping comes first, so log10 gets no zero or negative input and
// outliers sit on the edge.
float DistortionChart::xForFrequency (float hz) const noexcept
{
    const float f = juce::jlimit (20.0f, 5000.0f, hz);
    return x0() +
           plotWidth() * (std::log10 (f) - std::log10 (20.0f)) / (std::log10 (5000.0f) - std::log10 (20.0f));
}

// The range spans four decades and y grows downwards, so 1 % falls at half the plot height and 10
// % a quarter below the top.
float DistortionChart::yForPercent (float pct) const noexcept
{
    const float p = juce::jlimit (0.01f, 100.0f, pct);
    const float h = plotHeight();
    return y0() + h - h * (std::log10 (p) - std::log10 (0.01f)) / (std::log10 (100.0f) - std::log10 (0.01f));
}

void DistortionChart::drawCurve (juce::Graphics& g, const std::vector<float>& values, juce::uint32 colour,
                                 float width) const
{
    // Values and frequencies are paired by index, so a series of another length is not drawn at
    // all.
    if (values.size() != result.freqs.size())
        return;
    juce::Path path;
    bool any = false, startNew = true;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (!std::isfinite (values[i]) || !std::isfinite (result.freqs[i]))
        {
            startNew = true; // no place on the chart: a gap
            continue;
        }
        // Zero has no place on a logarithmic axis. Unlike the gap above, startNew stays as it is,
        // so the line joins the neighbouring points straight across.
        if (!(values[i] > 0.0f))
            continue;
        const juce::Point<float> p (xForFrequency (result.freqs[i]), yForPercent (values[i]));
        if (startNew)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        any = true;
        startNew = false;
    }
    if (!any)
        return;
    g.setColour (juce::Colour (colour));
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved));
}

void DistortionChart::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff121214));
    const float w = plotWidth(), h = plotHeight();
    g.setFont (9.5f);

    const std::pair<float, const char*> freqGrid[]{
        {20.0f, "20"},   {30.0f, "30"},   {50.0f, "50"},   {100.0f, "100"}, {200.0f, "200"}, {300.0f, "300"},
        {500.0f, "500"}, {1000.0f, "1k"}, {2000.0f, "2k"}, {3000.0f, "3k"}, {5000.0f, "5k"}};
    for (const auto& [hz, label] : freqGrid)
    {
        const int x = (int) xForFrequency (hz);
        g.setColour (juce::Colour (0x5938383a));
        if (h > 0.0f)
            g.fillRect ((float) x, y0(), 1.0f, h);
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText (label, x - 18, (int) (y0() + h) + 3, 36, 14, juce::Justification::centred, false);
    }

    for (float pct : {0.01f, 0.03f, 0.1f, 0.3f, 1.0f, 3.0f, 10.0f, 30.0f, 100.0f})
    {
        const float y = yForPercent (pct);
        g.setColour (juce::Colour (pct == 1.0f ? 0xb238383a : 0x4c38383a));
        if (w > 0.0f)
            g.fillRect (x0(), (float) (int) y, w, 1.0f);
        g.setColour (juce::Colour (0xff6e6e76));
        const auto label = (pct >= 1.0f ? juce::String ((int) pct) : juce::String (pct, 2)) + "%";
        g.drawText (label, 0, (int) y - 7, (int) x0() - 5, 14, juce::Justification::centredRight, false);
    }

    if (result.valid)
    {
        // Painted back to front: the faint, thin high harmonics first and the widest curve, THD,
        // last, so that it stays visible where curves cross.
        drawCurve (g, result.h5Pct, 0x8cffd60a, 1.2f);
        drawCurve (g, result.h4Pct, 0x8cbf5af2, 1.2f);
        drawCurve (g, result.h3Pct, 0xffff9f0a, 1.6f);
        drawCurve (g, result.h2Pct, 0xff64d2ff, 1.6f);
        drawCurve (g, result.rubBuzzPct, 0xffff453a, 2.0f);
        drawCurve (g, result.thdPct, 0xff30d158, 2.6f);

        // A floor of zero would be clamped onto the 0.01 % line and look like a measured one.
        if (result.noiseFloorPct > 0.0f && std::isfinite (result.noiseFloorPct))
        {
            const float y = yForPercent (result.noiseFloorPct);
            g.setColour (juce::Colour (0x806e6e76));
            for (float xs = x0(); xs < x0() + w; xs += 8.0f)
                g.drawLine (xs, y, xs + 4.0f, y, 1.0f);
        }

        g.setFont (juce::Font (10.5f, juce::Font::bold));
        float u = x0() + 8.0f;
        const std::pair<const char*, juce::uint32> legend[]{{"THD", 0xff30d158}, {"H2", 0xff64d2ff},
                                                            {"H3", 0xffff9f0a},  {"H4", 0xffbf5af2},
                                                            {"H5", 0xffffd60a},  {"Rub&Buzz", 0xffff453a}};
        for (const auto& [name, colour] : legend)
        {
            g.setColour (juce::Colour (colour));
            g.fillRect (u, y0() + 6.0f, 14.0f, 3.0f);
            g.drawText (name, (int) u + 18, (int) y0(), 70, 14, juce::Justification::centredLeft, false);
            // The step follows the text length: "THD" advances 9 * 3 + 32 = 59 px, "Rub&Buzz" 104
            // px.
            u += (float) legendAdvance (name);
        }
    }
    else
    {
        g.setColour (juce::Colour (0xff6e6e76));
        g.setFont (13.0f);
        g.drawText (juce::String::fromUTF8 (
                        "'Start Sweep'을 눌러 측정하세요 — 스윕 한 번으로 전 대역 왜율이 나옵니다."),
                    getLocalBounds(), juce::Justification::centred, true);
    }

    g.setColour (juce::Colour (0x9938383a));
    g.drawRect (x0(), y0(), w, h, 1.0f);
}
