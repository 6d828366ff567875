/*
 * Drives the sound meter core block by block without an audio device and checks its level,
 * generator routing, spectrum averaging, smoothing and spectrogram. The level and generator tests
 * prepare a core, store its settings, then feed it sine blocks and read the result. Device
 * channels and packed channels differ there: the callback gets only the enabled channels, numbered
 * without gaps. The remaining tests call the core's spectrum functions directly with made-up
 * spectra.
 */
#include <gtest/gtest.h>

#include "engine/SoundMeterCore.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793;

// `offset` is the index of the first sample, so consecutive blocks join without a jump. A restart
// at zero phase would add clicks to the measured level.
std::vector<float> sine (int n, double freq, double rate, double amplitude, int offset = 0)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * freq * (i + offset) / rate));
    return x;
}

/** Runs blocks of a signal through the core as device input `inputIndex` of a device with `numInputs`. */
void feed (SoundMeterCore& core, int blocks, int numInputs, int inputIndex, double freq, double rate,
           double amplitude, std::vector<std::vector<float>>* outputs = nullptr)
{
    // The block size matches the 512 that the tests pass to prepare().
    const int n = 512;
    // `outputs` gives the number of packed outputs on entry and holds the last block on return.
    // The same buffers serve all blocks.
    std::vector<std::vector<float>> outs (outputs != nullptr ? outputs->size() : 0, std::vector<float> (n));
    std::vector<float*> outPtrs;
    for (auto& o : outs)
        outPtrs.push_back (o.data());
    std::vector<float> silence (n, 0.0f);
    for (int b = 0; b < blocks; ++b)
    {
        auto block = sine (n, freq, rate, amplitude, b * n);
        // `inputIndex` counts packed inputs and must be below `numInputs`. The other inputs share
        // one silent buffer, so a level can come only from the chosen one.
        std::vector<const float*> ins ((size_t) numInputs, silence.data());
        ins[(size_t) inputIndex] = block.data();
        core.process (ins.data(), numInputs, outPtrs.data(), (int) outPtrs.size(), n);
    }
    if (outputs != nullptr)
        *outputs = outs;
}
} // namespace

TEST (SoundMeterCore, WeightedLevelOfASineFollowsTheChosenWeighting)
{
    struct Case
    {
        int weighting;
        double freq, expectedDb;
    };
    // A sine of amplitude 0.5 is -9.03 dBFS RMS; A reads -19.18 dB at 100 Hz, C -0.32 dB.
    for (auto c : {Case{0, 100.0, -9.03}, Case{1, 1000.0, -9.03}, Case{1, 100.0, -9.03 - 19.18},
                   Case{2, 100.0, -9.03 - 0.32}})
    {
        SoundMeterCore core;
        core.prepare (48000.0, 512, 3, 3);
        core.weightingIndex.store (c.weighting);
        // 200 blocks are 102400 samples, about 2.1 s, which gives the weighting filters and the
        // level time to settle at 100 Hz.
        feed (core, 200, 2, 0, c.freq, 48000.0, 0.5);
        EXPECT_NEAR (core.readLevelDbfs(), c.expectedDb, 0.1) << c.weighting << " at " << c.freq;
    }
}

TEST (SoundMeterCore, MeasuresTheChosenDeviceInputThroughTheEnabledChannels)
{
    // Device inputs 1 and 3 enabled: the callback gets them packed as 0 and 1.
    SoundMeterCore core;
    core.prepare (48000.0, 512, juce::BigInteger (0b101), juce::BigInteger (0b11));
    core.weightingIndex.store (0);
    // The channel is a device index from zero. Of the mask 0b101 only bit 0 lies below bit 2, so
    // device input 2 arrives as packed input 1.
    core.measurementChannel.store (2);
    EXPECT_TRUE (core.isInputEnabled (2));
    EXPECT_FALSE (core.isInputEnabled (1));
    feed (core, 20, 2, 1, 1000.0, 48000.0, 0.5);
    EXPECT_NEAR (core.readLevelDbfs(), -9.03, 0.05) << "device input 3 is the second packed input";

    // A device input that is not enabled measures nothing rather than another microphone.
    SoundMeterCore other;
    other.prepare (48000.0, 512, juce::BigInteger (0b101), juce::BigInteger (0b11));
    // The sine is on packed input 1, so using the device index 1 directly would read about -9 dB
    // here. The block counter must stay at zero too.
    other.measurementChannel.store (1);
    feed (other, 20, 2, 1, 1000.0, 48000.0, 0.5);
    EXPECT_EQ (other.getBlocksMeasured(), 0u);
    EXPECT_LT (other.readLevelDbfs(), -150.0f);
}

