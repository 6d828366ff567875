/*
 * Draws one view of the sound meter and handles its axes. Traces and spectrogram columns are
 * copied in by the setters, which ask for a repaint; paint then sends them through drawTrace,
 * drawImpulseTrace or paintSpectrogram. The visible range in xMin, xMax, yMin and yMax is the
 * state that drawing and input share: resetView sets it for the current type, while buttons, wheel
 * and drag change it. clampView must follow such a change, because the axis mapping divides by the
 * range. The x axis is linear milliseconds for the impulse type and logarithmic hertz for the
 * others.
 */
#include "panels/levels/SMChart.h"

#include "engine/SoundMeterCore.h"

#include <cmath>

namespace
{
constexpr float titleHeight = 26.0f;
// Outer limits of the frequency axis. The lower one has to stay above zero, since xToPixel, zoomX
// and the wheel divide by xMin and take logarithms or powers of the ratio.
constexpr float minHz = 10.0f, maxHz = 25000.0f;

// Same order as SMChartType, because the value of a type plus 1 is its id in typeBox.
const char* const typeCaptions[] = {"Impulse",     "Magnitude", "Phase",      "Coherence",
                                    "Group Delay", "Spectrum",  "Spectrogram"};

juce::Font monoFont (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

// Cuts decimals off instead of rounding: 31.5 reads "31", and 1000 reads "1" followed by the
// suffix the caller chose.
juce::String frequencyLabel (float f, const char* thousands)
{
    return f < 1000.0f ? juce::String ((int) f) : juce::String ((int) (f / 1000.0f)) + thousands;
}

// Limits clampView applies to the value axis: span is the smallest visible height, lo and hiBottom
// bound yMin, hiTop bounds yMax. In the rows below hiBottom plus span does not pass hiTop, so the
// smallest view still fits when yMin is at its highest.
struct YLimits
{
    float span, lo, hiBottom, hiTop;
};

YLimits yLimitsFor (SMChartType t)
{
    switch (t)
    {
    case SMChartType::Impulse:
        return {0.2f, -2.0f, 1.8f, 2.0f};
    case SMChartType::Phase:
        return {20.0f, -220.0f, 180.0f, 220.0f};
    case SMChartType::Coherence:
        return {0.1f, -0.05f, 0.9f, 1.05f};
    case SMChartType::GroupDelay:
        return {2.0f, -100.0f, 98.0f, 100.0f};
    case SMChartType::Magnitude:
    case SMChartType::Spectrum:
    case SMChartType::Spectrogram:
        break;
    }
    // Shared by the dB views: at least 5 dB high, between -100 and 40 dB.
    return {5.0f, -100.0f, 35.0f, 40.0f};
}

// Distance between horizontal grid lines in the unit of the view; it does not change with the
// zoom.
float yGridStep (SMChartType t)
{
    switch (t)
    {
    case SMChartType::Impulse:
        return 0.5f;
    case SMChartType::Phase:
        return 45.0f;
    case SMChartType::Coherence:
        return 0.2f;
    case SMChartType::GroupDelay:
        return 5.0f;
    case SMChartType::Magnitude:
    case SMChartType::Spectrum:
    case SMChartType::Spectrogram:
        break;
    }
    return 10.0f;
}
} // namespace

// Menu ids are the enum value plus 1, since a ComboBox uses id 0 for no selection. The axis range
// starts as zeros, so resetView has to run before the first paint, or the mapping would divide by
// zero.
SMChart::SMChart (SMChartType initialType) : type (initialType)
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    for (int i = 0; i < 7; ++i)
        typeBox.addItem (typeCaptions[i], i + 1);
    typeBox.setSelectedId ((int) type + 1, juce::dontSendNotification);
    typeBox.onChange = [this] { typeChanged(); };

    for (auto* b : {&xInButton, &xOutButton, &yInButton, &yOutButton})
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0x30ffffff));
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffb8cce0));
        addAndMakeVisible (*b);
    }
    // The two factors are reciprocal, 0.8 * 1.25 = 1, so one step in and one step out restore the
    // range unless a limit cut it in between.
    xInButton.onClick = [this] { zoomX (0.8f); };
    xOutButton.onClick = [this] { zoomX (1.25f); };
    yInButton.onClick = [this] { zoomY (0.8f); };
    yOutButton.onClick = [this] { zoomY (1.25f); };
    addAndMakeVisible (typeBox);
    resetView();
}

