/*
 * Tests the crossover alignment panel on channels computed from filter formulas, so the right
 * delay and polarity are known beforehand. A test fills the fixture's results, has the panel fetch
 * them through measuredProvider by a refresh, then operates the controls and reads back the result
 * label, the slider and the chart's traces. Changing results alone does nothing until the next
 * refresh. The static curve functions are tested first, without a panel.
 */
#include "panels/timephase/XoverAlignPanel.h"

#include "tests/TestSupport.h"
#include "tests/panels/timephase/TimePhaseTestSupport.h"

#include <complex>
#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char8_t* text)
{
    // char8_t is a type of its own in C++20, while fromUTF8 takes const char*; the bytes are the
    // same.
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
}

constexpr double rate = 48000.0;
// Half the FFT size plus one: bin 0 is 0 Hz, bin 4096 is 24 kHz, and the spacing is 48000 / 8192 =
// 5.86 Hz.
constexpr int bins = 4097; // an 8192-point FFT

enum class Shape
{
    flat,
    lowPass,
    highPass
};

/** A channel as the time-alignment screen would hand it over: a fourth-order Linkwitz-Riley
    section at 2 kHz (or flat), delayed and possibly inverted. */
XoverAlignPanel::Measured channel (const juce::String& name, Shape shape, double delayMs = 0.0,
                                   bool inverted = false, double crossoverHz = 2000.0)
{
    XoverAlignPanel::Measured m;
    m.name = name;
    m.id = name.toLowerCase();
    m.sampleRate = rate;
    for (int k = 0; k < bins; ++k)
    {
        const double f = k * rate * 0.5 / (bins - 1);
        // Frequency relative to the crossover: s = j at crossoverHz itself, where each squared
        // Butterworth section is 6 dB down.
        const std::complex<double> s (0.0, f / crossoverHz);
        const auto butterworth = 1.0 / (s * s + std::sqrt (2.0) * s + 1.0);
        std::complex<double> h = 1.0;
        // The high-pass is the low-pass times s^4, and s^4 = (f / crossoverHz)^4 is real and not
        // negative. So the two are in phase at every frequency, and an undelayed pair of equal
        // polarity adds up best as it is. The expected delays and polarities below rest on this.
        if (shape == Shape::lowPass)
            h = butterworth * butterworth;
        else if (shape == Shape::highPass)
            h = (s * s * butterworth) * (s * s * butterworth);
        h *= std::polar (inverted ? -1.0 : 1.0, -2.0 * juce::MathConstants<double>::pi * f * delayMs * 0.001);
        // The high-pass is exactly zero at bin 0; the small term makes that -240 dB instead of
        // minus infinity.
        m.magDb.push_back ((float) (20.0 * std::log10 (std::abs (h) + 1e-12)));
        // std::arg wraps to +-180 degrees, so a delay appears as a sawtooth: 1 ms makes one turn
        // per 1000 Hz, about 171 bins.
        m.phaseDeg.push_back ((float) (std::arg (h) * 180.0 / juce::MathConstants<double>::pi));
    }
    return m;
}

struct XoverAlignFixture : ::testing::Test
{
    XoverAlignPanel panel;
    std::vector<XoverAlignPanel::Measured> results;

    XoverAlignFixture()
    {
        // The lambda returns a copy of results as they are at the time of the call, so a test can
        // replace them between refreshes.
        panel.measuredProvider = [this] { return results; };
        panel.setSize (1230, 700);
    }

    juce::String result() const { return panel.resultLabel.getText(); }
};
} // namespace

TEST (XoverAlignCurves, ResampleOntoTheLogGrid)
{
    auto m = channel ("A", Shape::lowPass);
    const auto curve = XoverAlignPanel::resampleChannel (m);
    // 320 points make 319 equal ratios over three decades, about 2.2 % from one point to the next.
    ASSERT_EQ (curve.freqs.size(), 320u);
    EXPECT_FLOAT_EQ (curve.freqs.front(), 20.0f);
    EXPECT_NEAR (curve.freqs.back(), 20000.0f, 0.01f);

    // Nearest bin: 20 Hz lies at bin 3.41 (5.86 Hz per bin), so bin 3.
    EXPECT_FLOAT_EQ (curve.magLin[0], std::pow (10.0f, m.magDb[3] / 20.0f));
    // 20 kHz lies at bin 3413.33, so the last grid point takes bin 3413.
    EXPECT_FLOAT_EQ (curve.phaseRad[319], m.phaseDeg[3413] * 3.1415927f / 180.0f);

    // Magnitude and phase of different lengths use the shorter; three points or fewer are unusable.
    m.phaseDeg.resize (4);
    EXPECT_EQ (XoverAlignPanel::resampleChannel (m).freqs.size(), 320u);
    m.phaseDeg.resize (3);
    EXPECT_TRUE (XoverAlignPanel::resampleChannel (m).freqs.empty());

    const auto a = XoverAlignPanel::resampleChannel (channel ("A", Shape::flat));
    // -1.0e9 stands for "nothing to sum", here an empty curve and then a band beyond the grid. A
    // real result is a mean magnitude and cannot be negative.
    EXPECT_EQ (XoverAlignPanel::summedLevel (a, {}, 0.0f, false, 20.0f, 20000.0f), -1.0e9f);
    EXPECT_EQ (XoverAlignPanel::summedLevel (a, a, 0.0f, false, 30000.0f, 40000.0f), -1.0e9f);
    // The level is linear, not in dB: two curves of magnitude 1 give 2 in phase and 0 with one
    // inverted.
    EXPECT_NEAR (XoverAlignPanel::summedLevel (a, a, 0.0f, false, 20.0f, 20000.0f), 2.0f, 1e-4f);
    EXPECT_NEAR (XoverAlignPanel::summedLevel (a, a, 0.0f, true, 20.0f, 20000.0f), 0.0f, 1e-4f);
}

