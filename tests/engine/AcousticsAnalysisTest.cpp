#include <gtest/gtest.h>

#include "engine/AcousticsAnalysis.h"
#include "engine/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <numeric>

namespace
{
/** Noise under an envelope falling 60 dB over rt60Ms, starting with a peak of 1 at index `pre`; from kneeMs
    on, 60 dB over lateRt60Ms. */
std::vector<float> decayingResponse (double rt60Ms, double seconds, double rate, int pre = 0,
                                     double kneeMs = 1.0e9, double lateRt60Ms = 0.0)
{
    juce::Random random (11);
    std::vector<float> ir ((size_t) (pre + seconds * rate), 0.0f);
    const double knee = kneeMs / 1000.0 * rate;
    for (size_t k = 0; k + (size_t) pre < ir.size(); ++k)
    {
        const double exponent = (double) k < knee
                                    ? -3.0 * (double) k / (rt60Ms / 1000.0 * rate)
                                    : -3.0 * knee / (rt60Ms / 1000.0 * rate) -
                                          3.0 * ((double) k - knee) / (lateRt60Ms / 1000.0 * rate);
        ir[k + (size_t) pre] = (float) ((random.nextDouble() * 2.0 - 1.0) * std::pow (10.0, exponent));
    }
    ir[(size_t) pre] = 1.0f;
    return ir;
}

/** The index of a response's largest sample, as the screen takes its peak. */
/** A response as the analyser delivers it: a uniform noise of `amplitude` on every sample, and the last
    quarter of the `post` samples after the peak (at `pre`) faded out. */
void addNoiseAndFadeOut (std::vector<float>& ir, int pre, int post, double amplitude, juce::Random& random)
{
    for (auto& v : ir)
        v += (float) (amplitude * (random.nextDouble() * 2.0 - 1.0));
    const int fade = post / 4;
    for (int k = 0; k < fade; ++k)
        ir[(size_t) (pre + post - fade + k)] *= 0.5f * (1.0f + std::cos (3.14159265f * k / fade));
}

float loudestSample (const std::vector<float>& ir)
{
    return (float) (std::max_element (ir.begin(), ir.end(),
                                      [] (float a, float b) { return std::abs (a) < std::abs (b); }) -
                    ir.begin());
}

/** A response of noise whose 10 ms blocks (at 48 kHz) have the levels given, and restDb after them. */
std::vector<float> blockResponse (const std::vector<double>& levelsDb, double restDb)
{
    const double rate = 48000.0;
    const size_t block = 480;
    juce::Random random (7);
    std::vector<float> ir ((size_t) (1.141 * rate));
    for (size_t first = 0; first < ir.size(); first += block)
    {
        const size_t index = first / block;
        const double db = index < levelsDb.size() ? levelsDb[index] : restDb;
        const size_t end = std::min (ir.size(), first + block);
        double power = 0.0;
        for (size_t k = first; k < end; ++k)
            power += juce::square (ir[k] = (float) (random.nextDouble() * 2.0 - 1.0));
        const double gain = std::sqrt (std::pow (10.0, db / 10.0) * (double) (end - first) / power);
        for (size_t k = first; k < end; ++k)
            ir[k] = (float) (ir[k] * gain);
    }
    return ir;
}

/** The octave bands of a response as the screen reads them, with the noise cut, from its peak. */
std::vector<OctaveBandDecay> bandsOf (const std::vector<float>& ir, float peak, double rate)
{
    return AcousticsAnalysis::octaveBands (
        ir, AcousticsAnalysis::analyseBroadband (ir, peak, rate, 1140.5f, true), rate);
}
} // namespace

TEST (AcousticsAnalysis, UnitImpulseGivesTheLimitsOfTheRatios)
{
    std::vector<float> ir (4800, 0.0f);
    ir[100] = 1.0f;
    const auto b = AcousticsAnalysis::analyseBroadband (ir, 100.0f, 48000.0, 100.0f);
    ASSERT_TRUE (b.accepted);
    EXPECT_EQ (b.tailLength, 4700);
    EXPECT_EQ (b.decayDb[0], 0.0f);
    EXPECT_LT (b.decayDb[1], -290.0f);
    EXPECT_FALSE (b.edt.valid);
    EXPECT_FALSE (b.t20.valid);
    EXPECT_FALSE (b.t30.valid);
    EXPECT_NEAR (b.clarity.c50Db, 300.0f, 0.01f);
    EXPECT_NEAR (b.clarity.c80Db, 300.0f, 0.01f);
    EXPECT_NEAR (b.clarity.d50Pct, 100.0f, 1e-4f);
    EXPECT_EQ (b.clarity.tsMs, 0.0f);

    AcousticsResult r;
    r.edtMs = 123.0f;
    ASSERT_TRUE (AcousticsAnalysis::fillBroadband (r, b, {0.4f, "Poor"}));
    EXPECT_TRUE (r.present);
    EXPECT_EQ (r.edtMs, 0.0f) << "a fit that is not valid is stored as 0";
    EXPECT_FALSE (r.given.edt || r.given.t20 || r.given.t30);
    EXPECT_TRUE (r.given.c50 && r.given.c80 && r.given.d50 && r.given.ts && r.given.sti);
    EXPECT_EQ (r.sti, 0.4f);
}

TEST (AcousticsAnalysis, ExponentialDecayGivesItsDecayTimes)
{
    for (double rt : {300.0, 500.0, 1200.0})
    {
        const auto ir = decayingResponse (rt, rt / 1000.0 * 1.6, 48000.0, 960);
        const auto b = AcousticsAnalysis::analyseBroadband (ir, 960.0f, 48000.0, (float) (rt * 1.6));
        ASSERT_TRUE (b.accepted);
        for (const auto* fit : {&b.edt, &b.t20, &b.t30})
        {
            ASSERT_TRUE (fit->valid) << rt;
            EXPECT_NEAR (fit->timeMs, rt, rt * 0.05) << rt;
        }
        // Clarity of an exponential decay: C50 = 10 log10(e^(k 0.05) - 1), k = 13.8 / T.
        const double k = 6.0 * std::log (10.0) / (rt / 1000.0);
        EXPECT_NEAR (b.clarity.c50Db, 10.0 * std::log10 (std::exp (k * 0.05) - 1.0), 0.5) << rt;
        EXPECT_NEAR (b.clarity.tsMs, 1000.0 / k, 1000.0 / k * 0.05) << rt;
    }
}

TEST (AcousticsAnalysis, ShortResponsesAndSlowAnalyses)
{
    std::vector<float> shortIr (20, 0.0f);
    EXPECT_FALSE (AcousticsAnalysis::analyseBroadband (shortIr, 5.0f, 48000.0, 100.0f).accepted)
        << "15 samples";
    std::vector<float> silent (4800, 0.0f);
    EXPECT_FALSE (AcousticsAnalysis::analyseBroadband (silent, 100.0f, 48000.0, 100.0f).accepted)
        << "a silent response has no figures";

    // m = 40: broadband figures, no STI (m < 64), but octave bands (m >= 32).
    auto ir = decayingResponse (50.0, 40.0 / 48000.0, 48000.0);
    const auto b = AcousticsAnalysis::analyseBroadband (ir, 0.0f, 48000.0, 1.0f);
    ASSERT_TRUE (b.accepted);
    const auto sti =
        AcousticsAnalysis::estimateSti (ir, b, 48000.0, AcousticsAnalysis::octaveBands (ir, b, 48000.0));
    EXPECT_EQ (sti.sti, 0.0f);
    EXPECT_EQ (sti.rating, "N/A");
    EXPECT_EQ (AcousticsAnalysis::octaveBands (ir, b, 48000.0).size(), 8u);

    // At 16 kHz the 8 kHz decay band is left out.
    auto slow = decayingResponse (400.0, 0.6, 16000.0);
    const auto b16 = AcousticsAnalysis::analyseBroadband (slow, 0.0f, 16000.0, 600.0f);
    EXPECT_EQ (AcousticsAnalysis::octaveBands (slow, b16, 16000.0).size(), 7u);

    AcousticsResult r;
    AcousticsAnalysis::fillBands (r,
                                  {{63.0f, 100.0f, 0.0f, false, false}, {125.0f, 420.0f, 0.0f, true, false}});
    EXPECT_EQ (r.bandCentres, (std::vector<float>{63.0f, 125.0f}));
    EXPECT_EQ (r.bandT20Ms, (std::vector<float>{0.0f, 420.0f}));
}

TEST (AcousticsAnalysis, AnalyserWindowFollowsTheFftSize)
{
    struct Case
    {
        int fftId, lengthId;
        double rate;
        float expectedMs;
    };
    for (auto c : {Case{1, 6, 48000, 52.53f}, Case{1, 1, 48000, 52.53f}, Case{2, 4, 48000, 125.07f},
                   Case{5, 4, 48000, 1140.5f}, Case{6, 6, 48000, 2301.1f}, Case{6, 5, 48000, 2000.0f},
                   Case{6, 1, 48000, 200.0f}})
    {
        const auto s = AcousticsAnalysis::settingsFor (c.fftId, c.lengthId, c.rate);
        EXPECT_NEAR (s.irPostMs, c.expectedMs, 0.1f) << c.fftId << " " << c.lengthId;
        EXPECT_EQ (s.fftOrder, c.fftId + 11);
        EXPECT_EQ (s.irPreMs, 20.0f);
        EXPECT_FLOAT_EQ (s.averaging, 0.92f);
        // The screen plays a noise period of the frame's length: the reference is periodic, unwindowed.
        EXPECT_TRUE (s.periodicReference);
        EXPECT_EQ (s.windowType, 3);
    }
}

// The frame the screen starts with lasts at least 1.3 s at every usual rate, so that the decay of a 1.2 s
// room neither leaves the response window early nor wraps around the noise period.
TEST (AcousticsAnalysis, DefaultFrameHoldsARoomOfOnePointTwoSecondsAtEveryRate)
{
    for (auto [rate, id] : {std::pair{22050.0, 5}, std::pair{44100.0, 5}, std::pair{48000.0, 5},
                            std::pair{88200.0, 6}, std::pair{96000.0, 6}, std::pair{192000.0, 6}})
    {
        EXPECT_EQ (AcousticsAnalysis::defaultFftSizeId (rate), id) << rate;
        const auto frameSeconds = (1 << AcousticsAnalysis::settingsFor (id, 4, rate).fftOrder) / rate;
        EXPECT_TRUE (frameSeconds >= 1.3 || rate > 96000.0) << rate;
    }
}

