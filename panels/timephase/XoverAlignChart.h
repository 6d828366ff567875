#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Log-frequency chart of the crossover alignment screen: named curves over a dB axis, the overlap
    band shaded blue; wheel zooms (Ctrl: the level axis), drag pans, double-click resets the view.
*/
class XoverAlignChart : public juce::Component
{
public:
    struct Trace
    {
        std::vector<float> freqs;
        std::vector<float> db;
        juce::uint32 colour = 0xffffffff;
        juce::String name;
        float width = 1.5f;
    };

    XoverAlignChart() = default;

    void setTraces (std::vector<Trace>&& newTraces);
    void setBand (float lowHz, float highHz);

    const std::vector<Trace>& getTraces() const { return traces; }
    float getBandLowHz() const { return bandLowHz; }
    float getBandHighHz() const { return bandHighHz; }

    /** Plot area in component coordinates; empty when the component is too small. */
    juce::Rectangle<int> getPlotArea() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    // The visible view.
    float minHz = 20.0f, maxHz = 20000.0f;
    float topDb = 10.0f, bottomDb = -50.0f;

private:
    float xForHz (float hz) const;
    float yForDb (float db) const;
    float hzForX (float x) const;
    float dbForY (float y) const;
    void limitMaxHz();

    std::vector<Trace> traces;
    float bandLowHz = 0.0f, bandHighHz = 0.0f;

    float dragMinHz = 20.0f, dragMaxHz = 20000.0f, dragTopDb = 10.0f, dragBottomDb = -50.0f;
    juce::Point<float> dragStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverAlignChart)
};
