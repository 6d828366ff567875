/*
 * Shows how two measured channels add up around their crossover, for a delay and a polarity set by
 * hand or found automatically. refreshChannels fetches the measurements and fills both combo
 * boxes; recompute reads the selection, the slider and invertB, and updates the chart and the
 * result text. autoAlign writes its findings into those same controls and then calls recompute, so
 * both ways end in one drawing path. A combo box item's ID is its channel's index in measured plus
 * one, and refreshChannels and selectedPair must agree on that.
 */
#include "panels/timephase/XoverAlignPanel.h"

#include "app/UiHelpers.h"

#include <cmath>

namespace
{
// The u8 literals are char8_t in C++20, which does not convert to the const char* that fromUTF8
// takes, hence the cast.
juce::String utf8 (const char8_t* text)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
}
} // namespace

XoverAlignPanel::XoverAlignPanel()
{
    comboA.onChange = [this] { recompute(); };
    comboB.onChange = [this] { recompute(); };
    addAndMakeVisible (comboA);
    addAndMakeVisible (comboB);

    delaySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The step of 0.01 ms matches the two decimals, and the rounding to hundredths, in autoAlign's
    // recommendation.
    delaySlider.setRange (-5.0, 5.0, 0.01);
    delaySlider.setValue (0.0, juce::dontSendNotification);
    delaySlider.setTextValueSuffix (" ms");
    delaySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 22);
    delaySlider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    delaySlider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff2c2c2e));
    delaySlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff38383a));
    delaySlider.onValueChange = [this] { recompute(); };
    addAndMakeVisible (delaySlider);

    delayLabel.setText (utf8 (u8"B 채널 지연"), juce::dontSendNotification);
    delayLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    delayLabel.setFont (juce::Font (11.5f, juce::Font::bold));
    addAndMakeVisible (delayLabel);

    invertButton.setButtonText (utf8 (u8"B 극성 반전"));
    invertButton.setClickingTogglesState (true);
    invertButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c2e));
    invertButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9a9aa2));
    invertButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff453a));
    invertButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // The click has already toggled the button by itself; setting it from invertB keeps the two
    // equal. invertB is what the calculations read, so other code that changes it must set the
    // button too, as autoAlign does.
    invertButton.onClick = [this]
    {
        invertB = !invertB;
        invertButton.setToggleState (invertB, juce::dontSendNotification);
        recompute();
    };
    addAndMakeVisible (invertButton);

    styleGreenButton (autoAlignButton);
    autoAlignButton.onClick = [this] { autoAlign(); };
    addAndMakeVisible (autoAlignButton);

    refreshButton.setButtonText (utf8 (u8"채널 새로고침"));
    refreshButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c2e));
    refreshButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9a9aa2));
    refreshButton.onClick = [this] { refreshChannels(); };
    addAndMakeVisible (refreshButton);

    resultLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    resultLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    addAndMakeVisible (resultLabel);

    hintLabel.setText (utf8 (u8"두 유닛의 응답이 겹치는 대역(파란 띠)에서 합이 최대가 되는 "
                             u8"지연·극성을 찾습니다. "
                             u8"결과 값을 차량 DSP의 해당 채널에 그대로 입력하세요."),
                       juce::dontSendNotification);
    hintLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    hintLabel.setFont (juce::Font (11.5f));
    hintLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (hintLabel);

    // recompute and resized use chart without a null check, so it has to exist before the
    // constructor ends and any callback can run.
    chart = std::make_unique<XoverAlignChart>();
    addAndMakeVisible (*chart);
}

XoverAlignPanel::~XoverAlignPanel() = default;

// The values are matched to Measured's members by position, so a change in the order of those
// members has to be repeated here.
std::vector<XoverAlignPanel::Measured>
XoverAlignPanel::measuredFrom (const std::vector<ChannelResult>& results)
{
    std::vector<Measured> measured;
    measured.reserve (results.size());
    for (const auto& r : results)
        measured.push_back (
            {r.id, r.name, r.colour, r.magDb, r.phaseDeg, r.sampleRate, r.delayMs, r.levelDb, r.levelKnown});
    return measured;
}

XoverAlignPanel::AlignCurve XoverAlignPanel::resampleChannel (const Measured& m)
{
    return CrossoverAlignment::resample (m.magDb, m.phaseDeg, m.sampleRate);
}

// Brings both channels to a common scale by applying their level difference to B alone. With A at
// 80 dB and B at 74 dB the gain is 10^(-6/20), about 0.5, so B's magnitudes are halved. If either
// level is unknown, both curves stay as resampled.
std::pair<XoverAlignPanel::AlignCurve, XoverAlignPanel::AlignCurve>
XoverAlignPanel::resamplePair (const Measured& a, const Measured& b)
{
    auto curveA = resampleChannel (a);
    auto curveB = resampleChannel (b);
    if (a.levelKnown && b.levelKnown)
    {
        const auto gain = std::pow (10.0f, (b.levelDb - a.levelDb) / 20.0f);
        for (auto& v : curveB.magLin)
            v *= gain;
    }
    return {std::move (curveA), std::move (curveB)};
}

