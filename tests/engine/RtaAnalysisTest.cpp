/*
 * Checks the octave-band levels, noise ratings and frame averaging of the engine against figures
 * worked out in the tests themselves. Spectra are synthetic lists of dB values per bin, so band
 * powers, shifts and means can be recomputed here with plain arithmetic. The analysis tests go
 * from the curve table to the rating that uses its levels, then from band sums to the whole
 * process call. The averager tests feed numbered frames and compare the mean with a direct sum
 * over the frames that should still count.
 */
#include <gtest/gtest.h>

#include "engine/RtaAnalysis.h"
#include "engine/SpectrumAverager.h"

#include <cmath>
#include <numeric>

namespace
{
RtaAnalysis::OctaveLevels bandsAll (float level)
{
    RtaAnalysis::OctaveLevels b;
    b.fill (level);
    return b;
}

std::vector<float> constantSpectrum (int n, float level)
{
    return std::vector<float> ((size_t) n, level);
}
} // namespace

TEST (RtaAnalysis, NcTableIsThePublishedCurves)
{
    const auto& curves = RtaAnalysis::ncCurves();
    // Fatal on a mismatch, because the checks below index rows up to 10 directly.
    ASSERT_EQ (curves.size(), 11u);
    // Ties row number to rating: row 3 is NC-30, row 5 is NC-40 and row 10 is NC-65. The rating
    // test below picks its curves by these row numbers.
    for (size_t r = 0; r < curves.size(); ++r)
        EXPECT_EQ (curves[r].rating, 15 + 5 * (int) r);
    EXPECT_EQ (curves[0].levels, (RtaAnalysis::OctaveLevels{47, 36, 29, 22, 17, 14, 12, 11}));
    EXPECT_EQ (curves[3].levels, (RtaAnalysis::OctaveLevels{57, 48, 41, 35, 31, 29, 28, 27}));
    EXPECT_EQ (curves[5].levels, (RtaAnalysis::OctaveLevels{64, 56, 50, 45, 41, 39, 38, 37}));
    EXPECT_EQ (curves[10].levels, (RtaAnalysis::OctaveLevels{80, 75, 71, 68, 66, 64, 63, 62}));
    // Every curve lies above the one before it in every band, and falls with frequency.
    for (size_t r = 1; r < curves.size(); ++r)
        for (size_t b = 0; b < 8; ++b)
        {
            EXPECT_GT (curves[r].levels[b], curves[r - 1].levels[b]);
            // The first band has no lower neighbour, and b - 1 would wrap round for an unsigned
            // index.
            if (b > 0)
            {
                EXPECT_LT (curves[r].levels[b], curves[r].levels[b - 1]);
            }
        }
}

