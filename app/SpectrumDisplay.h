#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

/** The log-frequency chart that the measuring screens embed: six curve slots (bin-grid spectra or
    explicit frequency lists, drawn as lines or bars), a dashed target curve and a peak hold fed by
    slot 0. Looks for changes every 16 ms while they come, and five times a second once the picture has not
    changed for half a second (a setter, a paint or the mouse brings the fast refresh back). Dragging pans
   both axes, the wheel zooms the frequency axis (with Ctrl the level axis) about the pointer, and a
   double-click restores the default view.

    The view never inverts or collapses: the frequency axis spans at least minFreqRatio, the level axis
    at least minDbSpan, and panning moves the whole window, stopping at the limits.
*/
class SpectrumDisplay : public juce::Component, private juce::Timer
{
public:
    struct Trace
    {
        std::string name;
        juce::uint32 colour = 0;
        std::vector<float> dB;
        std::vector<float> freqs; // empty: dB lies on the bin grid i * sampleRate / (2 n)
        bool active = true;
        float lineWidth = 2.0f;
        bool fill = false;
        bool alwaysLine = false;
    };

    static constexpr int numSlots = 6;
    static constexpr float lowestHz = 15.0f;
    static constexpr float highestHz = 25000.0f;
    static constexpr float lowestDb = -200.0f;
    static constexpr float minFreqRatio = 1.05f;
    static constexpr float minDbSpan = 6.0f;

    SpectrumDisplay();
    ~SpectrumDisplay() override;

    void setTraces (int slot, const std::vector<float>& dB, juce::uint32 colour, const std::string& name,
                    bool fill, bool alwaysLine);
    void setOverlay (int slot, const std::vector<float>& freqs, const std::vector<float>& dB,
                     juce::uint32 colour, const std::string& name, bool fill, bool alwaysLine);
    void clearOverlay (int slot);
    void clearAllTraces();

    void setTarget (const std::vector<float>& freqs, const std::vector<float>& dB);
    void clearTarget();

    /** Resets the peak hold to -200 dB, keeping its length. */
    void clear();

    void setDbRange (float minDb, float maxDb);
    void setFreqRange (float minHz, float maxHz);

    /** The level labels' spacing in dB: every 10 dB gridline where they are at least 15 px apart, else every
        20, 30 ... dB, so that labels never run into each other on a short chart. */
    static int levelLabelStepDb (float plotHeight, float dbSpan);

    /** Horizontal position of a frequency in the plot rectangle (the left edge for f <= 0). */
    float freqToX (float frequency, juce::Rectangle<float> plot) const;
    juce::Rectangle<float> plotArea() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** The refresh timer runs while the chart is on screen; it stops when the chart is not shown and starts
        again with the next paint. */
    bool isRefreshTimerRunning() const noexcept { return isTimerRunning(); }

    /** True while the chart looks for changes at its full rate (false once it has been still a while). */
    bool isRefreshingFast() const noexcept { return getTimerInterval() == refreshIntervalMs; }

    static constexpr int refreshIntervalMs = 16, idlePollIntervalMs = 200, stillTicksBeforeIdle = 30;

    /** Drag and wheel steps in component pixels (the mouse handlers call these). */
    void beginDrag (juce::Point<float> position);
    void dragTo (juce::Point<float> position);
    void zoomAt (juce::Point<float> position, bool zoomIn, bool levelAxis);
    void resetView();

    std::array<Trace, numSlots> traces;
    double sampleRate = 48000.0;
    float defaultMinDb = -90.0f, defaultMaxDb = 15.0f, defaultMinHz = 20.0f, defaultMaxHz = 20000.0f;
    float minHz = 20.0f, maxHz = 20000.0f, minDb = -90.0f, maxDb = 15.0f;
    float dbCeiling = 30.0f;
    struct DragStart
    {
        float x = 0.0f, y = 0.0f;
        float minHz = 20.0f, minDb = -90.0f, maxHz = 20000.0f, maxDb = 15.0f;
    } dragStart;
    bool peakHold = false;
    std::vector<float> peakHoldDb;
    bool barMode = false;
    std::vector<float> targetFreqs, targetDb;
    bool hasTarget = false;

    void visibilityChanged() override;

private:
    void timerCallback() override;
    void refreshFast();
    void newDataArrived();
    bool viewIsDrawable() const;

    /** Everything the chart draws comes from these; the last drawn copy tells whether the picture
        last painted still shows the current state. */
    struct DrawnState
    {
        std::array<Trace, numSlots> traces;
        std::vector<float> peakHoldDb, targetFreqs, targetDb;
        double sampleRate = 0.0;
        float minHz = 0.0f, maxHz = 0.0f, minDb = 0.0f, maxDb = 0.0f, dbCeiling = 0.0f;
        int width = -1, height = -1;
        bool peakHold = false, barMode = false, hasTarget = false;
    };
    bool frameIsCurrent() const;
    void rememberDrawnState();

    void renderFrame (juce::Graphics&, juce::Image* target); // target: the image g draws into, if any
    void drawBackground (juce::Graphics&);

    juce::Font labelFont;
    DrawnState drawn;
    int stillTicks = 0;       // refresh ticks in a row that found nothing new to draw
    bool frameValid = false;  // drawn holds the state of the last picture
    bool frameStored = false; // frameImage and shownImage show it
    juce::Image frameImage, shownImage, backgroundImage;
    struct BackgroundKey
    {
        int width = -1, height = -1;
        float minHz = 0.0f, maxHz = 0.0f, minDb = 0.0f, maxDb = 0.0f;
        bool operator== (const BackgroundKey&) const = default;
    } backgroundKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumDisplay)
};

std::unique_ptr<SpectrumDisplay> makeSpectrumDisplay();
