/*
 * Pairs adding and removing a screen's audio callback through one flag, and holds small helpers
 * for the screens' controls.
 */
#include "panels/verify/MeasurementScreen.h"

#include "engine/AudioEngine.h"

MeasurementScreen::MeasurementScreen (AudioEngine& e) : engine (e) {}

MeasurementScreen::~MeasurementScreen()
{
    // By now the derived screen's members, which its callback uses, are gone.
    jassert (!listening);
}

void MeasurementScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void MeasurementScreen::startListening()
{
    if (listening)
        return;
    // With a device open, JUCE calls audioDeviceAboutToStart from in here, before the first block.
    engine.deviceManager.addAudioCallback (this);
    listening = true;
}

void MeasurementScreen::stopListening()
{
    if (!listening)
        return;
    engine.deviceManager.removeAudioCallback (this);
    listening = false;
}

void MeasurementScreen::showRunning (juce::TextButton& button, bool running, const juce::String& idleText)
{
    button.setButtonText (running ? "Stop" : idleText);
    button.setToggleState (running, juce::dontSendNotification);
}

void MeasurementScreen::addAndMakeVisibleAll (std::initializer_list<juce::Component*> components)
{
    for (auto* c : components)
        addAndMakeVisible (c);
}
