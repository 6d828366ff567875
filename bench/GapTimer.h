#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>

/** Records the longest time between two of its callbacks: how long the message thread was kept busy. */
struct GapTimer : juce::Timer
{
    double last = 0.0, longest = 0.0;
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0.0)
            longest = std::max (longest, now - last);
        last = now;
    }
};
