#include "panels/response/ChannelTargetPanel.h"

#include "guide/AutoFlow.h"
#include "tests/TestSupport.h"
#include "tests/guide/AutoFlowTestSupport.h"
#include "tests/panels/timephase/MeasuredCar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
SimScene sceneOf (std::vector<SimScene::Speaker> speakers)
{
    SimScene scene;
    scene.noiseDb = -80.0;
    scene.input2 = SimScene::Input2::silence;
    for (size_t i = 0; i < speakers.size(); ++i)
        speakers[i].output = (int) i;
    scene.speakers = std::move (speakers);
    return scene;
}

/** Octaves between two frequencies. */
float octavesApart (float a, double b)
{
    return std::abs (std::log2 (a / (float) b));
}

const char* const smoothingNames[] = {"", "1/48 oct", "1/12 oct", "1/6 oct", "1/3 oct", "1/1 oct", "None"};

/** The channel-target screen showing the car's measured channels, as after loading a session: the crossover
    editor holds nothing for them, so their bands are read from their measurements. */
std::unique_ptr<ChannelTargetPanel> channelTargetOf (tzo::test::MeasuredCar& car,
                                                     const juce::StringArray& ids)
{
    auto panel = std::make_unique<ChannelTargetPanel> (car.rig.engine);
    panel->setSize (1656, 900);
    panel->measuredProvider = [&car]
    {
        std::vector<ChannelTargetPanel::Measured> measured;
        for (const auto& r : car.sweep.getResults())
            measured.push_back (
                {r.id, r.name, r.colour, r.magDb, r.sampleRate, r.snrDb, r.levelDb, r.levelKnown});
        return measured;
    };
    panel->setChannels ({ids.begin(), ids.end()});
    panel->reloadMeasurements();
    return panel;
}

/** The evaluation of one channel on the channel-target screen. */
const ChannelTarget::Evaluation& evaluationOf (ChannelTargetPanel& panel, const juce::String& id)
{
    panel.selectedIds = {id};
    panel.selectionChanged();
    return panel.result;
}

/** The frequency of the first correction AUTO's channel-target step gives for one measured channel against
    a flat target, or 0 when it gives none. */
float autoCorrectionHz (const ChannelResult& channel)
{
    AutoFlow::Context ctx;
    ctx.targetFreqs = {20.0f, 20000.0f};
    ctx.targetDb = {0.0f, 0.0f};
    ctx.session.channels = {channel};
    const auto verdict = AutoFlow::evaluate (tzo::test::stepWithCheck (AutoFlow::ChannelTarget), ctx);
    const auto first = juce::String (juce::CharPointer_UTF8 ("먼저 "));
    for (const auto& line : verdict.details)
        if (line.contains (first))
        {
            const auto text = line.fromFirstOccurrenceOf (first, false, false);
            return text.getFloatValue() * (text.contains ("kHz") ? 1000.0f : 1.0f);
        }
    return 0.0f;
}
} // namespace

// Every resonance of a full-range speaker gets its band, a cut for a peak and a boost for a dip, whatever the
// time-alignment screen's smoothing, a whole octave included (which holds the Q 4 resonance only as a broad
// hump whose top lies a quarter of an octave low); the truth is the scene's own resonances.
TEST (BandAdviceE2E, e2e_EveryResonanceOfAFullRangeSpeakerGetsItsBand)
{
    SimScene::Speaker speaker;
    speaker.gainDb = -6.0;
    speaker.delayMs = 1.2;
    speaker.peaks = {{1600.0, 6.0, 4.0}, {200.0, -8.0, 2.0}};
    const auto scene = sceneOf ({speaker});

    for (int smoothing : {6, 1, 2, 3, 4, 5})
    {
        SCOPED_TRACE (smoothingNames[smoothing]);
        tzo::test::MeasuredCar car (scene, {"fl_mw"}, smoothing);
        ASSERT_NE (car.rig.device, nullptr) << car.rig.error;
        ASSERT_EQ (car.handedOver, 1) << car.sweep.getStatusText();

        car.recommend.targetBox.setSelectedId (2, juce::dontSendNotification); // "Flat"
        car.recommend.calculate();
        juce::String list;
        for (const auto& b : car.recommend.bands)
            list << b.freqHz << " Hz " << b.gainDb << " dB; ";
        for (const auto& peak : scene.speakers[0].peaks)
        {
            const auto& bands = car.recommend.bands;
            const auto nearest = std::min_element (
                bands.begin(), bands.end(),
                [&] (const auto& a, const auto& b)
                { return octavesApart (a.freqHz, peak.hz) < octavesApart (b.freqHz, peak.hz); });
            ASSERT_NE (nearest, bands.end()) << list;
            EXPECT_LT (octavesApart (nearest->freqHz, peak.hz), 1.0f / 6.0f) << peak.hz << " Hz: " << list;
            EXPECT_LT (nearest->gainDb * peak.gainDb, 0.0f) << peak.hz << " Hz: " << list;
        }
    }
}

