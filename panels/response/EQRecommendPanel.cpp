#include "panels/response/EQRecommendPanel.h"

#include "app/UiHelpers.h"
#include "engine/BandLevels.h"
#include "engine/TargetCurve.h"

namespace
{
const juce::Colour greyText (0xff9a9aa2u);

void setUpSlider (juce::Slider& s, double min, double max, double value)
{
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setRange (min, max, 0.5);
    s.setValue (value, juce::dontSendNotification);
}
} // namespace

EQRecommendPanel::EQRecommendPanel (AudioEngine& e) : engine (e)
{
    chart = makeSpectrumDisplay();
    chart->sampleRate = 48000.0;
    chart->setDbRange (-30.0f, 15.0f);
    addAndMakeVisible (*chart);

    calcButton.onClick = [this] { calculate(); };
    addAndMakeVisible (calcButton);

    int id = 1;
    for (auto* text : {"5 bands", "7 bands", "10 bands", "15 bands", "31 bands"})
        bandCountBox.addItem (text, id++);
    bandCountBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (bandCountBox);

    targetBox.addItem ("Harman In-Car", 1);
    targetBox.addItem ("Flat", 2);
    targetBox.addItem ("Current Target", 3);
    // Nothing is selected at first, which calculates against the in-car curve: the box says so.
    targetBox.setTextWhenNothingSelected ("Harman In-Car");
    addAndMakeVisible (targetBox);

    setUpSlider (minSlider, 0.5, 3.0, 1.0);
    minSlider.onValueChange = [this] {
        minLabel.setText ("Min: " + juce::String (minSlider.getValue(), 1) + " dB",
                          juce::dontSendNotification);
    };
    setUpSlider (maxSlider, 3.0, 12.0, 6.0);
    maxSlider.onValueChange = [this] {
        maxLabel.setText ("Max: " + juce::String (maxSlider.getValue(), 1) + " dB",
                          juce::dontSendNotification);
    };
    minLabel.setText ("Min: 1.0 dB", juce::dontSendNotification);
    maxLabel.setText ("Max: 6.0 dB", juce::dontSendNotification);
    for (auto* c : {&minSlider, &maxSlider})
        addAndMakeVisible (c);
    for (auto* l : {&minLabel, &maxLabel})
    {
        l->setColour (juce::Label::textColourId, greyText);
        addAndMakeVisible (l);
    }

    copyButton.onClick = [this] { copyToClipboard(); };
    applyButton.onClick = [this] { apply(); };
    addAndMakeVisible (copyButton);
    addAndMakeVisible (applyButton);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76u));
    addAndMakeVisible (statusLabel);
}

void EQRecommendPanel::updateChart (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    updateChart (dB, freqs.size() >= 2 ? freqs[1] - freqs[0] : 0.0f);
}

void EQRecommendPanel::updateChart (const std::vector<float>& dB, float binHz, const juce::String& channelId)
{
    measuredBinHz = binHz;
    measuredChannelId = channelId;
    hasMeasurement = !dB.empty();
    if (dB.empty())
        return;
    droppedWhy = {};
    measuredDb = dB;
    if (binHz > 0.0f)
        chart->sampleRate = 2.0 * (double) dB.size() * binHz;
    // Reading the unit's band takes some milliseconds: a hidden screen does it when it is next shown.
    measuredShown = false;
    if (isShowing())
        showMeasured (alignmentOf (measuredDb).shiftDb);
}

void EQRecommendPanel::visibilityChanged()
{
    if (hasMeasurement && !measuredShown && isShowing())
        showMeasured (alignmentOf (measuredDb).shiftDb);
}

double EQRecommendPanel::binHzForCalculation() const
{
    return measuredBinHz != 0.0f ? measuredBinHz : 48000.0 / 16384.0;
}

EqRecommendation::Alignment EQRecommendPanel::alignmentOf (const std::vector<float>& dB) const
{
    const auto binHz = binHzForCalculation();
    ChannelTarget::Band crossover;
    const bool hasCrossover =
        measuredChannelId.isNotEmpty() && bandProvider && bandProvider (measuredChannelId, crossover);
    return EqRecommendation::align (dB, binHz, targetOnGrid (binHz, dB.size()),
                                    hasCrossover ? &crossover : nullptr, measuredChannelId);
}

void EQRecommendPanel::showMeasured (float shiftDb)
{
    // The measurement arrives referred to its own 1 kHz level, which for a subwoofer or a tweeter lies far
    // outside its pass band: it is drawn where the bands are worked out from, on the target's scale, so
    // that the prediction differs from it by the bands alone.
    auto shown = measuredDb;
    for (auto& v : shown)
        v += shiftDb;
    chart->setTraces (0, shown, 0xfff87171u, "Measured", false, false);
    measuredShown = true;
}

void EQRecommendPanel::setTarget (const std::vector<float>& freqs, const std::vector<float>& dB)
{
    targetFreqs = freqs;
    targetDb = dB;
    if (!dB.empty())
        chart->setTarget (freqs, dB);
}

