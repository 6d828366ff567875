/*
 * Pins down how text and JSON values become numbers and how numbers become text, with tables of
 * inputs paired with exact expected results. The readers of doubles and integers give a value
 * together with a status, which tells a true zero from a text without a number and from one out of
 * range. Flags and hexadecimal values come without a status. Most checks sit in a loop over a
 * table that prints the failing input, so a new case is usually one more row.
 */
#include "engine/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
using Status = NumberText::Status;
} // namespace

TEST (NumberText, LeadingDoubleReadsWhatJuceReadsWithoutOverflowing)
{
    struct Case
    {
        const char* text;
        double value;
        Status status;
    };
    // Text after the number is ignored, and "1e", whose exponent has no digits, reads as 1. The
    // status follows the final value, not the exponent alone: "0.001e310" is 1e307 and fits
    // although 310 is beyond a double's powers, while "1000e-330" is 1e-327, below the smallest
    // double, and so out of range.
    const Case cases[] = {
        {"48000", 48000.0, Status::ok},
        {"  -12.5 dB", -12.5, Status::ok},
        {"+3e2", 300.0, Status::ok},
        {".5", 0.5, Status::ok},
        {"1e", 1.0, Status::ok},
        {"inf", inf, Status::ok},
        {"-inf", -inf, Status::ok},
        {"", 0.0, Status::noNumber},
        {"abc", 0.0, Status::noNumber},
        {"-", 0.0, Status::noNumber},
        {"++1", 0.0, Status::noNumber},
        // Exponents that overflow an int inside JUCE's reader.
        {"1e4294967299", inf, Status::outOfRange},
        {"-1e4294967299", -inf, Status::outOfRange},
        {"1e-4294967299", 0.0, Status::outOfRange},
        {"1e99999999999999999999999999", inf, Status::outOfRange},
        {"9e308", inf, Status::outOfRange},
        {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "1",
         0.0, Status::outOfRange},
        {"0.001e312", inf, Status::outOfRange},
        {"0.001e310", 1.0e307, Status::ok},
        {"1000e-330", 0.0, Status::outOfRange},
    };
    for (const auto& c : cases)
    {
        const auto r = NumberText::leadingDouble (c.text);
        EXPECT_EQ (r.status, c.status) << c.text;
        EXPECT_EQ (r.value, c.value) << c.text;
    }
    // NaN is unequal to itself, so it can't be a row of the table, which compares with EXPECT_EQ.
    EXPECT_TRUE (std::isnan (NumberText::leadingDouble ("nan").value));
    // -0.0 equals 0.0, so only the sign bit shows whether an underflow kept its minus.
    EXPECT_TRUE (std::signbit (NumberText::leadingDouble ("-1e-4294967299").value));
}

TEST (NumberText, LeadingIntegerAndHexadecimal)
{
    // Decimals are cut off, not rounded: "0.9" gives 0. An integer out of range gives 0 where
    // leadingDouble gives an infinity, so there the status alone tells it from a real zero.
    const std::tuple<const char*, long long, Status> integers[] = {
        {"12abc", 12, Status::ok},
        {" -7", -7, Status::ok},
        {"+0", 0, Status::ok},
        {"0.9", 0, Status::ok},
        {"-2147483648", -2147483648LL, Status::ok},
        {"99999999999999999999", 0, Status::outOfRange},
        {"x1", 0, Status::noNumber},
    };
    for (auto [text, value, status] : integers)
    {
        const auto r = NumberText::leadingInteger (text);
        EXPECT_EQ (r.status, status) << text;
        EXPECT_EQ (r.value, value) << text;
    }

    // Characters that are no hex digits are skipped, and of more than eight digits the last eight
    // stay, the low 32 bits: "123456789abcdef0" gives 0x9abcdef0.
    const std::pair<const char*, juce::uint32> hex[] = {
        {"ffffffff", 0xffffffffu},
        {"12345", 0x12345u},
        {"FF00ff00", 0xff00ff00u},
        {"#ff-12", 0xff12u},
        {"", 0u},
        {"123456789abcdef0", 0x9abcdef0u},
    };
    for (auto [text, value] : hex)
        EXPECT_EQ (NumberText::hexValue32 (text), value) << text;
}

