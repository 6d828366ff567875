#pragma once

#include "app/PanelActivity.h"
#include "engine/ChannelResult.h"
#include "engine/CrossoverAlignment.h"
#include "panels/timephase/XoverAlignChart.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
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
        SharedCurve magDb; // shared with the time-alignment result
        SharedCurve phaseDeg;
        double sampleRate = 48000.0;
        float delayMs = 0.0f;
        float levelDb = 0.0f;    // what magDb was referred to (ChannelResult::levelDb)
        bool levelKnown = false; // levelDb holds a measured level
    };

    /** Builds the screen's records from the time-alignment results, one per result, in their order. */
    static std::vector<Measured> measuredFrom (const std::vector<ChannelResult>& results);

    using AlignCurve = CrossoverAlignment::Curve;
    using Band = CrossoverAlignment::Band;

    static constexpr int gridPoints = CrossoverAlignment::gridPoints;

    XoverAlignPanel();
    ~XoverAlignPanel() override;

    void deactivate() override {}

    void refreshChannels();
    void recompute();
    void autoAlign();

    static AlignCurve resampleChannel (const Measured& m);

    /** Both channels of a pair on the common grid at their true relative level: b is raised by the level
        difference of the two measurements when both levels are known (each magDb is referred to its own
        1 kHz bin), so that their sums are those the car plays. */
    static std::pair<AlignCurve, AlignCurve> resamplePair (const Measured& a, const Measured& b);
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