TEST (AcousticsAnalysis, NoisePeriodIsPinkInEveryBinAtTheGeneratorsLevel)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        constexpr int order = 14, n = 1 << order;
        PinkNoiseGenerator generator (3), reference (3);
        const auto period = AcousticsAnalysis::makeNoisePeriod (generator, order, rate);
        ASSERT_EQ ((int) period.size(), n);

        double energy = 0.0, referenceEnergy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            energy += (double) period[(size_t) i] * period[(size_t) i];
            const double v = reference.nextSample();
            referenceEnergy += v * v;
        }
        EXPECT_NEAR (energy, referenceEnergy, 1e-3 * referenceEnergy) << rate;

        // Every bin but DC and half the rate carries the pink magnitude: 3 dB less per octave from 20 Hz on.
        std::vector<float> spectrum ((size_t) (2 * n), 0.0f);
        std::copy (period.begin(), period.end(), spectrum.begin());
        juce::dsp::FFT (order).performRealOnlyForwardTransform (spectrum.data(), true);
        auto magnitude = [&] (int k)
        { return std::hypot (spectrum[(size_t) (2 * k)], spectrum[(size_t) (2 * k + 1)]); };
        EXPECT_LT (magnitude (0), 1e-3f * magnitude (1));
        const double binHz = rate / n;
        const double at1k =
            magnitude ((int) std::lround (1000.0 / binHz)) * std::sqrt (std::lround (1000.0 / binHz) * binHz);
        for (int k = 1; k < n / 2; ++k)
        {
            const double pink = at1k / std::sqrt (std::max (k * binHz, 20.0));
            ASSERT_NEAR (magnitude (k), pink, 1e-3 * pink) << rate << " Hz, bin " << k;
        }
    }
}

TEST (AcousticsAnalysis, TheDecayIsCutWhereItSinksIntoTheNoiseFloor)
{
    // A 0.6 s decay with an estimation floor 60 dB down.
    const double rate = 48000.0;
    const int peak = 960;
    auto measured = decayingResponse (600.0, 1.2, rate, peak);
    juce::Random random (5);
    for (size_t k = (size_t) peak; k < measured.size(); ++k)
        measured[k] += (float) (1.0e-3 * (random.nextDouble() * 2.0 - 1.0));
    const auto cut = AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1200.0f, true);
    const auto uncut = AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1200.0f);

    ASSERT_TRUE (cut.t20.valid && cut.t30.valid);
    EXPECT_NEAR (cut.t20.timeMs, 600.0f, 30.0f);
    EXPECT_NEAR (cut.t30.timeMs, 600.0f, 30.0f);
    // The floor (-60 dB against a peak of 1, about -50 dB below the tail's start) lies about 0.5 s in.
    EXPECT_GT (cut.usableLength, (int) (0.35 * rate));
    EXPECT_LT (cut.usableLength, (int) (0.75 * rate));
    EXPECT_EQ (uncut.usableLength, uncut.tailLength);
}

TEST (AcousticsAnalysis, ANoiseSearchWhoseNoiseMovesTheDecaysLastBlockBelowTheLineKeepsTheCrossingItFound)
{
    // Its fourth 10 ms block lies 10.2 dB above the noise the search starts from (the window's last tenth,
    // 0.4 dB quieter than the rest) and 9.8 dB above the noise it measures past the crossing: the line the
    // search found goes on meeting that noise where the decay does, some 38 ms in.
    std::vector<double> levelsDb (77, -52.0);
    levelsDb[0] = -4.0;
    levelsDb[1] = -15.0;
    levelsDb[2] = -28.0;
    levelsDb[3] = -42.2;
    const auto ir = blockResponse (levelsDb, -52.4);
    const auto b = AcousticsAnalysis::analyseBroadband (ir, 0.0f, 48000.0, 1141.0f, true);
    const auto cut = AcousticsAnalysis::findNoiseCut (ir.data(), b.windowFitLimit, 48000.0);
    ASSERT_TRUE (cut.found);
    EXPECT_NEAR (cut.length / 480.0, 3.76, 0.2);
    EXPECT_TRUE (b.crossingFound);
}

TEST (AcousticsAnalysis, ADecayLostInNoiseBeforeTheClarityLimitsStillHasALatePart)
{
    // Decays of 50 to 60 ms meet a floor 80 dB below their peak before 80 ms: cut there, they would hold no
    // energy after 80 ms and C80 would read the +300 dB of an empty late part. The part under the noise is
    // the decay above it carried on: its slope, fitted over some 70 dB, puts a late part 80 to 100 dB down
    // within a few dB.
    const double rate = 48000.0;
    const int peak = 960;
    for (double rt : {50.0, 55.0, 60.0})
    {
        const auto clean = decayingResponse (rt, 0.5, rate, peak);
        const auto truth = clarityMetrics (clean.data() + peak, (int) clean.size() - peak, rate);
        juce::Random random (3);
        auto measured = clean;
        for (auto& v : measured)
            v += (float) (1.0e-4 * (random.nextDouble() * 2.0 - 1.0));
        const auto b = AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 400.0f, true);
        ASSERT_TRUE (b.accepted);
        EXPECT_LT (b.usableLength, (int) (0.08 * rate)) << rt << " ms: the floor comes before 80 ms";
        EXPECT_NEAR (b.clarity.c80Db, truth.c80Db, 5.0f) << rt;
        EXPECT_NEAR (b.clarity.c50Db, truth.c50Db, 5.0f) << rt;
        EXPECT_NEAR (b.clarity.d50Pct, truth.d50Pct, 0.1f) << rt;
        EXPECT_NEAR (b.clarity.tsMs, truth.tsMs, 0.1f) << rt;
    }
}

// A low unit's tail is irregular: its decay dips to 10 dB above the noise, then rises out of it again before
// it sinks for good. Cut at the dip, its late energy would be lost with it (C80 and the decay times read as
// if the tail ended there); the cut comes where it sinks for good, and what lies past it above the noise is
// counted as measured.
TEST (AcousticsAnalysis, AnIrregularTailIsCutWhereItSinksForGoodAndItsLateEnergyCounted)
{
    const double rate = 48000.0;
    const int peak = 960;
    // A 600 ms decay whose level swings by +-9 dB over 120 ms (beating modes), 70 dB above a noise floor.
    auto clean = decayingResponse (600.0, 1.2, rate, peak);
    for (size_t k = (size_t) peak; k < clean.size(); ++k)
        clean[k] *= (float) std::pow (10.0, 9.0 / 20.0 *
                                                std::sin (2.0 * juce::MathConstants<double>::pi *
                                                          (double) (k - (size_t) peak) / (0.12 * rate)));
    const auto truth = clarityMetrics (clean.data() + peak, (int) clean.size() - peak, rate);
    for (juce::int64 seed : {7, 8, 9})
    {
        juce::Random random (seed);
        auto measured = clean;
        for (auto& v : measured)
            v += (float) (3.0e-4 * (random.nextDouble() * 2.0 - 1.0));
        const auto b = AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1200.0f, true);
        ASSERT_TRUE (b.accepted && b.noiseFound);
        EXPECT_GT (b.usableLength, (int) (0.35 * rate)) << seed << ": not cut at an early dip";
        EXPECT_TRUE (b.ratiosGiven.c80) << seed;
        EXPECT_NEAR (b.clarity.c80Db, truth.c80Db, 0.5f) << seed;
        EXPECT_NEAR (b.clarity.tsMs, truth.tsMs, 0.05f * truth.tsMs) << seed;
    }
}

// A decay that falls faster at its end than the line through the whole of it (a low unit's, as its slower
// modes fade) lies some dB under its noise where the noise search's line meets that noise. The energy past
// the cut is what the response holds there above its noise, and the line only past where the noise was
// measured: the line carried on from the noise's level at the cut would count a few times the energy there,
// and read C80 low by some 0.2 dB on every draw of the noise.
TEST (AcousticsAnalysis, TheEnergyPastTheCutIsWhatTheResponseHoldsThereAboveItsNoise)
{
    const double rate = 48000.0;
    const int peak = 960;
    const auto clean = decayingResponse (200.0, 1.2, rate, peak, 70.0, 120.0);
    const auto truth = clarityMetrics (clean.data() + peak, (int) clean.size() - peak, rate);
    constexpr int draws = 40;
    double sum = 0.0, squares = 0.0;
    for (int draw = 0; draw < draws; ++draw)
    {
        juce::Random random (100 + draw);
        auto measured = clean;
        for (auto& v : measured)
            v += (float) (0.012 * (random.nextDouble() * 2.0 - 1.0));
        const auto b = AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1140.0f, true);
        ASSERT_TRUE (b.crossingFound) << draw;
        ASSERT_TRUE (b.ratiosGiven.c80) << draw;
        const double error = b.clarity.c80Db - truth.c80Db;
        sum += error;
        squares += error * error;
    }
    const double mean = sum / draws, scatter = std::sqrt (squares / draws - mean * mean);
    EXPECT_LT (std::abs (mean), 4.0 * scatter / std::sqrt ((double) draws)) << "scatter " << scatter;
}

// A low unit's direct sound stands out of its room's decay: the decay curve falls several dB at once and then
// slowly, so that its EDT hangs on where exactly its range ends. That figure is withheld as unsteady; the
// room's own T20, well past the direct sound, is given.
TEST (AcousticsAnalysis, AFitOverABendOfTheDecayCurveIsWithheldAsUnsteady)
{
    const double rate = 48000.0;
    auto ir = decayingResponse (400.0, 1.0, rate);
    double decayEnergy = 0.0;
    for (float v : ir)
        decayEnergy += (double) v * v;
    // The direct sound: 5 ms holding seven times the room's energy, so that the decay curve falls 9 dB in
    // them and the EDT's range ends just past that bend.
    const int direct = (int) (0.005 * rate);
    const auto amplitude = (float) std::sqrt (7.0 * decayEnergy / direct);
    for (int k = 0; k < direct; ++k)
        ir[(size_t) k] += amplitude * (k % 2 == 0 ? 1.0f : -1.0f);
    const auto b = AcousticsAnalysis::analyseBroadband (ir, 0.0f, rate, 1000.0f, true);
    ASSERT_TRUE (b.readEdt.valid);
    EXPECT_GT (b.fitSpread[0], 0.1f);
    EXPECT_FALSE (AcousticsAnalysis::fitsSteadily (b, AcousticsAnalysis::Figure::edt, false));
    EXPECT_FALSE (b.edt.valid);
    ASSERT_TRUE (b.t20.valid);
    EXPECT_NEAR (b.t20.timeMs, 400.0f, 20.0f);
}

