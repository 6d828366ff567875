#pragma once

#include "guide/AutoFlow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The bar below the screen while the AUTO mode runs: the step number and title, a strip in the colour of the
    step's verdict, and the five controls of the procedure, each forwarded to a callback the owner installs.
 */
class AutoStatusBar : public juce::Component
{
public:
    AutoStatusBar();

    std::function<void()> onPrevious, onConfirm, onShowGuide, onShowSteps, onExit;

    void setStep (int index, int total, const juce::String& title, bool required);
    void setState (const AutoFlow::Verdict& verdict);

    AutoFlow::Verdict::State getState() const noexcept { return state; }
    juce::Label& getStepLabel() noexcept { return stepLabel; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getConfirmButton() noexcept { return confirmButton; }
    juce::TextButton& getGuideButton() noexcept { return guideButton; }
    juce::TextButton& getStepsButton() noexcept { return stepsButton; }
    juce::TextButton& getExitButton() noexcept { return exitButton; }

    void paint (juce::Graphics&) override;

    /** Lays the parts out with their full widths where the bar is wide enough; on a narrower bar the title
        keeps the width of its text (up to maxTitleNeed) and the step label and buttons narrow first, never
        below their own texts. */
    void resized() override;

    static constexpr int maxTitleNeed = 320;

private:
    juce::Label stepLabel, titleLabel;
    juce::TextButton previousButton, confirmButton, guideButton, stepsButton, exitButton;
    AutoFlow::Verdict::State state = AutoFlow::Verdict::NotEvaluated;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoStatusBar)
};
