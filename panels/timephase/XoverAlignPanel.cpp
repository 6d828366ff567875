#include "panels/timephase/XoverAlignPanel.h"

#include "app/UiHelpers.h"

#include <cmath>
#include <complex>

namespace
{
constexpr float pi = 3.1415927f;

juce::String utf8 (const char8_t* text)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
}

float toDb (float x)
{
    return 20.0f * std::log10 (x + 1.0e-9f);
}

float maxOf (const std::vector<float>& v)
{
    float m = 0.0f;
    for (auto x : v)
        m = std::max (m, x);
    return m;
}
} // namespace

XoverAlignPanel::XoverAlignPanel()
{
    comboA.onChange = [this] { recompute(); };
    comboB.onChange = [this] { recompute(); };
    addAndMakeVisible (comboA);
    addAndMakeVisible (comboB);

    delaySlider.setSliderStyle (juce::Slider::LinearHorizontal);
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

    chart = std::make_unique<XoverAlignChart>();
    addAndMakeVisible (*chart);
}

XoverAlignPanel::~XoverAlignPanel() = default;

XoverAlignPanel::AlignCurve XoverAlignPanel::resampleChannel (const Measured& m)
{
    AlignCurve curve;
    const auto count = std::min (m.magDb.size(), m.phaseDeg.size());
    if (count <= 3)
        return curve;

    const int last = (int) count - 1;
    const double binHz = m.sampleRate * 0.5 / std::max (last, 1);

    curve.freqs.reserve (gridPoints);
    curve.magLin.reserve (gridPoints);
    curve.phaseRad.reserve (gridPoints);
    for (int i = 0; i < gridPoints; ++i)
    {
        const float f = std::pow (1000.0f, (float) i / (float) (gridPoints - 1)) * 20.0f;
        auto k = (int) std::round (f / binHz);
        if (k <= 0)
            k = 1;
        k = std::min (k, last);
        curve.freqs.push_back (f);
        curve.magLin.push_back (std::pow (10.0f, m.magDb[(size_t) k] / 20.0f));
        curve.phaseRad.push_back (m.phaseDeg[(size_t) k] * pi / 180.0f);
    }
    return curve;
}

float XoverAlignPanel::summedLevel (const AlignCurve& a, const AlignCurve& b, float delayMs, bool invert,
                                    float lowHz, float highHz)
{
    const auto n = a.freqs.size();
    if (n == 0 || n != b.freqs.size() || a.magLin.size() != n || b.magLin.size() != n ||
        a.phaseRad.size() != n || b.phaseRad.size() != n)
        return -1.0e9f;

    const float sign = invert ? -1.0f : 1.0f;
    double sum = 0.0;
    int points = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const float f = a.freqs[i];
        if (f < lowHz || f > highHz)
            continue;
        const auto ca = std::polar (a.magLin[i], a.phaseRad[i]);
        const auto cb = std::polar (b.magLin[i], b.phaseRad[i] - 2.0f * pi * f * delayMs * 0.001f);
        sum += std::abs (ca + sign * cb);
        ++points;
    }
    return points > 0 ? (float) (sum / points) : -1.0e9f;
}

