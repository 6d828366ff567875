#pragma once

#include <juce_core/juce_core.h>

/** Checks untrusted bytes before they reach juce::JSON::parse, which recurses once per nesting level,
    wraps (undefined behaviour) on integers of more than 18 digits and on long exponents, and reads past
    the end of its text on a lone minus sign at the end.

    The check refuses, without parsing: invalid UTF-8 or NUL bytes, nesting deeper than the limit, integer
    parts of more than 18 digits, exponents of more than 4 digits and a minus sign that no digit follows.
    It is a scan of the bytes, linear in their size and free of recursion.
*/
struct JsonInputCheck
{
    struct Limits
    {
        int maxDepth = 8;
        size_t maxBytes = (size_t) 256 * 1024 * 1024;
    };

    /** Ok when the bytes are safe to hand to juce::JSON::parse; otherwise the reason (English, for logs
        and tests; callers show their own sentence). */
    static juce::Result check (const void* data, size_t numBytes, const Limits& limits);

    /** The reason check gives for bytes that end right after a minus sign: a text cut short. */
    static juce::String endsTooSoon() { return "ends after a minus sign"; }

    /** True when the bytes are well-formed UTF-8 without NUL characters. */
    static bool isCleanUtf8 (const juce::uint8* data, size_t numBytes);

    /** How many of the first bytes are whole, well-formed UTF-8 characters other than NUL: the place of the
        first byte that is not (or of a character the end cuts short), numBytes when every one is. */
    static size_t cleanUtf8Prefix (const juce::uint8* data, size_t numBytes);
};
