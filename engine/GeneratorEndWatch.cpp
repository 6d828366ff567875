#include "engine/GeneratorEndWatch.h"

#include "engine/AudioEngine.h"

GeneratorEndWatch::GeneratorEndWatch (AudioEngine& e, std::function<void()> callback)
    : engine (e), onEnded (std::move (callback))
{
    engine.generatorEnded.addChangeListener (this);
}

GeneratorEndWatch::~GeneratorEndWatch()
{
    engine.generatorEnded.removeChangeListener (this);
}

void GeneratorEndWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A screen may have started the generator again since the device ended it.
    if (!engine.playing.load() && onEnded)
        onEnded();
}
