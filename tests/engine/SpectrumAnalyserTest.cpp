/*
 * Pushes samples into an analyser and reads back a spectrum in decibels. Nothing can be read until
 * a whole ring of N samples has gone in; after that a read fills the caller's vector with N / 2 +
 * 1 bins. Silence reads -200 and a full-scale sine on a bin centre -4.77, and the other levels are
 * judged against these two. The last test pushes on one thread while it reads on another.
 */
#include <gtest/gtest.h>

#include "engine/SpectrumAnalyser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Gives n samples of a sine with `bin` whole cycles in every `size` samples, which puts it on that
// bin's centre. When n is larger than size the sine just carries on.
std::vector<float> sineAtBin (int n, int bin, int size)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin * i / size);
    return x;
}
} // namespace

TEST (SpectrumAnalyser, PublishesOnlyOnceTheRingHasFilled)
{
    SpectrumAnalyser analyser (16384);
    // The value 1.0 is a marker: a failed read must leave both it and the vector's length alone.
    std::vector<float> spectrum{1.0f};
    const std::vector<float> block (16383, 0.0f);
    analyser.pushSamples (block.data(), (int) block.size());
    EXPECT_FALSE (analyser.getSpectrum (spectrum));
    EXPECT_EQ (spectrum, std::vector<float>{1.0f}) << "left unchanged";

    const float one = 0.0f;
    // Sample 16384 completes the ring, and 16384 / 2 + 1 gives the 8193 bins expected below.
    analyser.pushSamples (&one, 1);
    ASSERT_TRUE (analyser.getSpectrum (spectrum));
    ASSERT_EQ (spectrum.size(), 8193u);
    EXPECT_TRUE (std::all_of (spectrum.begin(), spectrum.end(), [] (float v) { return v == -200.0f; }))
        << "silence reads the floor";
}

TEST (SpectrumAnalyser, FullScaleSineOnABinCentreReadsMinus4Point77)
{
    SpectrumAnalyser analyser (16384);
    const auto sine = sineAtBin (16384, 1000, 16384);
    analyser.pushSamples (sine.data(), (int) sine.size());
    std::vector<float> spectrum;
    ASSERT_TRUE (analyser.getSpectrum (spectrum));
    EXPECT_NEAR (spectrum[1000], -4.77f, 0.01f);
    // Ten bins from the peak the leakage must already lie more than 95 dB below it.
    EXPECT_LT (spectrum[1010], -100.0f);

    // A longer push uses only its last N samples; an empty push republishes the same spectrum.
    auto longer = sineAtBin (20000, 2000, 16384);
    // 20000 - 16384 = 3616, so the ones fill just the part that must be dropped. The samples kept
    // start in mid-sine but still hold 2000 whole cycles, so the peak keeps its level.
    std::fill (longer.begin(), longer.begin() + 3616, 1.0f);
    analyser.pushSamples (longer.data(), (int) longer.size());
    ASSERT_TRUE (analyser.getSpectrum (spectrum));
    EXPECT_NEAR (spectrum[2000], -4.77f, 0.01f);
    // The sine of the first push sat on this bin and must be gone as well.
    EXPECT_LT (spectrum[1000], -100.0f);
    std::vector<float> again;
    analyser.pushSamples (nullptr, 0);
    ASSERT_TRUE (analyser.getSpectrum (again));
    EXPECT_EQ (again, spectrum);
}

TEST (SpectrumAnalyser, LevelsFollowTheAmplitudeOverTheWholeRange)
{
    for (double amplitude : {1.0, 0.5, 1.0e-2, 1.0e-3, 3.0e-5, 1.0e-6})
    {
        SpectrumAnalyser analyser (16384);
        auto sine = sineAtBin (16384, 1234, 16384);
        for (auto& x : sine)
            x = (float) (x * amplitude);
        analyser.pushSamples (sine.data(), (int) sine.size());
        std::vector<float> spectrum;
        ASSERT_TRUE (analyser.getSpectrum (spectrum));
        // At amplitude 0.5 this expects -4.77 - 6.02 = -10.79, and at 1.0e-6 about -124.77, still
        // well above the -200 floor.
        EXPECT_NEAR (spectrum[1234], -4.7712f + 20.0f * (float) std::log10 (amplitude), 0.002f) << amplitude;
    }
}

TEST (SpectrumAnalyser, ResetForgetsEverything)
{
    // The 10000 asked for becomes 16384, the next power of two.
    SpectrumAnalyser analyser (10000);
    EXPECT_EQ (analyser.getSize(), 16384);
    EXPECT_EQ (analyser.getNumBins(), 8193);
    const auto sine = sineAtBin (16384, 500, 16384);
    analyser.pushSamples (sine.data(), (int) sine.size());
    std::vector<float> spectrum;
    ASSERT_TRUE (analyser.getSpectrum (spectrum));

    analyser.reset();
    EXPECT_FALSE (analyser.getSpectrum (spectrum));
    // One sample short of a ring: had the reset kept the old count, this push would publish a
    // spectrum.
    analyser.pushSamples (sine.data(), 16383);
    EXPECT_FALSE (analyser.getSpectrum (spectrum)) << "the old samples do not count towards the new ring";
    const std::vector<float> silence (16384, 0.0f);
    analyser.pushSamples (silence.data(), 16384);
    ASSERT_TRUE (analyser.getSpectrum (spectrum));
    EXPECT_EQ (spectrum[500], -200.0f);
}

TEST (SpectrumAnalyser, ReadersNeverSeeAFrameTornByConcurrentPushes)
{
    // Any N consecutive samples of a sine on a bin centre give the same spectrum; a copy that mixed samples
    // from different moments would show a step, which spreads energy into far bins.
    SpectrumAnalyser analyser (16384);
    // The sine holds 1000 whole cycles, so going from its end back to its start makes no step of
    // its own. Blocks of 64 divide 16384 evenly, so none runs past the end.
    const auto sine = sineAtBin (16384, 1000, 16384);
    std::atomic<bool> stop{false};
    std::atomic<int> spectraRead{0};
    std::thread audio (
        [&]
        {
            // Bursts of two rings' worth of blocks overwrite frames that a reader is copying; after each
            // burst the writer waits until the reader has got one more spectrum through.
            size_t position = 0;
            while (!stop.load())
            {
                for (int block = 0; block < 512; ++block, position = (position + 64) % sine.size())
                    analyser.pushSamples (sine.data() + position, 64);
                const int readBefore = spectraRead.load();
                // Checking stop here as well lets the thread end when no further read will come.
                while (!stop.load() && spectraRead.load() == readBefore)
                    std::this_thread::yield();
            }
        });

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    std::vector<float> spectrum;
    while (spectraRead < 200 && juce::Time::getMillisecondCounter() < deadline)
    {
        // Early reads can find the ring not yet full, so a false is retried until the deadline.
        if (!analyser.getSpectrum (spectrum))
            continue;
        ++spectraRead;
        ASSERT_NEAR (spectrum[1000], -4.77f, 0.01f);
        // Bins from 3000 up lie far from the sine at 1000, so energy there reveals a step.
        ASSERT_LT (*std::max_element (spectrum.begin() + 3000, spectrum.end()), -100.0f);
    }
    stop = true;
    audio.join();
    EXPECT_EQ (spectraRead.load(), 200);
}