TEST (NumberText, JsonValuesAsNumbersAndFlags)
{
    juce::Array<juce::var> list;
    list.add (1);
    // 1 << 40 does not fit in 32 bits, so it shows that a 64-bit value isn't narrowed on the way.
    // An array, a void value and text without a number all give 0.
    const std::pair<juce::var, double> numbers[] = {
        {juce::var (3), 3.0},           {juce::var ((juce::int64) 1 << 40), 1099511627776.0},
        {juce::var (2.5), 2.5},         {juce::var (true), 1.0},
        {juce::var ("44100"), 44100.0}, {juce::var ("1e4294967299"), inf},
        {juce::var ("x"), 0.0},         {juce::var(), 0.0},
        {juce::var (list), 0.0},
    };
    for (const auto& [value, expected] : numbers)
        EXPECT_EQ (NumberText::fromVar (value), expected) << value.toString();

    // Numeric text counts as true when it isn't zero. The twenty nines are out of range for
    // leadingInteger, whose value is then 0, yet the flag must be true: the value alone can't
    // decide it.
    const std::pair<juce::var, bool> flags[] = {
        {juce::var (false), false},
        {juce::var (true), true},
        {juce::var (0), false},
        {juce::var (2), true},
        {juce::var (0.0), false},
        {juce::var ("TRUE"), true},
        {juce::var ("false"), false},
        {juce::var ("1"), true},
        {juce::var ("0"), false},
        {juce::var ("-2147483648"), true},
        {juce::var ("99999999999999999999"), true},
        {juce::var(), false},
    };
    for (const auto& [value, expected] : flags)
        EXPECT_EQ (NumberText::flagFromVar (value), expected) << value.toString();
}

// The figures the screens print: a given number of decimals, a whole number for none (where JUCE's own text
// for 0 decimals prints every digit of the float), and the string class's default form where a text asks for
// it.
TEST (NumberText, PrintsAsManyDigitsAsAMeasurementHolds)
{
    struct Case
    {
        double value;
        int decimals;
        const char* text;
    };
    // Halves round away from zero (-2.5 gives -3), a result that rounds to zero loses its minus,
    // and what isn't finite prints as a dash. 1.0e20 is beyond a 64-bit integer, so rounding
    // through one would break that row.
    const Case fixed[] = {
        {99.9768, 0, "100"},   {26.4686, 1, "26.5"},
        {26.4686, 2, "26.47"}, {-0.3, 0, "0"},
        {-2.5, 0, "-3"},       {1122.66, 0, "1123"},
        {0.04, 1, "0.0"},      {1.0e20, 0, "100000000000000000000"},
        {inf, 0, "-"},         {std::nan (""), 1, "-"},
    };
    for (const auto& c : fixed)
        EXPECT_EQ (NumberText::fixed (c.value, c.decimals), c.text) << c.value << ", " << c.decimals;
    EXPECT_NE (juce::String (99.9768f, 0), "100") << "JUCE prints every digit for 0 decimals";

    // Six significant digits: 123456.7 becomes 123457, and 1234567 needs an exponent. They also
    // hide the stray digits a float such as 414.359f shows once widened to double.
    const std::pair<double, const char*> general[] = {
        {414.359f, "414.359"}, {1000.0, "1000"},     {17.3482f, "17.3482"},      {12.0f, "12"},
        {-12.7, "-12.7"},      {123456.7, "123457"}, {1234567.0, "1.23457e+06"}, {inf, "-"},
        {std::nan (""), "-"},
    };
    for (const auto& [value, text] : general)
        EXPECT_EQ (NumberText::general (value), text) << value;
}