TEST (AcousticsAnalysis, ADecayLongerThanTheWindowGivesOnlyTheDecayTimesItHoldsAndSaysWhatHoldsIt)
{
    // A 500 ms decay seen through 300 ms (the fits stop at 225 ms, 27 dB down): no noise floor is met and
    // the response still falls, so a backward integration would read its T20 and T30 short. Its first 10 dB
    // lie well inside the window: the EDT stays.
    const double rate = 48000.0;
    const auto cut = decayingResponse (500.0, 0.3, rate);
    const auto b = AcousticsAnalysis::analyseBroadband (cut, 0.0f, rate, 300.0f, true);
    ASSERT_TRUE (b.accepted);
    EXPECT_TRUE (b.decayOutlastsWindow);
    EXPECT_FALSE (b.t20.valid || b.t30.valid);
    ASSERT_TRUE (b.edt.valid);
    EXPECT_NEAR (b.edt.timeMs, 500.0f, 25.0f);
    EXPECT_NEAR (b.decayNeedsMs, 500.0f * 35.0f / 60.0f / 0.75f, 0.1f * 389.0f)
        << "35 dB of a 60 dB decay of 500 ms in the three quarters of the window the fits use";

    // Held: a window that sees it sink 35 dB, or meet its noise floor.
    const auto whole = decayingResponse (500.0, 1.0, rate);
    const auto held = AcousticsAnalysis::analyseBroadband (whole, 0.0f, rate, 1000.0f, true);
    EXPECT_FALSE (held.decayOutlastsWindow);
    EXPECT_TRUE (held.t20.valid && held.t30.valid);
    auto noisy = decayingResponse (500.0, 0.6, rate);
    juce::Random random (5);
    for (auto& v : noisy)
        v += (float) (1.0e-2 * (random.nextDouble() * 2.0 - 1.0));
    EXPECT_FALSE (AcousticsAnalysis::analyseBroadband (noisy, 0.0f, rate, 600.0f, true).decayOutlastsWindow);

    struct Case
    {
        float needsMs;
        int fftSizeId, irLengthId;
        const char* says;
    };
    for (const auto& c : {Case{375.0f, 5, 1, "IR length 500ms"}, Case{1100.0f, 5, 2, "IR length 1500ms"},
                          Case{1500.0f, 5, 4, "Power:17 with IR length 2700ms"},
                          Case{5000.0f, 6, 6, "no setting of this screen"}, Case{100.0f, 5, 4, ""}})
        EXPECT_EQ (AcousticsAnalysis::settingThatHolds (c.needsMs, c.fftSizeId, c.irLengthId, rate), c.says)
            << c.needsMs;
}

TEST (AcousticsAnalysis, AWindowShorterThanTheDecayHidesOnlyTheFiguresItCannotHold)
{
    // Decays of one to four windows over a floor 45 to 80 dB down, as the analyser delivers them (20 ms
    // before the peak, the window's last quarter faded out). A figure is shown right (EDT and T20 within 5 %,
    // T30 within 10 %) or not at all, and shown wherever the window holds it that well. Read regardless of
    // the window, these decays give EDT 1 % short up to two windows, 3-4 % at 2.5 and 6.5-7.5 % at three
    // (16-17 % at four); T20 1-3 % short up to 1.5 windows, 6.5-7 % at 1.8 and 11 % at two; T30 2-4 % at
    // 1.3 windows, beyond which the window holds no T30 fit at all. A decay of 1.1 to 1.3 windows still
    // falls at the window's end but less than 45 dB before the fits stop: no noise floor may be read there.
    struct Shown
    {
        double windows;
        bool edt, t20, t30;
    };
    const double rate = 48000.0;
    const int pre = 960;
    for (double windowMs : {500.0, 1140.5})
        for (const auto& expected :
             {Shown{1.0, true, true, true}, Shown{1.2, true, true, true}, Shown{1.31, true, true, true},
              Shown{1.5, true, true, false}, Shown{1.8, true, false, false}, Shown{2.0, true, false, false},
              Shown{2.5, true, false, false}, Shown{3.0, false, false, false},
              Shown{4.0, false, false, false}})
            for (double floorDb : {-45.0, -60.0, -80.0})
            {
                const double windows = expected.windows;
                const double rt = windows * windowMs;
                SCOPED_TRACE (juce::String (rt) + " ms in " + juce::String (windowMs) + " ms, floor " +
                              juce::String (floorDb) + " dB");
                const int post = (int) (windowMs * rate / 1000.0);
                auto ir = decayingResponse (rt, post / rate, rate, pre);
                juce::Random random ((juce::int64) (rt + floorDb));
                addNoiseAndFadeOut (ir, pre, post, std::pow (10.0, floorDb / 20.0), random);

                const auto b =
                    AcousticsAnalysis::analyseBroadband (ir, (float) pre, rate, (float) windowMs, true);
                ASSERT_TRUE (b.accepted);
                for (auto [fit, tolerance, name] :
                     {std::tuple{b.edt, 0.05, "EDT"}, std::tuple{b.t20, 0.05, "T20"},
                      std::tuple{b.t30, 0.1, "T30"}})
                    if (fit.valid)
                    {
                        EXPECT_NEAR (fit.timeMs, rt, tolerance * rt) << name;
                    }
                EXPECT_EQ (b.edt.valid, expected.edt) << "EDT";
                EXPECT_EQ (b.t20.valid, expected.t20) << "T20";
                EXPECT_EQ (b.t30.valid, expected.t30) << "T30";
            }
}

TEST (AcousticsAnalysis, ADecayThatMeetsALevelFloorLateInTheWindowIsReadAgainstItsNoise)
{
    // Decays of 1 and 1.2 s that meet a level noise floor 600 to 760 ms into a 1.14 s window, whose fits stop
    // at 855 ms, as the analyser delivers them (20 ms before the peak, the last quarter faded out). The lines
    // through the last two thirds of the fits' part and through its last third run through the floor as well
    // as the decay, and the second may fall at half the pace of the first, as that of a decay outlasting the
    // window does. The search finds the floor: the window holds the decay, and every figure is read against
    // its noise or not given. Taken for a decay the window cannot hold, the T30 was read from a curve that
    // integrates the noise, over a tenth too long, and given unjudged.
    struct Case
    {
        double rtMs, meetsAtMs;
    };
    constexpr double rate = 48000.0, windowMs = 1140.5;
    constexpr int pre = 960, draws = 12;
    const int post = (int) (windowMs * rate / 1000.0);
    const auto t30 = (size_t) AcousticsAnalysis::Figure::t30;
    for (const auto& c : {Case{1000.0, 600.0}, Case{1000.0, 650.0}, Case{1000.0, 700.0}, Case{1200.0, 745.0},
                          Case{1200.0, 750.0}, Case{1200.0, 760.0}})
    {
        const auto decay = decayingResponse (c.rtMs, post / rate, rate, pre);
        int t30Given = 0;
        for (int draw = 0; draw < draws; ++draw)
        {
            SCOPED_TRACE (juce::String (c.rtMs) + " ms meeting its noise at " + juce::String (c.meetsAtMs) +
                          " ms, draw " + juce::String (draw));
            auto ir = decay;
            juce::Random random (300 + draw);
            const double floor = std::pow (10.0, -3.0 * c.meetsAtMs / c.rtMs);
            addNoiseAndFadeOut (ir, pre, post, floor, random);

            const auto b =
                AcousticsAnalysis::analyseBroadband (ir, (float) pre, rate, (float) windowMs, true);
            ASSERT_TRUE (b.accepted);
            EXPECT_FALSE (b.decayOutlastsWindow);
            EXPECT_TRUE (b.noiseFound && b.crossingFound);
            EXPECT_NEAR (b.usableLength * 1000.0 / rate, c.meetsAtMs, 60.0);
            ASSERT_TRUE (b.edt.valid && b.t20.valid);
            EXPECT_NEAR (b.edt.timeMs, c.rtMs, 0.05 * c.rtMs);
            EXPECT_NEAR (b.t20.timeMs, c.rtMs, 0.05 * c.rtMs);
            // The T30's range ends 35 dB down, some 1 to 7 dB above this noise: too near it to be given.
            EXPECT_LT (b.marginDb[t30], AcousticsAnalysis::figureMarginDb);
            t30Given += b.t30.valid ? 1 : 0;
        }
        EXPECT_EQ (t30Given, 0) << "of " << draws << " draws";
    }
}

TEST (AcousticsAnalysis, ADecaySunkIntoItsNoiseFloorIsHeldWhateverTheNoiseDraw)
{
    // A car's 120 ms decay that meets a flat noise floor some 80 dB down within the first tenth of a 1.14 s
    // window: the rest is floor, through whose blocks a line slopes a little at random. Whatever the floor's
    // draw, the window holds the decay, and its times are given.
    const double rate = 48000.0;
    const auto decay = decayingResponse (120.0, 1.141, rate);
    int outlasting = 0;
    for (int draw = 0; draw < 200; ++draw)
    {
        auto measured = decay;
        juce::Random random (1000 + draw);
        for (auto& v : measured)
            v += (float) (1.0e-4 * (random.nextDouble() * 2.0 - 1.0));
        const auto b = AcousticsAnalysis::analyseBroadband (measured, 0.0f, rate, 1141.0f, true);
        outlasting += b.decayOutlastsWindow ? 1 : 0;
        ASSERT_TRUE (b.t30.valid) << "draw " << draw;
        EXPECT_NEAR (b.t30.timeMs, 120.0f, 6.0f) << "draw " << draw;
    }
    EXPECT_EQ (outlasting, 0) << "of 200 draws of the floor";
}

