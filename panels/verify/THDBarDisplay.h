#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/ToneDistortionMeter.h"

#include <array>
#include <vector>

/** Bar chart of the THD / IMD screen: one bar per harmonic or intermodulation order, its height from its
    level relative to the fundamental (0 dB at 85 % of the bar area, -80 dB and below a 2 px stub), with the
    label below and the percentage above, and the total as headline. Shows a prompt while it has no bars. */
class THDBarDisplay : public juce::Component
{
public:
    using Bar = ToneDistortionBar;

    static constexpr std::array<juce::uint32, 9> palette{0xff4fc3f7, 0xfff59e0b, 0xffa78bfa,
                                                         0xff6bcb77, 0xfff87171, 0xff60a5fa,
                                                         0xff34d399, 0xfffbbf24, 0xffe879f9};

    void setResults (const std::vector<Bar>& newBars, float total, const juce::String& newTitle,
                     const juce::String& newPrefix);

    void paint (juce::Graphics&) override;

    const std::vector<Bar>& getBars() const noexcept { return bars; }
    float getTotalPct() const noexcept { return totalPct; }
    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getPrefix() const noexcept { return prefix; }

private:
    std::vector<Bar> bars;
    float totalPct = 0.0f;
    juce::String title{"THD"};
    juce::String prefix{"H"};
};
