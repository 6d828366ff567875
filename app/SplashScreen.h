#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The start-up splash window: artwork, name and a progress bar that fills in 80 ticks of 30 ms. After
    90 ticks it calls onFinished and deletes itself. Create it with new; whoever may end before it keeps a
    SafePointer to delete it then.
*/
class SplashScreen : public juce::DocumentWindow, private juce::Timer
{
public:
    SplashScreen();

    /** Advances the splash by one tick (the timer calls this every 30 ms). */
    void tick();

    int getTicks() const noexcept { return ticks; }
    float getProgress() const noexcept { return progress; }

    /** Draws the splash into a window-sized area. */
    void paint (juce::Graphics&) override;

    std::function<void()> onFinished;

    static constexpr int tickMs = 30;
    static constexpr int fullAtTick = 80;
    static constexpr int lastTick = 90;

private:
    void timerCallback() override { tick(); }

    juce::Image logo;
    int ticks = 0;
    float progress = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashScreen)
};
