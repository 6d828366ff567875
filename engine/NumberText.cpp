/*
 * Reads numbers out of text and JSON values through std::from_chars, and prints numbers back as
 * text. Both leading readers first clean the text with numberPart, then turn the from_chars error
 * code into a Status; the two JSON readers build on them for strings. No state is kept between
 * calls, so they need no order.
 */
#include "engine/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace
{
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** The text from its first character that is not white space, with one '+' skipped. */
std::string numberPart (const juce::String& text)
{
    // from_chars accepts neither leading white space nor a '+', so both go first. Only one '+' is
    // dropped: "++5" leaves "+5", which reads as no number.
    auto utf8 = text.trimStart().toStdString();
    if (!utf8.empty() && utf8.front() == '+')
        utf8.erase (0, 1);
    return utf8;
}

/** Whether a decimal number that does not fit a double is too large (rather than too small): the
    position of its first significant digit plus its exponent, counted without overflow. */
bool isTooLarge (const char* begin, const char* end)
{
    const char* p = begin;
    if (p != end && *p == '-')
        ++p;
    // Digits before the point count up, zeros right after it count down: "123.4e400" gives 3 +
    // 400, too large; "0.001e-400" gives -2 - 400, too small.
    long long magnitude = 0;
    bool significant = false;
    for (; p != end && isDigit (*p); ++p)
        if (significant || *p != '0')
        {
            significant = true;
            magnitude = std::min (magnitude + 1, 1LL << 40);
        }
    if (p != end && *p == '.')
        for (++p; p != end && isDigit (*p); ++p)
        {
            // Later fraction digits don't move the first significant one, but are still stepped
            // over to reach the exponent.
            if (significant)
                continue;
            if (*p != '0')
                significant = true;
            else
                magnitude = std::max (magnitude - 1, -(1LL << 40));
        }
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        // Capping at 2^40 after each digit keeps the next multiplication by ten within a long
        // long.
        for (; p != end && isDigit (*p); ++p)
            exponent = std::min (exponent * 10 + (*p - '0'), 1LL << 40);
        if (negative)
            exponent = -exponent;
    }
    return magnitude + exponent > 0;
}
} // namespace

NumberText::Reading<double> NumberText::leadingDouble (const juce::String& text)
{
    Reading<double> reading;
    const auto s = numberPart (text);
    const char* begin = s.data();
    const char* end = begin + s.size();
    double value = 0.0;
    const auto result = std::from_chars (begin, end, value, std::chars_format::general);
    if (result.ec == std::errc())
    {
        reading.value = value;
        reading.status = Status::ok;
    }
    else if (result.ec == std::errc::result_out_of_range)
    {
        // An out-of-range result means a number was matched, so s[0] exists. "-1e999" becomes
        // minus infinity, "-1e-999" minus zero.
        const bool negative = s[0] == '-';
        const double size = isTooLarge (begin, result.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
        reading.value = negative ? -size : size;
        reading.status = Status::outOfRange;
    }
    return reading;
}

NumberText::Reading<long long> NumberText::leadingInteger (const juce::String& text)
{
    Reading<long long> reading;
    const auto s = numberPart (text);
    const char* begin = s.data();
    const char* end = begin + s.size();
    long long value = 0;
    const auto result = std::from_chars (begin, end, value);
    if (result.ec == std::errc())
    {
        reading.value = value;
        reading.status = Status::ok;
    }
    else if (result.ec == std::errc::result_out_of_range)
    {
        reading.status = Status::outOfRange;
    }
    return reading;
}

juce::uint32 NumberText::hexValue32 (const juce::String& text) noexcept
{
    juce::uint32 value = 0;
    // Non-hex characters give a negative digit and are skipped. The unsigned shift drops the
    // oldest digits: "123456789" yields 0x23456789.
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (const int digit = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance()); digit >= 0)
            value = (value << 4) | (juce::uint32) digit;
    return value;
}

double NumberText::fromVar (const juce::var& value)
{
    if (value.isString())
        return leadingDouble (value.toString()).value;
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double) value;
    return 0.0;
}

bool NumberText::flagFromVar (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString();
        const auto whole = leadingInteger (text);
        // An integer too long to fit cannot be zero, so it counts as true although its value reads
        // 0. Text "0.5" has the whole number 0 and is false, while the number 0.5 is true.
        return whole.status == Status::outOfRange || whole.value != 0 ||
               text.trim().equalsIgnoreCase ("true");
    }
    if (value.isBool())
        return (bool) value;
    if (value.isInt() || value.isInt64() || value.isDouble())
        return (double) value != 0.0;
    return false;
}

juce::String NumberText::fixed (double value, int decimals)
{
    if (!std::isfinite (value))
        return "-";
    if (decimals > 0)
        return juce::String (value, decimals);
    const auto whole = std::round (value);
    // Below 9.0e18 the cast fits an int64, and -0.4 prints as "0" without a sign. Larger values
    // are printed with one decimal, whose ".0" is then cut off.
    return std::abs (whole) < 9.0e18 ? juce::String ((juce::int64) whole)
                                     : juce::String (whole, 1).dropLastCharacters (2);
}

juce::String NumberText::general (double value)
{
    return std::isfinite (value) ? juce::String (value) : juce::String ("-");
}
