#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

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

    /** True when an X display is available for tests that open real windows. */
    inline bool hasDisplay()
    {
        return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    }
} // namespace tzo::test
