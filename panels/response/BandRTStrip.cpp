/*
 * Draws one column per octave band: the T20 figure on top, a bar scaled to the longest valid T20
 * in the middle and the band's frequency below. The setters store state and ask for a repaint.
 * paint then takes a copy of the bands from shownBands, where withheld figures are already
 * blanked, so the scale and the columns follow the same data. Without bands it draws waitingText
 * in their place.
 */
#include "panels/response/BandRTStrip.h"

#include <cmath>
#include <utility>

void BandRTStrip::setBands (std::vector<Band> newBands)
{
    bands = std::move (newBands);
    repaint();
}

void BandRTStrip::setFiguresWithheld (bool withheld)
{
    // std::exchange stores the new flag and returns the old one, so a repeated call with the same
    // value costs no repaint.
    if (std::exchange (figuresWithheld, withheld) != withheld)
        repaint();
}

std::vector<BandRTStrip::Band> BandRTStrip::shownBands() const
{
    // The copy is blanked, not the stored bands, so their figures return as soon as the flag is
    // cleared, without a new analysis.
    auto shown = bands;
    if (figuresWithheld)
        for (auto& band : shown)
        {
            band.t20Valid = band.t30Valid = false;
            band.t20Ms = band.t30Ms = 0.0f;
        }
    return shown;
}

void BandRTStrip::setMeasuring (bool isMeasuring)
{
    // The flag is stored first, whatever the bands are. It changes nothing but the waiting text,
    // so a strip that already shows bands needs no repaint.
    if (std::exchange (measuring, isMeasuring) != isMeasuring && bands.empty())
        repaint();
}

juce::String BandRTStrip::waitingText() const
{
    return juce::String::fromUTF8 (measuring ? "첫 분석이 끝나면 밴드별 잔향시간이 표시됩니다."
                                             : "측정을 시작하면 밴드별 잔향시간이 표시됩니다.");
}

juce::Colour BandRTStrip::barColour (float s)
{
    return juce::Colour (s < 0.35f ? 0xff30d158u : s < 0.6f ? 0xffff9f0au : 0xffff453au);
}

juce::String BandRTStrip::centreLabel (float centreHz)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, ends here
    // too. It also keeps the casts to int below in range.
    if (!(std::abs (centreHz) < 1.0e9f)) // not a frequency of sound (or not a number at all)
        return "-";
    return centreHz >= 1000.0f ? juce::String ((int) (centreHz / 1000.0f)) + "k"
                               : juce::String ((int) centreHz);
}

float BandRTStrip::scaleTop (const std::vector<Band>& list)
{
    // The floor keeps the division by the top in paint defined and stops very short decays from
    // filling the strip: 0.05 s alone gives a bar of half the height.
    float top = 0.1f;
    for (const auto& b : list)
        if (b.t20Valid && std::isfinite (b.t20Ms))
            top = std::max (top, b.t20Ms / 1000.0f);
    return top;
}

void BandRTStrip::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff121214));
    const float w = (float) std::max (0, getWidth() - 12), h = (float) std::max (0, getHeight() - 12);
    const float titleH = std::min (15.0f, h);
    g.setColour (juce::Colour (0xff9a9aa2));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (juce::String::fromUTF8 ("옥타브 밴드별 T20 (초)"),
                juce::Rectangle<float> (6.0f, 6.0f, w, titleH), juce::Justification::centredLeft);
    const float y0 = 6.0f + titleH, r = h - titleH;

    const auto shown = shownBands();
    if (shown.empty())
    {
        g.setColour (juce::Colour (0xff6e6e76));
        g.setFont (juce::Font (11.0f));
        g.drawText (waitingText(), juce::Rectangle<float> (6.0f, y0, w, r), juce::Justification::centred);
        return;
    }

    const float top = scaleTop (shown);
    const float cw = w / (float) shown.size();
    // A low strip gives up the bars first, then the values, then the frequencies. With 73 pixels
    // below the title the rows take 13 and 13, which leaves 47 for the bars.
    const float freqH = std::min (13.0f, r), valueH = std::min (13.0f, r - freqH), barH = r - freqH - valueH;
    for (size_t k = 0; k < shown.size(); ++k)
    {
        const auto& band = shown[k];
        const float x = 6.0f + (float) k * cw, colW = cw - 3.0f;
        const juce::Rectangle<float> valueRow (x, y0, colW, valueH);
        if (band.t20Valid && std::isfinite (band.t20Ms))
        {
            const float s = band.t20Ms / 1000.0f;
            // At least two pixels, so that a valid but tiny T20 still differs from a band without
            // a figure.
            const float barHeight = std::max (2.0f, barH * juce::jlimit (0.0f, 1.0f, s / top));
            g.setColour (barColour (s));
            g.fillRoundedRectangle (x, y0 + valueH + barH - barHeight, colW, barHeight, 3.0f);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (10.5f, juce::Font::bold));
            g.drawText (juce::String (s, 2), valueRow, juce::Justification::centred);
        }
        else
        {
            g.setColour (juce::Colour (0xff6e6e76));
            g.setFont (juce::Font (10.5f));
            g.drawText ("-", valueRow, juce::Justification::centred);
        }
        g.setColour (juce::Colour (0xff6e6e76));
        g.setFont (juce::Font (9.5f));
        g.drawText (centreLabel (band.centreHz), juce::Rectangle<float> (x, y0 + r - freqH, colW, freqH),
                    juce::Justification::centred);
    }
}
