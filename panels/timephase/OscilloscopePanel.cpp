/*
 * Connects the scope's controls to the display and the signal generator, plays and records audio,
 * and turns the recording into frames. The start button registers the panel with the device
 * manager and starts the timer; deactivate() undoes both. From then on the audio thread appends
 * samples to capture, and on the message thread timerCallback() copies them out, looks for a
 * trigger point and pushes one window to the display. That window is also kept for the measurement
 * text and for snapshots. Settings needed by the audio thread go through atomics, the rest stays
 * on the message thread.
 */
#include "panels/timephase/OscilloscopePanel.h"

#include "app/ScreenTimerPolicy.h"
#include "engine/DeviceChannelMap.h"
#include "app/UiHelpers.h"
#include "engine/AudioEngine.h"

#include <cmath>

namespace
{
// Values below 1 ms are shown in microseconds and rounded, so that 0.1f gives "100 us/div" even if
// the product is slightly off. From 1 ms up the cast drops decimals, which loses nothing as long
// as those table entries are whole numbers.
juce::String timeDivText (float ms)
{
    if (ms < 1.0f)
        return juce::String (juce::roundToInt (ms * 1000.0f)) + " us/div";
    return juce::String ((int) ms) + " ms/div";
}

// Cuts the slots from the left until the row is used up, so the last controls shrink first in a
// narrow panel. The second row needs 742 pixels: at 700 the start button's slot is 34 wide and the
// button 30. Below 4 pixels the 2-pixel margins would leave nothing, so the width is set to 0.
void placeRow (juce::Rectangle<int> row, std::initializer_list<std::pair<juce::Component*, int>> slots)
{
    for (auto [component, width] : slots)
    {
        auto slot = row.removeFromLeft (width);
        component->setBounds (slot.getWidth() < 4 ? slot.withWidth (0) : slot.reduced (2));
    }
}
} // namespace

