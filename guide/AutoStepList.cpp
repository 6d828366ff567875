/*
 * Shows the AUTO steps as a scrolling column of buttons, each with a dot in the colour of its
 * verdict. show() builds the rows, wraps them in a viewport and launches the window; a click then
 * goes through rowClicked(), which dismisses the window and reports the step. The states are
 * copied when the list is built, so later verdicts do not appear in an open list.
 */
#include "guide/AutoStepList.h"

#include "app/UiHelpers.h"

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

class Rows : public juce::Component
{
public:
    Rows (int currentStep, const std::vector<AutoFlow::Verdict::State>& stepStates,
          std::function<void (int)> pickCallback)
        : current (currentStep), states (stepStates), onPick (std::move (pickCallback))
    {
        const auto& steps = AutoFlow::steps();
        for (int i = 0; i < (int) steps.size(); ++i)
        {
            auto text = juce::String (i + 1) + ".  " + utf8 (steps[(size_t) i].title);
            if (steps[(size_t) i].required)
                text += utf8 ("   (필수)");
            auto* button = buttons.add (new juce::TextButton (text));
            button->setColour (juce::TextButton::buttonColourId,
                               juce::Colour (i == current ? 0x470a84ff : 0xff2c2c2e));
            button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
            button->onClick = [this, i] { rowClicked (i); };
            addAndMakeVisible (button);
        }
        // Setting the size runs resized(), which places the buttons, so it has to come after they
        // have all been added.
        setSize (700, 16 + 40 * (int) steps.size());
    }

    void rowClicked (int index)
    {
        // The callback is copied first so that, once the window has been told to close, nothing
        // more is read from this object. Without a dialog window above the rows, only the callback
        // runs.
        auto pick = onPick;
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
        if (pick)
            pick (index);
    }

    void resized() override
    {
        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds (30, 8 + 40 * i, getWidth() - 42, 34);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff000000));
        for (int i = 0; i < buttons.size(); ++i)
        {
            // A states vector shorter than the step list is allowed: the remaining rows show as
            // not evaluated.
            const auto state = i < (int) states.size() ? states[(size_t) i] : AutoFlow::Verdict::NotEvaluated;
            g.setColour (AutoFlow::stateColour (state));
            g.fillEllipse (10.0f, (float) (40 * i + 23), 10.0f, 10.0f);
        }
    }

private:
    int current;
    std::vector<AutoFlow::Verdict::State> states;
    std::function<void (int)> onPick;
    juce::OwnedArray<juce::TextButton> buttons;
};
} // namespace

std::unique_ptr<juce::Component>
AutoStepList::createRows (int current, const std::vector<AutoFlow::Verdict::State>& states,
                          std::function<void (int)> onPick)
{
    return std::make_unique<Rows> (current, states, std::move (onPick));
}

void AutoStepList::show (int current, const std::vector<AutoFlow::Verdict::State>& states,
                         std::function<void (int)> onPick)
{
    auto rows = createRows (current, states, std::move (onPick));
    auto* viewport = new juce::Viewport();
    viewport->setScrollBarsShown (true, false);
    // The height must be read before release() empties the pointer and hands the rows to the
    // viewport, which deletes them. With 18 steps the rows are 736 px high and the viewport 740;
    // from 19 steps on it stays at 760 and scrolls.
    const int rowsHeight = rows->getHeight();
    viewport->setViewedComponent (rows.release(), true);
    viewport->setSize (720, juce::jmin (rowsHeight + 4, 760));

    launchDarkWindow (viewport, utf8 ("AUTO 모드 — 전체 단계"));
}
