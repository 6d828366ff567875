#include "panels/response/EQRecommendPanel.h"
#include "panels/response/SPLPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/timephase/SweepPanel.h"

#include "engine/PhaseViews.h"
#include "engine/Smoothing.h"
#include "tests/TestSupport.h"
#include "tests/engine/SceneTruth.h"
#include "tests/engine/SweepSimRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
SimScene oneSpeaker (SimScene::Speaker speaker)
{
    SimScene scene;
    scene.noiseDb = -90.0;
    scene.input2 = SimScene::Input2::silence;
    speaker.output = 0;
    scene.speakers = {speaker};
    return scene;
}

/** Measures the scene's speaker on the time-alignment screen (after the loopback calibration) and hands the
    result to the waterfall and EQ recommendation screens as the program's wiring does. */
struct MeasuredChannel
{
    tzo::test::SimRig rig;
    SweepPanel sweep{rig.engine};
    WaterfallPanel waterfall{rig.engine};
    EQRecommendPanel recommend{rig.engine};
    bool measured = false;

    explicit MeasuredChannel (const SimScene& scene) : rig (48000.0, scene)
    {
        if (rig.device == nullptr)
            return;
        sweep.setSize (1230, 700);
        sweep.onChannelMeasured = [this] (const juce::String&, const std::vector<float>& ir, double rate,
                                          const std::vector<float>& magDb, const std::vector<float>& phaseDeg)
        {
            waterfall.setMeasurement (ir, rate, magDb, phaseDeg);
            std::vector<float> freqs (magDb.size());
            for (size_t i = 0; i < freqs.size(); ++i)
                freqs[i] =
                    (float) ((double) i * rate / 2.0 / (double) juce::jmax ((int) magDb.size() - 1, 1));
            recommend.updateChart (freqs, magDb);
            measured = true;
        };
        auto loop = scene;
        loop.loopback = true;
        rig.device->setScene (loop);
        run (SweepPanel::loopbackId, -1);
        rig.device->setScene (scene);
        run (sweepChannelTable[0].id, 0);
    }

    void run (const juce::String& id, int output)
    {
        sweep.getOutputBox().setSelectedId (output < 0 ? 1 : output + 2, juce::sendNotificationSync);
        sweep.startMeasurement (id);
        tzo::test::pumpMessagesUntil ([&] { return !sweep.isBusy(); }, 60000);
    }
};

double meanOf (const std::vector<float>& v)
{
    double sum = 0.0;
    for (auto x : v)
        sum += x;
    return v.empty() ? 0.0 : sum / (double) v.size();
}
} // namespace

// A +6 dB resonance measured on the time-alignment screen is removed by the recommended band.
TEST (EqScreensE2E, e2e_ResonanceMeasuredByTheSweepGetsItsCut)
{
    SimScene::Speaker speaker;
    speaker.gainDb = -6.0;
    speaker.delayMs = 1.2;
    speaker.peaks = {{1600.0, 6.0, 2.0}};
    MeasuredChannel channel (oneSpeaker (speaker));
    ASSERT_TRUE (channel.measured) << channel.sweep.getStatusText();

    channel.recommend.targetBox.setSelectedId (2, juce::dontSendNotification); // "Flat"
    channel.recommend.calculate();
    const auto& bands = channel.recommend.bands;
    ASSERT_FALSE (bands.empty()) << channel.recommend.statusLabel.getText();
    const auto nearest = *std::min_element (
        bands.begin(), bands.end(),
        [] (const auto& a, const auto& b)
        { return std::abs (std::log2 (a.freqHz / 1600.0f)) < std::abs (std::log2 (b.freqHz / 1600.0f)); });
    EXPECT_LT (std::abs (std::log2 (nearest.freqHz / 1600.0f)), 1.0f / 6.0f) << nearest.freqHz;
    EXPECT_NEAR (nearest.gainDb, -6.0f, 1.0f);
}

// A subwoofer measured alone (the default car's, without its tail): its curve arrives referred to its level
// at 1 kHz, some 25 dB below its pass band. The chart draws the measurement and the prediction on one scale,
// the target's, so that they differ by the recommended bands alone, the measured pass band sits on the target
// (0 dB below 2 kHz) inside the chart's range, and the measured curve keeps the shape the scene gives it.
TEST (EqScreensE2E, e2e_SubwooferAloneIsDrawnOnTheScaleOfItsPrediction)
{
    SimScene::Speaker sub;
    sub.gainDb = -3.0;
    sub.delayMs = 4.6;
    sub.lpHz = 90.0;
    sub.h2 = 0.05;
    MeasuredChannel channel (oneSpeaker (sub));
    ASSERT_TRUE (channel.measured) << channel.sweep.getStatusText();

    auto& panel = channel.recommend;
    panel.calculate();
    const auto& measured = panel.chart->traces[0].dB;
    const auto& predicted = panel.chart->traces[1].dB;
    ASSERT_GT (measured.size(), 1000u);
    ASSERT_EQ (predicted.size(), measured.size());
    const double binHz = 48000.0 / 2.0 / (double) (measured.size() - 1);
    auto binOf = [&] (double hz)
    { return (size_t) juce::jlimit (1, (int) measured.size() - 1, (int) (hz / binHz)); };

    std::vector<float> bandsAdded (measured.size(), 0.0f);
    for (const auto& band : panel.bands)
        bandsAdded[binOf (band.freqHz)] += band.gainDb;
    size_t wrong = 0;
    for (size_t i = 0; i < measured.size(); ++i)
        if (std::abs (predicted[i] - measured[i] - bandsAdded[i]) > 1.0e-3f)
            ++wrong;
    EXPECT_EQ (wrong, 0u) << "bins where the prediction differs from the measurement by more than the bands";

    EXPECT_NEAR (measured[binOf (50.0)], 0.0f, 2.0f) << "the pass band on the target's 0 dB";
    const double truth = 10.0 * std::log10 (tzo::test::speakerPowerAt (sub, 48000.0, 50.0) /
                                            tzo::test::speakerPowerAt (sub, 48000.0, 400.0));
    EXPECT_NEAR (measured[binOf (50.0)] - measured[binOf (400.0)], truth, 1.0);
}

