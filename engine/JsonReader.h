#pragma once

#include <juce_core/juce_core.h>

#include <limits>

/** Parses JSON into a juce::var in one pass: the values, their types and the order of an object's
    properties are those juce::JSON::parse gives for the same text (its leniencies included: single-quoted
    strings, trailing commas, unknown escapes and anything after the root), but every string is copied
    once into a string of its final size, so that long strings cost linear time.

    The text must be UTF-8 without NUL characters (JsonInputCheck makes sure of it); it need not end in a
    zero. Its time is linear in its size when only some properties are kept (Options::keptKeys).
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

    /** What is read and how much of it is made. */
    struct Options
    {
        /** Nesting deeper than this is refused instead of recursing further. */
        int maxDepth = 64;

        /** A text without escapes that is the value of a property named here is given as a RawText (its
            bytes are those of the text juce::JSON would give). */
        juce::Array<juce::Identifier> rawTextKeys;

        /** When not empty, only the properties named here are made; every other property's value is read
            for its syntax alone and dropped, and its name never becomes a juce::Identifier (each of which
            would go into JUCE's one global string pool, which grows in time quadratic in the number of
            names). When empty, every property is made, as juce::JSON makes it. */
        juce::Array<juce::Identifier> keptKeys;

        /** The most values (objects, lists, texts, numbers, literals) made; more fail the parse with
            tooManyValues(). Values read and dropped are not counted. */
        size_t maxValues = std::numeric_limits<size_t>::max();
    };

    /** The root object or array; a void var for empty or blank text. Fails on a syntax error, with
        endsTooSoon() when the text ends inside its root, or with tooManyValues() when more values would be
        made than the options allow. */
    static juce::Result parse (const char* text, size_t numBytes, juce::var& result, const Options& options);

    /** The error of a parse that would have made more values than Options::maxValues. */
    static juce::String tooManyValues() { return "more values than allowed"; }

    /** The error of a parse whose text ends before its JSON does (a file cut short). */
    static juce::String endsTooSoon() { return "the text ends before the JSON does"; }
};