float XoverAlignPanel::summedLevel (const AlignCurve& a, const AlignCurve& b, float delayMs, bool invert,
                                    float lowHz, float highHz)
{
    return CrossoverAlignment::summedLevel (a, b, delayMs, invert, lowHz, highHz);
}

XoverAlignPanel::Band XoverAlignPanel::overlapBand (const AlignCurve& a, const AlignCurve& b)
{
    return CrossoverAlignment::overlapBand (a, b);
}

// Turns the selected IDs into indices into measured. An ID is 0 when nothing is selected, and a
// channel cannot be paired with itself; in these cases the result is false and the outputs are
// left alone.
bool XoverAlignPanel::selectedPair (int& indexA, int& indexB) const
{
    const int idA = comboA.getSelectedId();
    const int idB = comboB.getSelectedId();
    const int count = (int) measured.size();
    if (idA < 1 || idB < 1 || idA > count || idB > count || idA == idB)
        return false;
    indexA = idA - 1;
    indexB = idB - 1;
    return true;
}

void XoverAlignPanel::recompute()
{
    int ia = 0, ib = 0;
    if (!selectedPair (ia, ib))
    {
        chart->setTraces ({});
        resultLabel.setText (measured.size() > 1
                                 ? utf8 (u8"서로 다른 두 채널을 선택하세요.")
                                 : utf8 (u8"Time Alignment에서 두 개 이상의 채널을 측정하세요."),
                             juce::dontSendNotification);
        return;
    }

    const auto [a, b] = resamplePair (measured[(size_t) ia], measured[(size_t) ib]);
    if (a.freqs.empty() || b.freqs.empty())
        return;

    const auto tau = (float) delaySlider.getValue();
    const auto band = overlapBand (a, b);
    // Not const, so that the curves can be moved into the traces below instead of copied.
    auto sums = CrossoverAlignment::sumCurves (a, b, tau, invertB);

    std::vector<XoverAlignChart::Trace> traces;
    // The chart strokes traces in this order, so the wide sum comes last and lies on top. All four
    // are plotted against A's frequencies, and the chart leaves out a curve whose number of levels
    // differs from them.
    traces.push_back ({a.freqs, std::move (sums.dbBefore), 0x8c6e6e76, utf8 (u8"보정 전 합"), 1.2f});
    traces.push_back ({a.freqs, std::move (sums.dbA), 0xff64d2ff, measured[(size_t) ia].name, 1.5f});
    traces.push_back ({a.freqs, std::move (sums.dbB), 0xffff9f0a, measured[(size_t) ib].name, 1.5f});
    traces.push_back ({a.freqs, std::move (sums.dbSum), 0xff30d158, utf8 (u8"합산"), 2.6f});
    chart->setTraces (std::move (traces));
    chart->setBand (band.lowHz, band.highHz);

    if (band.exists())
    {
        const float now = summedLevel (a, b, tau, invertB, band.lowHz, band.highHz);
        // The baseline is the same pair with no delay and no inversion, so the gain shown tells
        // what the current settings add. With both controls at neutral it is 0 dB.
        const float plain = summedLevel (a, b, 0.0f, false, band.lowHz, band.highHz);
        // The small constant keeps the division and the logarithm finite when a level is zero. A
        // level of 1.5 against 1.0 gives about 3.5 dB.
        const float gain = 20.0f * std::log10 ((now + 1.0e-9f) / (plain + 1.0e-9f));
        auto text = utf8 (u8"겹침 대역 ") + juce::String (band.lowHz) + "~" + juce::String (band.highHz) +
                    " Hz" + utf8 (u8"      현재 설정 합산 이득 ") + juce::String (gain, 1) + " dB";
        if (invertB)
            text << utf8 (u8"  (B 극성 반전)");
        resultLabel.setText (text, juce::dontSendNotification);
    }
    else
    {
        resultLabel.setText (utf8 (u8"두 채널이 겹치는 대역이 없습니다 — 크로스오버가 서로 떨어져 "
                                   u8"있으면 정합할 것이 없습니다."),
                             juce::dontSendNotification);
    }
}

