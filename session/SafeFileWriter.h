#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace Session
{
/** Writes files through a hidden temporary file beside the target that replaces the target only when
    every byte was written: a full disk, a missing folder or a target that cannot be replaced leaves the
    old file as it was and no temporary file behind.
*/
struct SafeFileWriter
{
    /** Writes the bytes; true when the target now holds exactly them. */
    static bool writeBytes (const juce::File& target, const void* data, size_t numBytes);

    /** Writes the text as UTF-8 without a byte-order mark, every line feed as CR LF (a CR LF already in
        the text stays as it is). */
    static bool writeText (const juce::File& target, const juce::String& text);

    /** The bytes writeText writes for a text. */
    static juce::MemoryBlock encodeText (const juce::String& text);

    /** Opens the stream on the temporary file; replaceable so that tests can make a write fail part-way.
        Null (the default) opens a juce::FileOutputStream with a 16384-byte buffer. */
    using StreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File& temporary)>;
    static StreamOpener& streamOpenerForTests();
};
} // namespace Session
