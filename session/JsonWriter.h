#pragma once

#include <juce_core/juce_core.h>

/** Writes a juce::var as JSON text laid out like juce::JSON's multi-line form (two-space indent, CR LF
    between lines), but with texts as UTF-8 characters rather than \u escapes and with only the escapes
    that JSON defines, so that every JSON reader accepts the file. Numbers keep 17 significant digits (a
    float widened to double reads back bit-exactly); a number that is not finite is written as null.
*/
struct JsonWriter
{
    static juce::String toString (const juce::var& value);
};
