#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/** The broadband energy-decay curve of the room acoustics screen over time from the impulse peak, with up to
    three dashed fit lines (EDT, T20, T30). Passive: the screen hands it data. */
class DecayChart : public juce::Component
{
public:
    struct Marker
    {
        bool visible = false;
        float startMs = 0.0f, startDb = 0.0f, endMs = 0.0f, endDb = 0.0f;
        juce::uint32 colour = 0;
        juce::String label{};
    };

    /** Copies the curve; the time axis spans the curve (at least 50 ms). An empty curve keeps the span. */
    void setData (const std::vector<float>& decay, double rate);

    /** Slots 0 ... 2 (EDT, T20, T30); others are ignored. */
    void setMarker (int slot, const Marker& marker);

    juce::Rectangle<float> getPlotArea() const;
    float timeToX (float ms) const;
    float dbToY (float db) const;

    /** Grid step of the time axis for a span: 500 ms above 2 s, 100 ms above 500 ms, else 50 ms. */
    static float timeStepFor (float spanMs);

    void paint (juce::Graphics&) override;

    std::vector<float> decayDb;
    double sampleRate = 48000.0;
    float spanMs = 1000.0f;
    float minDb = -80.0f, maxDb = 5.0f;
    std::array<Marker, 3> markers{};
};
