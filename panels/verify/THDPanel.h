#pragma once

#include "engine/ToneDistortionMeter.h"
#include "panels/verify/MeasurementScreen.h"
#include "panels/verify/THDBarDisplay.h"

#include <memory>

/** The "THD / IMD" screen: plays one steady tone (THD) or the SMPTE pair (IMD) on every output, records
    input 1 and twice a second shows the distortion of the newest half second as a line of text and a bar
    chart. The tone generation, capture and analysis live in ToneDistortionMeter. */
class THDPanel : public MeasurementScreen
{
public:
    explicit THDPanel (AudioEngine& engine);
    ~THDPanel() override;

    void resized() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;

    void deactivate() override;

    /** One analysis of the newest half second (what the timer does twice a second while running). */
    void analyseNow();

    bool isRunning() const noexcept { return isListening(); }
    ToneDistortionMeter& getMeter() noexcept { return meter; }
    THDBarDisplay& getBars() noexcept { return *bars; }
    juce::ComboBox& getModeBox() noexcept { return modeBox; }
    juce::ComboBox& getLevelBox() noexcept { return levelBox; }
    juce::Slider& getF1Slider() noexcept { return f1Slider; }
    juce::Slider& getF2Slider() noexcept { return f2Slider; }
    juce::TextButton& getStartButton() noexcept { return startButton; }
    juce::String getResultText() const { return resultLabel.getText(); }
    juce::String getF1Text() const { return f1Label.getText(); }

private:
    void timerCallback() override;
    void start();

    std::unique_ptr<THDBarDisplay> bars;
    juce::ComboBox modeBox;
    juce::Slider f1Slider{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
    juce::Slider f2Slider{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
    juce::Label f1Label, f2Label, resultLabel;
    juce::ComboBox levelBox;
    juce::TextButton startButton{"Start"};
    ToneDistortionMeter meter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (THDPanel)
};