// The display is created first because handlers below keep references to its fields; replacing the
// object later would leave them dangling. Initial values are set with dontSendNotification, so no
// handler runs while the panel is still being built.
OscilloscopePanel::OscilloscopePanel (AudioEngine& e) : engine (e)
{
    display = std::make_unique<ScopeDisplay>();
    addAndMakeVisible (*display);

    auto toggle = [this] (juce::TextButton& b, bool on)
    {
        b.setClickingTogglesState (true);
        b.setToggleState (on, juce::dontSendNotification);
        addAndMakeVisible (b);
    };

    toggle (ch1Button, true);
    ch1Button.onClick = [this]
    {
        display->ch1On = ch1Button.getToggleState();
        display->repaint();
    };
    toggle (ch2Button, true);
    ch2Button.onClick = [this]
    {
        display->ch2On = ch2Button.getToggleState();
        display->repaint();
    };
    toggle (mathButton, false);
    mathButton.onClick = [this]
    {
        display->mathOn = mathButton.getToggleState();
        display->repaint();
    };

    mathOpCombo.addItem ("CH1-CH2", 1);
    mathOpCombo.addItem ("CH1+CH2", 2);
    mathOpCombo.addItem ("CH1xCH2", 3);
    mathOpCombo.setSelectedId (1, juce::dontSendNotification);
    // Combo box ids start at 1 because JUCE uses 0 for "nothing selected". The display gets the id
    // less one: 0 for the difference, 1 for the sum, 2 for the product.
    mathOpCombo.onChange = [this] { display->mathOp = mathOpCombo.getSelectedId() - 1; };
    addAndMakeVisible (mathOpCombo);

    auto voltsCombo = [this] (juce::ComboBox& combo, float& target)
    {
        for (int i = 0; i < (int) voltsPerDivTable.size(); ++i)
            combo.addItem (juce::String (voltsPerDivTable[(size_t) i], 2) + " V", i + 1);
        combo.setSelectedId (4, juce::dontSendNotification);
        // target is a field of the display, captured by reference. Id 4, for example, is table
        // index 3 and stores 0.5 V; the range check keeps an id of 0, with nothing selected, from
        // indexing before the table.
        combo.onChange = [this, &combo, &target]
        {
            const int id = combo.getSelectedId();
            if (id >= 1 && id <= (int) voltsPerDivTable.size())
                target = voltsPerDivTable[(size_t) id - 1];
            display->repaint();
        };
        addAndMakeVisible (combo);
    };
    voltsCombo (ch1VoltsCombo, display->ch1VoltsPerDiv);
    voltsCombo (ch2VoltsCombo, display->ch2VoltsPerDiv);

    auto offsetSlider = [this] (juce::Slider& slider, float& target)
    {
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (-2.0, 2.0, 0.01);
        slider.setValue (0.0, juce::dontSendNotification);
        slider.onValueChange = [this, &slider, &target]
        {
            target = (float) slider.getValue();
            display->repaint();
        };
        addAndMakeVisible (slider);
    };
    offsetSlider (ch1OffsetSlider, display->ch1Offset);
    offsetSlider (ch2OffsetSlider, display->ch2Offset);

    for (int i = 0; i < (int) timeDivTable.size(); ++i)
        timeDivCombo.addItem (timeDivText (timeDivTable[(size_t) i]), i + 1);
    // Id 6 is table index 5, which is 10 ms. This must agree with the initial values of
    // timeDivIndex and timeDivMs, because no handler runs here.
    timeDivCombo.setSelectedId (6, juce::dontSendNotification);
    timeDivCombo.onChange = [this]
    {
        const int id = timeDivCombo.getSelectedId();
        if (id < 1 || id > (int) timeDivTable.size())
            return;
        timeDivIndex = id - 1;
        timeDivMs = timeDivTable[(size_t) timeDivIndex];
    };
    addAndMakeVisible (timeDivCombo);

    prevTimeButton.onClick = [this]
    {
        // The synchronous notification runs the combo's handler before the click ends, and that
        // handler updates timeDivMs. From index 5 the step gives index 4 and id 5, so the handler
        // stores index 4 again and 5 ms. The test keeps the index from going below 0.
        if (timeDivIndex > 0)
            timeDivCombo.setSelectedId (--timeDivIndex + 1, juce::sendNotificationSync);
    };
    addAndMakeVisible (prevTimeButton);
    nextTimeButton.onClick = [this]
    {
        // The last step allowed is from index 8 to 9, the end of the ten-entry table. A longer
        // table needs this limit raised too.
        if (timeDivIndex <= 8)
            timeDivCombo.setSelectedId (++timeDivIndex + 1, juce::sendNotificationSync);
    };
    addAndMakeVisible (nextTimeButton);

    triggerModeCombo.addItem ("AUTO", 1);
    triggerModeCombo.addItem ("NORMAL", 2);
    triggerModeCombo.addItem ("SINGLE", 3);
    triggerModeCombo.setSelectedId (1, juce::dontSendNotification);
    // Changing the mode also clears singleShotDone, which re-arms SINGLE after it has taken its
    // window.
    triggerModeCombo.onChange = [this]
    {
        triggerMode = triggerModeCombo.getSelectedId() - 1;
        singleShotDone = false;
    };
    addAndMakeVisible (triggerModeCombo);

    triggerSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    triggerSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    triggerSlider.setRange (-1.0, 1.0, 0.01);
    triggerSlider.setValue (0.0, juce::dontSendNotification);
    triggerSlider.onValueChange = [this]
    {
        triggerLevel = (float) triggerSlider.getValue();
        display->triggerLevel = triggerLevel;
        display->repaint();
        triggerLabel.setText ("T:" + juce::String (triggerLevel, 2), juce::dontSendNotification);
    };
    addAndMakeVisible (triggerSlider);

    triggerLabel.setText ("T:0.00", juce::dontSendNotification);
    triggerLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff9f0a));
    addAndMakeVisible (triggerLabel);

    toggle (cursorButton, false);
    cursorButton.onClick = [this]
    {
        display->cursorsOn = cursorButton.getToggleState();
        display->repaint();
    };
    toggle (persistButton, false);
    persistButton.onClick = [this] { display->setPersistence (persistButton.getToggleState()); };

    snapButton.onClick = [this] { takeSnapshot(); };
    addAndMakeVisible (snapButton);
    clearSnapButton.onClick = [this] { clearSnapshots(); };
    addAndMakeVisible (clearSnapButton);

    styleStartStopButton (startButton);
    // The choice rests on running and not on the button's toggle state, so the button still acts
    // correctly after deactivate() was called from elsewhere.
    startButton.onClick = [this]
    {
        if (running)
            deactivate();
        else
            start();
    };
    addAndMakeVisible (startButton);

    const char* waveforms[] = {"Sine",        "Square",     "Triangle", "Saw Up", "Saw Down",
                               "White Noise", "Pink Noise", "Mountain", "Ocean",  "Volcano"};
    for (int i = 0; i < 10; ++i)
        waveformCombo.addItem (waveforms[i], i + 1);
    waveformCombo.setSelectedId (1, juce::dontSendNotification);
    // The stored number is the position in the list above, counted from 0: "Pink Noise" has id 7
    // and stores 6. Reordering the names therefore changes which number each one selects.
    waveformCombo.onChange = [this] { waveform = waveformCombo.getSelectedId() - 1; };
    addAndMakeVisible (waveformCombo);

    toggle (generatorButton, false);
    generatorButton.onClick = [this]
    {
        generatorOn = generatorButton.getToggleState();
        generatorButton.setButtonText (generatorOn ? "Gen:ON" : "Gen:OFF");
    };
    toggle (vibratoButton, false);
    vibratoButton.onClick = [this] { vibratoOn = vibratoButton.getToggleState(); };

    frequencySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    frequencySlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    frequencySlider.setRange (20.0, 20000.0, 1.0);
    // Puts 1000 Hz at the middle of the travel; on a linear scale the range from 20 to 1000 Hz
    // would take up about a twentieth of it.
    frequencySlider.setSkewFactorFromMidPoint (1000.0);
    frequencySlider.setValue (1000.0, juce::dontSendNotification);
    // The value goes straight into the generator's atomic, so it can change while audio is
    // running. The label switches unit at 1000: 440 shows as "440Hz" and 1500 as "1.5kHz".
    frequencySlider.onValueChange = [this]
    {
        const auto hz = (float) frequencySlider.getValue();
        frequencyHz = hz;
        frequencyLabel.setText (hz >= 1000.0f ? juce::String (hz / 1000.0f, 1) + "kHz"
                                              : juce::String ((int) hz) + "Hz",
                                juce::dontSendNotification);
    };
    addAndMakeVisible (frequencySlider);

    frequencyLabel.setText ("1000 Hz", juce::dontSendNotification);
    frequencyLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    addAndMakeVisible (frequencyLabel);

    measurementLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    measurementLabel.setFont (
        juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.5f, juce::Font::plain));
    addAndMakeVisible (measurementLabel);
}