// Switches the view from code. The range is reset because the old one may be in another unit, and
// the menu follows without a notification so that typeChanged does not run as well.
void SMChart::setType (SMChartType t)
{
    type = t;
    resetView();
    typeBox.setSelectedId ((int) t + 1, juce::dontSendNotification);
    repaint();
}

void SMChart::typeChanged()
{
    const int id = typeBox.getSelectedId();
    // Id 0 means nothing is selected, and an id above 7 would cast to a value the enum does not
    // name.
    if (id < 1 || id > 7)
        return;
    type = (SMChartType) (id - 1);
    resetView();
    typeBox.setSelectedId (id, juce::dontSendNotification);
    repaint();
}

// Replaces the live curve. An empty trace wipes it from the chart, since drawTrace returns for
// fewer than two values even though hasLiveTrace is set.
void SMChart::setLiveTrace (const SMTrace& trace)
{
    liveTrace = trace;
    hasLiveTrace = true;
    repaint();
}

// The name is the key, so storing under a name already in use replaces that trace.
void SMChart::setTrace (const juce::String& name, const SMTrace& trace)
{
    storedTraces[name.toStdString()] = trace;
    repaint();
}

void SMChart::removeTrace (const juce::String& name)
{
    storedTraces.erase (name.toStdString());
    repaint();
}

// Unknown names are ignored here and in setTraceColour. This case is normal: the panel stores no
// curve in a chart whose view had no data at that moment.
void SMChart::setTraceVisible (const juce::String& name, bool visible)
{
    if (auto it = storedTraces.find (name.toStdString()); it != storedTraces.end())
    {
        it->second.visible = visible;
        repaint();
    }
}

void SMChart::setTraceColour (const juce::String& name, juce::uint32 colour)
{
    if (auto it = storedTraces.find (name.toStdString()); it != storedTraces.end())
    {
        it->second.colour = colour;
        repaint();
    }
}

// Moves a trace to a new key together with its data, colour and visibility. Nothing happens when
// the names are equal, the old one is missing or the new one is taken, so a rename cannot
// overwrite another trace.
void SMChart::renameTrace (const juce::String& oldName, const juce::String& newName)
{
    const auto oldKey = oldName.toStdString(), newKey = newName.toStdString();
    auto it = storedTraces.find (oldKey);
    if (oldKey == newKey || it == storedTraces.end() || storedTraces.count (newKey) != 0)
        return;
    // Copied before the erase, which destroys the element the iterator points to.
    auto copy = it->second;
    copy.name = newName;
    storedTraces.erase (it);
    storedTraces[newKey] = std::move (copy);
    repaint();
}

void SMChart::setShowLiveTrace (bool show)
{
    showLiveTrace = show;
    repaint();
}

// A negative value means no reference; drawImpulseTrace then puts the arrival of each trace at
// time zero.
void SMChart::setReferenceDelay (float ms)
{
    referenceDelayMs = ms;
    repaint();
}

// Turns one dB spectrum into a column, blends it with the newest kept one if smoothing is on, and
// appends it at the back, which is drawn at the right edge. An empty spectrum adds nothing.
void SMChart::pushSpectrogramColumn (const std::vector<float>& spectrumDb, double sampleRate)
{
    if (spectrumDb.empty())
        return;
    auto column = SoundMeterCore::spectrogramColumn (spectrumDb, sampleRate, spectrogramRowsPerOctave);
    // With smoothing N the new column counts 1/N and the previous, already blended one the rest.
    // For N = 4, -60 dB followed by -40 dB gives 0.75 * -60 + 0.25 * -40 = -55 dB. Columns of
    // different length are not blended, as the loop reads both with the same index.
    if (spectrogramSmoothing >= 2 && !spectrogramColumns.empty() &&
        spectrogramColumns.back().size() == column.size())
    {
        const float w = 1.0f / (float) spectrogramSmoothing;
        const auto& newest = spectrogramColumns.back();
        for (size_t j = 0; j < column.size(); ++j)
            column[j] = (1.0f - w) * newest[j] + w * column[j];
    }
    spectrogramColumns.push_back (std::move (column));
    // The front holds the oldest column, so the picture scrolls left once the history is full.
    while (spectrogramColumns.size() > (size_t) maxSpectrogramColumns)
        spectrogramColumns.pop_front();
    repaint();
}