// A clean 400 ms decay over a flat noise floor: the range it is said to start above the noise is counted from
// its start, so a decay that starts 30 dB or more above the noise gives at least its EDT, whatever the
// noise's draw. One that falls to 10 dB above its noise within too few blocks for a line is said to start no
// higher than it does, and gives no figure.
TEST (AcousticsAnalysis, TheDecaysRangeIsCountedFromItsStart)
{
    const double rate = 48000.0;
    const auto decay = decayingResponse (400.0, 1.141, rate);
    for (double startAboveNoiseDb : {20.0, 30.0, 36.0, 42.0})
        for (int draw = 0; draw < 20; ++draw)
        {
            SCOPED_TRACE (juce::String (startAboveNoiseDb) + " dB, draw " + juce::String (draw));
            auto measured = decay;
            juce::Random random (300 + draw);
            const double noise = std::pow (10.0, -startAboveNoiseDb / 20.0);
            for (auto& v : measured)
                v += (float) (noise * (random.nextDouble() * 2.0 - 1.0));
            const auto b = AcousticsAnalysis::analyseBroadband (measured, 0.0f, rate, 1141.0f, true);
            if (startAboveNoiseDb < AcousticsAnalysis::shortestDecayRangeDb)
                EXPECT_LT (b.decayRangeDb, startAboveNoiseDb + 2.0);
            else
                EXPECT_NEAR (b.decayRangeDb, startAboveNoiseDb, 2.0);
            EXPECT_EQ (b.givesNoFigures(), startAboveNoiseDb < AcousticsAnalysis::shortestDecayRangeDb);
            if (startAboveNoiseDb >= 30.0)
            {
                ASSERT_TRUE (b.edt.valid);
                EXPECT_NEAR (b.edt.timeMs, 400.0f, 20.0f);
            }
        }
}

// A low unit's 10 ms blocks hold less than a cycle of its sound, and its decay falls in steps: where a step
// lies at 10 dB below the loudest block, the noise of each update puts it a little above or below. The range
// the decay is said to start above the noise, and whether it gives figures, must not jump with it.
TEST (AcousticsAnalysis, ADecayFallingInStepsHasOneRangeWhereAStepLiesTenDbBelowItsStart)
{
    const auto stepped = [] (double stepDb)
    {
        const auto ir = blockResponse ({0.0, stepDb, stepDb, -24.0, -23.0, -27.0, -27.0, -35.0}, -40.0);
        return AcousticsAnalysis::analyseBroadband (ir, 0.0f, 48000.0, 1141.0f, true);
    };
    const auto above = stepped (-9.8), below = stepped (-10.2);
    EXPECT_NEAR (above.decayRangeDb, below.decayRangeDb, 3.0f);
    EXPECT_NEAR (above.lateRangeDb, below.lateRangeDb, 3.0f);
    EXPECT_EQ (above.givesNoFigures(), below.givesNoFigures());
}

TEST (AcousticsAnalysis, OctaveBandsThatHoldNoneOfTheSoundShowNoFigure)
{
    // A room heard through a 40 Hz low-pass (fourth order): from 500 Hz on its bands lie 45 dB and more below
    // the strongest, where the band-pass passes more of the low band than the band holds.
    const double rate = 48000.0;
    auto ir = decayingResponse (500.0, 1.0, rate);
    for (int twice = 0; twice < 2; ++twice)
    {
        juce::dsp::IIR::Filter<float> lowPass (
            juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 40.0f));
        for (auto& v : ir)
            v = lowPass.processSample (v);
    }
    const auto b = AcousticsAnalysis::analyseBroadband (ir, 0.0f, rate, 1000.0f, true);
    const auto bands = AcousticsAnalysis::octaveBands (ir, b, rate);
    ASSERT_EQ (bands.size(), 8u);
    float strongest = -1.0e9f;
    for (const auto& band : bands)
        strongest = std::max (strongest, band.levelDb);
    for (const auto& band : bands)
    {
        EXPECT_EQ (band.heard, band.levelDb >= strongest - AcousticsAnalysis::quietestHeardBandDb &&
                                   band.rangeDb >= AcousticsAnalysis::shortestBandRangeDb)
            << band.centreHz;
        if (!band.heard)
        {
            EXPECT_FALSE (band.t20Valid || band.t30Valid) << band.centreHz;
        }
    }
    EXPECT_TRUE (bands[0].heard && bands[0].t20Valid) << "63 Hz holds the sound";
    for (size_t i = 3; i < bands.size(); ++i)
        EXPECT_FALSE (bands[i].heard) << bands[i].centreHz;

    AcousticsResult r;
    AcousticsAnalysis::fillBands (r, bands);
    EXPECT_EQ (r.bandT20Ms.back(), 0.0f) << "stored as no figure";
}

// A band whose level lies at its need (quietestHeardBandDb under the strongest) crosses it by hundredths of a
// dB with the noise of each analysis: heard on the analysis before, it stays heard within the slack the
// screen gives it, and reads its decay; a band not heard before, or beyond the slack, is not.
TEST (AcousticsAnalysis, ABandHeardBeforeStaysHeardWithinTheSlackOfItsNeed)
{
    const double rate = 48000.0;
    auto ir = decayingResponse (300.0, 1.0, rate);
    // A first-order high-pass at 400 Hz puts the 63 Hz band some 34 dB under the strongest.
    juce::dsp::IIR::Filter<float> highPass (
        juce::dsp::IIR::Coefficients<float>::makeFirstOrderHighPass (rate, 400.0f));
    for (auto& v : ir)
        v = highPass.processSample (v);
    const auto b = AcousticsAnalysis::analyseBroadband (ir, loudestSample (ir), rate, 800.0f, true);
    const auto bands = AcousticsAnalysis::octaveBands (ir, b, rate);
    float strongest = -1.0e9f;
    for (const auto& band : bands)
        strongest = std::max (strongest, band.levelDb);
    const float pastNeedDb = strongest - bands[0].levelDb - AcousticsAnalysis::quietestHeardBandDb;
    ASSERT_GT (pastNeedDb, 0.5f) << "the 63 Hz band lies under its need";
    ASSERT_FALSE (bands[0].heard);
    struct Case
    {
        std::vector<float> heardBefore;
        float slackDb;
        bool heard;
    };
    const Case cases[] = {{{63.0f}, pastNeedDb + 0.5f, true},
                          {{63.0f}, pastNeedDb - 0.5f, false},
                          {{}, pastNeedDb + 0.5f, false},
                          {{125.0f}, pastNeedDb + 0.5f, false}};
    for (const auto& c : cases)
    {
        const auto band = AcousticsAnalysis::octaveBands (ir, b, rate, c.heardBefore, c.slackDb).front();
        EXPECT_EQ (band.heard, c.heard) << "slack " << c.slackDb << " dB";
        EXPECT_EQ (band.t20ReadMs > 0.0f, c.heard) << "slack " << c.slackDb << " dB";
    }
}

TEST (AcousticsAnalysis, AnOctaveBandsDecayIsReadAboveItsOwnNoiseOrNotAtAll)
{
    // A room heard through a 200 Hz low-pass (fourth order), with a white noise floor under it: the bands
    // above the low-pass hold less and less of the decay against the same noise. Each band with a T20 must
    // read the band's own decay (as the noise-free response gives it); a band whose decay starts too little
    // above its noise gives none, and says so.
    const double rate = 48000.0;
    const int pre = 960;
    auto clean = decayingResponse (400.0, 1.16, rate, pre);
    for (int twice = 0; twice < 2; ++twice)
    {
        juce::dsp::IIR::Filter<float> lowPass (
            juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 200.0f));
        for (auto& v : clean)
            v = lowPass.processSample (v);
    }
    const auto peak = loudestSample (clean);
    juce::Random random (12);
    auto noisy = clean;
    for (auto& v : noisy)
        v += 4.0e-4f * (random.nextFloat() * 2.0f - 1.0f);

    const auto truth = bandsOf (clean, peak, rate);
    const auto bands = bandsOf (noisy, peak, rate);
    ASSERT_EQ (bands.size(), truth.size());
    int read = 0, refused = 0;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        if (!bands[i].heard)
            continue;
        if (bands[i].t20Valid)
        {
            ++read;
            ASSERT_TRUE (truth[i].t20Valid) << bands[i].centreHz;
            EXPECT_NEAR (bands[i].t20Ms, truth[i].t20Ms, 0.05f * truth[i].t20Ms) << bands[i].centreHz;
        }
        else
        {
            ++refused;
            EXPECT_TRUE (bands[i].decayInNoise) << bands[i].centreHz;
        }
    }
    EXPECT_GE (read, 3) << "the bands of the low-pass";
    EXPECT_GE (refused, 1) << "a band heard, but too little above its noise";
}

// A long room (950 ms) heard through a 66 Hz low-pass (second order): the 500 Hz band holds only what passes
// the low-pass, some 30 dB above a white noise floor, so that its decay meets the noise late in the window
// and its last third still falls. Taken for a decay that outlasts the window, and read with the noise in it,
// it gave a T20 15 to 30 % long on some draws of the noise; every band must read its own decay or say why
// not.
TEST (AcousticsAnalysis, ABandThatMeetsItsNoiseLateInTheWindowReadsItsDecayOrNone)
{
    const double rate = 48000.0;
    const int pre = 960;
    auto clean = decayingResponse (950.0, 1.16, rate, pre);
    juce::dsp::IIR::Filter<float> lowPass (juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 66.0f));
    for (auto& v : clean)
        v = lowPass.processSample (v);
    const auto peak = loudestSample (clean);
    const auto truth = bandsOf (clean, peak, rate);
    int refused = 0;
    for (int draw = 0; draw < 20; ++draw)
    {
        juce::Random random (100 + draw);
        auto noisy = clean;
        for (auto& v : noisy)
            v += 2.0e-4f * (random.nextFloat() * 2.0f - 1.0f);
        const auto bands = bandsOf (noisy, peak, rate);
        ASSERT_EQ (bands.size(), truth.size());
        for (size_t i = 0; i < bands.size(); ++i)
        {
            if (!bands[i].heard)
                continue;
            if (bands[i].t20Valid)
            {
                ASSERT_TRUE (truth[i].t20Valid) << bands[i].centreHz;
                EXPECT_NEAR (bands[i].t20Ms, truth[i].t20Ms, 0.05f * truth[i].t20Ms)
                    << bands[i].centreHz << " Hz, draw " << draw;
                continue;
            }
            ++refused;
            EXPECT_TRUE (bands[i].decayOutlastsWindow ||
                         (bands[i].decayInNoise && bands[i].decayRangeDb < AcousticsAnalysis::t20RangeDb))
                << bands[i].centreHz << " Hz, draw " << draw << ": refused without its reason";
        }
    }
    EXPECT_GE (refused, 15) << "the 500 Hz band lies too little above its noise on most draws";
}