OscilloscopePanel::~OscilloscopePanel()
{
    // The device manager holds a plain pointer to this panel, so it has to be unregistered before
    // the members go away. When the scope is already stopped this does nothing.
    deactivate();
}

void OscilloscopePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void OscilloscopePanel::resized()
{
    auto area = getLocalBounds().reduced (4);

    placeRow (area.removeFromTop (36), {{&ch1Button, 52},
                                        {&ch1VoltsCombo, 80},
                                        {&ch2Button, 52},
                                        {&ch2VoltsCombo, 80},
                                        {&mathButton, 60},
                                        {&mathOpCombo, 100}});
    placeRow (area.removeFromTop (36), {{&prevTimeButton, 28},
                                        {&timeDivCombo, 100},
                                        {&nextTimeButton, 28},
                                        {&triggerModeCombo, 88},
                                        {&triggerSlider, 100},
                                        {&triggerLabel, 56},
                                        {&cursorButton, 68},
                                        {&persistButton, 68},
                                        {&snapButton, 58},
                                        {&clearSnapButton, 72},
                                        {&startButton, 76}});
    placeRow (area.removeFromTop (36), {{&waveformCombo, 110},
                                        {&frequencySlider, 150},
                                        {&frequencyLabel, 68},
                                        {&vibratoButton, 76},
                                        {&generatorButton, 84}});

    // The order of the cuts sets the layout: the offset sliders take the full remaining height at
    // both sides, the measurement line then fits between them at the bottom, and the display gets
    // what is left.
    area.removeFromTop (2);
    ch1OffsetSlider.setBounds (area.removeFromLeft (20));
    ch2OffsetSlider.setBounds (area.removeFromRight (20));
    measurementLabel.setBounds (area.removeFromBottom (18));
    display->setBounds (area);
}

