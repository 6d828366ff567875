#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The drawn figures of the user manual and the AUTO guide, by id. */
enum ManualFigure
{
    SignalPath = 0,
    WorkOrder = 1,
    MicPlacement = 2,
    InputLevel = 3,
    Correction = 4,
    CrossoverOverlap = 5,
    DelayCalculation = 6,
    NearField = 7
};

/** Height in pixels a figure wants at a page width (200 for an unknown id). */
int manualFigureHeight (unsigned figure, int width);

/** The caption printed under a figure (empty for an unknown id). */
juce::String manualFigureCaption (unsigned figure);

/** Draws a figure filling r; draws nothing for an unknown id. Does not clip. */
void drawManualFigure (juce::Graphics& g, unsigned figure, juce::Rectangle<int> r);

// Drawing helpers the figures share.
void drawFigurePanel (juce::Graphics& g, juce::Rectangle<float> r);
void drawFigureBox (juce::Graphics& g, juce::Rectangle<float> q, const juce::String& title,
                    juce::Colour colour, const juce::String& subtitle, float size);
void drawFigureArrow (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour,
                      float thickness);
void drawFigureText (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& text, juce::Colour colour,
                     juce::Justification justification, float size);

// The diagram figures.
void drawSignalPathFigure (juce::Graphics& g, juce::Rectangle<int> r);
void drawWorkOrderFigure (juce::Graphics& g, juce::Rectangle<int> r);
void drawMicPlacementFigure (juce::Graphics& g, juce::Rectangle<int> r);
void drawDelayFigure (juce::Graphics& g, juce::Rectangle<int> r);
void drawNearFieldFigure (juce::Graphics& g, juce::Rectangle<int> r);