namespace
{
/** A response whose 10 ms blocks of white noise decay by slopeDb per block from 8 dB above the first, drawn
    with `random`, `seconds` long; each block at its own level, as a room's decay at one place. */
std::vector<float> whiteDecay (double slopeDb, double seconds, double rate, juce::Random& random)
{
    const int block = (int) (rate / 100.0);
    std::vector<float> ir ((size_t) (seconds * rate));
    for (size_t k = 0; k < ir.size(); ++k)
    {
        const int index = (int) k / block;
        const double db = index == 0 ? 8.0 : -slopeDb * (index - 1);
        ir[k] = (float) (std::sqrt (3.0 * std::pow (10.0, db / 10.0)) * (random.nextDouble() * 2.0 - 1.0));
    }
    return ir;
}

/** The T20 of a response's octave band without noise, from sample `from` on: its whole decay curve. */
float t20OfBand (const std::vector<float>& ir, int from, double rate, double centreHz)
{
    std::vector<float> filtered;
    octaveBandFiltered (ir.data(), (int) ir.size(), rate, centreHz, filtered);
    const int count = (int) filtered.size() - from;
    const auto decay = schroederDecay (filtered.data() + from, count);
    return fitDecayTime (decay, rate, -5.0f, -25.0f, count).timeMs;
}
} // namespace

// A decay of 1 s or so meeting a white noise 37 or 38 dB under its start some three quarters into the part of
// the window the fits use: its last third still falls, and the window check took each band for one whose
// decay outlasts the window; where the noise search found the band's noise, a band that stood 35 dB above it
// was read from the window with the noise in it, its T20 5 to 6.5 % long. Every band shown is within 5 % of
// its own decay (the same draw without noise, read whole by a longer window).
TEST (AcousticsAnalysis, ABandWhoseDecayMeetsItsNoiseLateInTheFitsIsReadAgainstThatNoise)
{
    const double rate = 48000.0;
    const float postMs = 1140.5f;
    const int post = (int) (postMs / 1000.0f * rate);
    int shown = 0;
    for (const double slopeDb : {0.56, 0.60, 0.62})
        for (const double floorDb : {-37.0, -38.0})
            for (int draw = 0; draw < 20; ++draw)
            {
                juce::Random random (300 + draw);
                const auto whole = whiteDecay (slopeDb, 2.0, rate, random);
                std::vector<float> measured (whole.begin(), whole.begin() + post);
                addNoiseAndFadeOut (measured, 0, post, std::sqrt (3.0 * std::pow (10.0, floorDb / 10.0)),
                                    random);
                const auto peak = loudestSample (measured);
                const auto bands = AcousticsAnalysis::octaveBands (
                    measured, AcousticsAnalysis::analyseBroadband (measured, peak, rate, postMs, true), rate);
                for (const auto& band : bands)
                {
                    if (!band.t20Valid || band.centreHz < 250.0f || band.centreHz > 2000.0f)
                        continue;
                    ++shown;
                    const auto truth = t20OfBand (whole, (int) peak, rate, band.centreHz);
                    EXPECT_NEAR (band.t20Ms, truth, 0.05f * truth)
                        << band.centreHz << " Hz, " << slopeDb << " dB a block, noise " << floorDb
                        << " dB, draw " << draw;
                }
            }
    EXPECT_GE (shown, 40) << "the bands stand 35 dB above their noise on some draws";
}

// A loud short response over a faint long low one (a 60 Hz tone 34 dB down, 400 ms): the whole response meets
// its noise within 170 ms, where the 60 Hz decay has fallen less than 20 dB; in its own band the noise lies
// over 50 dB under it. The band holds the sound, and says so: counted only up to the whole response's cut,
// its range was that of a band holding none of it.
TEST (AcousticsAnalysis, ABandIsHeardByItsRangeOverItsOwnWindowNotTheWholeResponsesCut)
{
    const double rate = 48000.0;
    auto ir = decayingResponse (10.0, 1.3, rate);
    juce::Random random (5);
    for (size_t k = 0; k < ir.size(); ++k)
        ir[k] += (float) (0.02 * std::sin (juce::MathConstants<double>::twoPi * 60.0 * (double) k / rate) *
                              std::pow (10.0, -3.0 * (double) k / (0.4 * rate)) +
                          1.25e-3 * (random.nextDouble() * 2.0 - 1.0));
    const auto b = AcousticsAnalysis::analyseBroadband (ir, 0.0f, rate, 1140.5f, true);
    ASSERT_LT (b.usableLength, (int) (0.2 * rate)) << "the whole response meets its noise early";
    const auto low = AcousticsAnalysis::octaveBands (ir, b, rate).front();
    EXPECT_TRUE (low.heard);
    EXPECT_GT (low.rangeDb, 45.0f);
    EXPECT_TRUE (low.t20Valid || low.decayInNoise || low.decayUnsteady) << "withheld with its reason";
}

// A response whose first 20 dB fall in a short loud part and the rest slowly (a quiet long decay 32 dB under
// it), as a band holding a low unit's direct sound or another band's does: in the bands where the T20's range
// ends past the bend, the figure hangs on where exactly its range ends, and so on how far the noise moves the
// curve there. Far above its noise every band gives its T20, each within 5 % of the band's own (that of the
// response without noise); nearer it, a band gives its T20 only where the noise leaves it within that, and
// says why where it gives none.
TEST (AcousticsAnalysis, ABandWhoseDecayBendsOverItsT20RangeGivesItsT20OnlyWhereTheNoiseLeavesItRight)
{
    const double rate = 48000.0;
    const auto fast = decayingResponse (30.0, 1.3, rate), whole = decayingResponse (400.0, 1.3, rate);
    std::vector<float> clean (fast.size());
    for (size_t k = 0; k < clean.size(); ++k)
        clean[k] = fast[k] + 0.025f * whole[k];
    const auto truths = octaveBandDecayTimes (clean.data(), (int) clean.size(), rate, (int) clean.size(), 0);
    struct Level
    {
        float noise;
        bool everyBandShown;
    };
    int uncertain = 0;
    for (const auto& level :
         {Level{1.0e-4f, true}, Level{3.0e-4f, false}, Level{5.0e-4f, false}, Level{7.0e-4f, false}})
        for (int draw = 0; draw < 4; ++draw)
        {
            juce::Random random (5 + draw);
            auto ir = clean;
            for (auto& v : ir)
                v += level.noise * (random.nextFloat() * 2.0f - 1.0f);
            const auto bands = bandsOf (ir, 0.0f, rate);
            ASSERT_EQ (bands.size(), truths.size());
            for (size_t i = 0; i < bands.size(); ++i)
            {
                const auto& band = bands[i];
                SCOPED_TRACE (juce::String (band.centreHz) + " Hz, noise " + juce::String (level.noise) +
                              ", draw " + juce::String (draw));
                ASSERT_GT (band.t20ReadMs, 0.0f) << "every band reads its decay";
                EXPECT_TRUE (band.t20Valid || !level.everyBandShown) << "uncertainty " << band.t20Spread;
                if (band.t20Valid)
                    EXPECT_NEAR (band.t20Ms / truths[i].t20Ms, 1.0, 0.05);
                else
                    EXPECT_TRUE (band.decayUnsteady || band.decayInNoise) << "withheld without its reason";
                if (band.decayUnsteady)
                {
                    EXPECT_GT (band.t20Spread, AcousticsAnalysis::bandT20ToleranceShare);
                }
                uncertain += band.decayUnsteady ? 1 : 0;
            }
        }
    EXPECT_GE (uncertain, 2) << "some bands stand far enough above the noise but hang on where it puts them";
}

// A lone low unit's STI is read from the octave bands that hold its sound: counted, the bands above it that
// hold only the cabin noise pull the estimate down (0.24-0.47 against 0.70-0.74), and a noise ten times
// louder there leaves it within 0.06.
TEST (AcousticsAnalysis, TheStiOfALowUnitCountsOnlyTheBandsThatHoldItsSound)
{
    const double rate = 48000.0;
    struct Estimate
    {
        StiResult heard, everyBand;
    };
    const auto withNoiseAbove = [rate] (double noiseAmplitude)
    {
        auto ir = decayingResponse (400.0, 1.0, rate);
        for (int twice = 0; twice < 2; ++twice)
        {
            juce::dsp::IIR::Filter<float> lowPass (
                juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 30.0f));
            for (auto& v : ir)
                v = lowPass.processSample (v);
        }
        juce::Random random (17);
        juce::dsp::IIR::Filter<float> highPass (
            juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 700.0f));
        for (auto& v : ir)
            v += highPass.processSample ((float) ((random.nextDouble() * 2.0 - 1.0) * noiseAmplitude));
        const auto b = AcousticsAnalysis::analyseBroadband (ir, 0.0f, rate, 1000.0f, true);
        const auto bands = AcousticsAnalysis::octaveBands (ir, b, rate);
        // 63 and 125 Hz hold the unit's sound, 500 Hz and above only the noise (250 Hz lies between).
        for (const auto& band : bands)
        {
            if (band.centreHz != 250.0f)
            {
                EXPECT_EQ (band.heard, band.centreHz < 200.0f)
                    << band.centreHz << " Hz at " << noiseAmplitude;
            }
        }
        return Estimate{AcousticsAnalysis::estimateSti (ir, b, rate, bands),
                        stiApproximation (ir.data() + b.tailStart, b.usableLength, rate)};
    };
    const auto quiet = withNoiseAbove (1.0e-4), noisy = withNoiseAbove (1.0e-3);
    // Counted, the bands that hold only the noise would pull the estimate down by a quarter and more.
    EXPECT_LT (noisy.everyBand.sti, noisy.heard.sti - 0.15f);
    EXPECT_NEAR (quiet.heard.sti, noisy.heard.sti, 0.06f);

    // A response none of whose speech bands holds its sound gives no estimate.
    std::vector<float> impulse (4800, 0.0f);
    impulse[0] = 1.0f;
    const auto b = AcousticsAnalysis::analyseBroadband (impulse, 0.0f, rate, 100.0f);
    EXPECT_EQ (AcousticsAnalysis::estimateSti (impulse, b, rate, {}).rating, "N/A");
    EXPECT_GT (
        AcousticsAnalysis::estimateSti (impulse, b, rate, AcousticsAnalysis::octaveBands (impulse, b, rate))
            .sti,
        0.9f);
}

