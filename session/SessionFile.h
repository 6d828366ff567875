#pragma once

#include "session/SessionData.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** The session file (.tzo): one job record as UTF-8 JSON, "format" 1, CR LF line ends. */
namespace Session
{
/** Writes the record; the file's "createdAt" is the time of writing. On failure the old file stays. */
bool save (const Data& data, const juce::File& file, juce::String& error);

/** As save, and on success `notice` says what the user should know of a save that happened all the same
    (a folder that could not be flushed to the disk after the file replaced the old one); empty when
    nothing. */
bool save (const Data& data, const juce::File& file, juce::String& error, juce::String& notice);

/** Fills the record from a file; on failure the record is left as it was given. */
bool load (Data& data, const juce::File& file, juce::String& error);

/** As load, and on success `notice` says what the reader changed in what the file holds (empty when
    nothing): curves that could not be read (loaded empty), and a channel id listed twice that keeps only its
    last channel. Only a regular file is read, and a file that changes while it is read is refused. */
bool load (Data& data, const juce::File& file, juce::String& error, juce::String& notice);

/** As load, ending early (refused) once `stop` is set. */
bool load (Data& data, const juce::File& file, juce::String& error, juce::String& notice,
           const std::atomic<bool>& stop);

/** Fills the record from the bytes of a session file (the checks of load after the file was read). */
bool loadFromBytes (Data& data, const void* bytes, size_t numBytes, juce::String& error);
bool loadFromBytes (Data& data, const void* bytes, size_t numBytes, juce::String& error,
                    juce::String& notice);

/** True for the ids of the speaker channels the screens have rows for. A session may hold others: they
    stay in the record but no screen shows them. */
bool isScreenChannelId (const juce::String& id);

/** A float list as Base64 of its little-endian IEEE bytes (bit-exact); empty list, empty text. */
juce::String floatsToBase64 (const std::vector<float>& values);
std::vector<float> floatsFromBase64 (const juce::String& text);

/** A float list as a JSON array of numbers, and back (null and non-numbers read as 0). */
juce::var floatsToVar (const std::vector<float>& values);
std::vector<float> floatsFromVar (const juce::var& value);

/** Files larger than this are refused before they are read. */
inline constexpr juce::int64 maxSessionFileBytes = (juce::int64) 256 * 1024 * 1024;

/** The number of nested objects and arrays the reader accepts: the format itself needs three. */
inline constexpr int maxSessionNesting = 8;

/** The most channels a file may hold: far more than any car has speakers (the screens have 19). The same
    bound holds for its refused channels. */
inline constexpr int maxSessionChannels = 1024;

/** The most values (objects, lists, texts, numbers) the reader makes of a file, so that a file of many tiny
    parts cannot take memory far beyond its size; a full record of maxSessionChannels channels needs about a
    fifth of them. Keys the record does not know are read and dropped, and not counted. */
inline constexpr size_t maxSessionValues = 1 << 16;
} // namespace Session