void XoverAlignPanel::autoAlign()
{
    int ia = 0, ib = 0;
    if (!selectedPair (ia, ib))
        return;

    const auto [a, b] = resamplePair (measured[(size_t) ia], measured[(size_t) ib]);
    if (a.freqs.empty() || b.freqs.empty())
        return;

    const auto band = overlapBand (a, b);
    if (!band.exists())
    {
        resultLabel.setText (utf8 (u8"겹치는 대역이 없어 자동 정합을 할 수 없습니다."),
                             juce::dontSendNotification);
        return;
    }

    const auto best = CrossoverAlignment::findBestAlignment (a, b, band);
    const float bestDelay = best.delayMs;
    const bool bestInvert = best.invert;

    // The controls are set without notification, so that recompute runs once, with delay and
    // polarity both in place, and not in between with only one of them new.
    invertB = bestInvert;
    invertButton.setToggleState (invertB, juce::dontSendNotification);
    delaySlider.setValue (bestDelay, juce::dontSendNotification);
    recompute();

    // This must follow recompute, which writes its own text into resultLabel; the recommendation
    // then replaces it.
    const float plain = summedLevel (a, b, 0.0f, false, band.lowHz, band.highHz);
    const float gain = 20.0f * std::log10 ((best.summedLevel + 1.0e-9f) / (plain + 1.0e-9f));
    // A DSP delays a unit and cannot advance one: B arriving late is A delayed by as much.
    const bool delayA = juce::roundToInt (bestDelay * 100.0f) < 0;
    // Inversion stays with B even when the delay moves to A, so that case has to name B. A best
    // delay of -1.25 ms with inversion reads as 1.25 ms on A plus inverted polarity on B. The test
    // above works on hundredths, so -0.004 ms counts as zero and is reported for B as 0.00 ms.
    const auto& nameB = measured[(size_t) ib].name;
    auto text = utf8 (u8"권장: ") + (delayA ? measured[(size_t) ia].name : nameB) + utf8 (u8" 에 지연 ") +
                juce::String (std::abs (bestDelay), 2) + " ms" +
                (!bestInvert ? utf8 (u8" (극성 그대로)")
                 : delayA    ? " + " + nameB + utf8 (u8" 극성 반전")
                             : utf8 (u8" + 극성 반전")) +
                utf8 (u8"   →  겹침 대역 ") + juce::String (band.lowHz) + "~" + juce::String (band.highHz) +
                utf8 (u8" Hz 합산 ") + (gain >= 0.0f ? "+" : "") + juce::String (gain, 1) + " dB";
    resultLabel.setText (text, juce::dontSendNotification);
}

void XoverAlignPanel::refreshChannels()
{
    // Read before the boxes are cleared. The names are remembered and not the IDs, because an ID
    // is only a position and may belong to another channel in the new list.
    const auto rememberedA = comboA.getText();
    const auto rememberedB = comboB.getText();

    // Without a provider the list is empty, and recompute then shows the request to measure
    // channels.
    measured = measuredProvider ? measuredProvider() : std::vector<Measured>();

    comboA.clear (juce::dontSendNotification);
    comboB.clear (juce::dontSendNotification);
    for (size_t i = 0; i < measured.size(); ++i)
    {
        // Unnamed channels are left out of the boxes, but the IDs still count them: if the second
        // of three has no name, the items get IDs 1 and 3, and selectedPair still finds the right
        // entries.
        if (measured[i].name.isEmpty())
            continue;
        comboA.addItem (measured[i].name, (int) i + 1);
        comboB.addItem (measured[i].name, (int) i + 1);
    }

    if (measured.size() > 1)
    {
        // The first two channels are the default; a remembered name that is still present
        // overrides it. If several channels share that name, the last one wins.
        int idA = 1, idB = 2;
        for (size_t i = 0; i < measured.size(); ++i)
        {
            if (measured[i].name == rememberedA)
                idA = (int) i + 1;
            if (measured[i].name == rememberedB)
                idB = (int) i + 1;
        }
        comboA.setSelectedId (idA, juce::dontSendNotification);
        comboB.setSelectedId (idB, juce::dontSendNotification);
    }

    // The selections above send no notification, so this one call updates the chart, also when
    // fewer than two channels are left and nothing is selected.
    recompute();
}

// Fetches the channels each time the panel is shown, so measurements made while it was hidden
// appear without pressing the refresh button.
void XoverAlignPanel::visibilityChanged()
{
    if (isVisible())
        refreshChannels();
}

// Each removeFrom call cuts a strip off what is left, so the order of the calls is the layout. The
// first row needs 640 pixels; in a narrower panel the rightmost buttons shrink first.
void XoverAlignPanel::resized()
{
    auto area = getLocalBounds().reduced (6);

    auto top = area.removeFromTop (38);
    comboA.setBounds (top.removeFromLeft (150).reduced (2));
    comboB.setBounds (top.removeFromLeft (150).reduced (2));
    refreshButton.setBounds (top.removeFromLeft (120).reduced (2));
    autoAlignButton.setBounds (top.removeFromLeft (110).reduced (2));
    invertButton.setBounds (top.removeFromLeft (110).reduced (2));

    auto second = area.removeFromTop (30);
    delayLabel.setBounds (second.removeFromLeft (90).reduced (2, 0));
    delaySlider.setBounds (second.removeFromLeft (320).reduced (2, 0));
    // Takes the rest of the second row, after 410 pixels for the label and the slider.
    resultLabel.setBounds (second.reduced (8, 0));

    area.removeFromTop (4);
    // The hint is cut from the bottom before the chart gets its bounds, because the chart takes
    // all that remains.
    hintLabel.setBounds (area.removeFromBottom (34).reduced (4, 0));
    chart->setBounds (area);
}

void XoverAlignPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
