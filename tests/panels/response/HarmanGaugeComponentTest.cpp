/*
 * Checks the gauge in two ways: by calling its static helpers for colour, angle and value text,
 * and by rendering it off screen and reading pixels where the needle should be. A score goes in
 * through setScore, is kept as given, and is limited to 0..100 when it becomes an angle. Expected
 * pixel positions come from the gauge's own centre, pointAt and dialRadius, so a separate test
 * pins that geometry to fixed numbers and directions.
 */
#include "panels/response/HarmanGaugeComponent.h"

#include "tests/SnapshotSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Compares per 8-bit channel with a tolerance of 23 steps, leaving room for blended edge pixels.
// The channel values are promoted to int before subtraction, so a negative difference does not
// wrap.
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) < 24 && std::abs (a.getGreen() - b.getGreen()) < 24 &&
           std::abs (a.getBlue() - b.getBlue()) < 24;
}
} // namespace

TEST (HarmanGauge, NeedleColourAndPositionFollowTheScore)
{
    struct Case
    {
        float score;
        juce::uint32 colour;
        float needleValue; // where the needle points on the 0..100 scale
    };
    // The thresholds belong to the lower colour: 40 is still red and 70 still orange, while 40.5
    // and 70.01 have moved on. Scores outside the scale keep the end colour, with the needle
    // stopped at 0 or 100.
    const Case cases[] = {{0.0f, 0xffff453a, 0.0f},     {40.0f, 0xffff453a, 40.0f},
                          {40.5f, 0xffff9f0a, 40.5f},   {70.0f, 0xffff9f0a, 70.0f},
                          {70.01f, 0xff30d158, 70.01f}, {99.9f, 0xff30d158, 99.9f},
                          {-5.0f, 0xffff453a, 0.0f},    {120.0f, 0xff30d158, 100.0f}};
    HarmanGaugeComponent gauge;
    gauge.setSize (300, 300);
    for (const auto& c : cases)
    {
        gauge.setScore (c.score);
        EXPECT_EQ (gauge.score, c.score); // stored unclamped
        EXPECT_EQ (HarmanGaugeComponent::needleColour (c.score), juce::Colour (c.colour)) << c.score;

        auto image = gauge.createComponentSnapshot (gauge.getLocalBounds());
        auto centre = gauge.centre();
        EXPECT_TRUE (near (image.getPixelAt ((int) centre.x, (int) centre.y), juce::Colour (c.colour)))
            << c.score;
        // Samples halfway out along the expected angle, so a needle of the right colour at the
        // wrong angle fails.
        auto onNeedle =
            gauge.pointAt (HarmanGaugeComponent::angleFor (c.needleValue), 0.5f * gauge.dialRadius());
        EXPECT_TRUE (near (image.getPixelAt ((int) onNeedle.x, (int) onNeedle.y), juce::Colour (c.colour)))
            << c.score;
    }
}

// The value under the needle is the score truncated toward zero and unclamped; a score that is not a number
// has none.
TEST (HarmanGauge, ValueIsTheScoreTruncatedTowardZero)
{
    // -0.9 becomes "0", where rounding down would give -1.
    const std::pair<float, const char*> cases[] = {
        {99.9f, "99"}, {70.01f, "70"}, {40.5f, "40"},   {0.0f, "0"},
        {-5.0f, "-5"}, {-0.9f, "0"},   {120.0f, "120"}, {std::numeric_limits<float>::quiet_NaN(), "-"}};
    for (const auto& [score, text] : cases)
        EXPECT_EQ (HarmanGaugeComponent::valueText (score), text) << score;
}

TEST (HarmanGauge, ScaleRunsClockwiseFromLowerRightToUpperRight)
{
    HarmanGaugeComponent gauge;
    gauge.setSize (400, 200); // wider than high: sized from the height, centred
    EXPECT_FLOAT_EQ (gauge.dialRadius(), 68.0f);
    EXPECT_EQ (gauge.centre(), juce::Point<float> (200.0f, 100.0f));

    // Screen y grows downwards, so a y above 100 lies below the centre.
    auto zero = gauge.pointAt (HarmanGaugeComponent::angleFor (0.0f), 10.0f);
    auto half = gauge.pointAt (HarmanGaugeComponent::angleFor (50.0f), 10.0f);
    auto full = gauge.pointAt (HarmanGaugeComponent::angleFor (100.0f), 10.0f);
    EXPECT_GT (zero.x, 200.0f);
    EXPECT_GT (zero.y, 100.0f); // lower right
    EXPECT_NEAR (half.y, 100.0f, 1e-3f);
    EXPECT_LT (half.x, 200.0f); // left
    EXPECT_GT (full.x, 200.0f);
    EXPECT_LT (full.y, 100.0f); // upper right
    EXPECT_FLOAT_EQ (HarmanGaugeComponent::angleFor (-5.0f), HarmanGaugeComponent::angleFor (0.0f));
    EXPECT_FLOAT_EQ (HarmanGaugeComponent::angleFor (120.0f), HarmanGaugeComponent::angleFor (100.0f));

    for (auto [score, name] : {std::pair{0.0f, "harman-gauge-0"}, std::pair{82.4f, "harman-gauge-82"},
                               std::pair{55.0f, "harman-gauge-55"}})
    {
        HarmanGaugeComponent g;
        g.setSize (260, 260);
        g.setScore (score);
        tzo::test::saveSnapshot (g, name);
    }
}