void EQRecommendPanel::dropMeasurement (const juce::String& channelId, const juce::String& why)
{
    if (!hasMeasurement || channelId.isEmpty() || channelId != measuredChannelId)
        return;
    hasMeasurement = measuredShown = false;
    measuredDb.clear();
    measuredChannelId = {};
    bands.clear();
    chart->clearOverlay (0);
    chart->clearOverlay (1);
    droppedWhy = why;
    statusLabel.setText (why, juce::dontSendNotification);
    repaint();
}

std::vector<float> EQRecommendPanel::targetOnGrid (double binHz, size_t n) const
{
    std::vector<float> t (n, 0.0f);
    const auto choice = targetBox.getSelectedId();
    if (choice == 2)
        return t;
    const bool current = choice == 3 && !targetDb.empty() && targetDb.size() == targetFreqs.size();
    for (size_t i = 0; i < n; ++i)
    {
        const auto f = (float) (i * binHz);
        t[i] = current ? interpolateLinear (targetFreqs, targetDb, f) : inCarTargetDb (f);
    }
    return t;
}

void EQRecommendPanel::calculate()
{
    if (!hasMeasurement)
    {
        statusLabel.setText (
            droppedWhy.isNotEmpty() ? droppedWhy : "No measurement data. Run RTA or Time Alignment first.",
            juce::dontSendNotification);
        return;
    }
    const int counts[] = {5, 7, 10, 15, 31};
    const int maxBands = counts[juce::jlimit (1, 5, bandCountBox.getSelectedId()) - 1];
    const double binHz = binHzForCalculation();
    ChannelTarget::Band crossover;
    const bool hasCrossover =
        measuredChannelId.isNotEmpty() && bandProvider && bandProvider (measuredChannelId, crossover);
    const auto result = EqRecommendation::calculate (
        measuredDb, binHz, targetOnGrid (binHz, measuredDb.size()), maxBands, (float) minSlider.getValue(),
        (float) maxSlider.getValue(), hasCrossover ? &crossover : nullptr, measuredChannelId);
    bands = result.bands;
    // The target may have changed since the measurement was drawn: both curves take this calculation's shift.
    showMeasured (result.alignmentDb);
    chart->setTraces (1, result.predictedDb, 0xff34d399u, "Predicted", false, false);
    statusLabel.setText (juce::String ((int) bands.size()) + " bands calculated", juce::dontSendNotification);
    repaint();
}

void EQRecommendPanel::copyToClipboard()
{
    juce::SystemClipboard::copyTextToClipboard (EqRecommendation::toCsv (bands));
}

void EQRecommendPanel::apply()
{
    if (onApply)
        onApply (bands);
    statusLabel.setText ("Applied " + juce::String ((int) bands.size()) + " bands",
                         juce::dontSendNotification);
}

juce::String EQRecommendPanel::rowText (const EQBand& band)
{
    const auto freq = band.freqHz >= 1000.0f ? juce::String (band.freqHz / 1000.0f, 1) + "k "
                                             : juce::String ((int) band.freqHz) + "  ";
    return freq + juce::String (band.gainDb, 1) + "dB  Q" + juce::String (band.q, 1);
}

void EQRecommendPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (bands.empty())
        return;
    const int W = getWidth(), H = getHeight(), c = 2 * W / 3;
    const auto panel = juce::Rectangle<int> (c + 6, 50, W - 6 - (c + 6), juce::jmax (H - 56, 0));
    g.setColour (juce::Colour (0xff1c1c1eu));
    g.fillRoundedRectangle (panel.toFloat(), 16.0f);

    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.5f, juce::Font::plain));
    g.setColour (juce::Colour (0xff6e6e76u));
    g.drawText ("Freq      Gain    Q", c + 12, 58, panel.getWidth() - 8, 16,
                juce::Justification::centredLeft);
    g.setColour (juce::Colour (0x9938383au));
    g.fillRect (panel.getX(), 76, panel.getWidth(), 1);

    int y = 80;
    for (const auto& band : bands)
    {
        if (y + 14 > panel.getBottom())
            break;
        g.setColour (juce::Colour (band.gainDb > 0.0f ? 0xff30d158u : 0xffff453au));
        g.drawText (rowText (band), c + 12, y, panel.getWidth() - 8, 14, juce::Justification::centredLeft);
        y += 16;
    }
}

void EQRecommendPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto row1 = area.removeFromTop (38);
    placeLeft (row1, calcButton, 110);
    placeLeft (row1, bandCountBox, 90);
    placeLeft (row1, targetBox, 120);
    placeLeft (row1, minSlider, 90);
    placeLeft (row1, minLabel, 72);
    placeLeft (row1, maxSlider, 90);
    placeLeft (row1, maxLabel, 72);
    auto row2 = area.removeFromTop (30);
    placeLeft (row2, copyButton, 72);
    placeLeft (row2, applyButton, 80);
    // A status too long for the rest of the row (the reason a measurement was refused) gets a row of its
    // own, as high as its lines need.
    statusLabel.placeInRowOrBelow (row2, area);
    area.removeFromTop (4);
    chart->setBounds (area.withWidth (area.getWidth() - area.getWidth() / 3));
}