// Where a figure's reading ends near the noise cut, the span its margin is read over reaches past the cut on
// some updates and not on others, as the noise moves the cut. Past it the decay goes on as its late line:
// the margin moves with the noise level as the noise moves, and does not jump where the span meets the cut
// (a decay of two slopes, whose late line differs from its last measured part, would flip its T30).
TEST (AcousticsAnalysis, AFiguresMarginMovesSmoothlyWithTheNoiseAcrossTheCut)
{
    const double rate = 48000.0;
    const int peak = 960;
    const auto fast = decayingResponse (250.0, 1.2, rate, peak),
               slow = decayingResponse (900.0, 1.2, rate, peak);
    std::vector<float> clean (fast.size());
    for (size_t k = 0; k < clean.size(); ++k)
        clean[k] = fast[k] + 0.1f * slow[k];
    const auto t30 = (size_t) AcousticsAnalysis::Figure::t30;
    float last = 0.0f;
    int steps = 0;
    for (double noiseDb = -48.0; noiseDb >= -60.0; noiseDb -= 0.25)
    {
        juce::Random random (21);
        auto measured = clean;
        const double amplitude = std::sqrt (3.0) * std::pow (10.0, noiseDb / 20.0);
        for (auto& v : measured)
            v += (float) (amplitude * (random.nextDouble() * 2.0 - 1.0));
        const auto b = AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1200.0f, true);
        ASSERT_TRUE (b.accepted && b.noiseFound) << noiseDb;
        const float margin = b.marginDb[t30];
        if (steps++ > 0)
        {
            EXPECT_NEAR (margin, last + 0.25f, 1.0f) << "noise at " << noiseDb << " dB";
        }
        last = margin;
    }
}

// A 170 ms decay that ends in a slow quiet part (another unit's 970 ms ring, 35 dB under it), which stands a
// few dB above the noise where the decay's line meets it and sinks into it some 100 ms later. The noise
// search takes that part for noise: measured so, the noise lies too high and the decay's last part is lost
// with it, and T30, whose range ends near there, reads some 13 % short. That part's level falls across it
// beyond the scatter of its blocks: it is no stationary noise, and the decay it may hold leaves T30 uncertain
// by more than its tolerance. A T30 is given only within its tolerance of the response's own (without noise),
// or withheld for that uncertainty; EDT and T20, which end well above the noise, are given and right. The
// same decay without the slow part over the same noise gives all three.
TEST (AcousticsAnalysis, ADecayTimeIsNotGivenWhereASlowLatePartWasTakenForNoise)
{
    const double rate = 48000.0;
    const int post = (int) (1.14 * rate);
    const auto fast = decayingResponse (170.0, 1.3, rate), slow = decayingResponse (970.0, 1.3, rate);
    struct Case
    {
        const char* what;
        float slowGain;
        bool t30Given;
    };
    for (const auto& c : {Case{"with the slow part", 0.02f, false}, Case{"without it", 0.0f, true}})
    {
        std::vector<float> clean (fast.size());
        for (size_t k = 0; k < clean.size(); ++k)
            clean[k] = fast[k] + c.slowGain * slow[k];
        juce::Random none (1);
        auto own = clean;
        addNoiseAndFadeOut (own, 0, post, 0.0, none);
        const auto truth = AcousticsAnalysis::analyseBroadband (own, 0.0f, rate, 1140.0f);
        for (const double noiseDb : {-49.0, -51.0})
            for (int draw = 0; draw < 3; ++draw)
            {
                SCOPED_TRACE (juce::String (c.what) + ", noise " + juce::String (noiseDb) + " dB, draw " +
                              juce::String (draw));
                juce::Random random (31 + draw);
                auto measured = clean;
                addNoiseAndFadeOut (measured, 0, post, std::pow (10.0, noiseDb / 20.0), random);
                const auto b = AcousticsAnalysis::analyseBroadband (measured, 0.0f, rate, 1140.0f, true);
                ASSERT_TRUE (b.readT30.valid);
                EXPECT_TRUE (b.edt.valid && b.t20.valid);
                EXPECT_NEAR (b.edt.timeMs / truth.readEdt.timeMs, 1.0, 0.05);
                EXPECT_NEAR (b.t20.timeMs / truth.readT20.timeMs, 1.0, 0.05);
                EXPECT_EQ (b.t30.valid, c.t30Given)
                    << "T30 read " << b.readT30.timeMs << " against " << truth.readT30.timeMs << " ms";
                if (b.t30.valid)
                    EXPECT_NEAR (b.t30.timeMs / truth.readT30.timeMs, 1.0, 0.1);
                else
                    EXPECT_GT (AcousticsAnalysis::expandedUncertainty (b, AcousticsAnalysis::Figure::t30),
                               AcousticsAnalysis::toleranceOf (AcousticsAnalysis::Figure::t30))
                        << "withheld for its uncertainty";
            }
    }
}

// A low unit's response starts with a lobe several milliseconds broad, a full-range unit's with a single
// sample. The ratios count from the largest sample, and the noise (here some 60 dB down, and a tenth of a
// percent of each sample) moves that sample along a broad lobe's top from one measurement to the next, and
// the ratios with it: their uncertainty counts that. Whatever the draw, each ratio given lies within its
// tolerance of the unit's own (its response without noise, from its own largest sample); a single-sample
// start leaves all four certain enough to be given.
TEST (AcousticsAnalysis, ARatioIsGivenOnlyWithinItsToleranceAndCountsWhereTheResponseStarts)
{
    const double rate = 96000.0;
    const int lobe = (int) (0.02 * rate);
    std::array<float, 2> largestTsUncertainty{};
    for (const bool broadLobe : {true, false})
    {
        auto clean = decayingResponse (250.0, 1.141, rate, lobe);
        for (auto& v : clean)
            v *= 0.03f;
        for (int k = 0; k < lobe; ++k)
            clean[(size_t) k] =
                broadLobe ? (float) std::sin (juce::MathConstants<double>::pi * k / lobe) : 0.0f;
        clean[(size_t) lobe / 2] = 1.0f; // the top of the lobe, or the single sample
        const auto peak = (int) loudestSample (clean);
        const auto own = clarityMetrics (clean.data() + peak, (int) clean.size() - peak, rate);
        int given[4] = {};
        for (int draw = 0; draw < 20; ++draw)
        {
            SCOPED_TRACE ((broadLobe ? "broad lobe, draw " : "single sample, draw ") + juce::String (draw));
            auto measured = clean;
            juce::Random random (500 + draw);
            for (auto& v : measured)
                v = (float) (v * (1.0 + 0.001 * (random.nextDouble() * 2.0 - 1.0)) +
                             0.0005 * (random.nextDouble() * 2.0 - 1.0));
            const auto b =
                AcousticsAnalysis::analyseBroadband (measured, loudestSample (measured), rate, 1141.0f, true);
            ASSERT_TRUE (b.crossingFound);
            largestTsUncertainty[broadLobe ? 0 : 1] =
                std::max (largestTsUncertainty[broadLobe ? 0 : 1], b.ratioUncertainty[3]);
            const struct
            {
                bool given;
                double error, tolerance;
            } ratios[] = {
                {b.ratiosGiven.c50, b.clarity.c50Db - own.c50Db, AcousticsAnalysis::clarityToleranceDb},
                {b.ratiosGiven.c80, b.clarity.c80Db - own.c80Db, AcousticsAnalysis::clarityToleranceDb},
                {b.ratiosGiven.d50, b.clarity.d50Pct / own.d50Pct - 1.0,
                 AcousticsAnalysis::ratioToleranceShare},
                {b.ratiosGiven.ts, b.clarity.tsMs / own.tsMs - 1.0, AcousticsAnalysis::ratioToleranceShare}};
            for (size_t r = 0; r < 4; ++r)
            {
                given[r] += ratios[r].given ? 1 : 0;
                if (ratios[r].given)
                {
                    EXPECT_LE (std::abs (ratios[r].error), ratios[r].tolerance) << "ratio " << r;
                }
            }
        }
        for (int r = 0; r < 4 && !broadLobe; ++r)
        {
            EXPECT_EQ (given[r], 20) << "ratio " << r;
        }
    }
    // Where the response starts counts in the broad lobe's Ts, not in the single sample's.
    EXPECT_GT (largestTsUncertainty[0], 5.0f * largestTsUncertainty[1]);
}

