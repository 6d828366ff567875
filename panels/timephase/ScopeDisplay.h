#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <vector>

/** The screen of the oscilloscope: a 10 x 8 division graticule with the last few windows of CH1, CH2
    and the math channel, frozen snapshots, the trigger level, zero markers and two time cursors.

    It keeps what the oscilloscope screen hands it and what the mouse changes; it measures nothing.
    A window always spans the full plot width, whatever its length.
*/
class ScopeDisplay : public juce::Component
{
public:
    struct Snapshot
    {
        std::vector<float> ch1;
        std::vector<float> ch2;
        juce::uint32 colour = 0xffffffff;
    };

    static constexpr int maxHistory = 4;

    ScopeDisplay() = default;

    /** Adds one window per channel (empty windows are skipped), derives the math window and repaints. */
    void pushFrames (const std::vector<float>& ch1, const std::vector<float>& ch2);
    void clearHistory();
    void setPersistence (bool shouldPersist);
    void setSnapshots (const std::vector<Snapshot>& list);

    juce::Rectangle<int> getPlotArea() const;

    /** The path of one window, decimated to about 1200 points, levels clamped to just beyond the plot. */
    static juce::Path buildTracePath (const std::vector<float>& window, juce::Rectangle<int> plot,
                                      float voltsPerDiv, float offset);

    /** Decimation step used for a window of n samples. */
    static int decimationStep (size_t n);

    /** Alpha byte of window i of m in a channel's history. */
    static juce::uint8 historyAlpha (int index, int count, bool persistence);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    std::deque<std::vector<float>> ch1History, ch2History, mathHistory;
    bool ch1On = true, ch2On = true, mathOn = false;
    int mathOp = 0;
    float ch1VoltsPerDiv = 0.5f, ch2VoltsPerDiv = 0.5f, mathVoltsPerDiv = 0.5f;
    float ch1Offset = 0.0f, ch2Offset = 0.0f;
    float triggerLevel = 0.0f;
    bool persistence = false, cursorsOn = false;
    float cursorA = 0.25f, cursorB = 0.75f;
    float cursorLevel1 = 0.0f, cursorLevel2 = 0.0f;
    int dragCursor = -1;
    std::vector<Snapshot> snapshots;

private:
    float levelToY (float level, float voltsPerDiv, float offset) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeDisplay)
};
