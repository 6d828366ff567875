/*
 * Draws impedance magnitude and phase over frequency into a plot that begins 50 px from the left
 * and 10 px from the top. setCurve copies its three arrays and asks for a repaint; paint works out
 * scale, grid and curves anew from those arrays and the current size, so nothing derived has to be
 * kept in step. The Ohm scale is settled first, because the grid, the nominal lines and the
 * magnitude trace all map through it.
 */
#include "panels/verify/ImpedanceDisplay.h"

#include <cmath>

void ImpedanceDisplay::setCurve (const std::vector<float>& frequencies, const std::vector<float>& magnitudes,
                                 const std::vector<float>& phases)
{
    freqs = frequencies;
    magnitudeOhm = magnitudes;
    phaseDeg = phases;
    repaint();
}

void ImpedanceDisplay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xff121214));
    // The margins are 50 px left and right, 10 px above and 34 px below for the frequency labels.
    // A component smaller than that gives an empty plot, not a negative size.
    const int W = juce::jmax (0, w - 100), H = juce::jmax (0, h - 44);
    // The right edge of the plot, 50 + W. At a width of 100 px or less it falls onto the left
    // edge, and the R > 50 tests below skip the horizontal lines.
    const int R = w > 100 ? w - 50 : 50;
    const auto frameColour = juce::Colour (0x9938383a);

    if (freqs.empty())
    {
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText ("Connect R_ref, then press Measure", getLocalBounds(), juce::Justification::centred,
                    true);
        g.setColour (frameColour);
        g.drawRect (1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2), 1);
        return;
    }

    // Only finite magnitudes set the scale, so a single infinite point cannot flatten the rest of
    // the curve.
    float largest = 0.0f;
    for (auto z : magnitudeOhm)
        if (std::isfinite (z))
            largest = juce::jmax (largest, z);
    const float zmax = scaleTop (largest);
    // The scale top is at least 32, so this never divides by zero. With H = 200 and zmax = 32, 8
    // Ohm lands at 210 - 50 = 160.
    auto yOf = [&] (float z) { return (float) (H + 10) - (float) H * z / zmax; };
    // The axis spans three decades from 20 Hz, and lower frequencies are pinned to the left edge.
    // With W = 300, 200 Hz is one decade in, at x = 150.
    auto xOf = [&] (float f)
    { return std::log10 (juce::jmax (20.0f, f) / 20.0f) / std::log10 (1000.0f) * (float) W + 50.0f; };
    const juce::Font labelFont (juce::Font::getDefaultMonospacedFontName(), 8.5f, juce::Font::plain);
    g.setFont (labelFont);

    // The step grows with the scale and keeps the grid to roughly 6 to 12 intervals: a top of 55
    // gives round (1.72) = 2, so a line every 8 Ohm.
    const int step = gridStep (zmax);
    for (int z = 0; (float) z <= zmax; z += step)
    {
        const float y = yOf ((float) z);
        if (y < 10.0f)
            break;
        if (R > 50)
        {
            g.setColour (juce::Colour (0x15ffffff));
            g.fillRect (50, (int) y, R - 50, 1);
        }
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText (juce::String (z) + "O", 0, (int) y - 7, 48, 14, juce::Justification::centredRight, false);
    }

    for (int f : {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000})
    {
        const int x = (int) xOf ((float) f);
        if (H > 0)
        {
            g.setColour (juce::Colour (0x15ffffff));
            g.fillRect (x, 10, 1, H);
        }
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText (f >= 1000 ? juce::String (f / 1000) + "k" : juce::String (f), x - 14, H + 12, 28, 14,
                    juce::Justification::centred, false);
    }

    for (float nominal : {4.0f, 8.0f, 16.0f})
        if (zmax > nominal && R > 50)
        {
            g.setColour (juce::Colour (0x40ffffff));
            g.fillRect (50, (int) yOf (nominal), R - 50, 1);
        }

    // Curves may overshoot the plot by 2 px at either end, but no further.
    const auto clampY = [H] (float y) { return juce::jlimit (8.0f, (float) (H + 12), y); };
    // Points that are not finite have no place on the chart: the curves have gaps there.
    auto addPoint = [&] (juce::Path& path, bool& started, float frequency, float value, float y)
    {
        // The raw value is tested as well, because clampY has already turned an infinite one into
        // an ordinary y.
        if (!std::isfinite (frequency) || !std::isfinite (value))
        {
            started = false;
            return;
        }
        const float x = xOf (frequency);
        if (started)
            path.lineTo (x, y);
        else
            path.startNewSubPath (x, y);
        started = true;
    };
    juce::Path magnitude;
    bool started = false;
    for (size_t j = 0; j < freqs.size() && j < magnitudeOhm.size(); ++j)
        addPoint (magnitude, started, freqs[j], magnitudeOhm[j], clampY (yOf (magnitudeOhm[j])));
    g.setColour (juce::Colour (0xff64d2ff));
    g.strokePath (magnitude, juce::PathStrokeType (2.0f));

    if (!phaseDeg.empty())
    {
        juce::Path phase;
        // The flag is shared with the magnitude pass; left set, it would make the phase path begin
        // with a line instead of a new sub-path.
        started = false;
        // With H = 200, 0 degrees lies at y = 110, +90 at 20 and -90 at 200.
        for (size_t j = 0; j < freqs.size() && j < phaseDeg.size(); ++j)
            addPoint (phase, started, freqs[j], phaseDeg[j],
                      clampY ((float) (H / 2 + 10) - phaseDeg[j] / 90.0f * 0.45f * (float) H));
        g.setColour (juce::Colour (0xb2ffd60a));
        g.strokePath (
            phase, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (frameColour);
    g.drawRect (50, 10, W, H, 1);
}
