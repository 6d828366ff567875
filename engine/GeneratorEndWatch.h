#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class AudioEngine;

/** Tells a screen that plays the engine's generator when a stop, change or loss of the device ended it. The
    generator then stays stopped until a screen starts it again, so a screen that played it goes back to its
    stopped state and shows that. Listens for as long as it lives; message thread only.
*/
class GeneratorEndWatch : private juce::ChangeListener
{
public:
    GeneratorEndWatch (AudioEngine& engine, std::function<void()> onEnded);
    ~GeneratorEndWatch() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    AudioEngine& engine;
    std::function<void()> onEnded;

    JUCE_DECLARE_NON_COPYABLE (GeneratorEndWatch)
};