//==============================================================================
void SMChart::resetView()
{
    // Sets the starting range of the current type; callers ask for the repaint themselves. For the
    // spectrogram the y range is not a position but the span of decibels spread over the colour
    // scale.
    switch (type)
    {
    case SMChartType::Impulse:
        xMin = -5.0f, xMax = 80.0f, yMin = -1.2f, yMax = 1.2f;
        break;
    case SMChartType::Phase:
        xMin = 20.0f, xMax = 20000.0f, yMin = -180.0f, yMax = 180.0f;
        break;
    case SMChartType::Coherence:
        xMin = 20.0f, xMax = 20000.0f, yMin = 0.0f, yMax = 1.0f;
        break;
    case SMChartType::GroupDelay:
        xMin = 20.0f, xMax = 20000.0f, yMin = -20.0f, yMax = 20.0f;
        break;
    case SMChartType::Spectrogram:
        xMin = 20.0f, xMax = 20000.0f, yMin = -90.0f, yMax = 0.0f;
        break;
    case SMChartType::Magnitude:
    case SMChartType::Spectrum:
        xMin = 20.0f, xMax = 20000.0f, yMin = -80.0f, yMax = 15.0f;
        break;
    }
}

// Forces the range back into its limits after a zoom or pan. Order matters: the minimum size comes
// first, then the lower end is clamped, then the upper end is derived from the clamped lower one.
// A view pushed far outside therefore still ends up with a positive width and height.
void SMChart::clampView()
{
    if (type == SMChartType::Impulse)
    {
        // Milliseconds, at least 2 wide. A view of -3000 to -2500 first gets xMin = -2000, then
        // xMax = max (-1998, -2500) = -1998.
        if (xMax - xMin < 2.0f)
            xMax = xMin + 2.0f;
        xMin = juce::jlimit (-2000.0f, 9000.0f, xMin);
        xMax = std::max (xMin + 2.0f, std::min (xMax, 10000.0f));
    }
    else
    {
        // On a logarithmic axis the minimum width is a ratio, 5 percent, instead of a difference
        // in hertz.
        const float x1 = std::max (xMax, xMin * 1.05f);
        xMin = juce::jlimit (minHz, 24000.0f, xMin);
        xMax = std::max (xMin * 1.05f, std::min (x1, maxHz));
    }

    const auto lim = yLimitsFor (type);
    if (yMax - yMin < lim.span)
        yMax = yMin + lim.span;
    yMin = juce::jlimit (lim.lo, lim.hiBottom, yMin);
    yMax = std::max (yMin + lim.span, std::min (yMax, lim.hiTop));

    // Keeps zero in view by sliding the range without changing its height: 10 to 30 becomes 0 to
    // 20, and -90 to -30 becomes -60 to 0. Coherence is exempt, so its view can be narrowed to the
    // part near 1.
    if (type != SMChartType::Coherence)
    {
        if (yMin > 0.0f)
        {
            yMax -= yMin;
            yMin = 0.0f;
        }
        else if (yMax < 0.0f)
        {
            yMin -= yMax;
            yMax = 0.0f;
        }
    }
}

// Factors below 1 narrow the view, those above 1 widen it. The impulse axis scales about its
// middle: -5 to 80 with 0.8 has centre 37.5 and half width 34, giving 3.5 to 71.5.
void SMChart::zoomX (float f)
{
    if (type == SMChartType::Impulse)
    {
        const float c = 0.5f * (xMin + xMax), half = 0.5f * (xMax - xMin) * f;
        xMin = c - half;
        xMax = c + half;
    }
    else
    {
        // The geometric mean is the visual middle of a logarithmic axis, and raising the ratios to
        // the power f scales the distances in decades. With 0.8, 20 to 20000 Hz shrinks from 3 to
        // 2.4 decades, about 40 Hz to 10 kHz.
        const float c = std::sqrt (xMin * xMax);
        xMin = std::max (c / std::pow (c / xMin, f), minHz);
        xMax = std::min (c * std::pow (xMax / c, f), maxHz);
    }
    clampView();
    repaint();
}

// Linear in all views. -80 to 15 with 0.8 becomes -70.5 to 5.5, after which clampView may slide
// the range to keep zero visible.
void SMChart::zoomY (float f)
{
    const float c = 0.5f * (yMin + yMax), half = 0.5f * (yMax - yMin) * f;
    yMin = c - half;
    yMax = c + half;
    clampView();
    repaint();
}

