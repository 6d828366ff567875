/*
 * Turns the selected preset, the tilt and the custom bands into one curve over a fixed frequency
 * grid. Changing a control runs updateCurve(), which rewrites targetDb and hands it to the chart,
 * so the preview follows at once. Passing the curve on is a separate step: applyCurve() gives it
 * to the callback, and getCurve() copies it out whether applied or not. The custom editor must
 * exist before updateCurve() runs, since its bands are read for every preset.
 */
#include "panels/response/TargetPanel.h"

#include "engine/TargetCurve.h"

// targetDb takes its size from freqs. That works because the header declares freqs first: members
// are initialised in declaration order.
TargetPanel::TargetPanel (AudioEngine& e)
    : engine (e), freqs (targetCurveGrid()), targetDb (freqs.size(), 0.0f)
{
    chart = makeSpectrumDisplay();
    chart->sampleRate = 48000.0;
    chart->setDbRange (-20.0f, 20.0f);
    addAndMakeVisible (*chart);

    // The ids, not the positions in this list, go to evaluateTargetCurve(), so rows can be
    // reordered freely. The custom row's id must stay equal to customPresetId.
    const std::pair<int, const char*> presets[] = {
        {1, "Harman In-Car (default)"},     {8, "Harman In-Car 2015"},
        {2, "Harman In-Car 2018"},          {3, "Flat"},
        {9, "House Curve (-1dB/oct)"},      {4, "Bass Boost (+3dB)"},
        {10, "V-Shape (Smiley)"},           {5, "Bruel & Kjaer (1974)"},
        {6, "Diffuse Field (IEC 60318-4)"}, {7, "X Curve (ISO 2969)"},
        {11, "Custom (Editable)"},
    };
    for (auto [id, text] : presets)
        presetBox.addItem (text, id);
    presetBox.setSelectedId (1, juce::dontSendNotification);
    presetBox.onChange = [this]
    {
        // The layout runs again because resized() is what shows or hides the custom editor and its
        // Reset button.
        updateCurve();
        resized();
    };
    addAndMakeVisible (presetBox);

    tiltSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    tiltSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    tiltSlider.setRange (-3.0, 3.0, 0.1);
    tiltSlider.setValue (0.0, juce::dontSendNotification);
    tiltSlider.onValueChange = [this]
    {
        tiltLabel.setText ("Tilt: " + juce::String (tiltSlider.getValue(), 1) + " dB/oct",
                           juce::dontSendNotification);
        updateCurve();
    };
    addAndMakeVisible (tiltSlider);

    tiltLabel.setText ("Tilt: 0.0 dB/oct", juce::dontSendNotification);
    tiltLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2u));
    addAndMakeVisible (tiltLabel);

    applyButton.onClick = [this] { applyCurve(); };
    addAndMakeVisible (applyButton);

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff0a84ffu));
    addAndMakeVisible (statusLabel);

    customEditor = std::make_unique<EQ31Display> (31, 15.0f);
    customEditor->onBandChanged = [this] (int, float) { updateCurve(); };
    addChildComponent (*customEditor);

    resetButton.onClick = [this] { resetCustomCurve(); };
    addChildComponent (resetButton);

    // Comes last, as it reads the preset box, the slider and the editor made above.
    updateCurve();
}

void TargetPanel::updateCurve()
{
    evaluateTargetCurve (presetBox.getSelectedId(), (float) tiltSlider.getValue(),
                         customEditor->bandFrequencies, customEditor->bandGains, freqs, targetDb);
    chart->setTarget (freqs, targetDb);
}

void TargetPanel::getCurve (std::vector<float>& freqsOut, std::vector<float>& dBOut) const
{
    freqsOut = freqs;
    dBOut = targetDb;
}

void TargetPanel::applyCurve()
{
    // Calling an empty std::function throws, so a panel with no listener skips the call.
    if (onApplyCurve)
        onApplyCurve (freqs, targetDb);
    statusLabel.setText ("Curve applied to RTA and Live EQ", juce::dontSendNotification);
}

void TargetPanel::resetCustomCurve()
{
    customEditor->resetGains();
    updateCurve();
}

void TargetPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto top = area.removeFromTop (38);
    presetBox.setBounds (top.removeFromLeft (200).reduced (2));
    tiltSlider.setBounds (top.removeFromLeft (140).reduced (2));
    tiltLabel.setBounds (top.removeFromLeft (120).reduced (2));
    applyButton.setBounds (top.removeFromLeft (110).reduced (2));
    statusLabel.setBounds (top.reduced (2));
    area.removeFromTop (4);

    const bool custom = presetBox.getSelectedId() == customPresetId;
    resetButton.setVisible (custom);
    customEditor->setVisible (custom);
    if (custom)
    {
        // With 346 px left, the band takes 190: 22 for the button row, a 2 px gap and 166 for the
        // editor. After another 4 px the chart gets 152. In a low window the band takes what there
        // is.
        auto band = area.removeFromTop (juce::jmin (190, area.getHeight()));
        auto buttonRow = band.removeFromTop (22);
        resetButton.setBounds (buttonRow.removeFromLeft (80).reduced (2));
        band.removeFromTop (2);
        customEditor->setBounds (band);
        area.removeFromTop (4);
    }
    chart->setBounds (area);
}

void TargetPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
