#include <gtest/gtest.h>

#include "engine/ChannelTargetEvaluation.h"

#include <cmath>

using namespace ChannelTarget;

namespace
{
constexpr int bins = 8193;
constexpr double rate = 48000.0;

/** A response on the bin grid: level plus a function of frequency. */
std::vector<float> response (float level, float (*shape) (double) = nullptr)
{
    std::vector<float> v ((size_t) bins, level);
    for (size_t i = 1; i < v.size(); ++i)
        if (shape != nullptr)
            v[i] += shape ((double) i * rate / 2.0 / (bins - 1));
    return v;
}

struct Fixture
{
    std::vector<Entry> entries{{"fl_mr", "A", 0xff00ff00, -1}, {"fl_wf", "B", 0xff0000ff, -1}};
    std::set<juce::String> selected{"fl_mr"};
    std::vector<Measured> measurements;
    std::map<juce::String, LiveCapture> captures;
    std::vector<float> targetHz, targetDb;

    EvaluationInput input()
    {
        EvaluationInput in;
        in.entries = &entries;
        in.selected = &selected;
        in.measurements = &measurements;
        in.captures = &captures;
        in.targetHz = &targetHz;
        in.targetDb = &targetDb;
        // A band inside the flat part of the default target: 300 Hz ... 1.8 kHz, scored 378 ... 1429 Hz.
        in.bandProvider = [] (const juce::String&, Band& band)
        {
            band = {300.0f, 1800.0f, 24, 24, 0, 0};
            return true;
        };
        return in;
    }
};
} // namespace

TEST (ChannelTargetEvaluation, TextsOfFrequenciesAndKeys)
{
    struct Case
    {
        float hz;
        const char* text;
    };
    for (auto c : {Case{315.0f, "315"}, Case{999.4f, "999"}, Case{2500.0f, "2.50k"}, Case{1000.0f, "1.00k"},
                   Case{12500.0f, "12.5k"}, Case{10000.0f, "10.0k"}})
        EXPECT_EQ (formatHz (c.hz), c.text) << c.hz;
    EXPECT_EQ (selectionKey ({"fl_wf", "fl_tw", "sub_c"}), "fl_tw+fl_wf+sub_c");
    EXPECT_EQ (selectionKey ({}), "");
}

TEST (ChannelTargetEvaluation, LiveCaptureCountsFromThirtySpectra)
{
    Fixture f;
    auto& capture = f.captures["fl_mr"];
    // A flat response measured with pink noise: 3 dB per octave down per bin.
    const auto flat =
        response (-60.0f, [] (double hz) { return (float) (-10.0 * std::log10 (hz / 1000.0)); });
    for (int k = 0; k < 29; ++k)
        LiveCapture::average (capture.signalDb, capture.signalFrames, flat);
    EXPECT_EQ (evaluateSelection (f.input()).source, DataSource::none);
    LiveCapture::average (capture.signalDb, capture.signalFrames, flat);
    const auto live = evaluateSelection (f.input());
    EXPECT_EQ (live.source, DataSource::live);
    ASSERT_TRUE (live.score.valid);
    EXPECT_EQ (live.bandSource, crossoverBand);
    // Read as a response it is flat: the same score as the flat sweep of the same channel.
    Fixture sweep;
    sweep.measurements = {{"fl_mr", "A", 0, response (0.0f), rate, 0.0f, 0.0f, false}};
    EXPECT_NEAR (live.score.score, evaluateSelection (sweep.input()).score.score, 0.5f);

    // The averaging: 0.9 old + 0.1 new on dB values; another size starts over.
    std::vector<float> avg{0.0f};
    int frames = 1;
    LiveCapture::average (avg, frames, {10.0f});
    EXPECT_NEAR (avg[0], 1.0f, 1e-5);
    EXPECT_EQ (frames, 2);
    LiveCapture::average (avg, frames, {3.0f, 4.0f});
    EXPECT_EQ (avg, (std::vector<float>{3.0f, 4.0f}));
    EXPECT_EQ (frames, 1);
}

