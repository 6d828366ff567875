#include "session/JsonReader.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
/** A juce::String holding exactly these UTF-8 bytes, made without looking at each character. */
juce::String stringFromBytes (const char* bytes, size_t numBytes)
{
    if (numBytes == 0)
        return {};
    juce::String text;
    text.preallocateBytes (numBytes);
    auto* dest = text.getCharPointer().getAddress();
    std::memcpy (dest, bytes, numBytes);
    dest[numBytes] = 0;
    return text;
}

void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    char buffer[8] = {};
    juce::CharPointer_UTF8 dest (buffer);
    dest.write (c);
    out.append (buffer, (size_t) (dest.getAddress() - buffer));
}

struct SyntaxError
{
};

/** The text ends where the JSON needs more: a file cut short. */
struct EndOfText
{
};

struct TooManyValues
{
};

/** What becomes of a value that is read. */
enum class Mode
{
    make,    // made as juce::JSON makes it
    rawText, // made, a text without escapes as a RawText
    skip     // read for its syntax alone
};

class Parser
{
public:
    Parser (const char* text, size_t numBytes, const JsonReader::Options& optionsToUse)
        : pos (text), end (text + numBytes), options (optionsToUse)
    {
        for (const auto& key : options.keptKeys)
            keptNames.push_back (key.toString().toStdString());
    }

    juce::var parseRoot()
    {
        skipWhitespace();
        if (peek() == '{' || peek() == '[')
            countValue();
        if (matchIf ('{'))
            return parseObject (1, true);
        if (matchIf ('['))
            return parseArray (1, true);
        if (peek() != 0)
            throw SyntaxError();
        return {};
    }

private:
    const char* pos;
    const char* const end;
    const JsonReader::Options& options;
    std::vector<std::string> keptNames; // the texts of options.keptKeys, in the same order
    size_t made = 0;

    char peek() const noexcept { return pos < end ? *pos : 0; }

    /** The text is wrong at pos: it ends too soon there, or holds what JSON does not allow. */
    [[noreturn]] void fail() const
    {
        if (pos >= end)
            throw EndOfText();
        throw SyntaxError();
    }

    bool matchIf (char c) noexcept
    {
        if (peek() != c)
            return false;
        ++pos;
        return true;
    }

    /** The character at pos (decoded when it is not ASCII) and the number of bytes it takes. */
    juce::juce_wchar charAt (const char* p, size_t& length) const noexcept
    {
        if (p >= end)
        {
            length = 0;
            return 0;
        }
        if ((unsigned char) *p < 0x80)
        {
            length = 1;
            return (juce::juce_wchar) *p;
        }
        juce::CharPointer_UTF8 c (const_cast<char*> (p));
        const auto start = c.getAddress();
        const auto value = c.getAndAdvance();
        length = (size_t) (c.getAddress() - start);
        return value;
    }

    static bool isWhitespace (juce::juce_wchar c) noexcept
    {
        return c != 0 && juce::CharacterFunctions::isWhitespace (c);
    }

    void skipWhitespace() noexcept
    {
        for (;;)
        {
            size_t length = 0;
            if (!isWhitespace (charAt (pos, length)))
                return;
            pos += length;
        }
    }

    void enter (int depth) const
    {
        if (depth > options.maxDepth)
            throw SyntaxError();
    }

    void countValue()
    {
        if (++made > options.maxValues)
            throw TooManyValues();
    }

    /** The name of a property that is made, or an invalid one when the property is dropped. */
    juce::Identifier readName (bool make)
    {
        std::string scratch;
        const auto text = readText ('"', scratch);
        if (text.empty())
            throw SyntaxError();
        if (!make)
            return {};
        if (keptNames.empty())
            return juce::Identifier (stringFromBytes (text.data(), text.size()));
        for (size_t i = 0; i < keptNames.size(); ++i)
            if (keptNames[i] == text)
                return options.keptKeys.getReference ((int) i);
        return {};
    }

