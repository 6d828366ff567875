#include "panels/response/EQ31Display.h"

#include "engine/BandLevels.h"

#include <cmath>
#include <sstream>

EQ31Display::EQ31Display (int numBands, float range)
    : bandCount (juce::jmax (1, numBands)), rangeDb (range), bandFrequencies (makeFrequencyList (bandCount)),
      bandGains ((size_t) bandCount, 0.0f)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

int EQ31Display::bandAtX (float x) const
{
    auto bandWidth = (float) getWidth() - 2.0f * sideMargin;
    if (bandWidth <= 0.0f)
        return -1;
    auto band = (int) ((x - sideMargin) / bandWidth * (float) bandCount);
    return juce::jlimit (0, bandCount - 1, band);
}

float EQ31Display::xForBand (int band) const
{
    return sideMargin + ((float) band + 0.5f) * ((float) getWidth() - 2.0f * sideMargin) / (float) bandCount;
}

float EQ31Display::yForGain (float gainDb) const
{
    // Gains far beyond the range are drawn just beyond the component's edge.
    const float height = (float) getHeight();
    return juce::jlimit (-100.0f, height + 100.0f,
                         verticalMargin +
                             (rangeDb - gainDb) / (2.0f * rangeDb) * (height - 2.0f * verticalMargin));
}

void EQ31Display::setGains (const std::vector<float>& gains)
{
    if ((int) gains.size() != bandCount)
        return;
    bandGains = gains;
    repaint();
}

void EQ31Display::resetGains()
{
    std::fill (bandGains.begin(), bandGains.end(), 0.0f);
    repaint();
}

void EQ31Display::setBand (int band, float gainDb)
{
    auto g = juce::jlimit (-rangeDb, rangeDb, gainDb);
    bandGains[(size_t) band] = g;
    if (onBandChanged)
        onBandChanged (band, g);
    repaint();
}

void EQ31Display::pressAt (float x, float y)
{
    auto band = bandAtX (x);
    if (band < 0)
        return;
    dragBand = band;
    dragStartY = y;
    dragStartGain = bandGains[(size_t) band];
}

void EQ31Display::dragTo (float y)
{
    if (dragBand < 0 || dragBand >= bandCount || getHeight() <= 0)
        return;
    setBand (dragBand, dragStartGain + (dragStartY - y) / (float) getHeight() * 2.0f * rangeDb);
}

void EQ31Display::doubleClickAt (float x)
{
    auto band = bandAtX (x);
    if (band >= 0)
        setBand (band, 0.0f);
}

void EQ31Display::wheelAt (float x, float deltaY)
{
    auto band = bandAtX (x);
    if (band >= 0)
        setBand (band, bandGains[(size_t) band] + deltaY * 0.5f);
}

void EQ31Display::mouseDown (const juce::MouseEvent& e)
{
    pressAt (e.position.x, e.position.y);
}
void EQ31Display::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.position.y);
}
void EQ31Display::mouseDoubleClick (const juce::MouseEvent& e)
{
    doubleClickAt (e.position.x);
}

void EQ31Display::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    wheelAt (e.position.x, wheel.deltaY);
}

juce::String EQ31Display::frequencyLabel (float hz)
{
    if (hz < 1000.0f)
        return juce::String ((int) hz);
    auto kHz = hz / 1000.0f;
    if (hz < 10000.0f)
        return juce::String (kHz, 1) + "k";
    std::ostringstream shortest;
    shortest << kHz;
    return juce::String (shortest.str()) + "k";
}

