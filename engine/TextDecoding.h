#pragma once

#include <juce_core/juce_core.h>

/** Turns the bytes of a text file into a string without ever reading outside them.

    UTF-8 (with or without a byte-order mark) is taken as it is; UTF-16 with a byte-order mark is
    decoded (an odd last byte is dropped); any other bytes are read as Latin-1, so every byte
    becomes one character and nothing is lost silently. NUL characters end nothing: they are kept
    out of the result.
*/
juce::String textFromBytes (const void* data, size_t numBytes);

/** True when the bytes are complete, well-formed UTF-8 (no truncated or overlong sequences, no
    surrogates, nothing above U+10FFFF). */
bool isWellFormedUtf8 (const void* data, size_t numBytes) noexcept;