TEST (RtaAnalysis, NcRatingIsTheLowestCurveAboveEveryBand)
{
    struct Case
    {
        RtaAnalysis::OctaveLevels bands;
        int rating;
    };
    auto low = bandsAll (0.0f);
    // Takes the bands by value, so each case changes a single band of a fresh copy and low itself
    // stays at 0 dB.
    auto with = [] (RtaAnalysis::OctaveLevels b, size_t band, float level)
    {
        b[band] = level;
        return b;
    };
    // A level equal to a curve still belongs to it, and one band alone can decide the rating: 27.0
    // dB at 8 kHz equals the last entry of NC-30, while 27.1 dB moves on to NC-35. A rating of 0
    // means that no curve is high enough.
    const Case cases[] = {
        {low, 15},
        {RtaAnalysis::ncCurves()[0].levels, 15}, // on the curve still rates it
        {with (low, 0, 47.5f), 20},              // 63 Hz just above NC-15
        {with (low, 7, 27.0f), 30},              // 8 kHz on NC-30
        {with (low, 7, 27.1f), 35},              // just above it
        {RtaAnalysis::ncCurves()[5].levels, 40}, // exactly NC-40
        {with (low, 4, 66.0f), 65},              // on the last curve
        {with (low, 4, 66.01f), 0},              // above every curve
        {bandsAll (90.0f), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (RtaAnalysis::ncRating (c.bands), c.rating);
}

TEST (RtaAnalysis, OctaveBandsSumThePowerOfTheirBins)
{
    // 8193 bins at 48 kHz: bin width 2.9297 Hz. A constant 0 dB spectrum gives each band 10 log10 (bins).
    constexpr double rate = 48000.0;
    const auto spectrum = constantSpectrum (8193, 0.0f);
    const auto bands = RtaAnalysis::computeOctaveBands (spectrum, rate);
    const double binHz = rate * 0.5 / 8192.0;
    for (size_t b = 0; b < 8; ++b)
    {
        const double centre = RtaAnalysis::octaveCentres()[b];
        // Both edges are truncated to a bin and both bins count, hence the + 1 below. For 63 Hz,
        // 44.5 / 2.93 = 15.2 gives bin 15 and 89.1 / 2.93 = 30.4 gives bin 30, so 16 bins or 12.04
        // dB.
        const int lo = (int) (centre / std::sqrt (2.0) / binHz);
        const int hi = (int) (centre * std::sqrt (2.0) / binHz);
        EXPECT_NEAR (bands[b], 10.0 * std::log10 ((double) (hi - lo + 1)), 1e-3) << b;
    }
    // 63 Hz: bins 15 ... 30 (44.5 ... 89.1 Hz).
    EXPECT_NEAR (bands[0], 10.0 * std::log10 (16.0), 1e-3);

    // Unusable input leaves every band at -120 dB.
    for (auto unusable : {RtaAnalysis::computeOctaveBands (constantSpectrum (3, 0.0f), rate),
                          RtaAnalysis::computeOctaveBands (spectrum, 0.0)})
        for (auto v : unusable)
            EXPECT_EQ (v, -120.0f);

    // A short spectrum: the 63 Hz band lies inside one bin and stays at -120 dB.
    const auto coarse = RtaAnalysis::computeOctaveBands (constantSpectrum (9, 0.0f), rate);
    // Nine bins up to 24 kHz lie 3000 Hz apart, so both edges of the band truncate to bin 0.
    EXPECT_EQ (coarse[0], -120.0f);
}

TEST (RtaAnalysis, ProcessTakesTheLevelBeforeSmoothingAndTheOffset)
{
    std::vector<float> raw (8193);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = (float) (-60.0 + 20.0 * std::sin ((double) i * 0.37));
    const float expectedTotal = RtaAnalysis::totalLevelDb (raw);

    struct Case
    {
        float smoothing, offset;
        bool offsetApplied;
    };
    for (auto c :
         {Case{0.0f, 0.0f, false}, Case{1.0f / 3.0f, 0.0f, false}, Case{1.0f / 12.0f, 0.0005f, false},
          Case{0.0f, 124.0f, true}, Case{1.0f / 6.0f, -3.5f, true}})
    {
        RtaAnalysis analysis;
        analysis.smoothingOctaves = c.smoothing;
        analysis.calOffsetDb = c.offset;
        // process() rewrites the spectrum it is given, so it works on a copy; raw stays the
        // reference for the bands and bins below.
        auto s = raw;
        analysis.process (s, 48000.0);
        EXPECT_NEAR (analysis.inputLevelDb, expectedTotal, 1e-4) << c.smoothing;
        // Taken from the unsmoothed spectrum, so smoothing that leaked into the octave bands would
        // show up here.
        const auto bands = RtaAnalysis::computeOctaveBands (raw, 48000.0);
        const float shift = c.offsetApplied ? c.offset : 0.0f;
        for (size_t b = 0; b < 8; ++b)
            EXPECT_NEAR (analysis.bandsDb[b], bands[b] + shift, 1e-3);
        // Bins can be compared one for one only without smoothing; a stride of 97 samples the
        // whole range.
        if (c.smoothing == 0.0f)
        {
            for (size_t i = 0; i < s.size(); i += 97)
                EXPECT_NEAR (s[i], raw[i] + shift, 1e-3) << i;
        }
        EXPECT_NEAR (s[0], raw[0] + shift, 1e-3); // bin 0 is never smoothed
    }
}

TEST (SpectrumAverager, MeanOverTheNewestFramesOfTheWindow)
{
    // Window lengths and frame counts: the mean always covers the newest min(added, window) frames.
    struct Case
    {
        int window, added;
    };
    for (auto c : {Case{1, 5}, Case{3, 2}, Case{3, 10}, Case{30, 60}, Case{1800, 1900}})
    {
        SpectrumAverager averager;
        averager.setMaxFrames (c.window);
        for (int k = 0; k < c.added; ++k)
            averager.add ({(float) k, (float) (k * k % 17), -100.0f + 0.5f * (float) k});
        // With a window of 3 and 10 frames added, frames 7, 8 and 9 remain and the first mean is
        // 8. With only 2 added, the mean is over 2 frames, not 3.
        const int held = std::min (c.window, c.added);
        EXPECT_EQ (averager.getCount(), held);
        std::vector<float> mean;
        averager.getAverage (mean);
        ASSERT_EQ (mean.size(), 3u);
        double e0 = 0, e1 = 0, e2 = 0;
        for (int k = c.added - held; k < c.added; ++k)
        {
            e0 += k;
            e1 += k * k % 17;
            e2 += -100.0 + 0.5 * k;
        }
        EXPECT_NEAR (mean[0], e0 / held, 1e-3) << c.window;
        EXPECT_NEAR (mean[1], e1 / held, 1e-3) << c.window;
        EXPECT_NEAR (mean[2], e2 / held, 1e-3) << c.window;
    }
}

TEST (SpectrumAverager, ShorterWindowKeepsTheNewestAndOtherLengthsStartOver)
{
    SpectrumAverager averager;
    averager.setMaxFrames (10);
    for (int k = 0; k < 10; ++k)
        averager.add ({(float) k});
    // Shortening keeps frames 7, 8 and 9; adding 10 then pushes out 7, which leaves a mean of 9.
    averager.setMaxFrames (3);
    averager.add ({10.0f});
    std::vector<float> mean;
    averager.getAverage (mean);
    EXPECT_EQ (averager.getCount(), 3);
    EXPECT_NEAR (mean[0], (8 + 9 + 10) / 3.0, 1e-5);

    averager.add ({1.0f, 2.0f}); // another length: the old frames are gone
    averager.getAverage (mean);
    EXPECT_EQ (averager.getCount(), 1);
    EXPECT_EQ (mean, (std::vector<float>{1.0f, 2.0f}));

    // After a clear, getAverage() must empty the vector it is handed, which still holds the two
    // values from before.
    averager.clear();
    averager.getAverage (mean);
    EXPECT_TRUE (mean.empty());
}

TEST (SpectrumAverager, ContinuousWindowNeedsNoFramesAndStaysTheMean)
{
    SpectrumAverager averager;
    averager.setMaxFrames (100000);
    std::vector<float> frame (8193);
    double expected = 0.0;
    for (int k = 0; k < 3000; ++k)
    {
        std::fill (frame.begin(), frame.end(), (float) (k % 7) - 50.0f);
        // Summed in double beside the averager. The frame is uniform, so one bin checked below
        // stands for the whole frame.
        expected += (double) (k % 7) - 50.0;
        averager.add (frame);
    }
    std::vector<float> mean;
    averager.getAverage (mean);
    EXPECT_EQ (averager.getCount(), 3000);
    EXPECT_NEAR (mean[4000], expected / 3000.0, 1e-4);

    // Once the window is full, a constant input pulls the mean to it.
    SpectrumAverager small;
    // One frame longer than the averager's storage limit, the shortest window beyond it.
    small.setMaxFrames (SpectrumAverager::maxStoredFrames + 1);
    // One full window of 0 dB, then 19 windows of -30 dB. If each new frame weighed 1 / window,
    // what is left of the start would be about 30 e^-19 dB, far inside the 0.01 tolerance.
    for (int k = 0; k < 20 * (SpectrumAverager::maxStoredFrames + 1); ++k)
        small.add ({k < SpectrumAverager::maxStoredFrames + 1 ? 0.0f : -30.0f});
    small.getAverage (mean);
    // The count stops at the window length although 20 times as many frames were added.
    EXPECT_EQ (small.getCount(), SpectrumAverager::maxStoredFrames + 1);
    EXPECT_NEAR (mean[0], -30.0f, 0.01f);
}