TEST_F (XoverAlignFixture, AutoAlignFindsDelayAndPolarity)
{
    struct Case
    {
        Shape shapeA, shapeB;
        double delayB;
        bool invertB;
        const char8_t* expected; // a DSP delays a unit: B late by 1 ms is A delayed by 1 ms
    };
    // The advice names the unit that has to wait, and a delay of zero goes to B. An inversion
    // always concerns B: its name is added only when A is the delayed unit, as in the last case.
    const Case cases[] = {
        {Shape::flat, Shape::flat, 0.0, false, u8"권장: Tweeter 에 지연 0.00 ms (극성 그대로)   →"},
        {Shape::flat, Shape::flat, 1.0, false, u8"권장: Mid 에 지연 1.00 ms (극성 그대로)   →"},
        {Shape::lowPass, Shape::highPass, 0.35, false, u8"권장: Mid 에 지연 0.35 ms (극성 그대로)   →"},
        {Shape::lowPass, Shape::highPass, -0.5, true, u8"권장: Tweeter 에 지연 0.50 ms + 극성 반전   →"},
        {Shape::lowPass, Shape::highPass, 0.5, true, u8"권장: Mid 에 지연 0.50 ms + Tweeter 극성 반전   →"},
    };
    for (const auto& c : cases)
    {
        results = {channel ("Mid", c.shapeA), channel ("Tweeter", c.shapeB, c.delayB, c.invertB)};
        panel.refreshChannels();
        tzo::test::click (panel.invertButton); // Auto Align also switches a wrong polarity back
        tzo::test::click (panel.autoAlignButton);

        EXPECT_TRUE (result().startsWith (utf8 (c.expected))) << result();
        EXPECT_EQ (panel.isBInverted(), c.invertB);
        EXPECT_EQ (panel.invertButton.getToggleState(), c.invertB);
        // The slider holds the extra delay of B, so a B that is 0.35 ms late gives -0.35.
        EXPECT_NEAR (panel.delaySlider.getValue(), -c.delayB, 1e-6);
        ASSERT_EQ (panel.chart->getTraces().size(), 4u);
        EXPECT_GT (panel.chart->getBandHighHz(), panel.chart->getBandLowHz());
    }
    // Identical channels sum to twice either one: no gain against the plain sum.
    results = {channel ("A", Shape::flat), channel ("B", Shape::flat)};
    panel.refreshChannels();
    panel.autoAlign();
    EXPECT_TRUE (result().endsWith (utf8 (u8"Hz 합산 +0.0 dB"))) << result();
    // Two flat channels overlap over the whole grid, so the band starts at its first point, 20 Hz.
    EXPECT_TRUE (result().contains (utf8 (u8"→  겹침 대역 20~"))) << result();
}

TEST_F (XoverAlignFixture, ManualSettingsShowTheirGain)
{
    results = {channel ("Mid", Shape::lowPass), channel ("Tweeter", Shape::highPass)};
    panel.refreshChannels();
    EXPECT_TRUE (result().startsWith (utf8 (u8"겹침 대역 "))) << result();
    // The gain compares the current settings with the plain sum; with no delay and no inversion
    // the two are the same.
    EXPECT_TRUE (result().endsWith (utf8 (u8"현재 설정 합산 이득 0.0 dB"))) << result();

    const auto& traces = panel.chart->getTraces();
    ASSERT_EQ (traces.size(), 4u);
    EXPECT_EQ (traces[0].name, utf8 (u8"보정 전 합"));
    EXPECT_EQ (traces[1].name, "Mid");
    EXPECT_EQ (traces[2].name, "Tweeter");
    EXPECT_EQ (traces[3].name, utf8 (u8"합산"));
    EXPECT_EQ (traces[3].colour, 0xff30d158u);

    // Inverting an in-phase pair digs a notch: the gain turns negative.
    tzo::test::click (panel.invertButton);
    EXPECT_TRUE (panel.isBInverted());
    EXPECT_TRUE (result().endsWith (utf8 (u8"dB  (B 극성 반전)"))) << result();
    EXPECT_TRUE (result().contains (utf8 (u8"이득 -"))) << result();

    // 0.2 ms is 144 degrees at 2 kHz, which leaves the inverted tweeter 36 degrees from the
    // midrange there. The plain sum is in phase throughout, so the gain stays below zero.
    panel.delaySlider.setValue (0.2, juce::sendNotificationSync);
    EXPECT_TRUE (result().contains (utf8 (u8"이득 -"))) << result();
}