//==============================================================================
juce::Rectangle<float> SMChart::getPlotArea() const
{
    // The spectrogram keeps room on the right for its colour scale.
    const int rightRoom = type == SMChartType::Spectrogram ? 28 : 0;
    // 44 px on the left hold the value labels and 4 px stay free on the right; vertically 26 px go
    // to the title strip and 18 px to the labels below. A component smaller than that gives an
    // empty area instead of a negative one.
    return {44.0f, titleHeight, (float) std::max (0, getWidth() - 48 - rightRoom),
            (float) std::max (0, getHeight() - 44)};
}

// Frequencies are placed by the logarithm of their ratio to xMin: 1000 Hz in 20 to 20000 lies at
// log 50 / log 1000 = 0.566 of the width. Values outside the view map outside the plot, so callers
// filter or clip.
float SMChart::xToPixel (float v, juce::Rectangle<float> p) const
{
    if (type == SMChartType::Impulse)
        return p.getX() + (v - xMin) / (xMax - xMin) * p.getWidth();
    return p.getX() + std::log10 (v / xMin) / std::log10 (xMax / xMin) * p.getWidth();
}

// Pixels count downwards, hence the subtraction from the bottom edge. The result is not clipped.
float SMChart::valueToY (float v, juce::Rectangle<float> p) const
{
    return p.getBottom() - (v - yMin) / (yMax - yMin) * p.getHeight();
}

void SMChart::resized()
{
    const auto plot = getPlotArea();
    const int pw = (int) plot.getWidth(), ph = (int) plot.getHeight();
    typeBox.setBounds (getWidth() - 118, 3, 116, 20);
    // The X buttons sit inside the lower right corner of the plot and the Y buttons inside its
    // upper left corner.
    xInButton.setBounds (pw, ph + 8, 20, 16);
    xOutButton.setBounds (pw + 22, ph + 8, 20, 16);
    yInButton.setBounds (46, 28, 20, 16);
    yOutButton.setBounds (68, 28, 20, 16);
}

//==============================================================================
void SMChart::mouseDown (const juce::MouseEvent& e)
{
    // A press in the title strip starts no pan. For other presses the range is saved, because
    // mouseDrag works from this snapshot.
    dragging = e.position.y >= titleHeight;
    if (!dragging)
        return;
    dragStartX = e.position.x;
    dragStartY = e.position.y;
    dragXMin = xMin, dragXMax = xMax, dragYMin = yMin, dragYMax = yMax;
}

// Computes the range from the values saved at the press and the whole distance since then, not
// from the previous drag event. Movement swallowed by a limit is thus not lost: the view returns
// to its old place when the pointer does.
void SMChart::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    const auto plot = getPlotArea();
    // At least 1 px, so a collapsed plot does not cause a division by zero.
    const float w = std::max (1.0f, plot.getWidth()), h = std::max (1.0f, plot.getHeight());
    const float dx = e.position.x - dragStartX, dy = e.position.y - dragStartY;
    if (type == SMChartType::Impulse)
    {
        const float shift = (dragXMax - dragXMin) / w * dx;
        xMin = dragXMin - shift;
        xMax = dragXMax - shift;
    }
    else
    {
        // Panning a logarithmic axis multiplies both ends by the same ratio. A view of 100 to
        // 10000 Hz dragged right by a quarter of the width gives r = 100^-0.25 = 0.316, so about
        // 32 to 3160 Hz.
        const float r = std::pow (dragXMax / dragXMin, -dx / w);
        xMin = std::max (dragXMin * r, minHz);
        xMax = std::min (dragXMax * r, maxHz);
    }
    // Added, not subtracted, because pixel y grows downwards: dragging down brings higher values
    // into view.
    const float shift = (dragYMax - dragYMin) / h * dy;
    yMin = dragYMin + shift;
    yMax = dragYMax + shift;
    clampView();
    repaint();
}

void SMChart::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.position.y < titleHeight)
        return;
    resetView();
    repaint();
}

