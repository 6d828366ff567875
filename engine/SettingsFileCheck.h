#pragma once

#include <juce_core/juce_core.h>

/** The check the settings file passes before JUCE's XML parser reads it.

    JUCE's XmlDocument hangs, crashes or reads past its buffer on some malformed files, so the bytes
    are first parsed by expat, and only the shape the program writes is accepted: an optional XML
    declaration, one PROPERTIES root without attributes, and VALUE children that carry a non-empty
    name and a val attribute and nothing else. No DOCTYPE, processing instruction, comment, CDATA
    section or text other than white space is allowed, and the file is at most maxBytes long.
*/
struct SettingsFileCheck
{
    static constexpr size_t maxBytes = 64 * 1024;
    static constexpr int maxValues = 256;

    /** Empty when the bytes may be handed to the properties file, else what is wrong with them. */
    static juce::String check (const void* data, size_t numBytes);

    /** Reads and checks a file: empty when it is missing (nothing to read) or acceptable. */
    static juce::String checkFile (const juce::File& file);
};
