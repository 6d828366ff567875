#pragma once

#include "app/PanelActivity.h"
#include "panels/timephase/XoverAlignChart.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** Crossover alignment: how two measured speakers of one crossover add up, and
   the delay and polarity of the second one that give the strongest sum in the
   band where both play.

    The curves come from the time-alignment results through measuredProvider;
   each channel's phase is referenced to its own arrival, so the delay found
   here is relative to that.
*/
class XoverAlignPanel : public juce::Component, public PanelActivity
{
public:
    /** One measured channel (magnitude and phase on the FFT bins 0 ... sampleRate
     * / 2). */
    struct Measured
    {
        juce::String id;
        juce::String name;
        juce::uint32 colour = 0xffffffff;
        std::vector<float> magDb;
        std::vector<float> phaseDeg;
        double sampleRate = 48000.0;
        float delayMs = 0.0f;
    };

    /** A channel on the common 320-point log grid from 20 Hz to 20 kHz. */
    struct AlignCurve
    {
        std::vector<float> freqs;
        std::vector<float> magLin;
        std::vector<float> phaseRad;
    };

    /** The band where both channels play: within 15 dB of their maxima and within
     * 10 dB of each other. */
    struct Band
    {
        float lowHz = 0.0f;
        float highHz = 0.0f;
        bool exists() const { return lowHz < highHz; }
    };

    static constexpr int gridPoints = 320;

    XoverAlignPanel();
    ~XoverAlignPanel() override;

    void deactivate() override {}

    void refreshChannels();
    void recompute();
    void autoAlign();

    static AlignCurve resampleChannel (const Measured& m);
    static float summedLevel (const AlignCurve& a, const AlignCurve& b, float delayMs, bool invert,
                              float lowHz, float highHz);
    static Band overlapBand (const AlignCurve& a, const AlignCurve& b);

    void visibilityChanged() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    std::function<std::vector<Measured>()> measuredProvider;

    // Controls, reachable for the host's screen snapshots and for tests.
    juce::ComboBox comboA, comboB;
    juce::Slider delaySlider;
    juce::Label delayLabel;
    juce::TextButton invertButton;
    juce::TextButton autoAlignButton{"Auto Align"};
    juce::TextButton refreshButton;
    juce::Label resultLabel;
    juce::Label hintLabel;
    std::unique_ptr<XoverAlignChart> chart;

    const std::vector<Measured>& getMeasured() const { return measured; }
    bool isBInverted() const { return invertB; }

private:
    bool selectedPair (int& indexA, int& indexB) const;

    std::vector<Measured> measured;
    bool invertB = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverAlignPanel)
};