TEST (SoundMeterCore, GeneratorGoesToTheChosenDeviceOutputOnly)
{
    struct Case
    {
        int activeMask, chosen;
        std::vector<bool> expected; // per packed output
    };
    // -1 stands for every output; other values are device indices from zero. An output's packed
    // position is the number of enabled outputs below it.
    const Case cases[] = {
        {0b0011, -1, {true, true}},  // every output
        {0b0101, 2, {false, true}},  // device output 3 is packed output 1
        {0b0011, 2, {false, false}}, // output 3 is not enabled: silence, no other speaker
        {0b1111, 0, {true, false, false, false}},
    };
    for (const auto& c : cases)
    {
        SoundMeterCore core;
        core.prepare (48000.0, 512, 3, juce::BigInteger (c.activeMask));
        core.generatorOn.store (true);
        core.outputChannel.store (c.chosen);
        std::vector<std::vector<float>> outs (c.expected.size(), std::vector<float> (512, 1.0f));
        feed (core, 1, 1, 0, 1000.0, 48000.0, 0.1, &outs);
        for (size_t k = 0; k < outs.size(); ++k)
        {
            // Only silence or sound matters here, not the generator's level.
            double energy = 0.0;
            for (float x : outs[k])
                energy += (double) x * x;
            EXPECT_EQ (energy > 0.0, (bool) c.expected[k])
                << "mask " << c.activeMask << " chosen " << c.chosen << " output " << k;
        }
        // -1 is no channel and must not be used as a shift count.
        if (c.chosen >= 0)
        {
            EXPECT_EQ (core.isOutputEnabled (c.chosen), ((c.activeMask >> c.chosen) & 1) != 0);
        }
    }

    SoundMeterCore off;
    off.prepare (48000.0, 512, 3, 3);
    std::vector<std::vector<float>> outs (2, std::vector<float> (512, 1.0f));
    feed (off, 1, 1, 0, 1000.0, 48000.0, 0.1, &outs);
    for (auto& o : outs)
        for (float x : o)
            ASSERT_EQ (x, 0.0f) << "generator off clears every output";
}

TEST (SoundMeterCore, SpectrumAveragingModes)
{
    const std::vector<float> low (16, -60.0f), high (16, -40.0f);
    struct LpfCase
    {
        int amount;
        float closes;
    };
    // `closes` is the share of the 20 dB step covered by one update: 0.0994 moves -60 to about
    // -58.01. Up to 3, each amount equals two updates of the one before, as 1 - 0.9006 * 0.9006 =
    // 0.189. Amount 5 acts like amount 1. The first spectrum must be taken whole for these numbers
    // to hold.
    for (auto c : {LpfCase{1, 0.0994f}, LpfCase{2, 0.1890f}, LpfCase{3, 0.3422f}, LpfCase{5, 0.0994f}})
    {
        SoundMeterCore core;
        core.averageSpectrum (low, SoundMeterCore::averagingLpf, c.amount);
        core.averageSpectrum (high, SoundMeterCore::averagingLpf, c.amount);
        EXPECT_NEAR ((core.spectrumDb[3] + 60.0f) / 20.0f, c.closes, 0.0005f) << c.amount;
    }

    SoundMeterCore fifo;
    // Amount 2 keeps eight spectra. The mean is of the dB values: averaging powers would give
    // about 4.09 instead of 3.5.
    for (int i = 0; i < 8; ++i)
        fifo.averageSpectrum (std::vector<float> (4, (float) i), SoundMeterCore::averagingFifo, 2);
    EXPECT_FLOAT_EQ (fifo.spectrumDb[0], 3.5f) << "mean of the eight spectra 0..7";
    fifo.averageSpectrum (std::vector<float> (4, 8.0f), SoundMeterCore::averagingFifo, 2);
    EXPECT_FLOAT_EQ (fifo.spectrumDb[0], 4.5f) << "a ninth drops the first";
    EXPECT_EQ (fifo.spectrumFifo.size(), 8u);

    SoundMeterCore off;
    off.averageSpectrum (low, SoundMeterCore::averagingOff, 1);
    off.averageSpectrum (high, SoundMeterCore::averagingOff, 1);
    EXPECT_EQ (off.spectrumDb, high);

    EXPECT_EQ (SoundMeterCore::fifoLength (4), 32);
    EXPECT_EQ (SoundMeterCore::fifoLength (6), 100);
    fifo.clearAveraging();
    EXPECT_TRUE (fifo.spectrumFifo.empty());
}