// A low unit's response starts with a lobe several milliseconds broad, whose first samples hold most of its
// energy, so that its decay curve, 0 dB at the start, bends with where the response starts; the noise (here
// 70 dB down) moves its largest sample along the lobe's top from one measurement to the next, and a T20 read
// from it by up to 5 %. Read from where all the lobe's samples place its true largest, EDT and T20 stay with
// the unit's own (its response without noise, from its own largest sample) whatever the draw: so they do on a
// lopsided lobe (a quick rise and a slow fall, as a low-passed unit's), whose top by a parabola through its
// samples within 1 dB of the largest lies 30 samples late, and whose EDT read from there is 6 % short. A
// full-range unit's single-sample start is its top: its decay times are those of the curve from its largest
// sample, and all three given.
TEST (AcousticsAnalysis, ALowUnitsDecayTimesAreReadFromWhereItsBroadLobePlacesItsLargestSample)
{
    enum class Lobe
    {
        even,
        lopsided,
        singleSample
    };
    for (const auto kind : {Lobe::even, Lobe::lopsided, Lobe::singleSample})
    {
        const double rate = kind == Lobe::lopsided ? 48000.0 : 96000.0;
        const int lobe = kind == Lobe::lopsided ? 840 : (int) (0.02 * rate), rise = 40;
        // The room's decay from the lobe's end on, or straight from the single sample.
        auto clean = decayingResponse (400.0, 1.141, rate, kind == Lobe::singleSample ? lobe / 2 : lobe);
        for (auto& v : clean)
            v *= kind == Lobe::singleSample ? 0.3f : 0.05f;
        const auto pi = juce::MathConstants<double>::pi;
        for (int k = 0; k < lobe && kind == Lobe::even; ++k)
            clean[(size_t) k] = (float) std::sin (pi * k / lobe);
        for (int k = 0; k < lobe && kind == Lobe::lopsided; ++k)
            clean[(size_t) k] = (float) (k < rise ? std::sin (pi / 2 * k / rise)
                                                  : std::cos (pi / 2 * (k - rise) / (lobe - rise)));
        if (kind != Lobe::lopsided)
            clean[(size_t) lobe / 2] = 1.0f;
        const auto peak = (int) loudestSample (clean);
        const int count = (int) clean.size() - peak;
        const auto own = schroederDecay (clean.data() + peak, count);
        const int limit = count - (int) (0.25 * 1.141 * rate);
        const auto ownEdt = fitDecayTime (own, rate, 0.0f, -10.0f, limit),
                   ownT20 = fitDecayTime (own, rate, -5.0f, -25.0f, limit);
        ASSERT_TRUE (ownEdt.valid && ownT20.valid);
        for (int draw = 0; draw < 20; ++draw)
        {
            SCOPED_TRACE ("lobe " + juce::String ((int) kind) + ", draw " + juce::String (draw));
            auto measured = clean;
            juce::Random random (700 + draw);
            for (auto& v : measured)
                v += (float) (std::sqrt (3.0) * std::pow (10.0, -70.0 / 20.0) *
                              (random.nextDouble() * 2.0 - 1.0));
            const auto b =
                AcousticsAnalysis::analyseBroadband (measured, loudestSample (measured), rate, 1141.0f, true);
            ASSERT_TRUE (b.crossingFound);
            if (kind != Lobe::singleSample)
            {
                EXPECT_NEAR (b.readEdt.timeMs / ownEdt.timeMs, 1.0, kind == Lobe::even ? 0.005 : 0.015);
                EXPECT_NEAR (b.readT20.timeMs / ownT20.timeMs, 1.0, 0.015);
                continue;
            }
            EXPECT_EQ (b.readEdt.timeMs, fitDecayTime (b.decayDb, rate, 0.0f, -10.0f, b.fitLimit).timeMs);
            EXPECT_EQ (b.readT20.timeMs, fitDecayTime (b.decayDb, rate, -5.0f, -25.0f, b.fitLimit).timeMs);
            EXPECT_TRUE (b.edt.valid && b.t20.valid && b.t30.valid);
        }
    }
}

// Where the noise leaves a broad top flat, any of the samples within its reach may be the true largest, not
// only the place their chances average to: on a lopsided top (a quick rise and a slow fall) more of them lie
// on the slow side, and the EDT read from that average is off the unit's own by more than the noise moves the
// average itself. The EDT's uncertainty counts how far those samples spread, so that its expanded uncertainty
// holds its error, draw after draw, and an EDT given lies within its tolerance; with the noise 10 dB lower
// the EDT is given.
TEST (AcousticsAnalysis, ALowUnitsEdtCountsHowFarTheSamplesThatMayBeItsLargestSpread)
{
    const double rate = 48000.0;
    const struct
    {
        int rise;
        double noiseDb;
    } cases[] = {{40, -50.0}, {40, -60.0}, {200, -60.0}};
    for (const auto& c : cases)
    {
        const int fall = 800, lobe = c.rise + fall;
        auto clean = decayingResponse (400.0, 1.141, rate, lobe);
        for (auto& v : clean)
            v *= 0.05f;
        const auto pi = juce::MathConstants<double>::pi;
        for (int k = 0; k < lobe; ++k)
            clean[(size_t) k] = (float) (k < c.rise ? std::sin (pi / 2 * k / c.rise)
                                                    : std::cos (pi / 2 * (k - c.rise) / fall));
        const auto peak = (int) loudestSample (clean);
        const int count = (int) clean.size() - peak;
        const auto ownEdt = fitDecayTime (schroederDecay (clean.data() + peak, count), rate, 0.0f, -10.0f,
                                          count - (int) (0.25 * 1.141 * rate));
        int covered = 0, given = 0;
        for (int draw = 0; draw < 20; ++draw)
        {
            SCOPED_TRACE ("rise " + juce::String (c.rise) + ", noise " + juce::String (c.noiseDb) +
                          " dB, draw " + juce::String (draw));
            auto measured = clean;
            juce::Random random (700 + draw);
            for (auto& v : measured)
                v += (float) (std::sqrt (3.0) * std::pow (10.0, c.noiseDb / 20.0) *
                              (random.nextDouble() * 2.0 - 1.0));
            const auto b =
                AcousticsAnalysis::analyseBroadband (measured, loudestSample (measured), rate, 1141.0f, true);
            const double error = std::abs (b.readEdt.timeMs / ownEdt.timeMs - 1.0);
            covered +=
                error <= AcousticsAnalysis::expandedUncertainty (b, AcousticsAnalysis::Figure::edt) ? 1 : 0;
            given += b.edt.valid ? 1 : 0;
            if (b.edt.valid)
            {
                EXPECT_LE (error, AcousticsAnalysis::ratioToleranceShare);
            }
        }
        EXPECT_GE (covered, 19) << "rise " << c.rise << ", noise " << c.noiseDb << " dB";
        if (c.noiseDb < -55.0)
        {
            EXPECT_GE (given, 15) << "rise " << c.rise << ", noise " << c.noiseDb << " dB";
        }
    }
}

namespace
{
/** A decay of 250 ms whose tail is scaled by tailGain, in a white noise drawn from random, topped by two
    samples of 1 at peak and peak + 1. */
std::vector<float> responseWithTiedTop (float tailGain, juce::Random& random, double rate, int peak)
{
    auto measured = decayingResponse (250.0, 1.0, rate, peak);
    for (auto& v : measured)
        v *= tailGain;
    for (auto& v : measured)
        v += (float) (0.0005 * (random.nextDouble() * 2.0 - 1.0));
    measured[(size_t) peak] = measured[(size_t) peak + 1] = 1.0f;
    return measured;
}
} // namespace

// A top of two samples of nearly the same height, the first holding a few percent of the energy (the direct
// sound of a band-limited unit in a dry cabin): started at the second, Ts is longer by about as much. Where
// the gap lies within the expanded reach of the noise of the two, the measurement cannot tell which is the
// largest, and Ts is wrong by that whole move whenever the other is: it is not given where the move exceeds
// its tolerance, however small that other's chance within the reach. Beyond the reach it is given, and so it
// is where the move lies well within the tolerance.
TEST (AcousticsAnalysis, ATieAtTheTopHidesARatioItMovesByMoreThanItsTolerance)
{
    const double rate = 48000.0;
    const int peak = 960;
    const auto tsGiven = [&] (float tailGain, double gapInNoise, double& move)
    {
        juce::Random random (37);
        auto measured = responseWithTiedTop (tailGain, random, rate, peak);
        const auto first = AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1000.0f, true);
        measured[(size_t) peak + 1] = (float) (1.0 - gapInNoise * std::sqrt (first.noisePower));
        const auto b = AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1000.0f, true);
        const auto later =
            AcousticsAnalysis::analyseBroadband (measured, (float) peak + 1, rate, 1000.0f, true);
        move = later.clarity.tsMs / b.clarity.tsMs - 1.0;
        EXPECT_TRUE (b.crossingFound);
        return b.ratiosGiven.ts;
    };
    const struct
    {
        float tailGain;
        double gapInNoise; // times the noise's RMS; the reach is 2 sqrt 2 times it
        double leastMove, mostMove;
        bool given;
    } cases[] = {{0.21f, 1.0, 0.055, 0.09, false},
                 {0.21f, 2.5, 0.055, 0.09, false},
                 {0.21f, 8.0, 0.055, 0.09, true},
                 {0.5f, 1.0, 0.0, 0.02, true}};
    for (const auto& c : cases)
    {
        double move = 0.0;
        const bool given = tsGiven (c.tailGain, c.gapInNoise, move);
        EXPECT_GE (move, c.leastMove) << c.tailGain << ", gap " << c.gapInNoise;
        EXPECT_LE (move, c.mostMove) << c.tailGain << ", gap " << c.gapInNoise;
        EXPECT_EQ (given, c.given) << c.tailGain << ", a gap of " << c.gapInNoise << " times the noise";
    }
}

