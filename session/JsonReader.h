#pragma once

#include <juce_core/juce_core.h>

/** Parses JSON into a juce::var in one pass: the values, their types and the order of an object's
    properties are those juce::JSON::parse gives for the same text (its leniencies included: single-quoted
    strings, trailing commas, unknown escapes and anything after the root), but every string is copied
    once into a string of its final size, so that long strings cost linear time.

    The text must be UTF-8 without NUL characters (JsonInputCheck makes sure of it); it need not end in a
    zero. Nesting deeper than maxDepth is refused instead of recursing further.
*/
struct JsonReader
{
    /** A text value left in the parsed bytes instead of being copied: it refers to them, so it is valid only
        as long as they are. */
    struct RawText : juce::ReferenceCountedObject
    {
        RawText (const char* b, size_t n) : bytes (b), size (n) {}
        const char* bytes;
        size_t size;
    };

    /** The root object or array; a void var for empty or blank text. Fails on a syntax error.
        A text without escapes that is the value of a property named in rawTextKeys is given as a RawText
        (its bytes are those of the text juce::JSON would give). */
    static juce::Result parse (const char* text, size_t numBytes, juce::var& result, int maxDepth = 64,
                               const juce::Array<juce::Identifier>& rawTextKeys = {});
};