// A subwoofer measured after a full-range speaker, and a tweeter: no band is proposed outside the band the
// unit plays (the scene's low-pass and high-pass, a third of an octave allowed for reading them), against the
// built-in in-car target and a flat one.
TEST (BandAdviceE2E, e2e_NoBandOutsideTheBandTheMeasuredUnitPlays)
{
    SimScene::Speaker full, sub, tweeter;
    full.gainDb = -6.0;
    full.delayMs = 1.0;
    full.hpHz = 60.0;
    full.rt60Ms = 80.0;
    sub.gainDb = -3.0;
    sub.delayMs = 4.6;
    sub.lpHz = 90.0;
    sub.h2 = 0.05;
    sub.rt60Ms = 80.0;
    sub.peaks = {{45.0, 5.0, 3.0}};
    tweeter.gainDb = -9.0;
    tweeter.delayMs = 0.85;
    tweeter.polarity = -1;
    tweeter.hpHz = 2500.0;
    tweeter.peaks = {{6000.0, 5.0, 3.0}};

    for (const auto& unit : {sub, tweeter})
    {
        const auto scene = sceneOf ({full, unit});
        tzo::test::MeasuredCar car (scene, {"fl_mw", unit.lpHz > 0.0 ? "sub_l" : "fl_tw"});
        ASSERT_NE (car.rig.device, nullptr) << car.rig.error;
        ASSERT_EQ (car.handedOver, 2) << car.sweep.getStatusText();
        const double lowest = unit.hpHz > 0.0 ? unit.hpHz / std::exp2 (1.0 / 3.0) : 0.0;
        const double highest = unit.lpHz > 0.0 ? unit.lpHz * std::exp2 (1.0 / 3.0) : 1.0e9;

        for (int target : {1, 2})
        {
            car.recommend.targetBox.setSelectedId (target, juce::dontSendNotification);
            car.recommend.calculate();
            SCOPED_TRACE (car.recommend.targetBox.getText() + ": " + car.recommend.statusLabel.getText());
            EXPECT_FALSE (car.recommend.bands.empty());
            for (const auto& b : car.recommend.bands)
            {
                EXPECT_GE (b.freqHz, lowest) << b.gainDb << " dB";
                EXPECT_LE (b.freqHz, highest) << b.gainDb << " dB";
            }
        }
        // The unit's own resonance is among them.
        car.recommend.targetBox.setSelectedId (2, juce::dontSendNotification);
        car.recommend.calculate();
        const auto& peak = unit.peaks[0];
        EXPECT_TRUE (std::any_of (car.recommend.bands.begin(), car.recommend.bands.end(),
                                  [&] (const auto& b)
                                  { return octavesApart (b.freqHz, peak.hz) < 1.0f / 6.0f; }))
            << peak.hz << " Hz";
    }
}

