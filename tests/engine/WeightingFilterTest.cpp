/*
 * Checks the A (type 1) and C (type 2) weighting filters in two ways: through the response
 * computed by magnitudeDb, and through samples actually run through processSample. The computed
 * response is compared with worked values and with a table of class limits, and a few of the
 * worked values are then measured again on a sine. Other tests cover the section list, the
 * pass-through when nothing is designed, and the clearing of history by a new design. A filter has
 * to be designed before it weights anything.
 */
#include <gtest/gtest.h>

#include "engine/WeightingFilter.h"

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793;

/** Level change of a steady sine through the filter, measured on the processed samples. */
double measuredGainDb (WeightingFilter filter, double freqHz, double rate)
{
    const int settle = (int) rate; // one second lets the 20 Hz poles settle
    // Half a second holds a whole number of periods of the frequencies measured here, such as 50
    // at 100 Hz, so the sums are not skewed by a partial cycle.
    const int measure = (int) rate / 2;
    double in = 0.0, out = 0.0;
    // The filter was passed by value, so this run leaves the caller's history untouched.
    for (int i = 0; i < settle + measure; ++i)
    {
        const auto x = (float) (0.5 * std::sin (2.0 * pi * freqHz * i / rate));
        const auto y = filter.processSample (x);
        if (i >= settle)
        {
            in += (double) x * x;
            out += (double) y * y;
        }
    }
    // The sums are energies over the same samples, hence 10 rather than 20 times the logarithm.
    return 10.0 * std::log10 (out / in);
}

/** Base-ten third-octave centre k (k = 0 is 1 kHz), as IEC 61672-1 defines the nominal bands. */
double exactCentre (int k)
{
    // For example k = -17 gives 1000 * 10^-1.7 = 19.95 Hz and k = 13 gives 19953 Hz, slightly off
    // the nominal 20 Hz and 20 kHz.
    return 1000.0 * std::pow (10.0, k / 10.0);
}

// IEC 61672-1:2013 design goals for the A and C weightings and the class-1 acceptance limits, 20 Hz to
// 20 kHz.
struct IecTable
{
    double a, c, upper, lower; // lower -1e9: no lower limit
};
// The row order matters, as a row carries no frequency: row i belongs to band firstIecBand + i.
// Row 17 is therefore 1 kHz, where both goals are 0 dB, and the last of the 31 rows is band 13.
const IecTable iecRows[] = {
    {-50.5, -6.2, 2.5, -2.5}, {-44.7, -4.4, 2.5, -2.0}, {-39.4, -3.0, 2.0, -2.0}, {-34.6, -2.0, 1.5, -1.5},
    {-30.2, -1.3, 1.5, -1.5}, {-26.2, -0.8, 1.5, -1.5}, {-22.5, -0.5, 1.5, -1.5}, {-19.1, -0.3, 1.5, -1.5},
    {-16.1, -0.2, 1.5, -1.5}, {-13.4, -0.1, 1.5, -1.5}, {-10.9, 0.0, 1.5, -1.5},  {-8.6, 0.0, 1.4, -1.4},
    {-6.6, 0.0, 1.4, -1.4},   {-4.8, 0.0, 1.4, -1.4},   {-3.2, 0.0, 1.4, -1.4},   {-1.9, 0.0, 1.4, -1.4},
    {-0.8, 0.0, 1.4, -1.4},   {0.0, 0.0, 1.1, -1.1},    {0.6, 0.0, 1.4, -1.4},    {1.0, -0.1, 1.6, -1.6},
    {1.2, -0.2, 1.6, -1.6},   {1.3, -0.3, 1.6, -1.6},   {1.2, -0.5, 1.6, -1.6},   {1.0, -0.8, 1.6, -1.6},
    {0.5, -1.3, 2.1, -2.1},   {-0.1, -2.0, 2.1, -2.6},  {-1.1, -3.0, 2.1, -3.1},  {-2.5, -4.4, 2.6, -3.6},
    {-4.3, -6.2, 3.0, -6.0},  {-6.6, -8.5, 3.5, -17.0}, {-9.3, -11.2, 4.0, -1e9},
};
constexpr int firstIecBand = -17; // 20 Hz
} // namespace

TEST (WeightingFilter, DesignsTheRightNumberOfSectionsAndPassesThroughOtherwise)
{
    WeightingFilter fresh;
    EXPECT_EQ (fresh.sectionCount, 0);
    EXPECT_EQ (fresh.processSample (0.25f), 0.25f);

    struct Case
    {
        int type;
        double rate;
        int sections;
    };
    // Type 0 or a rate that is not positive yields no sections, yet the requested type is still
    // stored.
    for (auto c :
         {Case{0, 48000.0, 0}, Case{1, 0.0, 0}, Case{2, -1.0, 0}, Case{1, 48000.0, 3}, Case{2, 48000.0, 2}})
    {
        WeightingFilter f;
        f.design (c.type, c.rate);
        EXPECT_EQ (f.sectionCount, c.sections) << c.type << " at " << c.rate;
        EXPECT_EQ (f.type, c.type);
        if (c.sections == 0)
        {
            // Without sections the samples must come back bit for bit, so the comparison is exact.
            for (float x : {1.0f, -0.5f, 3.0e-4f})
                EXPECT_EQ (f.processSample (x), x);
        }
    }

    WeightingFilter full;
    for (int i = 0; i < 5; ++i)
        full.addSection (1.0, 0.0, 0.0, 2.0, 0.0, 0.0);
    EXPECT_EQ (full.sectionCount, 4) << "a fifth section is ignored";
    EXPECT_EQ (full.sections[0].b0, 0.5f) << "coefficients are divided by a0";
    full.addSection (1.0, 0.0, 0.0, 1e-31, 0.0, 0.0);
    WeightingFilter tiny;
    tiny.addSection (1.0, 0.0, 0.0, 1e-31, 0.0, 0.0);
    EXPECT_EQ (tiny.sectionCount, 0) << "a0 near zero is refused";
}