// The early return keeps the panel from being registered twice. If a device is already open,
// addAudioCallback() calls audioDeviceAboutToStart() first, so the sample rate and input positions
// are set before the first block arrives.
void OscilloscopePanel::start()
{
    if (running)
        return;
    running = true;
    startButton.setButtonText ("Stop");
    startButton.setToggleState (true, juce::dontSendNotification);
    engine.deviceManager.addAudioCallback (this);
    startTimer (refreshIntervalMs);
}

// Can be called at any time on the message thread, and repeated calls do nothing. Once
// removeAudioCallback() returns, the audio thread no longer calls this object. The last window
// stays in lastCh1 and lastCh2, so a snapshot can still be taken after stopping.
void OscilloscopePanel::deactivate()
{
    if (!running)
        return;
    running = false;
    startButton.setButtonText ("Start");
    startButton.setToggleState (false, juce::dontSendNotification);
    stopTimer();
    engine.deviceManager.removeAudioCallback (this);
    display->clearHistory();
}

// sampleRate is a reference to the generator's own atomic, so this one store serves both the
// generator and the window length in timerCallback(). Without a device the previous rate stays.
void OscilloscopePanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        sampleRate = device->getCurrentSampleRate();
    // CH1 and CH2 are the device's inputs 1 and 2, wherever the callback finds them among the enabled ones.
    ch1Index.store (DeviceChannelMap::inputIndex (device, 0));
    ch2Index.store (DeviceChannelMap::inputIndex (device, 1));
}

void OscilloscopePanel::renderGenerator (float* out, int n) noexcept
{
    generator.render (out, n);
}

void OscilloscopePanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                          float* const* outputs, int numOutputs,
                                                          int numSamples,
                                                          const juce::AudioIODeviceCallbackContext&)
{
    // Read once per block, so that switching the generator takes effect at a block boundary and
    // not between two chunks. The lambda turns a negative or too large index into a null pointer,
    // which stands for a missing input below.
    const bool generate = generatorOn.load (std::memory_order_relaxed);
    auto input = [&] (int index) -> const float*
    { return index >= 0 && index < numInputs && inputs != nullptr ? inputs[index] : nullptr; };
    const float* in1 = input (ch1Index.load (std::memory_order_relaxed));
    const float* in2 = input (ch2Index.load (std::memory_order_relaxed));

    // The block is rendered in chunks of a preallocated buffer: nothing here
    // allocates or waits.
    for (int done = 0; done < numSamples;)
    {
        // With 1024 samples per chunk, a block of 2500 is handled as 1024, 1024 and 452. The
        // generator is rendered once per chunk and then copied, so all outputs carry the same
        // samples and its state does not advance once per channel.
        const int n = std::min (numSamples - done, (int) renderChunk.size());
        float* chunk = renderChunk.data();

        if (generate)
            renderGenerator (chunk, n);

        for (int ch = 0; ch < numOutputs; ++ch)
        {
            if (outputs[ch] == nullptr)
                continue;
            if (generate)
                std::copy (chunk, chunk + n, outputs[ch] + done);
            else
                std::fill (outputs[ch] + done, outputs[ch] + done + n, 0.0f);
        }

        // A channel with neither an input nor the generator passes null. capture then leaves that
        // channel alone, so its older samples remain instead of being replaced by silence.
        const float* src1 = in1 != nullptr ? in1 + done : (generate ? chunk : nullptr);
        const float* src2 = in2 != nullptr ? in2 + done : (generate ? chunk : nullptr);
        capture.append (src1, src2, n);
        done += n;
    }
}

// Ten divisions of timeDivMs, converted to samples and truncated: 10 ms per division at 48000 Hz
// gives 4800.
int OscilloscopePanel::windowLength (float timeDivMs, double rate)
{
    return (int) ((double) timeDivMs * 0.001 * rate * 10.0);
}

