#pragma once

#include "guide/AutoFlow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The content of the "AUTO 모드 안내" window: a step's number, title and instructions, its figure, and after
   a check the verdict with its detail lines. Each of the three buttons closes the window, then runs its
    callback. */
class AutoGuideContent : public juce::Component
{
public:
    AutoGuideContent (const AutoFlow::Step& step, int index, int total, AutoFlow::Verdict verdict);
    ~AutoGuideContent() override;

    /** Opens the guide window (modal in look, asynchronous: returns at once). */
    static void launch (const AutoFlow::Step& step, int index, int total, AutoFlow::Verdict verdict,
                        std::function<void()> onGoToPanel, std::function<void()> onSkip,
                        std::function<void()> onBackTo);

    std::function<void()> onGoToPanel, onSkip, onBackTo;

    /** Height the scrolling text area needs at a content width. */
    int bodyHeight (int width) const;

    /** Where the scrolling text area draws everything at its width: every text laid out whole, wrapped to
        the width it has, and the height that takes. */
    struct BodyLayout
    {
        juce::GlyphArrangement instructions;
        juce::Rectangle<float> figure; // empty without a figure
        juce::GlyphArrangement caption;
        juce::Rectangle<float> verdictBox; // empty without a verdict
        juce::GlyphArrangement headline;
        std::vector<juce::GlyphArrangement> details; // each starting with its middle dot
        float height = 0.0f;
    };
    BodyLayout layoutBody (int bodyWidth) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton& getPrimaryButton() noexcept { return primaryButton; }
    juce::TextButton& getSkipButton() noexcept { return skipButton; }
    juce::TextButton& getBackButton() noexcept { return backButton; }
    juce::Component& getBodyView() noexcept { return bodyView; }
    const AutoFlow::Verdict& getVerdict() const noexcept { return verdict; }

private:
    class Body : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        AutoGuideContent* owner = nullptr;
    };

    void runAfterClosing (std::function<void()> AutoGuideContent::*callback);
    bool showsVerdict() const;

    const AutoFlow::Step& step;
    int index, total;
    AutoFlow::Verdict verdict;
    juce::Viewport viewport;
    Body bodyView;
    juce::TextButton primaryButton, skipButton, backButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoGuideContent)
};