XoverAlignPanel::Band XoverAlignPanel::overlapBand (const AlignCurve& a, const AlignCurve& b)
{
    Band band;
    const float maxA = maxOf (a.magLin) + 1.0e-20f;
    const float maxB = maxOf (b.magLin) + 1.0e-20f;
    bool first = true;
    const auto n = std::min (a.freqs.size(), b.freqs.size());
    for (size_t j = 0; j < n; ++j)
    {
        const float la = 20.0f * std::log10 (a.magLin[j] / maxA + 1.0e-20f);
        const float lb = 20.0f * std::log10 (b.magLin[j] / maxB + 1.0e-20f);
        if (la > -15.0f && lb > -15.0f && std::abs (la - lb) < 10.0f)
        {
            if (first)
                band.lowHz = a.freqs[j];
            first = false;
            band.highHz = a.freqs[j];
        }
    }
    return band;
}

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

    const auto a = resampleChannel (measured[(size_t) ia]);
    const auto b = resampleChannel (measured[(size_t) ib]);
    if (a.freqs.empty() || b.freqs.empty())
        return;

    const auto tau = (float) delaySlider.getValue();
    const float sign = invertB ? -1.0f : 1.0f;
    const auto band = overlapBand (a, b);

    const auto n = a.freqs.size();
    std::vector<float> dbA (n), dbB (n), dbSum (n), dbBefore (n);
    for (size_t i = 0; i < n; ++i)
    {
        const float f = a.freqs[i];
        const auto ca = std::polar (a.magLin[i], a.phaseRad[i]);
        const auto cb = std::polar (b.magLin[i], b.phaseRad[i]);
        const auto shift = std::polar (1.0f, -2.0f * pi * f * tau / 1000.0f);
        dbA[i] = toDb (a.magLin[i]);
        dbB[i] = toDb (b.magLin[i]);
        dbSum[i] = toDb (std::abs (ca + sign * cb * shift));
        dbBefore[i] = toDb (std::abs (ca + cb));
    }

    std::vector<XoverAlignChart::Trace> traces;
    traces.push_back ({a.freqs, std::move (dbBefore), 0x8c6e6e76, utf8 (u8"보정 전 합"), 1.2f});
    traces.push_back ({a.freqs, std::move (dbA), 0xff64d2ff, measured[(size_t) ia].name, 1.5f});
    traces.push_back ({a.freqs, std::move (dbB), 0xffff9f0a, measured[(size_t) ib].name, 1.5f});
    traces.push_back ({a.freqs, std::move (dbSum), 0xff30d158, utf8 (u8"합산"), 2.6f});
    chart->setTraces (std::move (traces));
    chart->setBand (band.lowHz, band.highHz);

    if (band.exists())
    {
        const float now = summedLevel (a, b, tau, invertB, band.lowHz, band.highHz);
        const float plain = summedLevel (a, b, 0.0f, false, band.lowHz, band.highHz);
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

    const auto a = resampleChannel (measured[(size_t) ia]);
    const auto b = resampleChannel (measured[(size_t) ib]);
    if (a.freqs.empty() || b.freqs.empty())
        return;

    const auto band = overlapBand (a, b);
    if (!band.exists())
    {
        resultLabel.setText (utf8 (u8"겹치는 대역이 없어 자동 정합을 할 수 없습니다."),
                             juce::dontSendNotification);
        return;
    }

    float best = -1.0e9f;
    float bestDelay = 0.0f;
    bool bestInvert = false;
    for (int k = 0; k < 2; ++k)
    {
        for (int l = -300; l <= 300; ++l)
        {
            const float tau = (float) l * 0.01f;
            const float v = summedLevel (a, b, tau, k == 1, band.lowHz, band.highHz);
            if (v > best)
            {
                best = v;
                bestDelay = tau;
                bestInvert = k == 1;
            }
        }
    }

    invertB = bestInvert;
    invertButton.setToggleState (invertB, juce::dontSendNotification);
    delaySlider.setValue (bestDelay, juce::dontSendNotification);
    recompute();

    const float plain = summedLevel (a, b, 0.0f, false, band.lowHz, band.highHz);
    const float gain = 20.0f * std::log10 ((best + 1.0e-9f) / (plain + 1.0e-9f));
    auto text = utf8 (u8"권장: ") + measured[(size_t) ib].name + utf8 (u8" 에 지연 ") +
                juce::String (bestDelay, 2) + " ms" +
                (bestInvert ? utf8 (u8" + 극성 반전") : utf8 (u8" (극성 그대로)")) +
                utf8 (u8"   →  겹침 대역 ") + juce::String (band.lowHz) + "~" + juce::String (band.highHz) +
                utf8 (u8" Hz 합산 ") + (gain >= 0.0f ? "+" : "") + juce::String (gain, 1) + " dB";
    resultLabel.setText (text, juce::dontSendNotification);
}

void XoverAlignPanel::refreshChannels()
{
    const auto rememberedA = comboA.getText();
    const auto rememberedB = comboB.getText();

    measured = measuredProvider ? measuredProvider() : std::vector<Measured>();

    comboA.clear (juce::dontSendNotification);
    comboB.clear (juce::dontSendNotification);
    for (size_t i = 0; i < measured.size(); ++i)
    {
        if (measured[i].name.isEmpty())
            continue;
        comboA.addItem (measured[i].name, (int) i + 1);
        comboB.addItem (measured[i].name, (int) i + 1);
    }

    if (measured.size() > 1)
    {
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

    recompute();
}

void XoverAlignPanel::visibilityChanged()
{
    if (isVisible())
        refreshChannels();
}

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
    resultLabel.setBounds (second.reduced (8, 0));

    area.removeFromTop (4);
    hintLabel.setBounds (area.removeFromBottom (34).reduced (4, 0));
    chart->setBounds (area);
}

void XoverAlignPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