// Searches backwards from r, the last start that leaves w samples, so the first hit is the latest
// one. With 10 samples and a window of 4, r is 6 and the pairs (5, 6) down to (0, 1) are tested.
// The previous sample must be strictly below the level, so a flat signal resting on it does not
// trigger. The window must be greater than 0, or a[r] would lie past the end.
int OscilloscopePanel::triggerStart (const std::vector<float>& a, int w, float level)
{
    const int r = (int) a.size() - w;
    if (r <= 1)
        return 0;
    for (int d = r; d >= 1; --d)
        if (a[(size_t) d - 1] < level && level <= a[(size_t) d])
            return d;
    return r;
}

void OscilloscopePanel::timerCallback()
{
    // Ends the refresh alone: the audio callback stays registered and goes on playing and
    // recording. visibilityChanged() starts the timer again.
    if (!screenTimerShouldRun (*this, running))
        return stopTimer();

    // If no consistent copy could be made, both vectors come back empty. The window length then
    // becomes 0 and the function returns, leaving the previous frame and measurement in place.
    capture.snapshot (copyA, copyB);
    const auto& a = copyA;
    const auto& b = copyB;

    // Soon after the start there may be fewer samples than the time base asks for; the window is
    // then cut to what is there.
    const int w = std::min (windowLength (timeDivMs, sampleRate.load()), (int) a.size());
    if (w <= 0 || (triggerMode == 2 && singleShotDone))
        return;

    const int d = triggerStart (a, w, triggerLevel);
    const int m = std::min ((int) a.size() - d, w);
    if (m <= 0)
        return;

    std::vector<float> window1 (a.begin() + d, a.begin() + d + m);
    std::vector<float> window2;
    // Both channels are cut at the trigger point found in CH1. CH2 may hold fewer samples, because
    // capture counts the channels separately, so its window can be shorter or empty.
    if (d < (int) b.size())
        window2.assign (b.begin() + d, b.begin() + d + std::min (m, (int) b.size() - d));

    display->pushFrames (window1, window2);
    lastCh1 = std::move (window1);
    lastCh2 = std::move (window2);

    if (triggerMode == 2)
        singleShotDone = true;

    // front() and the division are valid because m is above 0 here. The figures are in raw sample
    // units: whole cycles of a sine with amplitude 0.5 give Vpp 1.000 and RMS 0.354.
    float lo = lastCh1.front(), hi = lastCh1.front(), sumSquares = 0.0f;
    for (auto v : lastCh1)
    {
        lo = std::min (lo, v);
        hi = std::max (hi, v);
        sumSquares += v * v;
    }
    const float rms = std::sqrt (sumSquares / (float) lastCh1.size());
    measurementLabel.setText ("CH1: Vpp=" + juce::String (hi - lo, 3) + "  RMS=" + juce::String (rms, 3) +
                                  "  " + juce::String (timeDivMs, 1) + "ms/div",
                              juce::dontSendNotification);
}

// Copies the window last shown, so lastCh1 stays usable for further snapshots. Before the first
// window there is nothing to keep and the call is ignored.
void OscilloscopePanel::takeSnapshot()
{
    if (lastCh1.empty())
        return;
    ScopeDisplay::Snapshot snap;
    snap.ch1 = lastCh1;
    snap.ch2 = lastCh2;
    // The four colours repeat: the fifth snapshot has count 4 and gets the first colour again.
    // clearSnapshots() resets the count, so the next one starts there too.
    snap.colour = snapshotColours[(size_t) (snapshotCount % 4)];
    ++snapshotCount;
    snapshots.push_back (std::move (snap));
    display->setSnapshots (snapshots);
}

void OscilloscopePanel::clearSnapshots()
{
    snapshots.clear();
    snapshotCount = 0;
    display->setSnapshots ({});
}

void OscilloscopePanel::visibilityChanged()
{
    // Shown again while it measures: the refresh stopped while the screen was hidden.
    if (isVisible() && running && !isTimerRunning())
        startTimer (refreshIntervalMs);
}