    juce::var parseObject (int depth, bool make)
    {
        enter (depth);
        auto* object = make ? new juce::DynamicObject() : nullptr;
        juce::var result (object);
        for (;;)
        {
            skipWhitespace();
            const auto c = peek();
            if (c == 0)
                fail();
            ++pos;
            if (c == '}')
                break;
            if (c != '"')
                throw SyntaxError();

            const auto name = readName (make);
            skipWhitespace();
            if (!matchIf (':'))
                fail();
            if (!name.isValid())
                parseAny (depth, Mode::skip);
            else
                object->getProperties().set (
                    name, parseAny (depth, options.rawTextKeys.contains (name) ? Mode::rawText : Mode::make));

            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf ('}'))
                break;
            fail();
        }
        return result;
    }

    juce::var parseArray (int depth, bool make)
    {
        enter (depth);
        juce::var result = make ? juce::var (juce::Array<juce::var>{}) : juce::var();
        auto* list = result.getArray();
        for (;;)
        {
            skipWhitespace();
            if (matchIf (']'))
                break;
            if (peek() == 0)
                fail();
            if (make)
                list->add (parseAny (depth, Mode::make));
            else
                parseAny (depth, Mode::skip);
            skipWhitespace();
            if (matchIf (','))
                continue;
            if (matchIf (']'))
                break;
            fail();
        }
        return result;
    }

    juce::var parseAny (int depth, Mode mode)
    {
        skipWhitespace();
        const auto c = peek();
        if (c == 0)
            fail();
        const bool make = mode != Mode::skip;
        if (make)
            countValue();
        ++pos;
        switch (c)
        {
        case '{':
            return parseObject (depth + 1, make);
        case '[':
            return parseArray (depth + 1, make);
        case '"':
        case '\'':
            if (mode == Mode::rawText)
                return parseRawText (c);
            if (make)
                return parseString (c);
            skipText (c);
            return {};
        case '-':
            skipWhitespace();
            return parseNumber (true);
        case 't':
            return literal ("rue", juce::var (true));
        case 'f':
            return literal ("alse", juce::var (false));
        case 'n':
            return literal ("ull", juce::var());
        default:
            if (c >= '0' && c <= '9')
            {
                --pos;
                return parseNumber (false);
            }
            throw SyntaxError();
        }
    }

    juce::var literal (const char* rest, juce::var value)
    {
        for (; *rest != 0; ++rest)
            if (!matchIf (*rest))
                fail();
        return value;
    }

    static bool isNumberChar (char c) noexcept
    {
        return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    }

    juce::var parseNumber (bool isNegative)
    {
        const auto* start = pos;
        if (!(peek() >= '0' && peek() <= '9'))
            fail();
        juce::int64 value = 0;
        for (;;)
        {
            const auto c = peek();
            if (c >= '0' && c <= '9')
            {
                if (value > (std::numeric_limits<juce::int64>::max() - 9) / 10)
                    throw SyntaxError();
                value = value * 10 + (c - '0');
                ++pos;
                continue;
            }
            if (c == 'e' || c == 'E' || c == '.')
            {
                const auto d = readDouble (start);
                return juce::var (isNegative ? -d : d);
            }
            if (c == 0)
                fail(); // every value is inside an object or a list, which a number cannot end
            size_t length = 0;
            const auto wide = charAt (pos, length);
            if (wide == 0 || wide == ',' || wide == '}' || wide == ']' || isWhitespace (wide))
                break;
            throw SyntaxError();
        }
        const auto corrected = isNegative ? -value : value;
        return (value >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
    }

    /** juce's own text-to-double reading, on a zero-terminated copy of the number's characters. */
    double readDouble (const char* start)
    {
        auto* stop = start;
        while (stop < end && isNumberChar (*stop))
            ++stop;
        std::string digits (start, stop);
        juce::CharPointer_UTF8 text (digits.data());
        const auto value = juce::CharacterFunctions::readDoubleValue (text);
        pos = start + (text.getAddress() - digits.data());
        // A number that runs to the end of the text ("1.", "1e-") may be one cut short; either way its object
        // or list is never closed.
        if (stop >= end)
        {
            pos = end;
            fail();
        }
        return value;
    }

    /** A RawText when the text holds no escape; otherwise the text itself. */
    juce::var parseRawText (char quote)
    {
        const auto* start = pos;
        auto* stop = start;
        while (stop < end && *stop != quote && *stop != '\\')
            ++stop;
        if (stop < end && *stop == quote && stop > start)
        {
            pos = stop + 1;
            return juce::var (new JsonReader::RawText (start, (size_t) (stop - start)));
        }
        return parseString (quote);
    }

    juce::String parseString (char quote)
    {
        std::string scratch;
        const auto text = readText (quote, scratch);
        return stringFromBytes (text.data(), text.size());
    }

    void skipText (char quote)
    {
        std::string scratch;
        readText (quote, scratch);
    }

    /** The bytes of the text that starts at pos, its escapes decoded: the bytes in place when it holds none,
        otherwise those of `scratch`. */
    std::string_view readText (char quote, std::string& scratch)
    {
        // Fast path: no escape before the closing quote, so the bytes are the text.
        const auto* start = pos;
        auto* stop = start;
        while (stop < end && *stop != quote && *stop != '\\')
            ++stop;
        if (stop >= end)
        {
            pos = end;
            fail();
        }
        if (*stop == quote)
        {
            pos = stop + 1;
            return {start, (size_t) (stop - start)};
        }

        scratch.assign (start, stop);
        pos = stop;
        for (;;)
        {
            if (pos >= end)
                fail();
            const auto c = *pos++;
            if (c == quote)
                break;
            if (c != '\\')
            {
                scratch.push_back (c);
                continue;
            }
            const auto decoded = unescape();
            if (decoded == 0)
                throw SyntaxError();
            appendUtf8 (scratch, decoded);
        }
        return scratch;
    }

    /** The character after a backslash, as juce's parser reads it. */
    juce::juce_wchar unescape()
    {
        size_t length = 0;
        const auto c = charAt (pos, length);
        pos += length;
        switch (c)
        {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'u':
        {
            juce::juce_wchar value = 0;
            for (int i = 0; i < 4; ++i)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) peek());
                if (digit < 0)
                    fail();
                ++pos;
                value = (value << 4) + (juce::juce_wchar) digit;
            }
            return value;
        }
        default:
            return c; // quotes, backslash, slash and unknown escapes stand for themselves
        }
    }
};
} // namespace

juce::Result JsonReader::parse (const char* text, size_t numBytes, juce::var& result, const Options& options)
{
    try
    {
        result = Parser (text, numBytes, options).parseRoot();
    }
    catch (const SyntaxError&)
    {
        return juce::Result::fail ("JSON syntax error");
    }
    catch (const EndOfText&)
    {
        return juce::Result::fail (endsTooSoon());
    }
    catch (const TooManyValues&)
    {
        return juce::Result::fail (tooManyValues());
    }
    return juce::Result::ok();
}
