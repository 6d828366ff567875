#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

/** The seven views of the sound meter's measurement. */
enum class SMChartType
{
    Impulse = 0,
    Magnitude,
    Phase,
    Coherence,
    GroupDelay,
    Spectrum,
    Spectrogram
};

/** One curve of a sound meter chart. */
struct SMTrace
{
    std::vector<float> data; // one value per bin from 0 Hz to rate / 2, or impulse samples
    double sampleRate = 48000.0;
    float latencyMs = 0.0f; // arrival of the impulse peak
    float peakIndex = 0.0f; // index of the peak within data
    juce::uint32 colour = 0;
    juce::String name;
    bool visible = true;
    bool isImpulse = false;
};

/** Chart of the sound meter: one of seven views, chosen in its title strip, with a live trace over any number
    of stored traces, zoom and pan on both axes, an arrival marker in the impulse view and a scrolling
    spectrogram. It computes nothing about the measurement: the screen hands it finished vectors. */
class SMChart : public juce::Component
{
public:
    explicit SMChart (SMChartType initialType);

    SMChartType getType() const noexcept { return type; }
    void setType (SMChartType t);

    void setLiveTrace (const SMTrace& trace);
    void setTrace (const juce::String& name, const SMTrace& trace);
    void removeTrace (const juce::String& name);
    void setTraceVisible (const juce::String& name, bool visible);
    void setTraceColour (const juce::String& name, juce::uint32 colour);
    void renameTrace (const juce::String& oldName, const juce::String& newName);
    void setShowLiveTrace (bool show);
    void setReferenceDelay (float ms);

    /** Appends one column built from a dB spectrum of the given device rate; at most 512 are kept. */
    void pushSpectrogramColumn (const std::vector<float>& spectrumDb, double sampleRate);

    void resetView();
    void clampView();
    void zoomX (float factor);
    void zoomY (float factor);

    juce::Rectangle<float> getPlotArea() const;
    float xToPixel (float v, juce::Rectangle<float> plot) const;
    float valueToY (float v, juce::Rectangle<float> plot) const;

    /** Opaque colour of the spectrogram scale for a value 0 ... 1 (clamped; NaN gives white). */
    static juce::uint32 spectrogramColour (float v);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // Public for the screen and for tests.
    juce::ComboBox typeBox;
    SMChartType type;
    float referenceDelayMs = -1.0f;
    SMTrace liveTrace;
    bool hasLiveTrace = false;
    bool showLiveTrace = true;
    std::map<std::string, SMTrace> storedTraces; // keyed by the UTF-8 name, byte order
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    bool dragging = false;
    float dragStartX = 0, dragStartY = 0;
    float dragXMin = 0, dragXMax = 0, dragYMin = 0, dragYMax = 0;
    juce::TextButton xInButton{"X+"}, xOutButton{"X-"}, yInButton{"Y+"}, yOutButton{"Y-"};
    std::deque<std::vector<float>> spectrogramColumns;
    int spectrogramSmoothing = 1;
    int spectrogramRowsPerOctave = 24;

    static constexpr int maxSpectrogramColumns = 512;

private:
    void typeChanged();
    void drawTrace (juce::Graphics& g, const SMTrace& trace, juce::Rectangle<float> plot, juce::Colour colour,
                    float thickness) const;
    void drawImpulseTrace (juce::Graphics& g, const SMTrace& trace, juce::Rectangle<float> plot,
                           juce::Colour colour, float thickness, int points) const;
    void paintSpectrogram (juce::Graphics& g, juce::Rectangle<float> plot);
    void paintGrid (juce::Graphics& g, juce::Rectangle<float> plot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SMChart)
};
