#include "panels/response/EQRecommendPanel.h"
#include "panels/response/SPLPanel.h"
#include "panels/response/WaterfallPanel.h"

#include "engine/AudioEngine.h"
#include "tests/SnapshotSupport.h"

#include <gtest/gtest.h>

TEST (SPLPanel, LevelLineCalibrationAndFlags)
{
    EXPECT_EQ (SPLPanel::levelText (-3.0f, 100.0f), "SPL: 97.0 dBSPL  (-3.0 dBFS)");

    AudioEngine engine;
    SPLPanel panel (engine);
    EXPECT_NEAR (engine.outputGain.load(), 0.0625f, 1e-6f);

    panel.setCalibration (12.5f, true);
    EXPECT_EQ (panel.calLabel.getText(), "Cal offset: 12.5 dB  (Reference Level)");
    panel.setCalibration (12.5f, false);
    EXPECT_EQ (panel.calOffsetDb, 0.0f);
    EXPECT_EQ (panel.calLabel.getText(), "Not calibrated");

    // Without a signal the calibration is refused and kept.
    panel.calibrate();
    EXPECT_EQ (panel.calOffsetDb, 0.0f);
    EXPECT_EQ (panel.calLabel.getText(), "Play a reference signal first (no input level)");

    // Start clears the EQ and crossover before the noise plays; leaving restores them.
    engine.eqEnabled = true;
    engine.xoverEnabled = true;
    panel.toggleTransfer();
    panel.startMeasurement();
    EXPECT_TRUE (engine.playing.load());
    EXPECT_FALSE (engine.eqEnabled.load());
    EXPECT_FALSE (engine.xoverEnabled.load());
    EXPECT_EQ (engine.transferUsers, 1);
    panel.levelDbfs = -20.0f;
    panel.calibrate();
    EXPECT_FLOAT_EQ (panel.calOffsetDb, 114.0f);
    panel.deactivate();
    EXPECT_FALSE (engine.playing.load());
    EXPECT_TRUE (engine.eqEnabled.load());
    EXPECT_TRUE (engine.xoverEnabled.load());
    EXPECT_EQ (engine.transferUsers, 0);

    // With no target applied, a flat spectrum is scored against the built-in curve, not 100.
    std::vector<float> flat (8193, -40.0f);
    EXPECT_LT (panel.calcHarmanScore (flat), 95.0f);
    panel.setTarget ({20.0f, 20000.0f}, {0.0f, 0.0f});
    EXPECT_NEAR (panel.calcHarmanScore (flat), 100.0f, 1e-3f);

    panel.setSize (836, 528);
    tzo::test::saveSnapshot (panel, "spl-836x528");
    panel.setSize (1656, 904);
    tzo::test::saveSnapshot (panel, "spl-1656x904");
}

TEST (EQRecommendPanel, CalculatesCopiesAndApplies)
{
    AudioEngine engine;
    EQRecommendPanel panel (engine);
    // No target chosen yet calculates against the in-car curve, and the box shows that rather than nothing.
    EXPECT_EQ (panel.targetBox.getSelectedId(), 0);
    EXPECT_EQ (panel.targetBox.getText(), "");
    EXPECT_EQ (panel.targetBox.getTextWhenNothingSelected(), "Harman In-Car");
    panel.calculate();
    EXPECT_EQ (panel.statusLabel.getText(), "No measurement data. Run RTA or Time Alignment first.");

    const int n = 8193;
    std::vector<float> freqs (n), dB (n, 0.0f);
    for (int i = 0; i < n; ++i)
        freqs[(size_t) i] = (float) i * 24000.0f / (float) (n - 1);
    dB[171] = 8.0f; // 501 Hz
    panel.updateChart (freqs, dB);
    EXPECT_DOUBLE_EQ (panel.chart->sampleRate, 48000.0 * 8193.0 / 8192.0);
    panel.targetBox.setSelectedId (2, juce::dontSendNotification);
    panel.calculate();
    ASSERT_EQ (panel.bands.size(), 1u);
    EXPECT_FLOAT_EQ (panel.bands[0].gainDb, -6.0f);
    EXPECT_EQ (panel.bands[0].note, "Moderate");
    EXPECT_EQ (panel.statusLabel.getText(), "1 bands calculated");

    std::vector<EQRecommendPanel::EQBand> sent;
    int calls = 0;
    panel.onApply = [&] (const std::vector<EQRecommendPanel::EQBand>& b)
    {
        sent = b;
        ++calls;
    };
    panel.apply();
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (sent.size(), 1u);
    EXPECT_EQ (panel.statusLabel.getText(), "Applied 1 bands");

    struct Case
    {
        float hz, gain, q;
        const char* row;
    };
    for (auto c :
         {Case{999.9f, -3.0f, 1.5f, "999  -3.0dB  Q1.5"}, Case{1000.0f, 2.0f, 1.0f, "1.0k 2.0dB  Q1.0"}})
        EXPECT_EQ (EQRecommendPanel::rowText ({c.hz, c.gain, c.q, "Minor"}), juce::String (c.row));

    panel.setSize (836, 528);
    tzo::test::saveSnapshot (panel, "eq-recommend-836x528");
}

