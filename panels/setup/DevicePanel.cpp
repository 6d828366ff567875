/*
 * Shows the framework's device selector for the engine's device manager and, below it, a level
 * monitor for one input channel. While monitoring, the panel is itself an audio callback,
 * registered either on the engine's manager or on a private one that has the chosen capture device
 * open. The audio thread pushes samples into the meter, and a timer reads the level back for the
 * label and the bar. usesPrivateDevice records which manager holds the callback, so a running
 * monitor must be stopped before another start changes it.
 */
#include "panels/setup/DevicePanel.h"

#include "app/UiHelpers.h"
#include "engine/CallbackOutputs.h"
#include "engine/DeviceChannelMap.h"
#include "engine/SimulatedAudioDeviceType.h"

#include <cmath>

DevicePanel::DevicePanel (AudioEngine& e) : engine (e)
{
    problemLabel.setComponentID ("deviceProblemLabel");
    problemLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff453a));
    problemLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    problemLabel.setJustificationType (juce::Justification::centredLeft);
    problemLabel.setMinimumHorizontalScale (1.0f);
    // Added without being shown: refreshProblem() decides on visibility, and resized() reserves
    // room by it.
    addChildComponent (problemLabel);
    engine.deviceStateChanges.addChangeListener (this);

    loopbackToggle.setComponentID ("loopbackToggle");
    loopbackToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xff9a9aa2));
    loopbackToggle.onClick = [this]
    {
        loopbackEnabled = loopbackToggle.getToggleState();
        loopbackDeviceCombo.setEnabled (loopbackEnabled);
        loopbackChannelCombo.setEnabled (loopbackEnabled);
        monitorButton.setEnabled (loopbackEnabled);
    };

    loopbackDeviceCombo.setComponentID ("loopbackDeviceCombo");
    loopbackDeviceCombo.onChange = [this]
    {
        // The choice of device decides which manager carries the callback, so a running monitor
        // has to be stopped on the old one and started again.
        if (monitoring)
        {
            stopLoopbackMonitor();
            startLoopbackMonitor();
        }
    };

    loopbackChannelCombo.setComponentID ("loopbackChannelCombo");
    loopbackChannelCombo.onChange = [this]
    {
        // Combo ids count from 1 and the stored channel from 0: "Channel 3" has id 3 and is stored
        // as 2. With nothing selected the id is 0, which the lower limit turns into channel 0.
        loopbackChannel.store (juce::jmax (0, loopbackChannelCombo.getSelectedId() - 1));
        updateLoopbackIndex();
    };

    monitorButton.setComponentID ("monitorButton");
    styleStartStopButton (monitorButton);
    monitorButton.onClick = [this]
    {
        if (monitoring)
            stopLoopbackMonitor();
        else
            startLoopbackMonitor();
    };

    loopbackInfoLabel.setComponentID ("loopbackInfoLabel");
    loopbackInfoLabel.setText (
        "Loopback taps the playback signal digitally and shows its level here.\n"
        "Enable in Windows: Control Panel > Sound > Recording > Show Disabled Devices > "
        "Stereo Mix > Enable",
        juce::dontSendNotification);
    loopbackInfoLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    loopbackInfoLabel.setJustificationType (juce::Justification::topLeft);

    loopbackLevelLabel.setComponentID ("loopbackLevelLabel");
    loopbackLevelLabel.setText ("Loopback: -- dBFS", juce::dontSendNotification);
    loopbackLevelLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ff));
    loopbackLevelLabel.setFont (
        juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::bold));

    // Offers up to 2 inputs and maxOutputs outputs as single channels, without the MIDI sections.
    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (
        engine.deviceManager, 0, 2, 0, maxOutputs, false, false, false, false);
    // With false the viewport does not delete the selector, which stays owned by deviceSelector.
    selectorViewport.setViewedComponent (deviceSelector.get(), false);
    selectorViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (selectorViewport);
    // May call resized(), which uses deviceSelector, so it must not run before the selector
    // exists.
    refreshProblem();

    // Id 1 stands for the engine's own device, and the capture devices follow from id 2;
    // startLoopbackMonitor() relies on this split. Id 0 is the combo box's own value for "nothing
    // selected" and is handled like 1.
    loopbackDeviceCombo.addItem ("(Select loopback device)", 1);
    if (engine.deviceManager.getCurrentAudioDevice() != nullptr)
    {
        if (auto* type = engine.deviceManager.getCurrentDeviceTypeObject())
        {
            auto names = type->getDeviceNames (true);
            for (int i = 0; i < names.size(); ++i)
                loopbackDeviceCombo.addItem (names[i], i + 2);
        }
    }

    for (int ch = 1; ch <= 8; ++ch)
        loopbackChannelCombo.addItem ("Channel " + juce::String (ch), ch);
    loopbackChannelCombo.setSelectedId (1, juce::dontSendNotification);

    loopbackDeviceCombo.setEnabled (false);
    loopbackChannelCombo.setEnabled (false);
    monitorButton.setEnabled (false);

    for (auto* c :
         std::initializer_list<juce::Component*>{&loopbackToggle, &loopbackDeviceCombo, &loopbackChannelCombo,
                                                 &monitorButton, &loopbackInfoLabel, &loopbackLevelLabel})
        addAndMakeVisible (c);
}

