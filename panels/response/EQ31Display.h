#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** Graphic-equaliser editor: one knob per band on a smooth curve, edited by dragging vertically, the
    mouse wheel (half a dB per wheel step unit) or a double-click (back to 0 dB). Every edit is reported
    through onBandChanged; gains pushed in with setGains() are never reported.

    Layout: the bands share the width less 52 px on each side; +rangeDb lies 12 px below the top and
    -rangeDb 12 px above the bottom. Mouse input is ignored while the component is too small to hold the
    band area.
*/
class EQ31Display : public juce::Component
{
public:
    EQ31Display (int bandCount, float rangeDb);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** Replaces the gains when the vector has one value per band; otherwise does nothing. */
    void setGains (const std::vector<float>& gains);

    /** Every band back to 0 dB. */
    void resetGains();

    /** The band under an x position (clamped to the first and last band), or -1 while the band area has
        no width. */
    int bandAtX (float x) const;
    float xForBand (int band) const;
    float yForGain (float gainDb) const;

    /** The mouse steps, in component pixels (the handlers above call these). */
    void pressAt (float x, float y);
    void dragTo (float y);
    void doubleClickAt (float x);
    void wheelAt (float x, float deltaY);

    /** A band's frequency as its label shows it: "20", "800", "1.0k", "12.5k", "20k". */
    static juce::String frequencyLabel (float hz);

    static constexpr float sideMargin = 52.0f;
    static constexpr float verticalMargin = 12.0f;

    std::function<void (int band, float dB)> onBandChanged;
    const int bandCount;
    const float rangeDb;
    std::vector<float> bandFrequencies;
    std::vector<float> bandGains;
    int dragBand = -1;
    float dragStartY = 0.0f;
    float dragStartGain = 0.0f;

private:
    void setBand (int band, float gainDb);
    /** The curve through the gains; closedToZero: the areas between it and the 0 dB line. */
    juce::Path curvePath (bool closedToZero) const;
    void paintGrid (juce::Graphics&) const;
    void paintKnobs (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQ31Display)
};
