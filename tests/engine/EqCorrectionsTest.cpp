/*
 * Checks that a list of frequency and gain pairs becomes 31 band gains, each held within 12 dB
 * either way.
 */
#include "engine/EqCorrections.h"

#include <cmath>
#include <gtest/gtest.h>

TEST (EqCorrections, EachPairLandsOnItsNearestBandAndBandsAddUpWithinTwelveDecibels)
{
    struct Case
    {
        const char* what;
        EqCorrections corrections;
        std::vector<std::pair<int, float>> expected; // other bands stay 0
    };
    // The order of pairs counts: 8 + 8 is cut to 12 before -5 is added, giving 7, whereas a single
    // clamp at the end would give 11.
    const Case cases[] = {
        {"two +8 on one band", {{1000.0f, 8.0f}, {1000.0f, 8.0f}}, {{17, 12.0f}}},
        {"clamped after each pair", {{1000.0f, 8.0f}, {1000.0f, 8.0f}, {1000.0f, -5.0f}}, {{17, 7.0f}}},
        {"near neighbours", {{1050.0f, -3.0f}, {1200.0f, 2.5f}}, {{17, -3.0f}, {18, 2.5f}}},
        {"equally far goes lower", {{std::sqrt (1000.0f * 1250.0f), 2.0f}}, {{17, 2.0f}}},
        {"zero and below to 20 Hz", {{0.0f, 3.0f}, {-50.0f, 1.0f}}, {{0, 4.0f}}},
        {"beyond the top", {{30000.0f, -20.0f}}, {{30, -12.0f}}},
        {"empty list is flat", {}, {}},
    };
    for (const auto& c : cases)
    {
        auto gains = gainsFromCorrections (c.corrections);
        // Starts at zero, so a gain that leaks into a band not listed fails too.
        std::array<float, 31> expected{};
        for (auto [band, dB] : c.expected)
            expected[(size_t) band] = dB;
        for (size_t i = 0; i < 31; ++i)
            EXPECT_FLOAT_EQ (gains[i], expected[i]) << c.what << " band " << i;
    }
}
