#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/SpectrumDisplay.h"
#include "app/WrappingLabel.h"
#include "engine/SharedCurve.h"
#include "panels/response/PhaseCoherenceStrip.h"
#include "panels/response/WaterfallDisplay.h"

#include <memory>
#include <vector>

class AudioEngine;

/** The waterfall and phase screen: the last time-alignment measurement as a frequency response, as
    measured, minimum or excess phase, and as a waterfall of short-time spectra of its impulse response.
    Measures nothing itself. A measurement that arrives while the screen is hidden is analysed when the
    screen is shown, so that a series of time-alignment measurements does not wait for it.
*/
class WaterfallPanel : public juce::Component
{
public:
    explicit WaterfallPanel (AudioEngine& engine);

    /** Keeps the given curves, shared with the caller, measured on the channel of that id (empty when not
        known). */
    void setMeasurement (SharedCurve ir, double sampleRate, SharedCurve magnitudeDb, SharedCurve phaseDeg,
                         const juce::String& channelId = {});
    /** The channel's new measurement was refused: when the measurement held is that channel's, the screen
        drops it with its response, phase and waterfall, and shows why in the status line. */
    void dropMeasurement (const juce::String& channelId, const juce::String& why);
    void computePhaseView();
    void computeWaterfall();

    /** "26 slices  |  10 ms/slice  |  2048-pt window (46.875 Hz min)". */
    static juce::String statusText (int slices, float sliceMs, int fftSize, float lowestHz);

    /** "지연 보정 +0.500 ms". */
    static juce::String delayText (float delayMs);

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    /** True while a measurement waits for the screen to be shown. */
    bool hasPendingMeasurement() const noexcept { return measurementPending; }

    AudioEngine& engine;
    std::unique_ptr<WaterfallDisplay> waterfallDisplay;
    std::unique_ptr<SpectrumDisplay> display;
    std::unique_ptr<PhaseCoherenceStrip> phaseStrip;
    juce::ComboBox phaseViewBox;
    juce::Label delayLabel;
    juce::ComboBox sliceBox, spanBox;
    WrappingLabel statusLabel;
    juce::TextButton refreshButton{"Refresh"};
    SharedCurve ir, magnitudeDb, phaseDeg;
    double sampleRate = 48000.0;
    juce::String measuredChannelId; // empty: not known
    juce::String droppedWhy;        // why the last measurement held was dropped; empty once another came

private:
    void measurementChanged();
    bool measurementPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaterfallPanel)
};
