#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Writes a juce::var as JSON text laid out like juce::JSON's multi-line form (two-space indent, CR LF
    between lines), but with texts as UTF-8 characters rather than \u escapes and with only the escapes
    that JSON defines, so that every JSON reader accepts the file. Numbers keep 17 significant digits (a
    float widened to double reads back bit-exactly); a number that is not finite is written as null.

    The text is built in one pass into a buffer sized beforehand from the lengths of the texts it holds, and
    runs of characters that need no escape are copied whole, so that long texts cost linear time. A
    Base64Curve in the tree is written as its Base64 text, encoded straight into the buffer.
*/
struct JsonWriter
{
    /** The UTF-8 bytes of the text, CR LF line ends included: what a session file holds. */
    static juce::MemoryBlock toUtf8 (const juce::var& value);

    /** The same bytes handed to the sink in pieces of about a megabyte as they are made, so that the text
        is never held whole; once the sink returns false, nothing more is handed to it. */
    static void write (const juce::var& value, const std::function<bool (const void*, size_t)>& sink);

    static juce::String toString (const juce::var& value);
};
