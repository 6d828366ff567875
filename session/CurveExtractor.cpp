#include "session/CurveExtractor.h"

#include "session/Base64Codec.h"
#include "session/HugePages.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace
{
/** The size of the pieces a long text is searched and decoded in. */
constexpr size_t stretch = (size_t) 4 << 20;

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

/** Thrown when the input ends before its size: what was read is no whole input. */
struct InputEnded
{
};

/** The input as far as it is held: all of it in memory, or a window of `stretch` bytes read from it when
    bytes outside the window are asked for (bytes of the window still wanted are kept, not read again). */
class Window
{
public:
    Window (const char* bytes, size_t numBytes) : held (bytes), filled (numBytes), size (numBytes) {}

    Window (const CurveExtractor::Read& r, size_t numBytes)
        : read (&r), buffer (new char[std::min (stretch, numBytes)]), held (buffer.get()), size (numBytes)
    {
    }

    /** The bytes held from pos (< the input's size) on, at least min (wanted, stretch) of them when the
        input has as many: the first and how many. */
    std::pair<const char*, size_t> from (size_t pos, size_t wanted = 1)
    {
        if (pos < base || pos + std::min ({wanted, stretch, size - pos}) > base + filled)
            load (pos);
        return {held + (pos - base), base + filled - pos};
    }

    char at (size_t pos) { return *from (pos).first; }

private:
    const CurveExtractor::Read* read = nullptr;
    std::unique_ptr<char[]> buffer;
    const char* held;
    size_t base = 0, filled = 0, size = 0;

    void load (size_t pos)
    {
        const auto kept = pos >= base && pos < base + filled ? base + filled - pos : (size_t) 0;
        if (kept > 0)
            std::memmove (buffer.get(), held + (pos - base), kept);
        const auto wanted = std::min (stretch, size - pos);
        const auto got = (*read) (pos + kept, buffer.get() + kept, wanted - kept);
        if (got != wanted - kept)
            throw InputEnded();
        base = pos;
        filled = wanted;
    }
};

class Extraction
{
public:
    Extraction (Window& w, size_t n, const juce::Array<juce::Identifier>& k, size_t most)
        : window (w), numBytes (n), keys (k), maxCurves (most)
    {
        result.rest.reserve (std::min<size_t> (numBytes, 1 << 20));
    }

    CurveExtractor::Result run()
    {
        while (pos < numBytes)
        {
            const auto c = window.at (pos);
            if (c == '"' || c == '\'')
                readText (c);
            else
                readOther (c);
        }
        return std::move (result);
    }

private:
    Window& window;
    const size_t numBytes;
    const juce::Array<juce::Identifier>& keys;
    const size_t maxCurves;
    CurveExtractor::Result result;
    size_t pos = 0;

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
        const auto start = pos, restStart = result.rest.size();
        auto end = pos + 1;
        bool escaped = false, skipNext = false, closed = false;
        result.rest.push_back (quote);
        while (end < numBytes && !closed)
        {
            const auto [piece, held] = window.from (end);
            const auto size = std::min (held, numBytes - end);
            size_t i = 0;
            for (; i < size && !closed; ++i)
            {
                if (skipNext)
                    skipNext = false;
                else if (piece[i] == '\\')
                    escaped = skipNext = true;
                else
                    closed = piece[i] == quote;
            }
            result.rest.append (piece, i);
            end += i;
        }
        const auto length = end - start;
        lastText = !escaped && length >= 2 && length < 64
                       ? juce::String::fromUTF8 (result.rest.data() + restStart + 1, (int) (length - 2))
                       : juce::String();
        afterText = true;
        pos = end;
    }

    /** The end of the text that starts at `from`: the place of its closing quote, or nothing when an
        escape comes first or it does not end. */
    std::optional<size_t> endOfPlainText (size_t from, char quote)
    {
        for (size_t piece = from; piece < numBytes;)
        {
            const auto [bytes, held] = window.from (piece);
            const auto size = std::min ({stretch, held, numBytes - piece});
            const auto* closing = static_cast<const char*> (std::memchr (bytes, quote, size));
            const auto searched = closing != nullptr ? (size_t) (closing - bytes) : size;
            if (std::memchr (bytes, '\\', searched) != nullptr)
                return std::nullopt;
            if (closing != nullptr)
                return piece + searched;
            piece += size;
        }
        return std::nullopt;
    }

    bool takeCurve (char quote)
    {
        const auto from = pos + 1;
        if (from < numBytes)
            window.from (from, stretch); // a text shorter than the window is searched and decoded in it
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
            const auto written =
                Base64Codec::decode (window.from (from + piece, size).first, size, out + decoded);
            if (written < 0)
                return std::nullopt;
            decoded += (size_t) written;
        }
        values.resize (decoded / sizeof (float));
        return values;
    }
};
} // namespace

CurveExtractor::Result CurveExtractor::extract (const char* bytes, size_t numBytes,
                                                const juce::Array<juce::Identifier>& keys, size_t maxCurves)
{
    Window window (bytes, numBytes);
    return Extraction (window, numBytes, keys, maxCurves).run();
}

CurveExtractor::Result CurveExtractor::extract (const Read& read, size_t numBytes,
                                                const juce::Array<juce::Identifier>& keys, size_t maxCurves)
{
    try
    {
        Window window (read, numBytes);
        return Extraction (window, numBytes, keys, maxCurves).run();
    }
    catch (const InputEnded&)
    {
        Result ended;
        ended.complete = false;
        return ended;
    }
}