// A curve measured on a channel whose crossover the crossover screen holds is corrected only inside that
// band; without a channel id the band is read from the curve, which here plays everything.
TEST (EQRecommendPanel, ProposesBandsOnlyInsideTheCrossoverBandOfTheMeasuredChannel)
{
    AudioEngine engine;
    EQRecommendPanel panel (engine);
    panel.bandProvider = [] (const juce::String& id, ChannelTarget::Band& band)
    {
        band = {0.0f, 200.0f, 24, 24, 0, 0};
        return id == "sub_l";
    };
    const int n = 8193;
    const float binHz = 24000.0f / (float) (n - 1);
    std::vector<float> dB ((size_t) n, 0.0f);
    dB[17] = 8.0f;  // 50 Hz
    dB[341] = 8.0f; // 999 Hz
    panel.targetBox.setSelectedId (2, juce::dontSendNotification);
    for (auto [id, count] : {std::pair{"sub_l", 1u}, std::pair{"fl_mw", 2u}, std::pair{"", 2u}})
    {
        panel.updateChart (dB, binHz, id);
        panel.calculate();
        ASSERT_EQ (panel.bands.size(), count) << id;
        EXPECT_NEAR (panel.bands[0].freqHz, 50.0f, binHz) << id;
    }
}

// A measurement that arrives while the screen is hidden is drawn when the screen is shown, on the target's
// scale: a subwoofer's curve (a 2nd-order low-pass at 80 Hz) arrives referred to its level at 1 kHz, some 28
// dB below its pass band, and is drawn with its pass band on the flat target's 0 dB and its shape as it came.
TEST (EQRecommendPanel, AMeasurementIsDrawnOnTheTargetsScaleWhenTheScreenIsShown)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";
    AudioEngine engine;
    EQRecommendPanel panel (engine);
    panel.setSize (836, 528);
    panel.targetBox.setSelectedId (2, juce::dontSendNotification);
    const int n = 8193;
    const float binHz = 24000.0f / (float) (n - 1);
    auto lowPassDb = [] (float hz) { return -10.0f * std::log10 (1.0f + std::pow (hz / 80.0f, 4.0f)); };
    std::vector<float> dB ((size_t) n);
    for (int i = 0; i < n; ++i)
        dB[(size_t) i] = lowPassDb ((float) i * binHz) - lowPassDb (1000.0f);
    auto bin = [binHz] (float hz) { return (size_t) std::lround (hz / binHz); };

    panel.updateChart (dB, binHz);
    EXPECT_FALSE (panel.isShowing());
    panel.addToDesktop (0);
    panel.setVisible (true);
    ASSERT_TRUE (panel.isShowing());
    const auto& shown = panel.chart->traces[0].dB;
    ASSERT_EQ (shown.size(), dB.size());
    EXPECT_NEAR (shown[bin (40.0f)], 0.0f, 1.0f) << "the pass band on the target";
    EXPECT_NEAR (shown[bin (40.0f)] - shown[bin (1000.0f)], dB[bin (40.0f)] - dB[bin (1000.0f)], 1.0e-3f);
    panel.removeFromDesktop();
}

TEST (WaterfallPanel, ShowsTheMeasurementThreeWays)
{
    AudioEngine engine;
    WaterfallPanel panel (engine);
    EXPECT_EQ (panel.statusLabel.getText(), "Load IR from Time Alignment panel");
    panel.computeWaterfall();
    EXPECT_EQ (panel.statusLabel.getText(), "No IR data. Run Time Alignment first.");

    std::vector<float> ir (12240, 0.0f);
    juce::Random random (2);
    for (size_t i = 240; i < ir.size(); ++i)
        ir[i] = (random.nextFloat() - 0.5f) * std::exp (-(float) (i - 240) / 2000.0f);
    ir[240] = 1.0f;
    std::vector<float> mag (8193, 0.0f), phase (8193, 0.0f);
    panel.setMeasurement (ir, 48000.0, mag, phase);
    EXPECT_EQ (panel.statusLabel.getText(), "26 slices  |  10 ms/slice  |  2048-pt window (46.875 Hz min)");
    EXPECT_EQ (panel.waterfallDisplay->slices.size(), 26u);

    panel.phaseViewBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (panel.delayLabel.getText().startsWith (juce::String::fromUTF8 ("지연 보정 ")));
    EXPECT_EQ (WaterfallPanel::delayText (0.5f), juce::String::fromUTF8 ("지연 보정 +0.500 ms"));
    EXPECT_EQ (WaterfallPanel::delayText (-0.25f), juce::String::fromUTF8 ("지연 보정 -0.250 ms"));

    panel.setMeasurement (ir, 48000.0, {1.0f, 2.0f}, {3.0f, 4.0f}); // too few bins: measured phase, no delay
    EXPECT_TRUE (panel.delayLabel.getText().isEmpty());

    panel.sliceBox.setSelectedId (4, juce::sendNotificationSync);
    panel.spanBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel.waterfallDisplay->slices.size(), 26u) << "nothing changes before Refresh";
    panel.refreshButton.triggerClick();
    ASSERT_TRUE (
        tzo::test::pumpMessagesUntil ([&] { return panel.waterfallDisplay->slices.size() == 4u; }, 5000));
    EXPECT_EQ (panel.statusLabel.getText(), "4 slices  |  50 ms/slice  |  8192-pt window (20 Hz min)");

    panel.sliceBox.setSelectedId (2, juce::dontSendNotification);
    panel.spanBox.setSelectedId (2, juce::dontSendNotification);
    panel.computeWaterfall();
    panel.setSize (836, 528);
    tzo::test::saveSnapshot (panel, "waterfall-836x528");
}