void SMChart::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.position.y < titleHeight)
        return;
    // The factors are close to reciprocal (0.82 * 1.22 = 1.0004), so a notch in and a notch out
    // nearly cancel.
    const float f = wheel.deltaY > 0.0f ? 0.82f : 1.22f;
    const auto plot = getPlotArea();
    const float w = std::max (1.0f, plot.getWidth()), h = std::max (1.0f, plot.getHeight());
    const float mx = e.position.x, my = e.position.y;

    if (e.mods.isCtrlDown())
    {
        if (type == SMChartType::Impulse)
        {
            const float c = 0.5f * (yMin + yMax), half = 0.5f * (yMax - yMin) * f;
            yMin = c - half;
            yMax = c + half;
        }
        else
        {
            // Value under the pointer, the inverse of valueToY. Scaling the distances above and
            // below it by the same factor leaves that value where it is on screen.
            const float v = (h - my + titleHeight) / h * (yMax - yMin) + yMin;
            yMax = v + (yMax - v) * f;
            yMin = v - (v - yMin) * f;
        }
    }
    else if (type == SMChartType::Impulse)
    {
        // Time under the pointer, 44 being the left edge of the plot. Pointing at 20 ms in -5 to
        // 80 with 0.82 gives 20 + 60 * 0.82 = 69.2 and 20 - 25 * 0.82 = -0.5, so 20 ms stays in
        // place.
        const float v = (mx - 44.0f) / w * (xMax - xMin) + xMin;
        xMax = v + (xMax - v) * f;
        xMin = v - (v - xMin) * f;
    }
    else
    {
        // The same for frequencies, with ratios and powers in place of differences and products.
        const float v = xMin * std::pow (xMax / xMin, (mx - 44.0f) / w);
        xMin = std::max (v / std::pow (v / xMin, f), minHz);
        xMax = std::min (v * std::pow (xMax / v, f), maxHz);
    }
    clampView();
    repaint();
}

//==============================================================================
juce::uint32 SMChart::spectrogramColour (float v)
{
    // Tested before the clamp, because comparisons with NaN are false and it would pass through to
    // the integer conversion.
    if (std::isnan (v))
        return 0xffffffff;
    v = juce::jlimit (0.0f, 1.0f, v);
    struct Stop
    {
        float pos;
        int r, g, b;
    };
    // Positions must rise from 0 to 1: the search below stops at the first stop not under v, and
    // the interpolation divides by the distance between neighbours.
    static constexpr Stop stops[] = {{0.00f, 0, 0, 40},  {0.10f, 0, 0, 180},    {0.28f, 0, 200, 220},
                                     {0.48f, 0, 200, 0}, {0.65f, 220, 220, 0},  {0.80f, 255, 100, 0},
                                     {0.92f, 255, 0, 0}, {1.00f, 255, 255, 255}};
    // Starting at 1 and ending at 7 keeps both neighbours inside the table. For v = 0.19 the
    // search stops at 0.28, t is about 0.5, and the colour lies midway between (0, 0, 180) and (0,
    // 200, 220).
    int upper = 1;
    while (upper < 7 && stops[upper].pos < v)
        ++upper;
    const auto& a = stops[upper - 1];
    const auto& b = stops[upper];
    const float t = (v - a.pos) / (b.pos - a.pos);
    auto channel = [t] (int lo, int hi) { return (juce::uint32) (int) ((float) lo + (float) (hi - lo) * t); };
    return 0xff000000u | (channel (a.r, b.r) << 16) | (channel (a.g, b.g) << 8) | channel (a.b, b.b);
}

void SMChart::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff07101c));
    const auto plot = getPlotArea();
    if (type == SMChartType::Spectrogram)
    {
        // The spectrogram draws its own background, labels and scale, and no traces.
        paintSpectrogram (g, plot);
        return;
    }

    g.setColour (juce::Colour (0xff050d17));
    g.fillRect (plot);
    paintGrid (g, plot);
    g.setColour (juce::Colour (0xff1a2e4a));
    g.drawRect (plot, 1.0f);

    // Stored curves go first, in byte order of their names, so the live curve ends up on top.
    for (const auto& [key, trace] : storedTraces)
        if (trace.visible)
            drawTrace (g, trace, plot, juce::Colour (trace.colour).withAlpha ((juce::uint8) 0xd1), 1.6f);
    if (hasLiveTrace && showLiveTrace)
        drawTrace (g, liveTrace, plot, juce::Colour (0xff4fc3f7), 2.0f);

    g.setColour (juce::Colour (0x4c3d5978));
    g.setFont (7.5f);
    g.drawText ("Wheel:zoom  Ctrl+Wheel:Y  Drag:pan  DblClick:reset",
                juce::Rectangle<float> (92, 29, 280, 11), juce::Justification::centredLeft);
}