TEST_F (XoverAlignFixture, ExplainsWhatIsMissing)
{
    const auto tooFew = utf8 (u8"Time Alignment에서 두 개 이상의 채널을 측정하세요.");
    panel.refreshChannels();
    EXPECT_EQ (result(), tooFew);

    results = {channel ("Mid", Shape::lowPass)};
    panel.refreshChannels();
    EXPECT_EQ (panel.comboA.getNumItems(), 1);
    // Id 0 is JUCE's "nothing selected": the single channel is listed but not chosen.
    EXPECT_EQ (panel.comboA.getSelectedId(), 0);
    EXPECT_EQ (result(), tooFew);
    EXPECT_TRUE (panel.chart->getTraces().empty());

    results.push_back (channel ("Tweeter", Shape::highPass));
    panel.refreshChannels();
    EXPECT_FALSE (panel.chart->getTraces().empty());
    // Item 1 is the channel A already shows, so both boxes now name the same one.
    panel.comboB.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (result(), utf8 (u8"서로 다른 두 채널을 선택하세요."));
    EXPECT_TRUE (panel.chart->getTraces().empty());

    // Crossovers three decades apart never come within 10 dB of each other where both play.
    results = {channel ("Sub", Shape::lowPass, 0.0, false, 40.0),
               channel ("Tweeter", Shape::highPass, 0.0, false, 15000.0)};
    // The two slopes cross near 775 Hz, the geometric mean of 40 and 15000, but both are about 103
    // dB down there; equal levels that low do not count as an overlap.
    panel.refreshChannels();
    EXPECT_EQ (
        result(),
        utf8 (u8"두 채널이 겹치는 대역이 없습니다 — 크로스오버가 서로 떨어져 있으면 정합할 것이 없습니다."));
    // Set without notification, so the label is not rewritten by the slider. The value must
    // survive, because autoAlign gives up before it moves the slider.
    panel.delaySlider.setValue (1.5, juce::dontSendNotification);
    panel.autoAlign();
    EXPECT_EQ (result(), utf8 (u8"겹치는 대역이 없어 자동 정합을 할 수 없습니다."));
    EXPECT_EQ (panel.delaySlider.getValue(), 1.5);

    // A channel with too few points leaves the screen as it was.
    results = {channel ("Mid", Shape::lowPass), channel ("Tweeter", Shape::highPass)};
    // Three magnitudes are too few for resampleChannel, whatever the length of the phase. The text
    // expected below is the one autoAlign left above, so this step depends on that order.
    results[1].magDb.resize (3);
    panel.refreshChannels();
    EXPECT_EQ (result(), utf8 (u8"겹치는 대역이 없어 자동 정합을 할 수 없습니다."));
}

TEST_F (XoverAlignFixture, RefreshKeepsSelectionsByName)
{
    results = {channel ("Mid", Shape::lowPass), channel ("Tweeter", Shape::highPass),
               channel ("Woofer", Shape::lowPass)};
    panel.refreshChannels();
    EXPECT_EQ (panel.comboA.getSelectedId(), 1);
    EXPECT_EQ (panel.comboB.getSelectedId(), 2);
    panel.comboA.setSelectedId (3, juce::sendNotificationSync);

    // A re-measured list in another order: the selections follow the names.
    results = {channel ("Tweeter", Shape::highPass), channel ("Woofer", Shape::lowPass),
               channel ("Mid", Shape::lowPass)};
    // The old ids would now pick other channels: A's 3 would be Mid and B's 2 would be Woofer.
    tzo::test::click (panel.refreshButton);
    EXPECT_EQ (panel.comboA.getText(), "Woofer");
    EXPECT_EQ (panel.comboB.getText(), "Tweeter");

    // Becoming visible refreshes as well.
    results.push_back (channel ("Sub", Shape::lowPass, 0.0, false, 80.0));
    // setVisible acts only on a change of state; hiding first makes sure that showing is one.
    panel.setVisible (false);
    panel.setVisible (true);
    EXPECT_EQ (panel.getMeasured().size(), 4u);
    EXPECT_EQ (panel.comboA.getNumItems(), 4);
}

TEST_F (XoverAlignFixture, Screenshot)
{
    results = {channel ("Mid", Shape::lowPass), channel ("Tweeter", Shape::highPass, 0.4, true)};
    panel.refreshChannels();
    tzo::test::saveSnapshot (panel, "xoveralign-before");
    panel.autoAlign();
    tzo::test::saveSnapshot (panel, "xoveralign");
    // The chart keeps 6 px free on either side (6 + 1218 + 6 = 1230) and ends at y = 660, 40 px
    // above the bottom of the panel.
    EXPECT_EQ (panel.chart->getBounds(), juce::Rectangle<int> (6, 78, 1218, 582));
}
