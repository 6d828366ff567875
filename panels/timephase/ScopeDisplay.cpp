/*
 * Draws the oscilloscope screen from stored windows and turns mouse input into cursor and trigger
 * positions. New windows enter through pushFrames, which keeps short histories ordered oldest to
 * newest; paint walks them in that order, so the newest window ends up on top. Traces, markers,
 * cursors and labels share one vertical mapping: the plot is eight divisions high, its centre is
 * zero, and the channel offset is added to a level before scaling. Horizontally, samples and
 * cursors are placed as fractions of the plot width. Nothing is cached between paints, so a change
 * shows once a repaint follows.
 */
#include "panels/timephase/ScopeDisplay.h"

#include <cmath>

namespace
{
constexpr juce::uint32 plotColour = 0xff121214;
constexpr juce::uint32 fineGrid = 0x10ffffff;
constexpr juce::uint32 majorGrid = 0x20ffffff;
constexpr juce::uint32 centreLines = 0x40ffffff;
constexpr juce::uint32 frameColour = 0x9938383a;
constexpr juce::uint32 ch1Colour = 0xff64d2ff;
constexpr juce::uint32 ch2Colour = 0xffffd60a;
constexpr juce::uint32 mathColour = 0xffa78bfa;
constexpr juce::uint32 triggerLine = 0xaaf59e0b;
constexpr juce::uint32 triggerMarker = 0xffff9f0a;
constexpr juce::uint32 cursorColour = 0x80ffffff;
constexpr juce::uint32 labelColour = 0xff6e6e76;

// Appends a copy and drops windows from the front until at most maxHistory remain. The newest
// window is therefore the last one, which historyAlpha and paint rely on.
void pushTrimmed (std::deque<std::vector<float>>& history, const std::vector<float>& window)
{
    history.push_back (window);
    while (history.size() > (size_t) ScopeDisplay::maxHistory)
        history.pop_front();
}
} // namespace

void ScopeDisplay::pushFrames (const std::vector<float>& ch1, const std::vector<float>& ch2)
{
    if (!ch1.empty())
        pushTrimmed (ch1History, ch1);
    if (!ch2.empty())
        pushTrimmed (ch2History, ch2);

    // The math window needs a partner for each CH1 sample, so nothing is added when the lengths
    // differ. mathOp 0 subtracts, 1 adds, and any other value multiplies.
    if (mathOn && !ch1.empty() && ch1.size() == ch2.size())
    {
        std::vector<float> math (ch1.size());
        for (size_t i = 0; i < ch1.size(); ++i)
            math[i] = mathOp == 0 ? ch1[i] - ch2[i] : (mathOp == 1 ? ch1[i] + ch2[i] : ch1[i] * ch2[i]);
        pushTrimmed (mathHistory, math);
    }
    repaint();
}

void ScopeDisplay::clearHistory()
{
    ch1History.clear();
    ch2History.clear();
    mathHistory.clear();
    repaint();
}

// Switching persistence off also empties the three histories; switching it on keeps what is there.
void ScopeDisplay::setPersistence (bool shouldPersist)
{
    persistence = shouldPersist;
    if (!shouldPersist)
        clearHistory();
}

void ScopeDisplay::setSnapshots (const std::vector<Snapshot>& list)
{
    snapshots = list;
    repaint();
}

// Margins are 40 px left and right, 8 px above and 28 px below. paint, levelToY and the mouse
// handlers repeat the 40 and the 8 as literals, so they have to change together. A component
// smaller than the margins gives an empty plot, not a negative size.
juce::Rectangle<int> ScopeDisplay::getPlotArea() const
{
    return {40, 8, std::max (0, getWidth() - 80), std::max (0, getHeight() - 36)};
}

int ScopeDisplay::decimationStep (size_t n)
{
    // Integer division, so thinning starts at 2400 samples: 2399 gives step 1, 2400 gives 2 and
    // 6000 gives 5.
    const auto k = (int) (n / 1200);
    return k >= 2 ? k : 1;
}

juce::uint8 ScopeDisplay::historyAlpha (int index, int count, bool persist)
{
    const bool newest = index == count - 1;
    // Older windows fade with age and stay below half opacity. With four windows, indices 0, 1 and
    // 2 get 0.125, 0.25 and 0.375, which are bytes 32, 64 and 96; the newest gets 255.
    const float alpha = (persist && !newest) ? (float) (index + 1) / (float) count * 0.5f : 1.0f;
    if (alpha <= 0.0f)
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return (juce::uint8) juce::roundToInt (alpha * 255.0f);
}

