/*
 * Draws level curves over a logarithmic frequency axis and lets the mouse change the visible
 * range. The shared state is the view, minHz, maxHz, topDb and bottomDb: the mouse handlers change
 * it and ask for a repaint, and painting turns frequencies and levels into pixels through xForHz
 * and yForDb. The wheel goes the other way, through hzForX and dbForY, to find what lies under the
 * pointer. Both directions take their geometry from getPlotArea, so they stay inverse to each
 * other when the margins change.
 */
#include "panels/timephase/XoverAlignChart.h"

#include <cmath>
#include <sstream>

namespace
{
constexpr int plotX = 44;
constexpr int plotY = 14;
constexpr juce::uint32 labelColour = 0xff6e6e76;

// A stream's default format drops trailing zeros and keeps six significant digits: 10 gives "10",
// -12.5 gives "-12.5".
juce::String plainNumber (float value)
{
    std::ostringstream out;
    out << value;
    return juce::String (out.str());
}
} // namespace

void XoverAlignChart::setTraces (std::vector<Trace>&& newTraces)
{
    traces = std::move (newTraces);
    repaint();
}

void XoverAlignChart::setBand (float lowHz, float highHz)
{
    bandLowHz = lowHz;
    bandHighHz = highHz;
    repaint();
}

// The margins are 44 pixels on the left and right, 14 above and 34 below, where the frequency
// labels go. A size never goes negative, so a tiny component yields an empty area.
juce::Rectangle<int> XoverAlignChart::getPlotArea() const
{
    const int w = std::max (0, getWidth() - 88);
    const int h = std::max (0, std::max (0, getHeight() - 28) - 20);
    return {plotX, plotY, w, h};
}

// Places hz by its share of the view's decades: in a view from 20 to 20000 Hz, 200 Hz is one
// decade of three, a third of the width. Limiting to the view first puts outside values on the
// nearer edge and keeps zero or negative frequencies away from log10.
float XoverAlignChart::xForHz (float hz) const
{
    const auto plot = getPlotArea();
    const float f = juce::jlimit (minHz, maxHz, hz);
    return (float) plotX + (float) plot.getWidth() * (std::log10 (f) - std::log10 (minHz)) /
                               (std::log10 (maxHz) - std::log10 (minHz));
}

float XoverAlignChart::yForDb (float db) const
{
    const auto plot = getPlotArea();
    const float d = juce::jlimit (bottomDb, topDb, db);
    return (float) plotY + (float) plot.getHeight() * (topDb - d) / (topDb - bottomDb);
}

// Inverse of xForHz, but without limiting: an x outside the plot gives a frequency outside the
// view. A plot without width gives minHz instead of dividing by zero.
float XoverAlignChart::hzForX (float x) const
{
    const auto plot = getPlotArea();
    const float t = plot.getWidth() > 0 ? (x - (float) plotX) / (float) plot.getWidth() : 0.0f;
    return std::pow (10.0f, std::log10 (minHz) + t * (std::log10 (maxHz) - std::log10 (minHz)));
}

float XoverAlignChart::dbForY (float y) const
{
    const auto plot = getPlotArea();
    const float t = plot.getHeight() > 0 ? (y - (float) plotY) / (float) plot.getHeight() : 0.0f;
    return topDb - t * (topDb - bottomDb);
}

// Keeps maxHz at least 5% above minHz, so that the logarithmic span xForHz divides by is not zero.
// The mouse handlers hold minHz to 19000 at most, which puts this floor at 19950, below the 25000
// cap. Call it after minHz has its new value.
void XoverAlignChart::limitMaxHz()
{
    maxHz = std::min (maxHz, 25000.0f);
    if (maxHz < minHz * 1.05f)
        maxHz = minHz * 1.05f;
}