DevicePanel::~DevicePanel()
{
    // Both registrations must end before the members go: the engine would otherwise notify a
    // deleted panel, and the audio thread would write into a deleted meter.
    engine.deviceStateChanges.removeChangeListener (this);
    if (monitoring)
        stopLoopbackMonitor();
}

void DevicePanel::deactivate()
{
    if (monitoring)
        stopLoopbackMonitor();
}

//==============================================================================
void DevicePanel::showStopped()
{
    monitorButton.setButtonText ("Monitor Loopback");
    monitorButton.setToggleState (false, juce::dontSendNotification);
}

// Opens the chosen capture device if there is one, clears the old reading, registers the callback
// and starts the display timer. If the device cannot be opened, the reason goes to the level label
// and monitoring stays false, with no callback registered and no timer started.
void DevicePanel::startLoopbackMonitor()
{
    const int id = loopbackDeviceCombo.getSelectedId();

    // Ids from 2 up name a capture device. The private manager is asked for at least 2 inputs, or
    // more if the chosen channel lies higher: channel 5 is stored as 4, so max (2, 4 + 1) = 5
    // inputs are requested.
    if (id >= 2)
    {
        const auto name = loopbackDeviceCombo.getText();

        // The private manager offers the same device types as the engine's, the Simulated car included.
        auto& simulated = SimulatedAudioDeviceType::addTo (loopbackDeviceManager);
        // The scene is handed over before the device is opened, so that a simulated capture device
        // works on the same scene as the engine's.
        for (auto* type : engine.deviceManager.getAvailableDeviceTypes())
            if (auto* engineSimulated = dynamic_cast<SimulatedAudioDeviceType*> (type))
                simulated.setScene (engineSimulated->getScene());

        // At least the chosen input is enabled on the private device.
        auto error = loopbackDeviceManager.initialise (juce::jmax (2, loopbackChannel.load() + 1), 0, nullptr,
                                                       true, name);

        // Asked for a name it cannot find, the framework quietly opens the default device instead; monitoring
        // that one under the chosen name would show another device's level, so a mismatch is an error too.
        if (error.isEmpty())
        {
            auto* device = loopbackDeviceManager.getCurrentAudioDevice();
            if (device == nullptr)
            {
                // These texts continue the words "failed to open" on the label, which is why they
                // begin with the quoted name.
                error = "\"" + name + "\" (no device could be opened)";
            }
            else if (loopbackDeviceManager.getAudioDeviceSetup().inputDeviceName != name)
            {
                error = "\"" + name + "\" (device not found; \"" + device->getName() +
                        "\" opened instead and was closed)";
                loopbackDeviceManager.closeAudioDevice();
            }
        }

        if (error.isNotEmpty())
        {
            loopbackLevelLabel.setText ("Loopback: failed to open " + error, juce::dontSendNotification);
            showStopped();
            return;
        }
    }

    // Clears the last run's reading while the callback is not registered yet, since the audio
    // thread writes the same fields afterwards. The ring is empty until a device has started the
    // meter once.
    if (!loopbackMeter.ring.empty())
    {
        std::fill (loopbackMeter.ring.begin(), loopbackMeter.ring.end(), 0.0f);
        loopbackMeter.pos = loopbackMeter.fill = 0;
        loopbackMeter.sumSquares = 0.0;
        loopbackMeter.levelDb.store (-120.0f);
    }

    if (id <= 1)
    {
        // If a device is running, the manager calls audioDeviceAboutToStart() within this call, so
        // the meter is sized before samples arrive.
        engine.deviceManager.addAudioCallback (this);
        usesPrivateDevice = false;
    }
    else
    {
        loopbackDeviceManager.addAudioCallback (this);
        usesPrivateDevice = true;
    }

    monitoring = true;
    // Has to follow the assignment of usesPrivateDevice, which selects the manager whose device is
    // asked for the index.
    updateLoopbackIndex();
    monitorButton.setButtonText ("Stop Monitor");
    monitorButton.setToggleState (true, juce::dontSendNotification);
    // About 15 updates a second.
    startTimer (66);
}

