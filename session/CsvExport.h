#pragma once

#include "session/SessionData.h"

namespace Session
{
/** Writes the time-alignment table and, when present, the distortion table as CSV (UTF-8 with a
    byte-order mark, CR LF). On failure the old file stays and the error text is set. */
bool writeCsv (const Data& data, const juce::File& file, juce::String& error);

/** As writeCsv, and on success `notice` says what the user should know of a save that happened all the
    same (a folder that could not be flushed), empty when there is nothing. */
bool writeCsv (const Data& data, const juce::File& file, juce::String& error, juce::String& notice);

/** The CSV text writeCsv writes (line feeds not yet turned into CR LF). */
juce::String csvText (const Data& data);

/** A text cell: quoted, inner quotes doubled, and a leading = + - @ TAB or CR prefixed with an
    apostrophe so that a spreadsheet shows it as text instead of running it as a formula. */
juce::String csvTextCell (const juce::String& text);
} // namespace Session