void XoverAlignChart::paint (juce::Graphics& g)
{
    const auto plot = getPlotArea();
    const float top = (float) plot.getY();
    const float bottom = (float) plot.getBottom();

    g.fillAll (juce::Colour (0xff121214));

    // The initial band of 0 to 0 fails this test, so nothing is shaded until setBand supplies a
    // real one.
    if (0.0f < bandLowHz && bandLowHz < bandHighHz)
    {
        const float x0 = xForHz (bandLowHz);
        const float x1 = xForHz (bandHighHz);
        g.setColour (juce::Colour (0x1a0a84ff));
        g.fillRect (juce::Rectangle<float> (x0, top, x1 - x0, bottom - top));
    }

    static const float gridHz[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    static const char* gridText[] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
    g.setFont (9.5f);
    for (int i = 0; i < 10; ++i)
    {
        const float x = xForHz (gridHz[i]);
        g.setColour (juce::Colour (0x5938383a));
        g.drawVerticalLine ((int) x, top, bottom);
        g.setColour (juce::Colour (labelColour));
        g.drawText (gridText[i], juce::Rectangle<float> (x - 18.0f, bottom + 3.0f, 36.0f, 12.0f),
                    juce::Justification::centred, false);
    }

    // Lines are counted down from topDb, not from multiples of ten: after a pan to 13.5 they stand
    // at 13.5, 3.5, -6.5 and so on. The 0 dB line is stronger when a step lands on it.
    for (float db = topDb; db >= bottomDb; db -= 10.0f)
    {
        const float y = yForDb (db);
        const float alpha = std::abs (db) < 1.0e-4f ? 0.7f : 0.3f;
        // The colour constant has no alpha bits and would be invisible without withAlpha.
        g.setColour (juce::Colour (0x38383a).withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
        g.drawHorizontalLine ((int) y, (float) plot.getX(), (float) plot.getRight());
        g.setColour (juce::Colour (labelColour));
        g.drawText (plainNumber (db), juce::Rectangle<float> (0.0f, y - 6.0f, 39.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }

    if (traces.empty())
    {
        g.setColour (juce::Colour (labelColour));
        g.setFont (13.0f);
        g.drawText (juce::String::fromUTF8 ((
                        const char*) u8"Time Alignment에서 두 채널 이상 측정한 뒤 여기서 합산을 확인하세요."),
                    getLocalBounds(), juce::Justification::centred, false);
    }
    else
    {
        for (const auto& t : traces)
        {
            // A curve needs two points to make a line, and one level per frequency because both
            // vectors share an index. Its legend entry below is drawn regardless.
            if (t.freqs.size() < 2 || t.freqs.size() != t.db.size())
                continue;
            juce::Path path;
            bool started = false;
            for (size_t i = 0; i < t.freqs.size(); ++i)
            {
                if (!std::isfinite (t.freqs[i]) || !std::isfinite (t.db[i]))
                {
                    started = false; // no place on the chart: a gap
                    continue;
                }
                const float x = xForHz (t.freqs[i]), y = yForDb (t.db[i]);
                if (started)
                    path.lineTo (x, y);
                else
                    path.startNewSubPath (x, y);
                started = true;
            }
            g.setColour (juce::Colour (t.colour));
            g.strokePath (path, juce::PathStrokeType (t.width));
        }

        g.setFont (juce::Font (10.5f, juce::Font::bold));
        int x = 52;
        for (const auto& t : traces)
        {
            g.setColour (juce::Colour (t.colour));
            g.fillRect (x, 20, 14, 3);
            g.drawText (t.name, x + 18, 14, 130, 14, juce::Justification::centredLeft, false);
            // The text width is estimated at 8 pixels per character, plus 18 for the swatch and 16
            // as a gap: a name of five characters moves the next entry 74 pixels on.
            x += t.name.length() * 8 + 18 + 16;
        }
    }

    g.setColour (juce::Colour (0x9938383a));
    g.drawRect (plot, 1);
}

// Keeps the view as it was when the button went down; mouseDrag works from this copy, so rounding
// does not build up over a long drag.
void XoverAlignChart::mouseDown (const juce::MouseEvent& e)
{
    dragMinHz = minHz;
    dragMaxHz = maxHz;
    dragTopDb = topDb;
    dragBottomDb = bottomDb;
    dragStart = e.position;
}

void XoverAlignChart::mouseDrag (const juce::MouseEvent& e)
{
    const auto plot = getPlotArea();
    if (plot.getWidth() < 2 || plot.getHeight() < 2)
        return;

    const float dx = e.position.x - dragStart.x;
    const float dy = e.position.y - dragStart.y;
    // A shift on a log axis is a factor on both ends. Dragging right by a tenth of the width in a
    // view from 20 to 20000 Hz gives 10^-0.3, about 0.5, so the view becomes roughly 10 to 10000
    // Hz and the curves follow the pointer.
    const float r = std::pow (10.0f, -std::log10 (dragMaxHz / dragMinHz) * dx / (float) plot.getWidth());
    minHz = juce::jlimit (10.0f, 19000.0f, dragMinHz * r);
    maxHz = dragMaxHz * r;
    limitMaxHz();

    const float shift = dy / (float) plot.getHeight() * (dragTopDb - dragBottomDb);
    topDb = dragTopDb + shift;
    bottomDb = dragBottomDb + shift;
    repaint();
}

void XoverAlignChart::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto plot = getPlotArea().toFloat();
    if (!plot.contains (e.position))
        return;

    const bool up = wheel.deltaY > 0.0f;
    if (e.mods.isCtrlDown())
    {
        // The level under the pointer stays put while both ends move towards or away from it: with
        // d = -10, zooming in takes a view of 10 to -50 dB to 7 to -44 dB.
        const float d = dbForY (e.position.y);
        const float k = up ? 0.85f : 1.18f;
        topDb = juce::jlimit (-40.0f, 40.0f, d + (topDb - d) * k);
        bottomDb = juce::jlimit (-140.0f, 0.0f, d - (d - bottomDb) * k);
        // The two limits above overlap between -40 and 0, so the ends could meet or cross; yForDb
        // needs topDb above bottomDb.
        if (topDb - bottomDb < 6.0f)
            topDb = bottomDb + 6.0f;
    }
    else
    {
        // The exponent scales the distance to f in decades. At f = 200, zooming in from 20 to
        // 20000 Hz gives 200 / 10^0.8, about 32 Hz, and 200 * 100^0.8, about 7960 Hz.
        const float f = hzForX (e.position.x);
        const float m = up ? 0.8f : 1.25f;
        minHz = juce::jlimit (10.0f, 19000.0f, f / std::pow (f / minHz, m));
        maxHz = f * std::pow (maxHz / f, m);
        limitMaxHz();
    }
    repaint();
}

void XoverAlignChart::mouseDoubleClick (const juce::MouseEvent&)
{
    minHz = 20.0f;
    maxHz = 20000.0f;
    topDb = 10.0f;
    bottomDb = -50.0f;
    repaint();
}