// The channel-target advice of units whose band is read from their measurement (as after loading a session:
// the crossover editor holds nothing for them): the high-pass and low-pass read match the scene's filters
// within a third of an octave, and no correction lies outside the band the unit plays.
TEST (BandAdviceE2E, e2e_ChannelTargetReadsTheBandFromTheMeasurementAndAdvisesInsideIt)
{
    SimScene::Speaker tweeter, mid, sub;
    tweeter.gainDb = -9.0;
    tweeter.delayMs = 0.85;
    tweeter.hpHz = 2500.0;
    mid.gainDb = -6.0;
    mid.delayMs = 1.25;
    mid.hpHz = 70.0;
    mid.lpHz = 3000.0;
    mid.rt60Ms = 80.0;
    mid.peaks = {{250.0, 6.0, 2.0}, {1200.0, -5.0, 3.0}};
    sub.gainDb = -3.0;
    sub.delayMs = 4.6;
    sub.lpHz = 90.0;
    sub.rt60Ms = 80.0;
    const auto scene = sceneOf ({tweeter, mid, sub});
    const juce::StringArray ids{"fl_tw", "fl_mw", "sub_l"};
    tzo::test::MeasuredCar car (scene, ids);
    ASSERT_NE (car.rig.device, nullptr) << car.rig.error;
    ASSERT_EQ (car.handedOver, 3) << car.sweep.getStatusText();
    auto panel = channelTargetOf (car, ids);

    for (int i = 0; i < ids.size(); ++i)
    {
        const auto& s = scene.speakers[(size_t) i];
        SCOPED_TRACE (ids[i]);
        const auto& result = evaluationOf (*panel, ids[i]);
        SCOPED_TRACE (panel->statusLabel.getText());
        ASSERT_EQ (result.bandSource, ChannelTarget::measuredBand);
        for (auto [read, truth] :
             {std::pair{result.band.hpfHz, s.hpHz}, std::pair{result.band.lpfHz, s.lpHz}})
        {
            if (truth > 0.0)
                EXPECT_LT (octavesApart (read, truth), 1.0f / 3.0f) << read << " Hz for " << truth << " Hz";
            else
                EXPECT_EQ (read, 0.0f);
        }
        ASSERT_TRUE (result.score.valid);
        for (const auto& c : result.score.corrections)
        {
            EXPECT_GE (c.freqHz, s.hpHz) << c.gainDb << " dB";
            EXPECT_LE (c.freqHz, s.lpHz > 0.0 ? s.lpHz : 20000.0) << c.gainDb << " dB";
        }
    }
}

// A subwoofer flat down to 20 Hz and a tweeter flat up to 20 kHz, at every rate. The sweep reads its own two
// ends about 3 dB low, which is no reason for a boost: against a flat target neither the channel-target
// screen nor AUTO's channel-target step advises anything where the scene's unit is flat (below half the
// subwoofer's low-pass, above twice the tweeter's high-pass).
TEST (BandAdviceE2E, e2e_NoAdviceFromTheSweepsOwnBandEdges)
{
    SimScene::Speaker sub, tweeter;
    sub.gainDb = -3.0;
    sub.delayMs = 4.6;
    sub.lpHz = 80.0;
    tweeter.gainDb = -9.0;
    tweeter.delayMs = 0.85;
    tweeter.hpHz = 2500.0;
    const auto scene = sceneOf ({sub, tweeter});
    const juce::StringArray ids{"sub_l", "fl_tw"};

    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        tzo::test::MeasuredCar car (scene, ids, 3, rate);
        ASSERT_NE (car.rig.device, nullptr) << car.rig.error;
        ASSERT_EQ (car.handedOver, 2) << car.sweep.getStatusText();
        auto panel = channelTargetOf (car, ids);
        panel->setTarget ({20.0f, 20000.0f}, {0.0f, 0.0f});
        const auto results = car.sweep.getResults();
        ASSERT_EQ (results.size(), 2u);

        for (int i = 0; i < ids.size(); ++i)
        {
            SCOPED_TRACE (ids[i]);
            const auto& s = scene.speakers[(size_t) i];
            auto flatThere = [&s] (float hz) { return s.lpHz > 0.0 ? hz < s.lpHz / 2.0 : hz > 2.0 * s.hpHz; };
            const auto& result = evaluationOf (*panel, ids[i]);
            ASSERT_TRUE (result.score.valid) << panel->statusLabel.getText();
            for (const auto& c : result.score.corrections)
                EXPECT_FALSE (flatThere (c.freqHz)) << c.freqHz << " Hz " << c.gainDb << " dB";
            const auto autoHz = autoCorrectionHz (results[(size_t) i]);
            EXPECT_FALSE (autoHz > 0.0f && flatThere (autoHz)) << autoHz << " Hz";
        }
    }
}

