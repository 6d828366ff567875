#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A small response chart of the manual's figures: a rectangle and the levels at its upper and lower edges.
 */
struct ResponseChart
{
    juce::Rectangle<float> area;
    float top = 12.0f;
    float bottom = -18.0f;
};

/** x of a frequency (clamped to 20 Hz .. 20 kHz) on the chart's logarithmic axis. */
float responseX (const ResponseChart& chart, float hz);

/** y of a level on the chart, clamped to its upper and lower edges. */
float responseY (const ResponseChart& chart, float db);

void drawResponseGrid (juce::Graphics& g, const ResponseChart& chart);
void drawResponseExample (juce::Graphics& g, juce::Rectangle<int> panel, bool after);
void drawCrossoverSlope (juce::Graphics& g, const ResponseChart& chart, bool highPass, juce::Colour colour);

void drawInputLevelFigure (juce::Graphics& g, juce::Rectangle<int> r);
void drawCorrectionFigure (juce::Graphics& g, juce::Rectangle<int> r);
void drawCrossoverFigure (juce::Graphics& g, juce::Rectangle<int> r);
