#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <thread>

namespace tzo::test
{
    /** The private HOME folder of this test process. */
    inline juce::File& temporaryHome()
    {
        static juce::File home;
        return home;
    }

    /** Folder for screenshots and other artefacts a test leaves for people to look at. */
    inline juce::File artifactsFolder()
    {
        auto env = juce::SystemStats::getEnvironmentVariable ("TZO_TEST_ARTIFACTS", {});
        auto dir = env.isNotEmpty() ? juce::File (env)
                                    : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                          .getChildFile ("tzo-test-artifacts");
        dir.createDirectory();
        return dir;
    }

    /** Waits for a condition of the outside world (a process, a window, a server), checking it every pollMs
        until a deadline; true when it held. A pollMs of 0 only yields between checks, for a condition that
        holds only for a moment (another thread's state). */
    inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs = 100)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return condition();
            if (pollMs > 0)
                juce::Thread::sleep (pollMs);
            else
                std::this_thread::yield();
        }
        return true;
    }

    /** Runs the message loop until the condition holds or the timeout passes; true when it held. */
    inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return condition();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }

    /** Runs the message loop until every message posted before the call has been handled (messages are
        handled in the order they were posted); false when that took longer than the timeout. */
    inline bool flushMessages (int timeoutMs = 60000)
    {
        auto handled = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([handled] { *handled = true; });
        return pumpMessagesUntil ([handled] { return *handled; }, timeoutMs);
    }

    /** Clicks a button and returns once the click has been handled (buttons click asynchronously). */
    inline void click (juce::Button& button)
    {
        button.triggerClick();
        flushMessages();
    }

    /** Presses and releases the mouse in the middle of a component, the given number of times, as a user
        would (for components that are not buttons). */
    inline void clickWithMouse (juce::Component& c, int times = 1)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        juce::Point<float> p ((float) c.getWidth() * 0.5f, (float) c.getHeight() * 0.5f);
        juce::MouseEvent e (source, p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                            p, juce::Time::getCurrentTime(), 1, false);
        c.mouseEnter (e);
        for (int i = 0; i < times; ++i)
        {
            c.mouseDown (e);
            c.mouseUp (e);
        }
    }

    /** True when an X display is available for tests that open real windows. */
    inline bool hasDisplay()
    {
        return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    }
} // namespace tzo::test