void SMChart::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot)
{
    g.setFont (monoFont (8.0f));
    const float bottom = plot.getBottom();
    std::vector<float> ticks;
    if (type == SMChartType::Impulse)
    {
        // The step grows with the visible time so that labels keep apart: -5 to 80 spans 85 ms,
        // which selects 10 ms and ticks at 0, 10 ... 80. The small tolerance keeps the last tick
        // despite rounding in the repeated addition.
        const float span = xMax - xMin;
        const float step = span > 200.0f ? 50.0f : span > 50.0f ? 10.0f : span > 20.0f ? 5.0f : 2.0f;
        for (float v = std::ceil (xMin / step) * step; v <= xMax + 0.001f; v += step)
            ticks.push_back (v);
    }
    else
    {
        for (float f : {20.0f, 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f,
                        16000.0f, 20000.0f})
            if (f >= xMin && f <= xMax)
                ticks.push_back (f);
    }
    for (float v : ticks)
    {
        const float x = xToPixel (v, plot);
        if (type == SMChartType::Impulse && (x < plot.getX() || x > plot.getRight()))
            continue;
        // Time zero and 1 kHz get a brighter line. The exact comparison works because 1000 comes
        // unchanged from the list above.
        const bool major = type == SMChartType::Impulse ? std::abs (v) < 0.01f : v == 1000.0f;
        g.setColour (juce::Colour (major ? 0x35ffffffu : 0x12ffffffu));
        g.drawVerticalLine ((int) x, plot.getY(), bottom);
        g.setColour (juce::Colour (0xff3d5978));
        const auto text = type == SMChartType::Impulse ? juce::String ((int) v) : frequencyLabel (v, "K");
        g.drawText (text, juce::Rectangle<float> (x - 14.0f, bottom + 2.0f, 28.0f, 14.0f),
                    juce::Justification::centred);
    }

    const float step = yGridStep (type);
    const bool oneDecimal = type == SMChartType::Impulse || type == SMChartType::Coherence;
    // Lines are counted from the lower edge: -80 to 15 in steps of 10 gives -80, -70 ... 10. The
    // one at zero is brighter.
    for (float v = yMin; v <= yMax + 0.001f; v += step)
    {
        const float y = valueToY (v, plot);
        if (y < plot.getY() - 1.0f || y > bottom + 1.0f)
            continue;
        g.setColour (juce::Colour (std::abs (v) < 0.001f ? 0x35ffffffu : 0x12ffffffu));
        g.fillRect (plot.getX(), (float) (int) y, plot.getWidth(), 1.0f);
        g.setColour (juce::Colour (0xff3d5978));
        g.drawText (oneDecimal ? juce::String (v, 1) : juce::String ((int) v),
                    juce::Rectangle<float> (0.0f, y - 7.0f, 42.0f, 14.0f), juce::Justification::centredRight);
    }
}

// Draws a curve by computing one value per horizontal pixel, so the cost follows the plot width
// and not the number of bins. The impulse view goes to drawImpulseTrace; other views read data as
// evenly spaced bins from 0 Hz to half the sample rate.
void SMChart::drawTrace (juce::Graphics& g, const SMTrace& trace, juce::Rectangle<float> plot,
                         juce::Colour colour, float thickness) const
{
    const int n = (int) trace.data.size();
    if (n < 2 || !(trace.sampleRate > 0.0) || !std::isfinite (trace.sampleRate))
        return;
    const int points = std::max ((int) plot.getWidth(), 2);
    if (type == SMChartType::Impulse && trace.isImpulse)
    {
        drawImpulseTrace (g, trace, plot, colour, thickness, points);
        return;
    }

    // n values enclose n - 1 intervals: 8193 values at 48000 Hz give 24000 / 8192 = 2.93 Hz per
    // bin.
    const double binHz = trace.sampleRate * 0.5 / std::max (n - 1, 1);
    const float top = plot.getY() - 2.0f, low = plot.getBottom() + 2.0f;
    const bool phase = type == SMChartType::Phase;
    juce::Path path;
    float previous = 0.0f;
    bool started = false;
    g.setColour (colour);
    for (int i = 0; i <= points; ++i)
    {
        const double f = xMin * std::pow ((double) xMax / xMin, (double) i / points);
        // Limited before the conversion to int, which is undefined for values that do not fit.
        // Positions past either end take the first or last bin.
        const double u = juce::jlimit (-1.0, (double) n, f / binHz);
        const int k = (int) std::floor (u);
        float value;
        if (k < 0)
            value = trace.data[0];
        else if (k + 1 >= n)
            value = trace.data[(size_t) n - 1];
        else
        {
            const float frac = (float) (u - k);
            const float a = trace.data[(size_t) k], b = trace.data[(size_t) k + 1];
            if (phase)
            {
                // Phase wraps, so the interpolation runs over cosine and sine. Halfway between 179
                // and -179 degrees this gives 180, where a plain average would give 0.
                const float ra = juce::degreesToRadians (a), rb = juce::degreesToRadians (b);
                const float c = std::cos (ra) + (std::cos (rb) - std::cos (ra)) * frac;
                const float s = std::sin (ra) + (std::sin (rb) - std::sin (ra)) * frac;
                value = juce::radiansToDegrees (std::atan2 (s, c));
            }
            else
                value = a + (b - a) * frac;
        }
        const float x = plot.getX() + (float) i;
        const float y = juce::jlimit (top, low, valueToY (value, plot));
        if (!std::isfinite (value) || !std::isfinite (y))
        {
            started = false; // no place on the chart: a gap
            continue;
        }
        // A phase step above 160 degrees is taken as a wrap: the path so far is stroked and a new
        // one begins, so no vertical line crosses the chart.
        if (!started || (phase && std::abs (value - previous) > 160.0f))
        {
            g.strokePath (path, juce::PathStrokeType (thickness));
            path.clear();
            path.startNewSubPath (x, y);
        }
        else
            path.lineTo (x, y);
        started = true;
        previous = value;
    }
    g.strokePath (path, juce::PathStrokeType (thickness));
}

