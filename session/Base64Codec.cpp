/*
 * Converts between bytes and Base64 text with look-up tables. encode turns three bytes into two
 * character pairs and finishes one or two left-over bytes singly; decode maps four characters at a
 * time and sends any group that is not four plain alphabet characters to decodeFilledGroup.
 * Neither checks the room in its output, so encodeToString and decodeFloats size their buffers
 * first.
 */
#include "session/Base64Codec.h"

#include "session/HugePages.h"

#include <array>
#include <cstring>

namespace
{
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both marks are above 63, the highest value of an alphabet character, and both have bit 6 set;
// the fast test in decode relies on that.
constexpr juce::uint8 fill = 64, invalid = 255;

constexpr std::array<juce::uint8, 256> makeDecodeTable()
{
    std::array<juce::uint8, 256> table{};
    for (auto& v : table)
        v = invalid;
    for (int i = 0; i < 64; ++i)
        table[(size_t) (unsigned char) alphabet[i]] = (juce::uint8) i;
    table[(size_t) '='] = fill;
    return table;
}

constexpr auto decodeTable = makeDecodeTable();

/** The two characters of every 12-bit value, so that three bytes take two look-ups. */
std::array<char, 8192> makePairTable()
{
    std::array<char, 8192> table{};
    for (size_t i = 0; i < 4096; ++i)
    {
        table[2 * i] = alphabet[i >> 6];
        table[2 * i + 1] = alphabet[i & 63];
    }
    return table;
}

// Filled during static initialisation, so static initialisers in other files must not count on it
// when they call encode.
const auto pairTable = makePairTable();

/** A group with "=" in it, decoded as juce::Base64 does; -1 when it is refused. */
int decodeFilledGroup (const juce::uint8 v[4], juce::uint8* out) noexcept
{
    // The whole group is checked before anything is written; "=" in the first two places is
    // refused because they hold the first byte.
    for (int i = 0; i < 4; ++i)
        if (v[i] == invalid || (v[i] == fill && i <= 1))
            return -1;
    out[0] = (juce::uint8) ((v[0] << 2) | (v[1] >> 4));
    // The fourth character is not looked at any more: "QQ=Q" gives the single byte 65, just as
    // "QQ==" does.
    if (v[2] == fill)
        return 1;
    out[1] = (juce::uint8) ((v[1] << 4) | (v[2] >> 2));
    if (v[3] == fill)
        return 2;
    out[2] = (juce::uint8) ((v[2] << 6) | v[3]);
    return 3;
}
} // namespace

void Base64Codec::encode (const void* data, size_t numBytes, char* out) noexcept
{
    const auto* in = static_cast<const juce::uint8*> (data);
    const auto whole = numBytes / 3 * 3;
    for (size_t i = 0; i < whole; i += 3)
    {
        // The bytes of "Man" give 0x4D616E: the upper 12 bits, 0x4D6, look up "TW" and the lower,
        // 0x16E, "Fu".
        const auto bits = ((juce::uint32) in[i] << 16) | ((juce::uint32) in[i + 1] << 8) | in[i + 2];
        std::memcpy (out, &pairTable[2 * (bits >> 12)], 2);
        std::memcpy (out + 2, &pairTable[2 * (bits & 0xfff)], 2);
        out += 4;
    }

    const auto rest = numBytes - whole;
    if (rest == 0)
        return;
    // Missing bytes count as zero bits: the single byte 0x41 becomes 0x410000 and gives "QQ==".
    const juce::uint32 bits =
        ((juce::uint32) in[whole] << 16) | (rest == 2 ? (juce::uint32) in[whole + 1] << 8 : 0u);
    out[0] = alphabet[(bits >> 18) & 63];
    out[1] = alphabet[(bits >> 12) & 63];
    out[2] = rest == 2 ? alphabet[(bits >> 6) & 63] : '=';
    out[3] = '=';
}

juce::String Base64Codec::encodeToString (const void* data, size_t numBytes)
{
    if (numBytes == 0)
        return {};
    const auto size = encodedSize (numBytes);
    juce::String text;
    text.preallocateBytes (size);
    // Fetched only after the preallocation, which replaces the string's buffer.
    auto* dest = text.getCharPointer().getAddress();
    encode (data, numBytes, dest);
    // encode leaves this out, and the string needs it to know its end.
    dest[size] = 0;
    return text;
}

juce::int64 Base64Codec::decode (const char* text, size_t numChars, juce::uint8* out) noexcept
{
    if (numChars % 4 != 0)
        return -1;

    const auto* in = reinterpret_cast<const juce::uint8*> (text);
    auto* start = out;
    for (size_t i = 0; i < numChars; i += 4)
    {
        const juce::uint8 v[4] = {decodeTable[in[i]], decodeTable[in[i + 1]], decodeTable[in[i + 2]],
                                  decodeTable[in[i + 3]]};
        // The OR stays below 64 only if all four values do, so one comparison rules out both
        // marks.
        if ((v[0] | v[1] | v[2] | v[3]) < 64)
        {
            const auto bits =
                ((juce::uint32) v[0] << 18) | ((juce::uint32) v[1] << 12) | ((juce::uint32) v[2] << 6) | v[3];
            out[0] = (juce::uint8) (bits >> 16);
            out[1] = (juce::uint8) (bits >> 8);
            out[2] = (juce::uint8) bits;
            out += 3;
            continue;
        }
        const int written = decodeFilledGroup (v, out);
        // Bytes of earlier groups are already in out by now, so a caller must go by the return
        // value.
        if (written < 0)
            return -1;
        out += written;
    }
    return (juce::int64) (out - start);
}

std::vector<float> Base64Codec::decodeFloats (const char* text, size_t numChars)
{
    if (numChars == 0 || numChars % 4 != 0)
        return {};
    const auto maxBytes = maxDecodedSize (numChars);
    std::vector<float> values;
    // The extra float covers the division's remainder: 8 characters give up to 6 bytes, which need
    // two floats of room, not one.
    values.reserve (maxBytes / sizeof (float) + 1);
    // Advised before the resize, because the resize is what first writes to this memory.
    HugePages::advise (values.data(), values.capacity() * sizeof (float));
    values.resize (values.capacity());
    const auto numBytes = decode (text, numChars, reinterpret_cast<juce::uint8*> (values.data()));
    if (numBytes < 0)
        return {};
    // Cuts the list to whole floats: 6 decoded bytes leave one.
    values.resize ((size_t) numBytes / sizeof (float));
    return values;
}
