#include "session/CurveExtractor.h"

#include "session/Base64Codec.h"
#include "session/HugePages.h"

#include <cstring>
#include <optional>

namespace
{
/** Bytes read between two releases, and the size of the pieces a long text is searched and decoded in. */
constexpr size_t stretch = (size_t) 4 << 20;

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

class Extraction
{
public:
    Extraction (const char* b, size_t n, const juce::Array<juce::Identifier>& k,
                const CurveExtractor::Release& r, size_t most)
        : bytes (b), numBytes (n), keys (k), release (r), maxCurves (most)
    {
        result.rest.reserve (std::min<size_t> (numBytes, 1 << 20));
    }

    CurveExtractor::Result run()
    {
        while (pos < numBytes)
        {
            const auto c = bytes[pos];
            if (c == '"' || c == '\'')
                readText (c);
            else
                readOther (c);
            releaseRead();
        }
        return std::move (result);
    }

private:
    const char* const bytes;
    const size_t numBytes;
    const juce::Array<juce::Identifier>& keys;
    const CurveExtractor::Release& release;
    const size_t maxCurves;
    CurveExtractor::Result result;
    size_t pos = 0, released = 0;

    // What comes before a value: a text, then a colon, make the text the name of the value that follows.
    juce::String lastText, valueName;
    bool afterText = false;

    void readOther (char c)
    {
        result.rest.push_back (c);
        ++pos;
        if (isSpace (c))
            return;
        valueName = (c == ':' && afterText) ? lastText : juce::String();
        afterText = false;
    }

    /** True when the text about to be read is the value of one of the keys. The name is compared as a text:
        making it an Identifier would put every name of the file into JUCE's global string pool. */
    bool isCurveValue() const
    {
        if (valueName.isEmpty() || result.curves.size() >= maxCurves)
            return false;
        for (const auto& key : keys)
            if (key.toString() == valueName)
                return true;
        return false;
    }

    void readText (char quote)
    {
        const bool curve = isCurveValue();
        valueName = {};
        if (!(curve && takeCurve (quote)))
            copyText (quote);
    }

    /** Copies a text, quotes and escapes included, as it is. */
    void copyText (char quote)
    {
        const auto start = pos;
        auto end = pos + 1;
        bool escaped = false;
        while (end < numBytes && bytes[end] != quote)
        {
            escaped = escaped || bytes[end] == '\\';
            end += bytes[end] == '\\' ? 2 : 1;
        }
        end = std::min (end + 1, numBytes);
        result.rest.append (bytes + start, end - start);
        const auto length = end - start;
        lastText = !escaped && length >= 2 && length < 64
                       ? juce::String::fromUTF8 (bytes + start + 1, (int) (length - 2))
                       : juce::String();
        afterText = true;
        pos = end;
    }

    /** The end of the text that starts at `from`: the place of its closing quote, or nothing when an
        escape comes first or it does not end. */
    std::optional<size_t> endOfPlainText (size_t from, char quote)
    {
        for (size_t piece = from; piece < numBytes; piece += stretch)
        {
            const auto size = std::min (stretch, numBytes - piece);
            const auto* closing = static_cast<const char*> (std::memchr (bytes + piece, quote, size));
            const auto searched = closing != nullptr ? (size_t) (closing - (bytes + piece)) : size;
            if (std::memchr (bytes + piece, '\\', searched) != nullptr)
                return std::nullopt;
            if (closing != nullptr)
                return piece + searched;
            releaseUpTo (piece + size);
        }
        return std::nullopt;
    }

    bool takeCurve (char quote)
    {
        const auto from = pos + 1;
        const auto end = endOfPlainText (from, quote);
        if (!end.has_value() || *end == from)
            return false;
        auto values = decode (from, *end - from);
        if (!values.has_value())
            return false;

        result.rest.push_back (quote);
        result.curves[result.rest.size()] = std::move (*values);
        result.rest.push_back ('A');
        result.rest.push_back (quote);
        pos = *end + 1;
        lastText = {};
        afterText = true;
        return true;
    }

    /** The floats of a Base64 text, as Base64Codec::decodeFloats gives them, decoded piece by piece;
        nothing when the text is not Base64. */
    std::optional<std::vector<float>> decode (size_t from, size_t numChars)
    {
        if (numChars % 4 != 0)
            return std::nullopt;
        std::vector<float> values;
        values.reserve (Base64Codec::maxDecodedSize (numChars) / sizeof (float) + 1);
        HugePages::advise (values.data(), values.capacity() * sizeof (float));
        values.resize (values.capacity());
        auto* out = reinterpret_cast<juce::uint8*> (values.data());
        size_t decoded = 0;
        for (size_t piece = 0; piece < numChars; piece += stretch)
        {
            const auto size = std::min (stretch, numChars - piece);
            const auto written = Base64Codec::decode (bytes + from + piece, size, out + decoded);
            if (written < 0)
                return std::nullopt;
            decoded += (size_t) written;
            releaseUpTo (from + piece + size);
        }
        values.resize (decoded / sizeof (float));
        return values;
    }

    void releaseRead()
    {
        if (pos - released >= stretch)
            releaseUpTo (pos);
    }

    void releaseUpTo (size_t end)
    {
        if (release != nullptr && end > released)
            release (bytes + released, end - released);
        released = std::max (released, end);
    }
};
} // namespace

CurveExtractor::Result CurveExtractor::extract (const char* bytes, size_t numBytes,
                                                const juce::Array<juce::Identifier>& keys,
                                                const Release& release, size_t maxCurves)
{
    return Extraction (bytes, numBytes, keys, release, maxCurves).run();
}