// Signal 11.9 dB above the noise: no corrections and a gauge of 0; 12.0: the score and its corrections.
TEST (ChannelTargetEvaluation, SignalToNoiseGate)
{
    struct Case
    {
        float snr;
        bool low;
    };
    for (auto c : {Case{11.9f, true}, Case{12.0f, false}, Case{25.0f, false}})
    {
        Fixture f;
        auto& capture = f.captures["fl_mr"];
        // A response with a bump at 1 kHz, so that there is something to correct.
        capture.signalDb =
            response (-30.0f,
                      [] (double hz)
                      {
                          return (float) (-10.0 * std::log10 (hz / 1000.0) +
                                          6.0 * std::exp (-std::pow (std::log2 (hz / 1000.0) / 0.2, 2.0)));
                      });
        capture.signalFrames = 30;
        capture.noiseDb = capture.signalDb;
        for (auto& v : capture.noiseDb)
            v -= c.snr;
        capture.noiseFrames = 20;
        const auto r = evaluateSelection (f.input());
        ASSERT_TRUE (r.score.valid) << c.snr;
        EXPECT_NEAR (r.snrDb, c.snr, 0.01) << c.snr;
        EXPECT_EQ (r.lowSnr, c.low) << c.snr;
        EXPECT_EQ (r.score.corrections.empty(), c.low) << c.snr;
        EXPECT_NEAR (r.levelDbfs, -30.0f, 4.0f);
        if (!c.low)
        {
            EXPECT_NEAR (std::log2 (r.score.corrections[0].freqHz / 1000.0f), 0.0f, 1.0f / 3.0f);
            EXPECT_LT (r.score.corrections[0].gainDb, 0.0f);
        }
    }
}

// Two channels playing together are added at their absolute levels: a channel 20 dB down adds 0.04 dB, not
// the 3 dB that two curves each referred to their own 1 kHz level would give. Without levels there is no sum.
TEST (ChannelTargetEvaluation, SummedSweepsUseAbsoluteLevels)
{
    Fixture f;
    f.selected = {"fl_mr", "fl_wf"};
    f.measurements = {{"fl_mr", "A", 0, response (0.0f), rate, 30.0f, -20.0f, true},
                      {"fl_wf", "B", 0, response (0.0f), rate, 25.0f, 0.0f, true}};
    const auto summed = evaluateSelection (f.input());
    ASSERT_EQ (summed.source, DataSource::sweepSum);
    EXPECT_NEAR (summed.spectrumDb[2000], 10.0 * std::log10 (1.0 + 0.01), 1e-3);
    EXPECT_EQ (summed.snrDb, 25.0f);

    f.measurements[0].levelKnown = false;
    EXPECT_EQ (evaluateSelection (f.input()).source, DataSource::none);

    // Only one of two selected channels measured: nothing to sum.
    f.measurements.pop_back();
    f.measurements[0].levelKnown = true;
    EXPECT_EQ (evaluateSelection (f.input()).source, DataSource::none);
}

TEST (ChannelTargetEvaluation, SweepSnrGateAndUnitAverage)
{
    Fixture f;
    f.measurements = {{"fl_mr", "A", 0, response (0.0f), rate, 0.0f, 0.0f, false},
                      {"fl_wf", "B", 0, response (0.0f), rate, 8.0f, 0.0f, false}};
    auto r = evaluateSelection (f.input());
    EXPECT_EQ (r.source, DataSource::sweep);
    EXPECT_FALSE (r.lowSnr); // an SNR of 0 is no value and never gates
    EXPECT_EQ (r.snrDb, 0.0f);
    evaluateUnits (f.input(), r);
    EXPECT_EQ (r.unitCount, 1); // fl_wf's sweep is below the 12 dB gate
    f.selected = {"fl_wf"};
    r = evaluateSelection (f.input());
    EXPECT_TRUE (r.lowSnr);
    EXPECT_TRUE (r.score.corrections.empty());
}

namespace
{
/** A subwoofer low-passed at 200 Hz as live pink noise shows it, clean or with a room's ripple over it. */
float liveSub (double hz)
{
    return (float) (-10.0 * std::log10 (hz / 1000.0) + crossoverMagnitude (hz, rate, 200.0f, 12, 1, false));
}

float roughLiveSub (double hz)
{
    return liveSub (hz) +
           (float) (4.0 * std::sin (juce::MathConstants<double>::twoPi * 5.0 * std::log2 (hz)));
}
} // namespace

