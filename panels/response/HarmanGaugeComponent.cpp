#include "panels/response/HarmanGaugeComponent.h"

#include "engine/NumberText.h"

#include <cmath>

void HarmanGaugeComponent::setScore (float newScore)
{
    score = newScore;
    repaint();
}

juce::Colour HarmanGaugeComponent::needleColour (float s)
{
    if (s > 70.0f)
        return juce::Colour (0xff30d158u);
    if (s > 40.0f)
        return juce::Colour (0xffff9f0au);
    return juce::Colour (0xffff453au);
}

juce::String HarmanGaugeComponent::valueText (float s)
{
    if (!std::isfinite (s))
        return "-";
    return std::abs (s) < 1e9f ? juce::String ((int) s) : NumberText::fixed (std::trunc (s), 0);
}

float HarmanGaugeComponent::angleFor (float value)
{
    return juce::degreesToRadians (135.0f + 270.0f * juce::jlimit (0.0f, 1.0f, value / 100.0f));
}

float HarmanGaugeComponent::dialRadius() const
{
    return 0.34f * (float) juce::jmin (getWidth(), getHeight());
}

juce::Point<float> HarmanGaugeComponent::centre() const
{
    return {(float) getWidth() / 2.0f, (float) getHeight() / 2.0f};
}

juce::Point<float> HarmanGaugeComponent::pointAt (float angle, float distance) const
{
    auto c = centre();
    return {c.x + distance * std::sin (angle), c.y - distance * std::cos (angle)};
}

void HarmanGaugeComponent::paintDial (juce::Graphics& g, float r) const
{
    auto c = centre();
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillEllipse (juce::Rectangle<float> (2.0f * (r + 8.0f), 2.0f * (r + 8.0f)).withCentre (c));
    g.setColour (juce::Colour (0xff38383au).withAlpha (0.6f));
    g.drawEllipse (juce::Rectangle<float> (2.0f * (r + 6.0f), 2.0f * (r + 6.0f)).withCentre (c), 1.5f);
    g.setColour (juce::Colour (0xeb2c2c2eu));
    g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c));

    struct Band
    {
        float from, to;
        juce::uint32 colour;
    };
    for (auto band :
         {Band{0.0f, 40.0f, 0xffff453au}, Band{40.0f, 70.0f, 0xffff9f0au}, Band{70.0f, 100.0f, 0xff30d158u}})
    {
        juce::Path arc;
        arc.addCentredArc (c.x, c.y, 0.86f * r, 0.86f * r, 0.0f, angleFor (band.from), angleFor (band.to),
                           true);
        g.setColour (juce::Colour (band.colour).withAlpha ((juce::uint8) 0xd9));
        g.strokePath (
            arc, juce::PathStrokeType (0.14f * r, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

void HarmanGaugeComponent::paintScale (juce::Graphics& g, float r) const
{
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    for (int v = 0; v <= 100; v += 20)
    {
        auto a = angleFor ((float) v);
        g.setColour (juce::Colour (0xd9ffffffu));
        g.drawLine (juce::Line<float> (pointAt (a, 0.79f * r - 2.0f), pointAt (a, 0.93f * r + 5.0f)), 1.8f);
        auto label = pointAt (a, 0.93f * r + 13.0f);
        g.setColour (juce::Colour (0xff6e6e76u));
        g.drawText (juce::String (v), (int) label.x - 16, (int) label.y - 8, 32, 16,
                    juce::Justification::centred);
    }
}

void HarmanGaugeComponent::paintNeedle (juce::Graphics& g, float r) const
{
    auto colour = needleColour (score);
    auto a = angleFor (score);
    juce::Path needle;
    needle.startNewSubPath (pointAt (a + juce::MathConstants<float>::pi, 0.16f * r));
    needle.lineTo (pointAt (a, 0.78f * r));
    g.setColour (colour);
    g.strokePath (needle,
                  juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    auto c = centre();
    g.setColour (juce::Colours::white);
    g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (c));
    g.setColour (colour);
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (c));
}

void HarmanGaugeComponent::paint (juce::Graphics& g)
{
    auto r = dialRadius();
    auto c = centre();
    paintDial (g, r);
    paintScale (g, r);
    // A score that is not a number has no place on the dial: no needle, and a dash for its value.
    const bool known = std::isfinite (score);
    if (known)
        paintNeedle (g, r);

    g.setColour (known ? needleColour (score) : juce::Colour (0xff6e6e76u));
    g.setFont (juce::Font (0.42f * r, juce::Font::bold));
    g.drawText (valueText (score), (int) (c.x - r), (int) (c.y + 0.12f * r), (int) (2.0f * r),
                (int) (0.5f * r), juce::Justification::centred, true);

    g.setColour (juce::Colour (0xff6e6e76u));
    g.setFont (juce::Font (0.13f * r, juce::Font::bold));
    g.drawText ("HARMAN SCORE", (int) (c.x - r), (int) (c.y + 0.56f * r), (int) (2.0f * r), (int) (0.2f * r),
                juce::Justification::centred, true);
}
