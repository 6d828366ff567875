#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

/** Takes the long Base64 texts of the curves out of the bytes of a session file and decodes them on the
    way, in one pass over the bytes, so that what is left to check and parse as JSON is small and the file's
    bytes need not be held in memory while the record is made from them.

    A text is taken when it is the value of a property named in the keys, holds no escape and decodes as
    Base64Codec::decodeFloats decodes it; its place in what is left holds one character instead. Every
    other byte is left as it is, so that the JSON left reads as the bytes did, with the same checks and the
    same outcome; a curve text that is not taken is decoded from what is left as before. At most maxCurves
    texts are taken (the first ones), so that the curves made cost memory close to the bytes they came from
    however small they are; the texts after them are left in place.
*/
class CurveExtractor
{
public:
    struct Result
    {
        std::string rest;                            // the bytes, less the texts taken out
        std::map<size_t, std::vector<float>> curves; // the curves taken, by the place of their text in rest
        bool complete = true;                        // false when the input ended before its size
    };

    static Result extract (const char* bytes, size_t numBytes, const juce::Array<juce::Identifier>& keys,
                           size_t maxCurves = std::numeric_limits<size_t>::max());

    /** Reads up to numBytes of the input from offset into `into`, returning how many it read: fewer when the
        input ends there. */
    using Read = std::function<size_t (size_t offset, char* into, size_t numBytes)>;

    /** As extract, with the input read a piece of a few megabytes at a time, so that it is never held
        whole. When a read gives fewer bytes than asked the extraction stops there, with `complete` false. */
    static Result extract (const Read& read, size_t numBytes, const juce::Array<juce::Identifier>& keys,
                           size_t maxCurves = std::numeric_limits<size_t>::max());
};