// A band read from live pink noise is fixed on first use and so is the part of it scored: later averages with
// a rougher curve around the edge move neither. Live pink noise is scored over 20 Hz - 20 kHz, a sweep over
// the part of its band it can be trusted in.
TEST (ChannelTargetEvaluation, LiveBandAndItsScoredPartAreFrozenTogether)
{
    Fixture f;
    f.entries = {{"sub_l", "S", 0, -1}};
    f.selected = {"sub_l"};
    auto in = f.input();
    in.bandProvider = nullptr;
    auto& capture = f.captures["sub_l"];
    capture.signalDb = response (-40.0f, liveSub);
    capture.signalFrames = LiveCapture::liveFrames;
    const auto first = evaluateSelection (in);
    ASSERT_EQ (first.bandSource, measuredBand);
    ASSERT_TRUE (first.score.valid);
    EXPECT_TRUE (capture.bandFrozen);
    EXPECT_FLOAT_EQ (first.score.lowHz, 20.0f);

    // On the rough curve alone the scored part would move inside.
    const auto rough = response (-40.0f, roughLiveSub);
    ASSERT_LT (bandToScore (first.band, measuredBand, rough, rate, MeasuredBy::livePinkNoise).lpfHz,
               first.scoredBand.lpfHz - 1.0f);
    for (int k = 0; k < 10; ++k)
        LiveCapture::average (capture.signalDb, capture.signalFrames, rough);
    const auto later = evaluateSelection (in);
    EXPECT_EQ (later.band.lpfHz, first.band.lpfHz);
    EXPECT_EQ (later.scoredBand.lpfHz, first.scoredBand.lpfHz);
    EXPECT_EQ (later.score.lowHz, first.score.lowHz);
    EXPECT_EQ (later.score.highHz, first.score.highHz);

    // The same curve measured by a sweep is scored from 30 Hz on.
    Fixture sweep;
    sweep.entries = f.entries;
    sweep.selected = f.selected;
    sweep.measurements = {{"sub_l", "S", 0, response (0.0f, liveSub), rate, 0.0f, 0.0f, false}};
    auto sweepIn = sweep.input();
    sweepIn.bandProvider = nullptr;
    EXPECT_FLOAT_EQ (evaluateSelection (sweepIn).score.lowHz, 30.0f);
}

// The per-unit average scores each unit as the screen does when it is selected alone: with one unit measured
// (live, its band frozen, or by a sweep) the average is the score its gauge shows, and it takes no tilt.
TEST (ChannelTargetEvaluation, AverageOfOneUnitIsItsScore)
{
    for (bool live : {true, false})
    {
        SCOPED_TRACE (live ? "live" : "sweep");
        Fixture f;
        f.entries = {{"sub_l", "S", 0, -1}, {"fl_tw", "T", 0, -1}};
        f.selected = {"sub_l"};
        auto in = f.input();
        in.bandProvider = nullptr;
        auto& capture = f.captures["sub_l"];
        if (live)
        {
            capture.signalDb = response (-40.0f, liveSub);
            capture.signalFrames = LiveCapture::liveFrames;
        }
        else
        {
            f.measurements = {{"sub_l", "S", 0, response (0.0f, roughLiveSub), rate, 30.0f, 0.0f, false}};
        }
        auto r = evaluateSelection (in);
        if (live)
            for (int k = 0; k < 10; ++k)
                LiveCapture::average (capture.signalDb, capture.signalFrames,
                                      response (-40.0f, roughLiveSub));
        r = evaluateSelection (in);
        ASSERT_TRUE (r.score.valid);
        in.shape.tiltDbPerOct = 1.0f;
        evaluateUnits (in, r);
        ASSERT_EQ (r.unitCount, 1);
        EXPECT_EQ (r.liveUnitCount, live ? 1 : 0);
        in.shape = {};
        EXPECT_EQ (r.unitScoreSum, evaluateSelection (in).score.score);
    }
}
