#include "app/WhenOnScreen.h"

#include <utility>

WhenOnScreen::WhenOnScreen (juce::Component& componentToWatch)
    : juce::ComponentMovementWatcher (&componentToWatch), component (componentToWatch)
{
}

WhenOnScreen::~WhenOnScreen()
{
    masterReference.clear();
}

bool WhenOnScreen::isOnScreen() const
{
    return component.isShowing() && component.getPeer() != nullptr;
}

void WhenOnScreen::run (std::function<void()> action)
{
    if (isOnScreen() && waiting.empty())
    {
        action();
        return;
    }
    waiting.push_back (std::move (action));
    runWaitingWhenOnScreen();
}

void WhenOnScreen::runWaitingWhenOnScreen()
{
    if (waiting.empty() || runScheduled || !isOnScreen())
        return;
    // Posted rather than run here: the window is being shown right now, and what the actions open must
    // reach the screen after it.
    runScheduled = true;
    juce::MessageManager::callAsync (
        [weakThis = juce::WeakReference<WhenOnScreen> (this)]
        {
            auto* self = weakThis.get();
            if (self == nullptr)
                return;
            self->runScheduled = false;
            if (!self->isOnScreen())
                return; // hidden again meanwhile: wait for the next time
            for (auto& action : std::exchange (self->waiting, {}))
                action();
        });
}