void SMChart::drawImpulseTrace (juce::Graphics& g, const SMTrace& trace, juce::Rectangle<float> plot,
                                juce::Colour colour, float thickness, int points) const
{
    // Times on the axis are relative to ref, the chosen reference delay or else the latency of the
    // trace itself. In the second case the peak falls on zero.
    const int n = (int) trace.data.size();
    const double msPerSample = 1000.0 / trace.sampleRate;
    const bool hasReference = referenceDelayMs >= 0.0f;
    const double ref = hasReference ? referenceDelayMs : trace.latencyMs;
    // Time of sample 0, found by going back from the arrival of the peak. At 48 kHz with 10 ms
    // latency and the peak at index 240, t0 = 10 - 5 = 5 ms. Pixel time 0 with ref = 10 then reads
    // sample (0 + 10 - 5) / 0.020833 = 240, the peak.
    const double t0 = trace.latencyMs - msPerSample * trace.peakIndex;
    const float top = plot.getY() - 2.0f, low = plot.getBottom() + 2.0f;
    if (!std::isfinite (msPerSample) || !(msPerSample > 0.0) || !std::isfinite (ref) || !std::isfinite (t0))
        return; // no time axis for it

    juce::Path path;
    bool started = false;
    for (int i = 0; i <= points; ++i)
    {
        const double t = xMin + (double) (xMax - xMin) * i / points;
        const double s = juce::jlimit (-1.0, (double) n, (t + ref - t0) / msPerSample);
        const int k = (int) std::floor (s);
        // Outside the recorded samples the curve is a flat zero, unlike drawTrace, which holds the
        // end values.
        float value = 0.0f;
        if (k >= 0 && k + 1 < n)
            value = trace.data[(size_t) k] +
                    (trace.data[(size_t) k + 1] - trace.data[(size_t) k]) * (float) (s - k);
        const float x = plot.getX() + (float) i, y = juce::jlimit (top, low, valueToY (value, plot));
        if (!std::isfinite (value) || !std::isfinite (y))
            started = false; // no place on the chart: a gap
        else if (!started)
            path.startNewSubPath (x, y), started = true;
        else
            path.lineTo (x, y);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness));

    // Arrival relative to the axis origin: zero without a reference, positive when this trace
    // arrives later. The dot sits at the height of value 1, whatever the curve reaches there.
    const float d = (float) (trace.latencyMs - ref);
    if (d >= xMin && d <= xMax)
    {
        const float x = xToPixel (d, plot), y = valueToY (1.0f, plot);
        g.setColour (juce::Colour (0xfffbbf24));
        g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
        juce::String text;
        juce::Colour textColour (0xfffbbf24);
        if (hasReference)
        {
            text = (d >= 0.0f ? "+" : "") + juce::String (d, 2) + " ms";
            // Green within 0.1 ms of the reference, amber for later and red for earlier arrivals,
            // the limits delayDifferenceColour uses in the panel.
            textColour =
                juce::Colour (std::abs (d) < 0.1f ? 0xff34d399u : (d > 0.0f ? 0xfffbbf24u : 0xfff87171u));
        }
        else
            text = juce::String (trace.latencyMs, 2) + " ms";
        g.setColour (textColour);
        g.setFont (9.0f);
        g.drawText (text,
                    juce::Rectangle<float> ((float) (int) x + 6.0f, (float) (int) y - 10.0f, 80.0f, 14.0f),
                    juce::Justification::centredLeft);
    }

    if (xMin <= 0.0f && xMax >= 0.0f)
    {
        const float x = xToPixel (0.0f, plot);
        juce::Path line, dashed;
        line.startNewSubPath (x, plot.getY());
        line.lineTo (x, plot.getBottom());
        const float dashes[] = {4.0f, 3.0f};
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
        g.setColour (juce::Colour (0x665eead4));
        g.fillPath (dashed);
    }
}

