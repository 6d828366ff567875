/*
 * Draws a channel card in its on or off look and flips it on a mouse press. The look depends on
 * the public `on` flag alone, read afresh at each paint, so code that sets the flag itself must
 * also call repaint().
 */
#include "panels/setup/ChannelBtn.h"

ChannelBtn::ChannelBtn (const juce::String& channelId, const juce::String& channelName,
                        juce::Colour channelColour, const juce::String& band)
    : id (channelId), name (channelName), bandText (band), colour (channelColour)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ChannelBtn::mouseDown (const juce::MouseEvent&)
{
    // Flipped before the callback, so a handler that reads the button sees the same state it is
    // passed.
    on = !on;
    repaint();
    if (onToggle)
        onToggle (id, on);
}

void ChannelBtn::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The inset of 1 px leaves room for the 2 px outline, which is drawn centred on the edge. Very
    // small sizes are clamped to zero.
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) juce::jmax (0, w - 2), (float) juce::jmax (0, h - 2));

    if (on)
    {
        g.setColour (juce::Colour (0xff091a16));
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (colour);
        g.drawRoundedRectangle (r, 12.0f, 2.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xff0f1319));
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (juce::Colour (0x9938383a));
        g.drawRoundedRectangle (r, 12.0f, 1.0f);
    }

    const juce::Rectangle<float> dot (8.0f, (float) h / 2.0f - 6.0f, 12.0f, 12.0f);
    if (on)
    {
        g.setColour (colour);
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x80));
        g.drawEllipse (dot, 2.0f);
    }

    g.setColour (juce::Colour (on ? 0xffe6e9f0 : 0xff9ba8bf));
    g.setFont (juce::Font (13.0f, on ? juce::Font::bold : juce::Font::plain));
    g.drawText (name, juce::Rectangle<int> (28, 0, w - 98, h), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xff5a6580));
    g.setFont (juce::Font (10.0f));
    // Columns are measured from the right edge: at a width of 200 the band text spans 132 to 194
    // and the badge 102 to 128.
    g.drawText (bandText, juce::Rectangle<int> (w - 68, 0, 62, h), juce::Justification::centredRight, false);

    if (on)
    {
        const juce::Rectangle<int> badge (w - 98, (h - 16) / 2, 26, 16);
        g.setColour (colour);
        g.fillRoundedRectangle (badge.toFloat(), 8.0f);
        g.setColour (juce::Colour (0xff000000));
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        g.drawText ("ON", badge, juce::Justification::centred, false);
    }
}