void DevicePanel::stopLoopbackMonitor()
{
    // Goes by the flag and not by the combo box, which already shows the new device when its
    // change handler calls this.
    if (usesPrivateDevice)
    {
        // The callback is taken off before the device is closed, and closing releases the capture
        // device for other uses.
        loopbackDeviceManager.removeAudioCallback (this);
        loopbackDeviceManager.closeAudioDevice();
    }
    else
    {
        engine.deviceManager.removeAudioCallback (this);
    }

    stopTimer();
    monitoring = false;
    showStopped();
    repaint();
}

void DevicePanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate = device != nullptr ? device->getCurrentSampleRate() : 48000.0;
    loopbackMeter.reset (sampleRate, 1.0);
    // Looked up again at each device start, because the set of enabled inputs may have changed,
    // and with it the position of the chosen channel.
    loopbackIndex.store (DeviceChannelMap::inputIndex (device, loopbackChannel.load()));
}

void DevicePanel::updateLoopbackIndex()
{
    auto& manager = usesPrivateDevice ? loopbackDeviceManager : engine.deviceManager;
    loopbackIndex.store (
        DeviceChannelMap::inputIndex (manager.getCurrentAudioDevice(), loopbackChannel.load()));
}

void DevicePanel::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                    int numInputChannels, float* const* outputChannelData,
                                                    int numOutputChannels, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    // Comes before the early returns, so the outputs are silent whether or not there is an input
    // to measure.
    clearCallbackOutputs (outputChannelData, numOutputChannels, numSamples);

    // The chosen input is the device's own channel: the callback sees only the enabled ones, packed.
    const int c = loopbackIndex.load();
    // With just inputs 3 and 4 enabled, input 4 arrives at index 1. An index of -1, or one beyond
    // what this callback delivers, measures nothing.
    if (c < 0 || c >= numInputChannels || inputChannelData == nullptr)
        return;

    if (auto* in = inputChannelData[c])
        loopbackMeter.push (in, numSamples);
}

void DevicePanel::timerCallback()
{
    if (loopbackIndex.load() < 0)
        loopbackLevelLabel.setText ("Loopback: " +
                                        DeviceChannelMap::inputNotEnabledText (loopbackChannel.load()),
                                    juce::dontSendNotification);
    else
        loopbackLevelLabel.setText ("Loopback: " + juce::String (getLoopbackLevelDb(), 1) + " dBFS",
                                    juce::dontSendNotification);
    // The bar is not a component of its own: paint() draws it from the current level.
    repaint();
}

//==============================================================================
float DevicePanel::levelBarFraction (float levelDb)
{
    // A range of 60 dB is spread over the bar: -30 dBFS gives 0.5, while the meter's cleared value
    // of -120 gives -1 and is limited to 0.
    return juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);
}

juce::Colour DevicePanel::levelBarColour (float t)
{
    // On the bar's scale 0.6 is -24 dBFS and 0.85 is -9 dBFS.
    if (t < 0.6f)
        return juce::Colour (0xff30d158);
    if (t < 0.85f)
        return juce::Colour (0xffff9f0a);
    return juce::Colour (0xffff453a);
}

void DevicePanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.fillAll (juce::Colours::black);

    // The card hangs from the bottom edge, as do the controls that resized() places on it; the two
    // sets of offsets must be changed together. The selector above it ends at h - 201, 7 pixels
    // over the card's top.
    juce::Rectangle<float> card (6.0f, h - 194.0f, w - 12.0f, 188.0f);
    g.setColour (juce::Colour (0xff1c1c1e));
    g.fillRoundedRectangle (card, 16.0f);
    g.setColour (juce::Colour (0x9938383a));
    g.drawRoundedRectangle (card.reduced (0.5f), 16.0f, 1.0f);

    g.setColour (juce::Colour (0xff9a9aa2));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("Loopback Settings (Level Monitor)",
                juce::Rectangle<float> (16.0f, h - 186.0f, w - 32.0f, 20.0f),
                juce::Justification::centredLeft);

    if (monitoring)
    {
        juce::Rectangle<float> bar (16.0f, h - 34.0f, w - 32.0f, 20.0f);
        g.setColour (juce::Colour (0xff2c2c2e));
        g.fillRoundedRectangle (bar, 8.0f);

        const float t = levelBarFraction (getLoopbackLevelDb());
        if (t > 0.0f)
        {
            g.setColour (levelBarColour (t));
            // The fill lies 2 pixels inside the bar: at a width of 536 and -30 dBFS it is (536 -
            // 36) * 0.5 = 250 wide.
            g.fillRoundedRectangle (juce::Rectangle<float> (18.0f, h - 32.0f, (w - 36.0f) * t, 16.0f), 8.0f);
        }

        g.setColour (juce::Colour (0x9938383a));
        g.drawRoundedRectangle (bar, 8.0f, 1.0f);
    }
}

void DevicePanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // The reason no device runs stands above the selector while there is one.
    const int problemHeight = problemLabel.isVisible() ? 40 : 0;
    problemLabel.setBounds (10, 6, juce::jmax (0, w - 20), problemHeight);
    selectorViewport.setBounds (6, 6 + problemHeight, juce::jmax (0, w - 12),
                                juce::jmax (0, h - 12 - 195 - problemHeight));
    // The width leaves out the scroll bar, so nothing is hidden behind it. The height is the one
    // the selector has given itself and is passed back unchanged, but at least 1.
    deviceSelector->setSize (
        juce::jmax (0, selectorViewport.getWidth() - selectorViewport.getScrollBarThickness()),
        juce::jmax (deviceSelector->getHeight(), 1));

    loopbackToggle.setBounds (10, h - 167, juce::jmax (0, w - 20), 30);

    const int rowY = h - 133;
    const int right = juce::jmax (0, w - 10);
    // Cuts a control off at the right margin instead of letting it run out of the panel: at a
    // width of 400 the limit is 390, so the channel box keeps its 112 pixels and the button at x =
    // 390 gets 0.
    auto fit = [right] (int x, int width) { return juce::jmax (0, juce::jmin (width, right - x)); };

    const int deviceWidth = (w - 12 < 260) ? juce::jmax (0, w - 20) : 252;
    loopbackDeviceCombo.setBounds (10, rowY, fit (10, deviceWidth), 30);
    loopbackChannelCombo.setBounds (270, rowY, fit (270, 112), 30);
    monitorButton.setBounds (390, rowY, fit (390, 122), 30);

    loopbackInfoLabel.setBounds (10, h - 99, juce::jmax (0, w - 20), 46);
    loopbackLevelLabel.setBounds (10, h - 49, juce::jmax (0, w - 20), 20);
}

void DevicePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshProblem();
}

void DevicePanel::refreshProblem()
{
    const auto problem = engine.getDeviceProblem();
    problemLabel.setText (problem, juce::dontSendNotification);
    problemLabel.setTooltip (problem);
    // A new layout is needed just when the line appears or disappears, since it takes 40 pixels
    // from the selector. A changed text in a line already shown leaves the layout alone.
    if (problemLabel.isVisible() != problem.isNotEmpty())
    {
        problemLabel.setVisible (problem.isNotEmpty());
        resized();
    }
}