TEST (WeightingFilter, MatchesTheWorkedResponseValues)
{
    struct Case
    {
        int type;
        double rate, freq, expectedDb;
    };
    const Case cases[] = {
        {1, 48000, 20, -50.42},   {1, 48000, 100, -19.18},   {1, 48000, 1000, 0.0},
        {1, 48000, 4000, 1.26},   {1, 48000, 10000, -1.90},  {1, 48000, 20000, -21.10},
        {2, 48000, 20, -6.24},    {2, 48000, 100, -0.32},    {2, 48000, 1000, 0.0},
        {2, 48000, 10000, -3.82}, {2, 48000, 20000, -23.03}, {1, 44100, 100, -19.18},
        {1, 44100, 10000, -1.76}, {2, 44100, 10000, -3.68},  {1, 96000, 1000, 0.0},
        {2, 44100, 1000, 0.0},
    };
    // These values describe the digital filter at its own rate, so they differ between rates: A at
    // 10 kHz is -1.90 dB at 48 kHz but -1.76 dB at 44.1 kHz.
    for (const auto& c : cases)
    {
        WeightingFilter f;
        f.design (c.type, c.rate);
        EXPECT_NEAR (f.magnitudeDb (c.freq, c.rate), c.expectedDb, 0.01)
            << (c.type == 1 ? "A" : "C") << " " << c.freq << " Hz at " << c.rate;
    }

    // The processed signal follows the designed response (float state included).
    for (const auto& c : {cases[1], cases[3], cases[9], cases[12]})
    {
        WeightingFilter f;
        f.design (c.type, c.rate);
        // The tolerance is wider than the 0.01 dB above because this is a measurement on float
        // samples.
        EXPECT_NEAR (measuredGainDb (f, c.freq, c.rate), c.expectedDb, 0.05) << c.freq << " Hz processed";
    }

    // Both curves block DC.
    for (int type : {1, 2})
    {
        WeightingFilter f;
        f.design (type, 48000.0);
        float y = 0.0f;
        // Two seconds of a constant input let the start-up transient die away; only the last
        // output is judged.
        for (int i = 0; i < 96000; ++i)
            y = f.processSample (0.5f);
        EXPECT_LT (std::abs (y), 1.0e-4f) << "type " << type;
    }
}

TEST (WeightingFilter, StaysInsideClassOneToleranceExceptAtTheTopOfTheBandAtLowRates)
{
    // At 96 kHz every band from 20 Hz to 20 kHz lies inside the class-1 limits. At 44.1 and 48 kHz the
    // bilinear transform bends the top of the curve down: the bands above 10 kHz may fall below the lower
    // limit, by the amounts printed here and bounded below.
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        for (int type : {1, 2})
        {
            WeightingFilter f;
            f.design (type, rate);
            for (int row = 0; row < (int) std::size (iecRows); ++row)
            {
                const auto& r = iecRows[row];
                const int band = firstIecBand + row;
                const double freq = exactCentre (band);
                const double nominal = type == 1 ? r.a : r.c;
                const double deviation = f.magnitudeDb (freq, rate) - nominal;
                // The limits are relative to the design goal, so the deviation is compared with
                // them and not the level itself.
                const bool inside = deviation <= r.upper && deviation >= r.lower;
                const auto what = ::testing::Message()
                                  << (type == 1 ? "A" : "C") << " at " << freq << " Hz, rate " << rate
                                  << ": deviation " << deviation << " dB";
                // The split at 11 kHz falls between band 10 (10 kHz) and band 11 (12.6 kHz), so up
                // to 10 kHz the limits are strict at all three rates.
                if (rate >= 96000.0 || freq < 11000.0)
                {
                    EXPECT_TRUE (inside) << what;
                }
                else
                {
                    std::printf (
                        "%s at %.0f Hz, %.0f Hz rate: %+.2f dB from the design goal (limits %+.1f/%+.1f)\n",
                        type == 1 ? "A" : "C", freq, rate, deviation, r.upper, r.lower);
                    // The allowance is for falling short only; the upper limit still holds here.
                    EXPECT_LE (deviation, r.upper) << what;
                    if (!inside)
                        std::printf ("outside class 1: %s\n", what.GetString().c_str());
                    // At most 9 dB below the lower limit is accepted: with a limit of -17 the
                    // deviation must stay above -26 dB. A row with -1e9 passes, as the difference
                    // becomes huge.
                    EXPECT_GT (deviation - r.lower, -9.0) << what << " (far below the limit)";
                }
            }
        }
    }
}

TEST (WeightingFilter, ANewDesignForgetsTheOldHistory)
{
    WeightingFilter used, fresh;
    used.design (1, 44100.0);
    // Fills the filter's history with a signal, so that anything left over would show after the
    // redesign.
    for (int i = 0; i < 1000; ++i)
        used.processSample (std::sin ((float) i * 0.3f));
    used.design (1, 48000.0);
    fresh.design (1, 48000.0);
    for (int i = 0; i < 64; ++i)
    {
        // A unit impulse exposes the coefficients and any leftover state at once; a single
        // differing sample fails the exact comparison.
        const float x = i == 0 ? 1.0f : 0.0f;
        EXPECT_EQ (used.processSample (x), fresh.processSample (x)) << "sample " << i;
    }
}