// Subwoofers low-passed at 40, 60 and 75 Hz in reverberant cars (0.5, 0.4 and 0.23 s tails), over several
// tails and at every rate. The tail's ripple moves the low-pass read from the measurement up by as much as
// 0.6 octave, so the part that is scored and corrected keeps inside by what the rough curve leaves the edge
// uncertain by, and must span an octave of the 30 Hz - 18 kHz a sweep can be trusted in: neither the
// channel-target screen nor AUTO's channel-target step (nor, for the 60 Hz subwoofer, the EQ recommendation)
// advises anything at or above the scene's low-pass, and where too little of the band is left to score, the
// screen says why and leaves the unit out of its average.
TEST (BandAdviceE2E, e2e_AReverberantTailDoesNotPutAdviceIntoTheUnitsOwnFall)
{
    struct Case
    {
        double lpHz, rt60Ms;
    };
    for (auto c : {Case{60.0, 400.0}, Case{40.0, 500.0}, Case{75.0, 230.0}})
        for (double rate : {44100.0, 48000.0, 96000.0})
            for (int tail = 0; tail < 6; ++tail)
            {
                SimScene::Speaker sub;
                sub.gainDb = -3.0;
                sub.delayMs = 4.6;
                sub.lpHz = c.lpHz;
                sub.rt60Ms = c.rt60Ms;
                SCOPED_TRACE (juce::String (c.lpHz) + " Hz low-pass, " + juce::String (c.rt60Ms) +
                              " ms tail, " + juce::String (rate) + " Hz, tail " + juce::String (tail));
                // Each speaker of a scene gets a tail of its own: silent ones before the subwoofer give it
                // another.
                SimScene::Speaker silent;
                silent.gainDb = -200.0;
                std::vector<SimScene::Speaker> speakers ((size_t) tail, silent);
                speakers.push_back (sub);
                auto scene = sceneOf (speakers);
                for (auto& s : scene.speakers)
                    s.output = &s == &scene.speakers.back() ? 0 : 7;

                tzo::test::MeasuredCar car (scene, {}, 3, rate);
                ASSERT_NE (car.rig.device, nullptr) << car.rig.error;
                car.run ("sub_l", 0);
                ASSERT_EQ (car.handedOver, 1) << car.sweep.getStatusText();
                auto panel = channelTargetOf (car, {"sub_l"});
                panel->setTarget ({20.0f, 20000.0f}, {0.0f, 0.0f});

                const auto& result = evaluationOf (*panel, "sub_l");
                SCOPED_TRACE (panel->statusLabel.getText());
                ASSERT_EQ (result.bandSource, ChannelTarget::measuredBand);
                if (result.score.valid)
                    for (const auto& corr : result.score.corrections)
                        EXPECT_LT (corr.freqHz, sub.lpHz) << corr.gainDb << " dB";
                else
                    EXPECT_TRUE (panel->messageLabel.getText().contains (
                        juce::CharPointer_UTF8 ("한 옥타브보다 좁습니다")))
                        << panel->messageLabel.getText();
                // The per-unit average counts the unit exactly when it could be scored.
                EXPECT_EQ (result.unitCount, result.score.valid ? 1 : 0);

                const auto autoHz = autoCorrectionHz (car.sweep.getResults().front());
                EXPECT_LT (autoHz, sub.lpHz);

                if (c.lpHz != 60.0)
                    continue; // the EQ recommendation is held to the 60 Hz subwoofer
                car.recommend.targetBox.setSelectedId (2, juce::dontSendNotification); // "Flat"
                car.recommend.calculate();
                for (const auto& b : car.recommend.bands)
                    EXPECT_LT (b.freqHz, sub.lpHz) << b.gainDb << " dB";
            }
}
