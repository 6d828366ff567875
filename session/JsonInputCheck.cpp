/*
 * Decides whether bytes may go to the JSON parser by scanning them without building anything.
 * check tests the size, then the encoding through cleanUtf8Prefix, then walks the bytes once more
 * to follow strings, nesting and numbers. It does not check the grammar: mismatched brackets, for
 * one, are left to the parser.
 */
#include "session/JsonInputCheck.h"

namespace
{
bool isDigit (juce::uint8 c)
{
    return c >= '0' && c <= '9';
}
bool isSpace (juce::uint8 c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Zero means the byte cannot start a character: 0x80 to 0xbf only continue one, 0xc0 and 0xc1
// could only begin overlong forms, and above 0xf4 lies beyond U+10FFFF.
int utf8SequenceLength (juce::uint8 lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    return 0;
}
} // namespace

bool JsonInputCheck::isCleanUtf8 (const juce::uint8* data, size_t numBytes)
{
    return cleanUtf8Prefix (data, numBytes) == numBytes;
}

size_t JsonInputCheck::cleanUtf8Prefix (const juce::uint8* data, size_t numBytes)
{
    size_t i = 0;
    while (i < numBytes)
    {
        const auto lead = data[i];
        if (lead == 0)
            return i;
        const int length = utf8SequenceLength (lead);
        // Checked before the continuation bytes are read, which keeps the loop below inside the
        // data.
        if (length == 0 || i + (size_t) length > numBytes)
            return i;

        // The mask keeps the lead byte's payload bits. For e2 82 ac the length is 3 and the mask
        // 0x0f, so the code goes from 2 to 0x82 to 0x20ac.
        juce::uint32 code = length == 1 ? lead : (juce::uint32) (lead & (0xff >> (length + 1)));
        for (int k = 1; k < length; ++k)
        {
            const auto next = data[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return i;
            code = (code << 6) | (juce::uint32) (next & 0x3f);
        }
        // Two-byte forms need no test here, as their overlong leads were already refused.
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return i;
        i += (size_t) length;
    }
    return i;
}

juce::Result JsonInputCheck::check (const void* rawData, size_t numBytes, const Limits& limits)
{
    auto* data = static_cast<const juce::uint8*> (rawData);
    if (numBytes > limits.maxBytes)
        return juce::Result::fail ("too large");
    if (!isCleanUtf8 (data, numBytes))
        return juce::Result::fail ("not clean UTF-8");

    int depth = 0;
    size_t i = 0;
    while (i < numBytes)
    {
        const auto c = data[i];

        if (c == '"' || c == '\'')
        {
            // Skip the string; a backslash escapes the next byte.
            ++i;
            // An unclosed string or a final backslash can take i past numBytes; the comparisons
            // with < then end the scan without a read.
            while (i < numBytes && data[i] != c)
                i += (data[i] == '\\') ? 2 : 1;
            ++i;
            continue;
        }

        if (c == '{' || c == '[')
        {
            // With a limit of 8, eight open brackets pass and the ninth fails.
            if (++depth > limits.maxDepth)
                return juce::Result::fail ("nested too deeply");
        }
        else if (c == '}' || c == ']')
        {
            // Held at zero, so that surplus closing brackets cannot earn deeper nesting later.
            depth = std::max (0, depth - 1);
        }
        else if (c == '-')
        {
            // Blanks after the sign are passed over, so "- 5" is accepted; the digits themselves
            // are checked when the scan reaches them.
            size_t k = i + 1;
            while (k < numBytes && isSpace (data[k]))
                ++k;
            if (k >= numBytes)
                return juce::Result::fail (endsTooSoon());
            if (!isDigit (data[k]))
                return juce::Result::fail ("minus sign without a number");
        }
        else if (isDigit (c))
        {
            // A number outside a string: integer part, optional fraction, optional exponent.
            size_t integerDigits = 0;
            while (i < numBytes && isDigit (data[i]))
            {
                ++integerDigits;
                ++i;
            }
            // Leading zeros count as digits too.
            if (integerDigits > 18)
                return juce::Result::fail ("integer part too long");

            if (i < numBytes && data[i] == '.')
            {
                ++i;
                while (i < numBytes && isDigit (data[i]))
                    ++i;
            }
            if (i < numBytes && (data[i] == 'e' || data[i] == 'E'))
            {
                ++i;
                if (i < numBytes && (data[i] == '+' || data[i] == '-'))
                    ++i;
                size_t exponentDigits = 0;
                while (i < numBytes && isDigit (data[i]))
                {
                    ++exponentDigits;
                    ++i;
                }
                if (exponentDigits > 4)
                    return juce::Result::fail ("exponent too long");
            }
            // i already stands on the byte after the number; the increment below would skip it,
            // and it may be a bracket that counts.
            continue;
        }
        ++i;
    }
    return juce::Result::ok();
}