void SMChart::paintSpectrogram (juce::Graphics& g, juce::Rectangle<float> plot)
{
    g.setColour (juce::Colour (0xff020810));
    g.fillRect (plot);
    const int pw = (int) plot.getWidth(), ph = (int) plot.getHeight();
    if (spectrogramColumns.empty())
    {
        g.setColour (juce::Colour (0x801a3060));
        g.setFont (12.0f);
        g.drawText ("Spectrogram  --  Start measurement", plot, juce::Justification::centred);
    }
    else if (pw > 0 && ph > 0)
    {
        // Not cleared on creation, since the loops below write each pixel.
        juce::Image image (juce::Image::RGB, pw, ph, false);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        const int m = (int) spectrogramColumns.size();
        const int rows = (int) spectrogramColumns.back().size();
        const float span = yMax - yMin;
        // Stretches the whole kept history over the width: with 100 columns on 400 px, one column
        // covers 4 px.
        for (int i = 0; i < pw; ++i)
        {
            const auto& column =
                spectrogramColumns[(size_t) juce::jlimit (0, m - 1, (int) ((float) i / pw * m))];
            // Kept columns may differ in length, so the row index is bounded by the column being
            // read.
            const int r = std::min (rows, (int) column.size());
            for (int j = 0; j < ph; ++j)
            {
                // Row 0 is at the bottom. With r = 240 and 480 px, j = 0 computes row 240, limited
                // to 239, and j = 479 computes 0.5, cut to row 0.
                const int row = juce::jlimit (0, std::max (0, r - 1), (int) (r * (1.0f - (float) j / ph)));
                const float value = r > 0 ? column[(size_t) row] : yMin;
                // Maps yMin to 0 and yMax to 1, so zooming the value axis changes the contrast of
                // the picture.
                const float v = span > 0.0f ? (value - yMin) / span : value - yMin;
                pixels.setPixelColour (i, j, juce::Colour (spectrogramColour (v)));
            }
        }
        g.drawImage (image, plot);
    }

    g.setFont (8.5f);
    for (float f : {31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f})
    {
        if (f < xMin || f > xMax)
            continue;
        const float y = plot.getBottom() - (float) (int) (ph * std::log (f / xMin) / std::log (xMax / xMin));
        if (pw > 0)
        {
            g.setColour (juce::Colour (0x22ffffff));
            g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
        }
        g.setColour (juce::Colour (0xff5a8aaa));
        g.drawText (frequencyLabel (f, "k"), juce::Rectangle<float> (0.0f, y - 7.0f, 42.0f, 14.0f),
                    juce::Justification::centredRight);
    }

    // Scale and captions reach 2 + 8 + 22 = 32 px past the plot, which is the 28 px getPlotArea
    // reserves plus its 4 px margin.
    const float barX = plot.getRight() + 2.0f;
    for (int i = 0; i < ph; ++i)
    {
        g.setColour (juce::Colour (spectrogramColour (1.0f - (float) i / ph)));
        g.fillRect (barX, titleHeight + (float) i, 6.0f, 1.0f);
    }
    g.setColour (juce::Colour (0xff6090b0));
    g.setFont (7.5f);
    g.drawText (juce::String ((int) yMax) + "dB",
                juce::Rectangle<float> (barX + 8.0f, titleHeight, 22.0f, 10.0f),
                juce::Justification::centredLeft);
    g.drawText (juce::String ((int) yMin) + "dB",
                juce::Rectangle<float> (barX + 8.0f, titleHeight + ph - 10.0f, 22.0f, 10.0f),
                juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xff3a4a5a));
    g.setFont (10.0f);
    g.drawText ("Spectrogram", juce::Rectangle<float> ((float) getWidth() - 118.0f, 3.0f, 116.0f, 20.0f),
                juce::Justification::centredRight);
}
