#include <gtest/gtest.h>

#include "tests/panels/response/RoomFamily.h"

#include <functional>
#include <random>

namespace
{
using namespace tzo::test::roomfamily;

/** An octave band of a generated car, with the level of the white noise the screen's analyser measures the
    car's response in (dB against its peak, read off the noise each band of the screen found). */
struct BandCase
{
    juce::uint64 seed;
    int car;
    float centreHz;
    double noiseDb;
};

/** How a band of a car reads over draws of its noise: the band's own truth, and each draw's T20 where it
    shows, else why not. */
struct BandReadings
{
    double truthMs = 0.0;
    std::vector<OctaveBandDecay> draws;
};

/** A car's response as the screen's analyser windows it, without noise and with draws of a white noise of
    noiseDb (against its peak) added before the window, each as the screen reads it (read), and the car's
   truth from that peak. */
CarTruth readDraws (
    juce::uint64 seed, int carIndex, double noiseDb, int draws,
    const std::function<void (const std::vector<float>& ir, int peak, double rate, float postMs)>& read)
{
    const auto car = carOf (seed, carIndex);
    // The screen's settings at its defaults: the FFT size of the rate, an IR length of 1500 ms.
    const auto settings =
        AcousticsAnalysis::settingsFor (AcousticsAnalysis::defaultFftSizeId (car.rate), 4, car.rate);
    const auto [pre, post, h] = windowedResponseOf (car, settings);
    const auto peak = peakCandidates (h, car.rate).front();
    std::mt19937 random ((unsigned) (seed * 1000 + (juce::uint64) carIndex));
    std::normal_distribution<double> gaussian (0.0, std::pow (10.0, noiseDb / 20.0));
    for (int draw = 0; draw < draws; ++draw)
    {
        auto measured = h;
        for (auto& v : measured)
            v = v / std::abs (h[peak]) + gaussian (random);
        const auto window = analyserWindow (measured, peak, pre, post);
        read (std::vector<float> (window.begin(), window.end()), pre, car.rate, settings.irPostMs);
    }
    return truthFromPeak (h, peak, pre, post, car.rate);
}

/** Reads a band of a car as the screen does, over `draws` draws of its noise. */
BandReadings readBand (const BandCase& c, int draws)
{
    BandReadings readings;
    const auto truth = readDraws (c.seed, c.car, c.noiseDb, draws,
                                  [&] (const std::vector<float>& ir, int peak, double rate, float postMs)
                                  {
                                      const auto b = AcousticsAnalysis::analyseBroadband (ir, (float) peak,
                                                                                          rate, postMs, true);
                                      for (const auto& band : AcousticsAnalysis::octaveBands (ir, b, rate))
                                          if (band.centreHz == c.centreHz)
                                              readings.draws.push_back (band);
                                  });
    readings.truthMs = truth.bandT20s.at (c.centreHz).value;
    return readings;
}

/** The car, the band and its truth, for a test's trace. */
juce::String describe (const BandCase& c, const BandReadings& readings)
{
    return carOf (c.seed, c.car).describe() + ", band " + juce::String (c.centreHz) + " Hz, truth " +
           juce::String (readings.truthMs, 1) + " ms";
}
} // namespace

// Bands of low units whose decay falls over its T20 range in steps (a few room modes, or two units' decays of
// 120 to 490 ms): where an end of the range lies where the curve hardly falls, a few hundredths of a dB of
// noise move the T20 by 5 to 8 % (seed 59 car 78's 63 Hz band reads 387 or 405 ms by a 0.03 dB shift of its
// curve). On no draw of the noise does such a band show a T20 off its own truth by more than its 5 %; where
// it shows none, it says why.
TEST (RoomFamilyBands, ABandWhoseT20TheNoiseMovesBeyondItsToleranceShowsNoneOffItsTruth)
{
    const BandCase cases[] = {
        {59, 78, 63.0f, -64.4}, {60, 56, 125.0f, -73.6}, {60, 56, 63.0f, -73.6}, {57, 82, 125.0f, -70.6}};
    for (const auto& c : cases)
    {
        const auto readings = readBand (c, 12);
        SCOPED_TRACE (describe (c, readings));
        int draw = 0;
        for (const auto& band : readings.draws)
        {
            ASSERT_TRUE (band.heard) << "draw " << draw;
            if (band.t20Valid)
                EXPECT_NEAR (band.t20Ms / readings.truthMs, 1.0, bandTolerance) << "draw " << draw;
            else
                EXPECT_TRUE (band.decayUnsteady || band.decayInNoise) << "draw " << draw << ": no reason";
            ++draw;
        }
    }
}

// Full-range units whose bands fall unevenly (their T20 moves by more than a tenth when an end of its range
// moves by half a dB), in noise that moves their curve by far less than that: each band's T20 shows on every
// draw, within its tolerance of its truth.
TEST (RoomFamilyBands, AnUnevenBandFarAboveItsNoiseShowsItsT20)
{
    const BandCase cases[] = {{53, 50, 63.0f, -114.9}, {53, 83, 125.0f, -84.3}, {57, 88, 63.0f, -89.2}};
    for (const auto& c : cases)
    {
        const auto readings = readBand (c, 4);
        SCOPED_TRACE (describe (c, readings));
        int draw = 0;
        for (const auto& band : readings.draws)
        {
            ASSERT_TRUE (band.t20Valid) << "draw " << draw << ", uncertainty " << band.t20Spread;
            EXPECT_NEAR (band.t20Ms / readings.truthMs, 1.0, bandTolerance) << "draw " << draw;
            ++draw;
        }
    }
}

// A low unit whose decay falls fast, hangs some 12 dB above the noise for 180 ms and then falls into it (seed
// 85, car 125: band-passed at 18 to 37 Hz, at 96 kHz): the search's line through the whole decay, flattened
// by that plateau, meets the noise 500 ms after the response does, and the decay carried on past the cut from
// the noise's level added energy the response does not hold, lifting the curve's end: its T20 read 8 % long,
// with room for it and certain by its noise. On every draw it now shows, within its tolerance.
TEST (RoomFamilyBroadband, ALowUnitsDecayCarriedOnPastTheCutIsWhatTheResponseHoldsBeforeIt)
{
    std::vector<AcousticsAnalysis::Broadband> draws;
    const auto truth = readDraws (
        85, 125, -44.6, 5,
        [&] (const std::vector<float>& ir, int peak, double rate, float postMs)
        { draws.push_back (AcousticsAnalysis::analyseBroadband (ir, (float) peak, rate, postMs, true)); });
    SCOPED_TRACE (carOf (85, 125).describe() + ", T20 " + juce::String (truth.figures[1].value, 1) + " ms");
    int draw = 0;
    for (const auto& b : draws)
    {
        ASSERT_TRUE (b.t20.valid) << "draw " << draw;
        EXPECT_NEAR (b.t20.timeMs / truth.figures[1].value, 1.0, AcousticsAnalysis::ratioToleranceShare)
            << "draw " << draw;
        ++draw;
    }
}