namespace
{
/** The channel a screen holds, the channel refused, and whether the screen drops what it holds. */
struct RefusalCase
{
    const char* heldId;
    const char* refusedId;
    bool dropped;
};
const RefusalCase refusalCases[] = {
    {"fl_tw", "fl_tw", true}, {"fl_tw", "fr_tw", false}, {"", "fl_tw", false}};
const char* const refusalReason = "No result for FL Tweeter: Delay out of reach";
} // namespace

// A refused measurement of a channel takes away only what the screens hold of that channel: the curve, the
// bands and the waterfall made from it go and the status line says why; a curve of another channel, or one
// whose channel is not known, stays.
TEST (EQRecommendPanel, DropsTheMeasurementOfARefusedChannelOnly)
{
    const juce::String why = refusalReason;
    for (const auto& c : refusalCases)
    {
        SCOPED_TRACE (juce::String (c.heldId) + " held, " + c.refusedId + " refused");
        AudioEngine engine;
        EQRecommendPanel panel (engine);
        panel.targetBox.setSelectedId (2, juce::dontSendNotification);
        const int n = 8193;
        std::vector<float> dB ((size_t) n, 0.0f);
        dB[341] = 8.0f;
        panel.updateChart (dB, 24000.0f / (float) (n - 1), c.heldId);
        panel.calculate();
        ASSERT_FALSE (panel.bands.empty());

        panel.dropMeasurement (c.refusedId, why);
        EXPECT_EQ (panel.hasMeasurement, !c.dropped);
        EXPECT_EQ (panel.bands.empty(), c.dropped);
        EXPECT_EQ (panel.chart->traces[0].dB.empty(), c.dropped);
        EXPECT_EQ (panel.chart->traces[1].dB.empty(), c.dropped);
        EXPECT_EQ (panel.statusLabel.getText() == why, c.dropped) << panel.statusLabel.getText();
        panel.calculate();
        EXPECT_EQ (panel.statusLabel.getText() == why, c.dropped) << panel.statusLabel.getText();

        // A new measurement of any channel is shown again, whatever was dropped before.
        panel.updateChart (dB, 24000.0f / (float) (n - 1), c.refusedId);
        panel.calculate();
        EXPECT_FALSE (panel.bands.empty());
        EXPECT_EQ (panel.statusLabel.getText(),
                   juce::String ((int) panel.bands.size()) + " bands calculated");
    }
}

TEST (WaterfallPanel, DropsTheMeasurementOfARefusedChannelOnly)
{
    const juce::String why = refusalReason;
    std::vector<float> ir (12240, 0.0f);
    ir[240] = 1.0f;
    const std::vector<float> mag (8193, 0.0f), phase (8193, 0.0f);
    for (const auto& c : refusalCases)
    {
        SCOPED_TRACE (juce::String (c.heldId) + " held, " + c.refusedId + " refused");
        AudioEngine engine;
        WaterfallPanel panel (engine);
        panel.setMeasurement (ir, 48000.0, mag, phase, c.heldId);
        panel.computePhaseView();
        panel.computeWaterfall();
        ASSERT_FALSE (panel.waterfallDisplay->slices.empty());
        ASSERT_FALSE (panel.display->traces[0].dB.empty());
        ASSERT_FALSE (panel.phaseStrip->phaseDeg.empty());

        panel.dropMeasurement (c.refusedId, why);
        EXPECT_EQ (panel.ir.empty(), c.dropped);
        EXPECT_EQ (panel.magnitudeDb.empty() && panel.phaseDeg.empty(), c.dropped);
        EXPECT_EQ (panel.waterfallDisplay->slices.empty(), c.dropped);
        EXPECT_EQ (panel.display->traces[0].dB.empty(), c.dropped);
        EXPECT_EQ (panel.phaseStrip->phaseDeg.empty(), c.dropped);
        EXPECT_EQ (panel.statusLabel.getText() == why, c.dropped) << panel.statusLabel.getText();
        panel.computeWaterfall();
        EXPECT_EQ (panel.statusLabel.getText() == why, c.dropped) << panel.statusLabel.getText();
        EXPECT_FALSE (panel.hasPendingMeasurement());

        panel.setMeasurement (ir, 48000.0, mag, phase, c.refusedId);
        panel.computeWaterfall();
        EXPECT_FALSE (panel.waterfallDisplay->slices.empty());
        EXPECT_TRUE (panel.statusLabel.getText().contains ("slices")) << panel.statusLabel.getText();
    }
}