// The same tie, its gap beyond the noise's reach in the weighted response: the analyser's weighting of badly
// heard bins smooths a band-limited unit's top, and what it left out may show the unweighted response's
// order reversed. A gap the weighting widened by more than the reach of that measurement's own noise (white
// here, measured where the response holds only noise) counts as narrower by what lies beyond that reach, and
// Ts, which the other start moves by more than its tolerance, is not given; a widening lost in its noise, or
// a gap the weighting narrowed, leaves Ts given, as does a move within the tolerance.
TEST (AcousticsAnalysis, ATopGapTheWeightingWidenedCountsAsTheUnweightedResponseHasIt)
{
    const double rate = 48000.0;
    const int peak = 960;
    const auto tsGiven = [&] (float tailGain, double widenedInNoise, double itsNoise)
    {
        juce::Random random (37);
        auto measured = responseWithTiedTop (tailGain, random, rate, peak);
        const auto first = AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1000.0f, true);
        const double noise = std::sqrt (first.noisePower);
        measured[(size_t) peak + 1] = (float) (1.0 - 8.0 * noise);
        // What the weighting left out: a white noise of the RMS given, and the widening at the second sample,
        // as the bins of a frame that holds the response.
        int order = 1;
        while ((1u << order) < measured.size())
            ++order;
        const int N = 1 << order;
        FftBuffer part (RealFft::bufferSize (order), 0.0f);
        for (size_t k = 0; k < measured.size(); ++k)
            part[k] = (float) (itsNoise * noise * std::sqrt (3.0) * (random.nextDouble() * 2.0 - 1.0));
        part[(size_t) peak] = 0.0f;
        part[(size_t) peak + 1] = (float) (widenedInNoise * noise);
        RealFft (order, part.data(), RealFft::Direction::forward).perform();
        std::vector<std::complex<float>> bins ((size_t) N / 2 + 1);
        for (size_t b = 0; b < bins.size(); ++b)
            bins[b] = {part[2 * b], part[2 * b + 1]};
        const WeightedOff off (bins, std::vector<float> (bins.size(), 1.0f), N, 0, 0);
        return AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1000.0f, true, off)
            .ratiosGiven.ts;
    };
    const struct
    {
        float tailGain;
        double widenedInNoise, itsNoise; // times the response's noise RMS; the gap is 8 times it
        bool given;
    } cases[] = {{0.21f, 0.0, 0.0, true},  {0.21f, 10.0, 0.5, false}, {0.21f, 30.0, 3.0, false},
                 {0.21f, 10.0, 5.0, true}, {0.21f, -10.0, 0.5, true}, {0.5f, 10.0, 0.5, true}};
    for (const auto& c : cases)
        EXPECT_EQ (tsGiven (c.tailGain, c.widenedInNoise, c.itsNoise), c.given)
            << c.tailGain << ", widened by " << c.widenedInNoise << " with a noise of " << c.itsNoise;
}

// A band-limited unit's top may be two samples of nearly the same height: whichever the noise of an update
// makes the larger, the ratios count from it, and the first sample holds a large share of their energy. The
// second sample is the true largest with the chance that the noise reverses their order, also where the gap
// lies somewhat beyond the noise of one sample: the ratio is then not given. Far below the top, it has no
// such chance, and the ratios are given.
TEST (AcousticsAnalysis, ARatioCountsASecondSampleNearTheTopByItsChanceOfBeingTheLargest)
{
    const double rate = 48000.0;
    const int peak = 960;
    auto clean = decayingResponse (250.0, 1.0, rate, peak);
    for (auto& v : clean)
        v *= 0.03f;
    juce::Random random (31);
    for (auto& v : clean)
        v += (float) (0.0005 * (random.nextDouble() * 2.0 - 1.0));
    const auto withGap = [&] (double gapInNoise)
    {
        auto measured = clean;
        measured[(size_t) peak] = 1.0f;
        const auto first = AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1000.0f, true);
        measured[(size_t) peak + 1] = (float) (1.0 - gapInNoise * std::sqrt (first.noisePower));
        return AcousticsAnalysis::analyseBroadband (measured, (float) peak, rate, 1000.0f, true);
    };
    const struct
    {
        double gapInNoise; // times the noise's RMS
        bool given;
    } cases[] = {{0.5, false}, {1.8, false}, {3.0, false}, {8.0, true}};
    for (const auto& c : cases)
    {
        const auto b = withGap (c.gapInNoise);
        ASSERT_TRUE (b.crossingFound) << c.gapInNoise;
        EXPECT_EQ (b.ratiosGiven.ts, c.given) << "a gap of " << c.gapInNoise << " times the noise";
        EXPECT_EQ (b.ratiosGiven.c50, c.given) << "a gap of " << c.gapInNoise << " times the noise";
    }
}

// A low unit's noise may lie mostly where the unit plays, as its sound does: both are then correlated from
// sample to sample, over hundreds of samples. The energy ratios' counted uncertainty still is what the noise
// leaves in them: on a seeded family of low units (three room modes at 30 to 70 Hz of 150 to 300 ms, after a
// direct sound), each in a noise that rings in a resonance 10 to 30 Hz wide at one of its modes, 70 to 80 dB
// below the direct sound, C50's and C80's scatter over draws of the noise is the uncertainty counted for
// them, unit by unit, within what the draws allow: the log of the ratio of their squares has a standard
// deviation of sqrt (2 / (draws - 1)). Counted as if each sample's noise were independent, they came out 12
// to 23 times short.
TEST (AcousticsAnalysis, ALowUnitsRatiosCountTheNoiseWhereTheUnitPlays)
{
    const double rate = 48000.0, pi = juce::MathConstants<double>::pi;
    const int pre = 480, length = (int) (1.2 * rate);
    constexpr int units = 6, draws = 40;
    for (int unit = 0; unit < units; ++unit)
    {
        juce::Random shape (900 + 7919 * unit);
        std::vector<float> clean ((size_t) length, 0.0f);
        std::array<double, 3> hz{};
        for (auto& f : hz)
        {
            f = 30.0 + 40.0 * shape.nextDouble();
            const double decay = (0.15 + 0.15 * shape.nextDouble()) * rate / 6.9078;
            const double level = 0.1 + 0.1 * shape.nextDouble(), phase = 2.0 * pi * shape.nextDouble();
            for (int k = 0; pre + k < length; ++k)
                clean[(size_t) (pre + k)] += (float) (level * std::sin (2.0 * pi * f * k / rate + phase) *
                                                      std::exp (-k / decay) * std::min (1.0, k / 48.0));
        }
        clean[(size_t) pre] = 1.0f;
        const double centre = hz[(size_t) shape.nextInt (3)], width = 10.0 + 20.0 * shape.nextDouble();
        const double rms = std::pow (10.0, -(70.0 + 10.0 * shape.nextDouble()) / 20.0);
        const double r = std::exp (-pi * width / rate), c = 2.0 * r * std::cos (2.0 * pi * centre / rate);
        std::array<std::vector<double>, 2> values;
        std::array<double, 2> counted{};
        for (int draw = 0; draw < draws; ++draw)
        {
            juce::Random random (7000 + 100 * unit + draw);
            std::vector<double> noise ((size_t) (length + rate));
            double y1 = 0.0, y2 = 0.0, squares = 0.0;
            for (auto& n : noise)
            {
                const double ringing = random.nextDouble() + random.nextDouble() - 1.0 + c * y1 - r * r * y2;
                y2 = y1;
                y1 = ringing;
                n = ringing * std::sqrt (width / rate) + random.nextDouble() - 0.5;
            }
            for (size_t k = (size_t) rate; k < noise.size(); ++k)
                squares += noise[k] * noise[k];
            auto measured = clean;
            for (size_t k = 0; k < measured.size(); ++k)
                measured[k] += (float) (rms / std::sqrt (squares / length) * noise[k + (size_t) rate]);
            addNoiseAndFadeOut (measured, pre, length - pre, 0.0, random);
            const auto b = AcousticsAnalysis::analyseBroadband (
                measured, (float) pre, rate, 1000.0f * (float) (length - pre) / (float) rate, true);
            ASSERT_TRUE (b.crossingFound) << unit << ", " << draw;
            for (size_t f = 0; f < 2; ++f)
            {
                values[f].push_back (f == 0 ? b.clarity.c50Db : b.clarity.c80Db);
                counted[f] += std::pow (b.ratioUncertainty[f], 2.0f) / draws;
            }
        }
        for (size_t f = 0; f < 2; ++f)
        {
            const double mean = std::accumulate (values[f].begin(), values[f].end(), 0.0) / draws;
            double scatter = 0.0;
            for (double v : values[f])
                scatter += (v - mean) * (v - mean) / (draws - 1);
            EXPECT_LT (std::abs (std::log (scatter / counted[f])), 4.0 * std::sqrt (2.0 / (draws - 1)))
                << (f == 0 ? "C50" : "C80") << " of unit " << unit << ": scatter " << std::sqrt (scatter)
                << " dB, counted " << std::sqrt (counted[f]) << " dB";
        }
    }
}

// A low unit's decay that rings on a plateau 8 to 20 dB above its noise for 200 ms and then sinks into that
// noise within 50 ms (its 10 ms blocks as one update of such a car measured them): the noise search's line
// through the plateau meets the noise only at the window's end, though the window's last half holds nothing
// but the noise. Read without a crossing, against the mean square of the window's last tenth left on every
// sample, its T20 came out 28 % long; the noise taken off as at any crossing, it reads the decay's own.
TEST (AcousticsAnalysis, ADecayWhoseLineMeetsTheNoiseOnlyAtTheWindowsEndIsReadWithThatNoiseTakenOff)
{
    const double rate = 48000.0;
    const float postMs = 1140.5f;
    const int post = (int) (postMs / 1000.0f * rate);
    const auto clean = blockResponse ({39, 40, 31, 31, 20, 20,  12, 11, 10, 8,  12, 14, 13, 16, 20,  16,
                                       6,  8,  11, 14, 11, 9,   14, 12, 8,  3,  -3, -4, 6,  0,  -20, -3,
                                       -8, -5, -1, -4, -9, -10, -4, -4, -9, -4, -6, -8, -8, -5, -9,  -13},
                                      -200.0);
    const auto peak = loudestSample (clean);
    const auto truth =
        fitDecayTime (schroederDecay (clean.data() + (int) peak, (int) clean.size() - (int) peak), rate,
                      -5.0f, -25.0f, (int) clean.size() - (int) peak);
    ASSERT_TRUE (truth.valid);
    int found = 0;
    const int draws = 20;
    for (int draw = 0; draw < draws; ++draw)
    {
        juce::Random random (500 + draw);
        auto measured = clean;
        measured.resize ((size_t) post);
        addNoiseAndFadeOut (measured, 0, post, std::sqrt (3.0), random);
        const auto b = AcousticsAnalysis::analyseBroadband (measured, peak, rate, postMs, true);
        if (!b.crossingFound)
        {
            EXPECT_FALSE (b.t20.valid) << "draw " << draw << ": read with the noise on, and given";
            continue;
        }
        ++found;
        EXPECT_NEAR (b.readT20.timeMs, truth.timeMs, 0.05f * truth.timeMs) << "draw " << draw;
    }
    // The line through the noise's blocks falls at random by half the plateau's pace on some draws.
    EXPECT_GE (found, draws * 3 / 4);
}