TEST (SoundMeterCore, ImpulseLengthFollowsTheFftSize)
{
    struct Case
    {
        int order;
        double rate;
        float expectedMs;
    };
    // The expected times fit 0.85 of the FFT length less 5 ms, held within 50 to 3000 ms. Order 12
    // at 48 kHz lasts 85.33 ms and gives 67.53; at 96 kHz the result would be 31.27, so the lower
    // limit applies.
    for (auto c : {Case{12, 48000, 67.53f}, Case{14, 48000, 285.13f}, Case{16, 48000, 1155.53f},
                   Case{16, 44100, 1258.2f}, Case{12, 96000, 50.0f}, Case{18, 8000, 3000.0f}})
        EXPECT_NEAR (SoundMeterCore::irPostMsFor (c.order, c.rate), c.expectedMs, 0.1f)
            << c.order << " " << c.rate;
}

TEST (SoundMeterCore, SmoothingAveragesPowerOverTheBand)
{
    std::vector<float> v (200, -100.0f);
    const int s = 100;
    // One loud bin in a quiet spectrum shows exactly which bands contain it.
    v[(size_t) s] = 60.0f;
    SoundMeterCore::smoothDbSpectrum (v, 48000.0, 6);
    const double lo = std::pow (2.0, -1.0 / 12.0), hi = std::pow (2.0, 1.0 / 12.0);
    for (int i = 1; i < 200; ++i)
    {
        // The edges lie a twelfth of an octave either side, cut to whole bins and kept within
        // 1..199. For bin 100 that is 94 to 105: a power of 1e6 over 12 bins gives 49.2 dB.
        const int a = std::max (1, (int) (lo * i)), b = std::min (199, (int) (hi * i));
        if (a <= s && s <= b && a < b)
        {
            const double expected = 10.0 * std::log10 ((1.0e6 + (b - a) * 1.0e-10) / (b - a + 1) + 1e-20);
            EXPECT_NEAR (v[(size_t) i], expected, 0.01) << "bin " << i;
        }
        else
            EXPECT_LT (v[(size_t) i], -90.0f) << "bin " << i;
    }
    EXPECT_EQ (v[0], v[1]);
}

TEST (SoundMeterCore, SpectrogramRowsFollowTheDeviceRate)
{
    const int bins = 8193;
    // 20 Hz to 20 kHz is 9.97 octaves, and 24 rows per octave make 239 whole rows.
    auto column = SoundMeterCore::spectrogramColumn (std::vector<float> (bins, -50.0f), 48000.0, 24);
    EXPECT_EQ (column.size(), 239u);

    // A single loud bin at 1 kHz lands in the row covering 1 kHz at every rate.
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        std::vector<float> s (bins, -100.0f);
        // Bins are rate / 2 / 8192 Hz apart, so the nearest one to 1 kHz changes with the rate:
        // bin 341 at 48 kHz, at about 999 Hz.
        const int bin = (int) std::lround (1000.0 / (rate / 2.0 / (bins - 1)));
        s[(size_t) bin] = 0.0f;
        auto c = SoundMeterCore::spectrogramColumn (s, rate, 24);
        const auto loudest = (int) (std::max_element (c.begin(), c.end()) - c.begin());
        // Rows divide the three decades above 20 Hz evenly on a logarithmic scale. 1 kHz belongs
        // to row 135, which spans about 990 to 1019 Hz.
        const double rowLow = 20.0 * std::pow (1000.0, loudest / 239.0);
        const double rowHigh = 20.0 * std::pow (1000.0, (loudest + 1) / 239.0);
        EXPECT_LE (rowLow, 1001.0) << rate;
        EXPECT_GE (rowHigh, 999.0) << rate;
    }

    auto raw = SoundMeterCore::spectrogramColumn (std::vector<float> (600, -3.0f), 48000.0, 0);
    EXPECT_EQ (raw.size(), 512u) << "no rows: the first 512 values";
    // An empty spectrum must give an empty column, not rows of made-up values.
    EXPECT_TRUE (SoundMeterCore::spectrogramColumn ({}, 48000.0, 24).empty());
}
