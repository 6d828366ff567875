#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/PanelActivity.h"
#include "engine/AudioEngine.h"
#include "engine/ChannelTarget.h"
#include "engine/GeneratorEndWatch.h"
#include "panels/setup/ActiveChannelSet.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class SpectrumDisplay;

/** The crossover screen: per speaker channel a high-pass, a low-pass and parametric EQ bands, the combined
    magnitude response on a chart, and a preview through the engine's own crossover/PEQ chain.

    The settings live in memory only; other screens read them through getChannelFilters().
*/
class XoverPanel : public juce::Component, public PanelActivity
{
public:
    /** The filter settings of one channel. A frequency of 0 (or below) switches that side off. */
    struct ChannelFilters
    {
        float hpfHz = 0.0f;
        int hpfSlope = 24; // dB per octave: 12, 24 or 48
        int hpfType = 0;   // 0 Linkwitz-Riley, 1 Butterworth, 2 Bessel
        float lpfHz = 0.0f;
        int lpfSlope = 24;
        int lpfType = 0;
        std::vector<PeqBand> bands;
    };

    /** Number of values of a response curve: the lower half of a 16384-point FFT grid. */
    static constexpr int responseSize = 8193;

    explicit XoverPanel (AudioEngine& engine);
    ~XoverPanel() override;

    /** Receives the response of the channel being edited each time it is recomputed (8193 points). */
    std::function<void (const std::vector<float>& freqs, const std::vector<float>& dB)> onResponseChanged;

    /** Shows only the buttons of the given channels (all of them for an empty set). */
    void setActiveChannels (const ActiveChannelSet& set);

    /** Copies the channel's high-pass/low-pass into band; false (band untouched) when it has neither. */
    bool getChannelFilters (const juce::String& channelId, ChannelTarget::Band& band) const;

    /** Channels (active or not) with a high-pass or a low-pass set. */
    int countConfiguredChannels() const;

    /** Switches the preview off, stopping the pink noise only when the preview started it. */
    void deactivate() override;

    /** The magnitude response in dB of one channel's settings on the 16384-point bin grid at sampleRate
        (48000 when not positive): the analog prototypes of the high-pass and low-pass sections and of
        every PEQ band, added in dB. Value 0 (0 Hz) is 0 dB. */
    static std::vector<float> computeResponse (const ChannelFilters& settings, double sampleRate);

    /** The id of the channel being edited. */
    const juce::String& getCurrentChannel() const { return currentChannel; }

    bool isPreviewOn() const { return previewOn; }

    /** The device output (0-based, -1 for all) the preview of a channel plays on. */
    int getPreviewOutput (const juce::String& channelId) const;

    SpectrumDisplay& getChart() { return *chart; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class PeqRow;

    void selectChannel (const juce::String& id);
    void rebuildPEQRows();
    void pushPreviewToEngine();
    void updateResponse();
    void togglePreview();
    void previewOutputChanged();
    bool routePreview();
    void resetCurrentChannel();
    void setSliderLabel (juce::Label& label, const char* prefix, double value);
    ChannelFilters* currentSettings();

    AudioEngine& engine;
    // The noise under the preview ended with the device: the preview ends with it.
    GeneratorEndWatch generatorWatch{engine, [this] { deactivate(); }};
    std::unique_ptr<SpectrumDisplay> chart;
    juce::OwnedArray<juce::TextButton> channelButtons;
    juce::StringArray channelIds;
    juce::String currentChannel;

    juce::Slider hpfFreqSlider, lpfFreqSlider;
    juce::Label hpfLabel, lpfLabel;
    juce::ComboBox hpfSlopeBox, lpfSlopeBox, hpfTypeBox, lpfTypeBox;
    juce::TextButton addBandButton{"+ EQ Band"}, resetButton{"Reset"}, previewButton{"Preview"};

    bool previewOn = false;
    bool previewStartedNoise = false;

    // Which device output each channel's preview plays on ("Out: All", "Out: 1" ... "Out: 8"), remembered per
    // channel; an output the device has not enabled refuses the preview with a sentence in the status label.
    juce::ComboBox previewOutputBox;
    juce::Label previewStatusLabel;
    std::map<juce::String, int> previewOutputs;

    juce::Viewport peqViewport;
    juce::Component peqContainer;
    std::vector<std::unique_ptr<PeqRow>> peqRows;
    // Rows replaced by the last rebuild. A row's remove button rebuilds the list from inside its own click
    // handler, so the replaced rows stay alive until the next rebuild instead of being deleted under it.
    std::vector<std::unique_ptr<PeqRow>> retiredPeqRows;

    ActiveChannelSet activeChannels;
    std::map<juce::String, ChannelFilters> channelSettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XoverPanel)
};