juce::Path ScopeDisplay::buildTracePath (const std::vector<float>& window, juce::Rectangle<int> plot,
                                         float voltsPerDiv, float offset)
{
    juce::Path path;
    const auto n = window.size();
    if (n == 0)
        return path;

    const int step = decimationStep (n);
    const float yc = (float) (plot.getY() + plot.getHeight() / 2);
    // Eight divisions fill the height: 400 px at 0.5 per division is 400 / 4 = 100 px per unit.
    const float pixelsPerUnit = (float) plot.getHeight() / (voltsPerDiv * 8.0f);
    const float top = (float) plot.getY() - 2.0f;
    const float bottom = (float) plot.getBottom() + 2.0f;

    bool started = false;
    for (size_t i = 0; i < n; i += (size_t) step)
    {
        const float x = (float) i / (float) n * (float) plot.getWidth() + (float) plot.getX();
        // The offset is in the units of the samples, and the minus sign is there because screen y
        // grows downwards.
        const float y = juce::jlimit (top, bottom, yc - (offset + window[i]) * pixelsPerUnit);
        // The sample itself is tested as well, because an infinite one has already been limited to
        // a finite y above.
        if (!std::isfinite (window[i]) || !std::isfinite (y))
        {
            started = false; // no place on the chart: a gap
            continue;
        }
        if (!started)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
        started = true;
    }
    return path;
}

// The same mapping as in buildTracePath but without its limits, so callers that need the result
// inside the plot clamp it themselves.
float ScopeDisplay::levelToY (float level, float voltsPerDiv, float offset) const
{
    const auto plot = getPlotArea();
    const float yc = (float) (8 + plot.getHeight() / 2);
    return yc - (offset + level) * (float) plot.getHeight() / (voltsPerDiv * 8.0f);
}

