#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

/** Runs actions once a component is on screen, so that a window they open (a message box) is opened after
    the component's own window and in front of it. An action asked for while the component is not showing
    waits until it is; one asked for while it is showing runs at once.

    Waiting actions run on the message thread, in the order they were asked for, shortly after the window
    came up; those still waiting when this object is destroyed never run.
*/
class WhenOnScreen : private juce::ComponentMovementWatcher
{
public:
    explicit WhenOnScreen (juce::Component& componentToWatch);
    ~WhenOnScreen() override;

    void run (std::function<void()> action);

    /** How many actions wait for the component to come on screen. */
    int getNumWaiting() const noexcept { return (int) waiting.size(); }

private:
    bool isOnScreen() const;
    void runWaitingWhenOnScreen();
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { runWaitingWhenOnScreen(); }
    void componentVisibilityChanged() override { runWaitingWhenOnScreen(); }
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    juce::Component& component;
    std::vector<std::function<void()>> waiting;
    bool runScheduled = false;
    juce::WeakReference<WhenOnScreen>::Master masterReference;
    friend class juce::WeakReference<WhenOnScreen>;
};
