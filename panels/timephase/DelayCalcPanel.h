#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class AudioEngine;

/** One speaker row of the delay calculator. */
struct DelayRow
{
    juce::String name;
    float distanceCm = 100.0f;
    float delayMs = 0.0f;
    std::unique_ptr<juce::Slider> slider;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::Label> resultLabel;

    DelayRow() = default;
    DelayRow (DelayRow&&) = default;
    DelayRow& operator= (DelayRow&&) = default;
    DelayRow (const DelayRow&) = delete;
    DelayRow& operator= (const DelayRow&) = delete;
};

/** The fixed speaker rows of the delay calculator, in table order. */
const juce::StringArray& delayCalcChannels();

/** Delays to dial into the car's DSP, from tape-measured speaker distances and the air temperature.

    Every row gets the delay that makes its sound arrive together with the reference speaker's;
    "Copy" puts the table on the clipboard as CSV text.
*/
class DelayCalcPanel : public juce::Component
{
public:
    explicit DelayCalcPanel (AudioEngine& engine);
    ~DelayCalcPanel() override;

    /** Recomputes every row's delay, the speed text and the warning. */
    void calculate();

    /** The table as CSV text: a header line and one line per row, each ending in a line feed. */
    juce::String buildCsv() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Speed of sound in m/s at an air temperature in degrees Celsius. */
    static float speedOfSound (float celsius) { return 331.3f + 0.606f * celsius; }

    /** A number as a standard output stream prints it by default (six significant digits). */
    static juce::String plainNumber (double value);

    // Controls, reachable for the host's screen snapshots and for tests.
    juce::Slider temperatureSlider;
    juce::Label temperatureLabel;
    juce::Label speedLabel;
    juce::ComboBox referenceCombo;
    juce::TextButton calculateButton{"Calculate"};
    juce::TextButton copyButton{"Copy"};
    std::vector<DelayRow> rows;

private:
    void temperatureChanged();

    AudioEngine& engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayCalcPanel)
};