// The waterfall of a speaker with a reverberation tail falls at the tail's rate.
TEST (EqScreensE2E, e2e_WaterfallDecayFollowsTheScenesTail)
{
    SimScene::Speaker speaker;
    speaker.gainDb = -3.0;
    speaker.delayMs = 2.0;
    speaker.hpHz = 80.0;
    speaker.lpHz = 8000.0;
    speaker.rt60Ms = 200.0;
    MeasuredChannel channel (oneSpeaker (speaker));
    ASSERT_TRUE (channel.measured) << channel.sweep.getStatusText();

    const auto& slices = channel.waterfall.waterfallDisplay->slices;
    ASSERT_GE (slices.size(), 20u) << channel.waterfall.statusLabel.getText().toStdString();
    // Slices 5 and 15 start 100 ms apart (10 ms each), after the direct sound: 60 dB per rt60.
    const double expectedDrop = 60.0 * 100.0 / speaker.rt60Ms;
    EXPECT_NEAR (meanOf (slices[5]) - meanOf (slices[15]), expectedDrop, 4.0);
}

// The minimum phase of a minimum-phase band-pass (no tail) follows its measured phase once the delay is off.
TEST (EqScreensE2E, e2e_MinimumPhaseOfABandPassMatchesTheMeasuredPhase)
{
    SimScene::Speaker speaker;
    speaker.gainDb = -3.0;
    speaker.delayMs = 2.0;
    speaker.hpHz = 80.0;
    speaker.lpHz = 8000.0;
    MeasuredChannel channel (oneSpeaker (speaker));
    ASSERT_TRUE (channel.measured) << channel.sweep.getStatusText();

    const auto& w = channel.waterfall;
    const auto views = computePhaseViews (w.magnitudeDb, w.phaseDeg, w.sampleRate);
    ASSERT_TRUE (views.valid);
    // What is left of the arrival after the sweep screen took its peak time off is the delay the screen's
    // label shows; without it the measured phase is the band-pass's own, minimum phase.
    std::vector<float> measured = w.phaseDeg;
    removeDelayFromPhase (measured, w.sampleRate, views.excessDelayMs);
    EXPECT_TRUE (w.delayLabel.getText().isEmpty()) << "the measured view shows no delay";
    const double binHz = w.sampleRate / 2.0 / (double) (w.phaseDeg.size() - 1);
    for (double f = 200.0; f <= 3000.0; f *= 1.25)
    {
        const auto k = (size_t) std::lround (f / binHz);
        auto diff = std::remainder (views.minimumPhaseDeg[k] - measured[k], 360.0f);
        EXPECT_LT (std::abs (diff), 5.0f) << f << " Hz";
    }
}

// The SPL screen's level of a calibrated scene: the engine's pink noise at the screen's volume through a flat
// speaker, plus the scene's background noise, plus the calibration offset.
TEST (EqScreensE2E, e2e_SplReadingOfACalibratedScene)
{
    SimScene::Speaker speaker;
    speaker.gainDb = -4.0;
    auto scene = oneSpeaker (speaker);
    scene.noiseDb = -70.0;
    tzo::test::SimRig rig (48000.0, scene);
    ASSERT_NE (rig.device, nullptr) << rig.error;

    SPLPanel panel (rig.engine);
    panel.setCalibration (100.0f, true);
    panel.startMeasurement();
    const double signalDb = AudioEngine::pinkNoiseRmsDb() + 20.0 * std::log10 (0.0625) + speaker.gainDb;
    const double truthDbfs =
        10.0 * std::log10 (std::pow (10.0, signalDb / 10.0) + std::pow (10.0, scene.noiseDb / 10.0));

    // Average the power of many one-second readings: the level of pink noise over one second varies by a few
    // tenths of a dB from second to second. The readings overlap (a new one every few blocks), so 60 of them
    // span about 12 s of noise: their mean still varies by about 0.09 dB, and 0.3 dB is over three times that
    // (a calibration or weighting fault is a dB or more).
    std::vector<float> readings;
    float last = 1.0f;
    ASSERT_TRUE (tzo::test::pumpMessagesUntil (
        [&]
        {
            if (panel.meter.windowCount() == 48000 && panel.levelDbfs != last)
            {
                last = panel.levelDbfs;
                readings.push_back (last);
            }
            return readings.size() >= 60;
        },
        120000));
    panel.deactivate();
    double power = 0.0;
    for (auto r : readings)
        power += std::pow (10.0, r / 10.0) / (double) readings.size();
    const double mean = 10.0 * std::log10 (power);
    EXPECT_NEAR (mean, truthDbfs, 0.3);
    EXPECT_TRUE (
        panel.levelLabel.getText().startsWith ("SPL: " + juce::String (last + 100.0f, 1) + " dBSPL"));
}
