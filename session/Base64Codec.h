#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** RFC 4648 Base64 (standard alphabet, "=" fill, no line breaks) in one pass over buffers of their final
    size, so that its cost is linear in the size of the data.

    Encoding gives the bytes of juce::Base64::toBase64. Decoding accepts exactly what
    juce::Base64::convertFromBase64 accepts and gives the same bytes: groups of four characters of the
    alphabet, "=" allowed in the third and fourth place of a group (a group may follow one that holds "=");
    any other character, or a length that is not a multiple of four, fails the whole text.
*/
struct Base64Codec
{
    static size_t encodedSize (size_t numBytes) noexcept { return (numBytes + 2) / 3 * 4; }
    static size_t maxDecodedSize (size_t numChars) noexcept { return numChars / 4 * 3; }

    /** Writes encodedSize (numBytes) characters to out (no terminating zero). */
    static void encode (const void* data, size_t numBytes, char* out) noexcept;

    /** The data as a Base64 text; an empty text for no data. */
    static juce::String encodeToString (const void* data, size_t numBytes);

    /** Decodes into out, which has room for maxDecodedSize (numChars) bytes; returns the number of bytes
        written, or -1 when the text is not Base64 (out then holds garbage). */
    static juce::int64 decode (const char* text, size_t numChars, juce::uint8* out) noexcept;

    /** A Base64 text of little-endian IEEE floats back to the floats; one to three trailing bytes are
        dropped, and a text that is not Base64 gives an empty list. */
    static std::vector<float> decodeFloats (const char* text, size_t numChars);
};
