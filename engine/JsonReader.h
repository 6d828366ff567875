#pragma once

#include <juce_core/juce_core.h>

#include <limits>

/** Parses JSON into a juce::var in one pass: the values, their types and the order of an object's
    properties are those juce::JSON::parse gives for the same text, but every string is copied once into a
    string of its final size, so that long strings cost linear time.

    Only JSON is read (RFC 8259), none of juce::JSON's leniencies: anything after the root, a comma before
    a closing bracket, texts in single quotes, control characters written as they are inside a text, escapes
    JSON does not know, numbers JSON does not write (a leading zero, a sign or white space out of place) and
    white space other than spaces, tabs and line breaks are refused, and so are "\u0000" in a text, an integer
    beyond 64 bits and an exponent of more than four digits (a number with a shorter one that no double holds
    is an infinity, as juce::JSON makes it). The one escape read beyond JSON's is
    "\a" (a bell), which juce::JSON writes. An empty name is refused, as juce::JSON refuses it.

    The text must be UTF-8 without NUL characters (the caller makes sure of it); it need not end in a
    zero. Its time is linear in its size when only some properties are kept (Options::keptKeys), also on a
    text that fails.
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

    /** Why a text was refused. */
    enum class Fault
    {
        none,
        syntax,          // something JSON does not allow where it stands
        endsTooSoon,     // the text ends inside its root (a file cut short)
        notObjectOrList, // the whole text is one text, number or literal
        trailingContent, // more than white space after the root
        trailingComma,   // a comma right before a closing bracket or brace
        singleQuotes,    // a text or a name in single quotes
        nulInText,       // "\u0000" in a text
        controlInText,   // a control character (a tab, a line break) written as it is inside a text
        unknownEscape,   // a backslash before a character that starts no escape
        numberTooLarge,  // an integer beyond 64 bits, or an exponent of more than four digits
        nestedTooDeeply, // lists and objects nested deeper than Options::maxDepth
        tooManyValues    // more values than Options::maxValues
    };

    /** The fault of a text that was refused, and the line (from 1) where it was found. */
    struct Failure
    {
        Fault fault = Fault::none;
        int line = 0;
    };

    /** The root object or array; a void var for empty or blank text. Fails on anything that is not JSON,
        with endsTooSoon() when the text ends inside its root, or with tooManyValues() when more values would
        be made than the options allow; otherwise the message says what is wrong, and on which line. */
    static juce::Result parse (const char* text, size_t numBytes, juce::var& result, const Options& options);

    /** As parse, and `failure` says why a text was refused (Fault::none when it was not). */
    static juce::Result parse (const char* text, size_t numBytes, juce::var& result, const Options& options,
                               Failure& failure);

    /** The error of a parse that would have made more values than Options::maxValues. */
    static juce::String tooManyValues() { return "more values than allowed"; }

    /** The error of a parse whose text ends before its JSON does (a file cut short). */
    static juce::String endsTooSoon() { return "the text ends before the JSON does"; }
};