juce::Path EQ31Display::curvePath (bool closedToZero) const
{
    // A gain that is not a number has no place on the chart: the curve has a gap there.
    auto drawn = [this] (int band)
    { return band >= 0 && band < bandCount && std::isfinite (bandGains[(size_t) band]); };
    juce::Path curve;
    for (int j = 0; j < bandCount; ++j)
    {
        if (!drawn (j))
            continue;
        auto x1 = xForBand (j), y1 = yForGain (bandGains[(size_t) j]);
        if (!drawn (j - 1))
        {
            curve.startNewSubPath (x1, closedToZero ? yForGain (0.0f) : y1);
            if (closedToZero)
                curve.lineTo (x1, y1);
        }
        else
        {
            auto x0 = xForBand (j - 1), y0 = yForGain (bandGains[(size_t) j - 1]);
            auto midX = 0.5f * (x0 + x1);
            curve.cubicTo (midX, y0, midX, y1, x1, y1);
        }
        if (closedToZero && !drawn (j + 1))
        {
            curve.lineTo (x1, yForGain (0.0f));
            curve.closeSubPath();
        }
    }
    return curve;
}

void EQ31Display::paintGrid (juce::Graphics& g) const
{
    auto w = (float) getWidth();
    g.setColour (juce::Colour (0x40ffffffu));
    g.fillRect (0.0f, (float) (int) yForGain (0.0f), w, 1.0f);

    for (auto level : {-rangeDb / 2.0f, -rangeDb, rangeDb / 2.0f, rangeDb})
    {
        auto y = (int) yForGain (level);
        g.setColour (juce::Colour (0x18ffffffu));
        g.fillRect (0.0f, (float) y, w, 1.0f);
        g.setColour (juce::Colour (0xff6e6e76u));
        g.setFont (8.5f);
        g.drawText (juce::String ((int) level) + "dB", 2, y - 8, 30, 16, juce::Justification::centredLeft);
    }

    g.setColour (juce::Colour (0x0dffffffu));
    for (int i = 0; i < bandCount; ++i)
        g.fillRect ((float) (int) xForBand (i), 0.0f, 1.0f, (float) getHeight());
}

void EQ31Display::paintKnobs (juce::Graphics& g) const
{
    auto dense = bandCount > 40;
    auto radius = dense ? 3.5f : 5.0f;
    for (int i = 0; i < bandCount; ++i)
    {
        auto gain = bandGains[(size_t) i];
        auto x = xForBand (i), y = yForGain (gain);
        const bool drawn = std::isfinite (gain); // a gain that is not a number gets no handle
        if (drawn)
        {
            g.setColour (juce::Colour (0xff0a84ffu));
            g.fillEllipse (x - radius, y - radius, 2.0f * radius, 2.0f * radius);
            g.setColour (juce::Colour (0xff121214u));
            g.fillEllipse (x - 0.6f * radius, y - 0.6f * radius, 1.2f * radius, 1.2f * radius);
        }

        if (!dense || i % 2 == 0)
        {
            g.setColour (juce::Colour (0xff6e6e76u));
            g.setFont (7.5f);
            g.drawText (frequencyLabel (bandFrequencies[(size_t) i]), (int) x - 14, getHeight() - 14, 28, 12,
                        juce::Justification::centred);
        }
        if (drawn && !dense && std::abs (gain) > 0.1f)
        {
            g.setColour (juce::Colour (gain > 0.0f ? 0xff30d158u : 0xffff453au));
            g.setFont (8.0f);
            g.drawText (juce::String (gain, 1), (int) x - 16, (int) y - 18, 32, 14,
                        juce::Justification::centred);
        }
    }
}

void EQ31Display::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff121214u));
    paintGrid (g);

    auto curve = curvePath (false);
    auto area = curvePath (true);
    auto blue = juce::Colour (0xff0a84ffu);
    g.setGradientFill (juce::ColourGradient (blue.withAlpha ((juce::uint8) 0x40), 0.0f, 0.0f,
                                             blue.withAlpha ((juce::uint8) 0x0d), 0.0f, (float) getHeight(),
                                             false));
    g.fillPath (area);

    g.setColour (blue);
    g.strokePath (curve,
                  juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    paintKnobs (g);

    g.setColour (juce::Colour (0x9938383au));
    g.drawRect (getLocalBounds(), 1);
}
