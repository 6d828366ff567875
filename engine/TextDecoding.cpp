/*
 * Decodes file bytes into a string by way of a UTF-8 buffer. textFromBytes looks for a byte-order
 * mark first and sends UTF-16 to fromUtf16; anything else is tested with isWellFormedUtf8 and
 * either copied or widened byte by byte as Latin-1. juce::String::fromUTF8 is therefore given only
 * well-formed UTF-8 without NULs.
 */
#include "engine/TextDecoding.h"

#include <string>

namespace
{
// Writes one code point in one to four bytes and drops NUL; U+00E9 becomes c3 a9. Callers must not
// pass surrogates, which this does not check.
void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c == 0)
        return;
    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

juce::String fromUtf16 (const juce::uint8* bytes, size_t numBytes, bool bigEndian)
{
    std::string utf8;
    utf8.reserve (numBytes * 2);
    auto unitAt = [&] (size_t i) -> juce::uint32
    {
        return bigEndian ? (juce::uint32) ((bytes[i] << 8) | bytes[i + 1])
                         : (juce::uint32) ((bytes[i + 1] << 8) | bytes[i]);
    };

    // Needs both bytes of a unit, so an odd last byte is never read.
    for (size_t i = 0; i + 1 < numBytes; i += 2)
    {
        auto unit = unitAt (i);
        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < numBytes)
        {
            const auto low = unitAt (i + 2);
            if (low >= 0xdc00 && low < 0xe000)
            {
                // Each half of a pair carries ten bits: d83d de00 gives 0x10000 + 0xf400 + 0x200 =
                // U+1F600.
                appendUtf8 (utf8, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                // Skips the low half; the loop's own step skips the high one.
                i += 2;
                continue;
            }
        }
        // A lone surrogate cannot be written as UTF-8: the replacement character stands for it.
        appendUtf8 (utf8, (unit >= 0xd800 && unit < 0xe000) ? 0xfffd : unit);
    }
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}
} // namespace

bool isWellFormedUtf8 (const void* data, size_t numBytes) noexcept
{
    const auto* s = static_cast<const juce::uint8*> (data);
    size_t i = 0;
    while (i < numBytes)
    {
        const juce::uint8 lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint32 c = 0, minimum = 0;
        if ((lead & 0xe0) == 0xc0)
            extra = 1, c = lead & 0x1fu, minimum = 0x80;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, c = lead & 0x0fu, minimum = 0x800;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, c = lead & 0x07u, minimum = 0x10000;
        else
            return false;

        // The rest of the data, lead byte included, must be longer than the number of continuation
        // bytes. A three-byte lead with only two bytes left fails here, before anything past the
        // end is read.
        if (numBytes - i <= (size_t) extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const auto b = s[i + (size_t) k];
            if ((b & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (b & 0x3fu);
        }
        // The minimum rejects overlong forms: c0 80 decodes to 0, which is below the 0x80 a
        // two-byte sequence must reach.
        if (c < minimum || c > 0x10ffff || (c >= 0xd800 && c < 0xe000))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

juce::String textFromBytes (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);
    // The marks are tested before the UTF-8 check, since ff and fe are never valid there and the
    // text would be taken for Latin-1.
    if (numBytes >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe)
        return fromUtf16 (bytes + 2, numBytes - 2, false);
    if (numBytes >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff)
        return fromUtf16 (bytes + 2, numBytes - 2, true);

    // The mark is removed so that it does not become the first character.
    if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    std::string utf8;
    utf8.reserve (numBytes);
    if (isWellFormedUtf8 (bytes, numBytes))
    {
        for (size_t i = 0; i < numBytes; ++i)
            if (bytes[i] != 0)
                utf8 += (char) bytes[i];
    }
    else
    {
        // Latin-1 values equal their code points, so byte e9 is appended as U+00E9.
        for (size_t i = 0; i < numBytes; ++i)
            appendUtf8 (utf8, bytes[i]);
    }
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}