void ScopeDisplay::paint (juce::Graphics& g)
{
    const auto plot = getPlotArea();
    const int plotW = plot.getWidth();
    const int plotH = plot.getHeight();
    const int yc = 8 + plotH / 2;
    const int right = 40 + plotW;
    const float lineEnd = getWidth() > 80 ? (float) (getWidth() - 40) : 40.0f;

    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colour (plotColour));
    g.fillRect (plot);

    auto vertical = [&] (int x) { g.drawVerticalLine (x, 8.0f, (float) (8 + plotH)); };
    auto horizontal = [&] (int y) { g.drawHorizontalLine (y, 40.0f, lineEnd); };

    g.setColour (juce::Colour (fineGrid));
    for (int k = 1; k <= 49; ++k)
        vertical (40 + k * plotW / 50);
    for (int k = 1; k <= 39; ++k)
        horizontal (8 + k * plotH / 40);

    // These fall on the same pixels as every fifth fine line, so the two translucent colours add
    // up there.
    g.setColour (juce::Colour (majorGrid));
    for (int k = 1; k <= 9; ++k)
        vertical (40 + k * plotW / 10);
    for (int k = 1; k <= 7; ++k)
        horizontal (8 + k * plotH / 8);

    g.setColour (juce::Colour (centreLines));
    horizontal (yc);
    vertical (40 + plotW / 2);

    g.setColour (juce::Colour (frameColour));
    g.drawRect (plot, 1);

    auto drawHistory = [&] (const std::deque<std::vector<float>>& history, juce::uint32 colour, float vpd,
                            float offset, bool on)
    {
        if (!on)
            return;
        const int m = (int) history.size();
        for (int i = 0; i < m; ++i)
        {
            const bool newest = i == m - 1;
            g.setColour (juce::Colour (colour).withAlpha (historyAlpha (i, m, persistence)));
            g.strokePath (buildTracePath (history[(size_t) i], plot, vpd, offset),
                          juce::PathStrokeType (newest ? 2.0f : 1.0f, juce::PathStrokeType::curved,
                                                juce::PathStrokeType::rounded));
        }
    };
    drawHistory (ch1History, ch1Colour, ch1VoltsPerDiv, ch1Offset, ch1On);
    drawHistory (ch2History, ch2Colour, ch2VoltsPerDiv, ch2Offset, ch2On);
    drawHistory (mathHistory, mathColour, mathVoltsPerDiv, 0.0f, mathOn);

    // Snapshots use the current CH1 scale and offset, so they move with the live trace when either
    // changes, and they are drawn even when CH1 is off.
    for (const auto& snap : snapshots)
    {
        if (snap.ch1.empty())
            continue;
        g.setColour (juce::Colour (snap.colour).withAlpha ((juce::uint8) 0xbf));
        g.strokePath (buildTracePath (snap.ch1, plot, ch1VoltsPerDiv, ch1Offset),
                      juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    const float plotTop = 8.0f;
    const float plotBottom = (float) (8 + plotH);

    // The trigger level is read on the CH1 scale. Clamping keeps its line and marker at the plot
    // edge when the level lies outside the visible range.
    const float trigY =
        juce::jlimit (plotTop, plotBottom, levelToY (triggerLevel, ch1VoltsPerDiv, ch1Offset));
    g.setColour (juce::Colour (triggerLine));
    horizontal ((int) trigY);
    g.setColour (juce::Colour (triggerMarker));
    {
        juce::Path tri;
        tri.addTriangle (38.0f, trigY - 5.0f, 38.0f, trigY + 5.0f, 48.0f, trigY);
        g.fillPath (tri);
    }

    auto zeroMarker = [&] (float vpd, float offset, juce::uint32 colour)
    {
        const float y = juce::jlimit (plotTop, plotBottom, levelToY (0.0f, vpd, offset));
        juce::Path tri;
        tri.addTriangle ((float) right + 2.0f, y - 5.0f, (float) right + 2.0f, y + 5.0f, (float) right - 8.0f,
                         y);
        g.setColour (juce::Colour (colour));
        g.fillPath (tri);
    };
    if (ch1On)
        zeroMarker (ch1VoltsPerDiv, ch1Offset, ch1Colour);
    if (ch2On)
        zeroMarker (ch2VoltsPerDiv, ch2Offset, ch2Colour);

    if (cursorsOn)
    {
        g.setColour (juce::Colour (cursorColour));
        vertical ((int) (cursorA * (float) plotW + 40.0f));
        vertical ((int) (cursorB * (float) plotW + 40.0f));
        horizontal ((int) levelToY (cursorLevel1, ch1VoltsPerDiv, ch1Offset));
        horizontal ((int) levelToY (cursorLevel2, ch1VoltsPerDiv, ch1Offset));
    }

    g.setColour (juce::Colour (labelColour));
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 8.5f, juce::Font::plain));
    // Labels belong to levels, not to graticule lines, so they shift with the offset. At 0.5 per
    // division and an offset of 0.5, the label for -4 divisions sits three divisions below the
    // centre, and the one for +4 falls above the plot and is skipped.
    for (int i = -4; i <= 4; ++i)
    {
        const float v = (float) i * ch1VoltsPerDiv;
        const float y = levelToY (v, ch1VoltsPerDiv, ch1Offset);
        if (y < plotTop || y > plotBottom)
            continue;
        g.drawText (juce::String (v, 2), 0, (int) y - 7, 38, 14, juce::Justification::centredRight, false);
    }
}

void ScopeDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (!cursorsOn)
        return;
    const auto plotW = (float) getPlotArea().getWidth();
    const auto x = (float) e.x;
    // Picks the cursor nearer to the pointer, 1 for B and 0 for A; B wins a tie, so coinciding
    // cursors can still be pulled apart.
    dragCursor = std::abs (x - (cursorB * plotW + 40.0f)) <= std::abs (x - (cursorA * plotW + 40.0f)) ? 1 : 0;
}

void ScopeDisplay::mouseDrag (const juce::MouseEvent& e)
{
    const int plotW = getPlotArea().getWidth();
    // A display with no plot width has nothing to drag across.
    if (!cursorsOn || dragCursor < 0 || plotW <= 0)
        return;
    // Stored as a fraction, so a cursor keeps its relative place when the component is resized. At
    // 520 px plot width, x = 300 gives 0.5. The cursors may pass each other.
    const float fraction = juce::jlimit (0.0f, 1.0f, ((float) e.x - 40.0f) / (float) plotW);
    (dragCursor == 1 ? cursorB : cursorA) = fraction;
    repaint();
}

void ScopeDisplay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    triggerLevel = juce::jlimit (-1.0f, 1.0f, triggerLevel + wheel.deltaY * 0.05f);
    repaint();
}
