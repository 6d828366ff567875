#include "engine/JsonReader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using Fault = JsonReader::Fault;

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

/** Thrown where the text is refused, with why. */
struct Refusal
{
    Fault fault;
};

/** The most digits an exponent has (leading zeros aside): no double needs more. */
constexpr int maxExponentDigits = 4;

/** What becomes of a value that is read. */
enum class Mode
{
    make,    // made as juce::JSON makes it
    rawText, // made, a text without escapes as a RawText
    skip     // read for its syntax alone
};

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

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
        if (pos >= end)
            return {};
        const auto c = *pos;
        if (c != '{' && c != '[')
            refuse (Fault::notObjectOrList);
        countValue();
        ++pos;
        auto root = c == '{' ? parseObject (1, true) : parseArray (1, true);
        skipWhitespace();
        if (pos < end)
            refuse (Fault::trailingContent);
        return root;
    }

    /** Where the parse stopped: the place of a refusal. */
    const char* position() const noexcept { return pos; }

private:
    const char* pos;
    const char* const end;
    const JsonReader::Options& options;
    std::vector<std::string> keptNames; // the texts of options.keptKeys, in the same order
    size_t made = 0;

    char peek() const noexcept { return pos < end ? *pos : 0; }

    [[noreturn]] static void refuse (Fault fault) { throw Refusal{fault}; }

    /** The text is wrong at pos: it ends too soon there, or holds what JSON does not allow. */
    [[noreturn]] void fail() const { refuse (pos >= end ? Fault::endsTooSoon : Fault::syntax); }

    bool matchIf (char c) noexcept
    {
        if (peek() != c)
            return false;
        ++pos;
        return true;
    }

    void skipWhitespace() noexcept
    {
        while (pos < end && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r'))
            ++pos;
    }

    void enter (int depth) const
    {
        if (depth > options.maxDepth)
            refuse (Fault::nestedTooDeeply);
    }

    void countValue()
    {
        if (++made > options.maxValues)
            refuse (Fault::tooManyValues);
    }

    /** A name or a text starts at pos (its opening quote not yet read). */
    void expectTextStart()
    {
        if (peek() == '\'')
            refuse (Fault::singleQuotes);
        if (!matchIf ('"'))
            fail();
    }

    /** The name of a property that is made, or an invalid one when the property is dropped. */
    juce::Identifier readName (bool make)
    {
        const auto* start = pos;
        std::string scratch;
        const auto text = readText (scratch);
        if (text.empty())
        {
            pos = start;
            refuse (Fault::syntax);
        }
        if (!make)
            return {};
        if (keptNames.empty())
            return juce::Identifier (stringFromBytes (text.data(), text.size()));
        for (size_t i = 0; i < keptNames.size(); ++i)
            if (keptNames[i] == text)
                return options.keptKeys.getReference ((int) i);
        return {};
    }

    /** After a comma: a closing bracket there is a trailing comma. */
    void refuseClosingAfterComma (char closing)
    {
        skipWhitespace();
        if (peek() == closing)
            refuse (Fault::trailingComma);
    }

    juce::var parseObject (int depth, bool make)
    {
        enter (depth);
        auto* object = make ? new juce::DynamicObject() : nullptr;
        juce::var result (object);
        skipWhitespace();
        if (matchIf ('}'))
            return result;
        for (;;)
        {
            skipWhitespace();
            expectTextStart();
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
            if (matchIf ('}'))
                return result;
            if (!matchIf (','))
                fail();
            refuseClosingAfterComma ('}');
        }
    }

    juce::var parseArray (int depth, bool make)
    {
        enter (depth);
        juce::var result = make ? juce::var (juce::Array<juce::var>{}) : juce::var();
        auto* list = result.getArray();
        skipWhitespace();
        if (matchIf (']'))
            return result;
        for (;;)
        {
            if (make)
                list->add (parseAny (depth, Mode::make));
            else
                parseAny (depth, Mode::skip);
            skipWhitespace();
            if (matchIf (']'))
                return result;
            if (!matchIf (','))
                fail();
            refuseClosingAfterComma (']');
        }
    }

    juce::var parseAny (int depth, Mode mode)
    {
        skipWhitespace();
        const auto c = peek();
        if (pos >= end)
            fail();
        const bool make = mode != Mode::skip;
        if (make)
            countValue();
        switch (c)
        {
        case '{':
            ++pos;
            return parseObject (depth + 1, make);
        case '[':
            ++pos;
            return parseArray (depth + 1, make);
        case '"':
        case '\'':
            expectTextStart();
            if (mode == Mode::rawText)
                return parseRawText();
            if (make)
                return parseString();
            skipText();
            return {};
        case 't':
            return literal ("true", juce::var (true));
        case 'f':
            return literal ("false", juce::var (false));
        case 'n':
            return literal ("null", juce::var());
        default:
            if (c == '-' || isDigit (c))
                return parseNumber();
            refuse (Fault::syntax);
        }
    }

    juce::var literal (const char* word, juce::var value)
    {
        for (; *word != 0; ++word)
            if (!matchIf (*word))
                fail();
        return value;
    }

    /** Reads the digits at pos; how many there were. */
    size_t skipDigits() noexcept
    {
        const auto* start = pos;
        while (pos < end && isDigit (*pos))
            ++pos;
        return (size_t) (pos - start);
    }

    /** A number as JSON writes it: a minus sign, an integer part without leading zeros, a fraction and an
        exponent, each with at least one digit. */
    juce::var parseNumber()
    {
        const auto* start = pos;
        const bool isNegative = matchIf ('-');
        const auto* integer = pos;
        const auto integerDigits = skipDigits();
        if (integerDigits == 0 || (*integer == '0' && integerDigits > 1))
        {
            pos = integerDigits == 0 ? pos : integer + 1;
            fail();
        }
        bool whole = true;
        if (matchIf ('.'))
        {
            whole = false;
            if (skipDigits() == 0)
                fail();
        }
        if (peek() == 'e' || peek() == 'E')
        {
            whole = false;
            ++pos;
            if (peek() == '+' || peek() == '-')
                ++pos;
            const auto* digits = pos;
            if (skipDigits() == 0)
                fail();
            while (digits < pos - 1 && *digits == '0')
                ++digits;
            if (pos - digits > maxExponentDigits)
                refuseAt (start, Fault::numberTooLarge);
        }
        // A number is never the root, so something must follow it.
        if (pos >= end)
            fail();
        return whole ? integerValue (start, integer, isNegative) : doubleValue (start);
    }

    [[noreturn]] void refuseAt (const char* place, Fault fault)
    {
        pos = place;
        refuse (fault);
    }

    juce::var integerValue (const char* start, const char* digits, bool isNegative)
    {
        juce::int64 value = 0;
        for (auto* p = digits; p < pos; ++p)
        {
            if (value > (std::numeric_limits<juce::int64>::max() - 9) / 10)
                refuseAt (start, Fault::numberTooLarge);
            value = value * 10 + (*p - '0');
        }
        const auto corrected = isNegative ? -value : value;
        return (value >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
    }

    /** juce's own text-to-double reading, on a zero-terminated copy of the number's characters (whose
        exponent is short enough for it): beyond what a double holds it is an infinity, as juce's. */
    juce::var doubleValue (const char* start)
    {
        std::string digits (start, pos);
        juce::CharPointer_UTF8 text (digits.data());
        return juce::var (juce::CharacterFunctions::readDoubleValue (text));
    }

    /** A RawText when the text holds no escape; otherwise the text itself. */
    juce::var parseRawText()
    {
        const auto* start = pos;
        const auto* stop = plainRunEnd (start);
        if (stop < end && *stop == '"' && stop > start)
        {
            pos = stop + 1;
            return juce::var (new JsonReader::RawText (start, (size_t) (stop - start)));
        }
        return parseString();
    }

    juce::String parseString()
    {
        std::string scratch;
        const auto text = readText (scratch);
        return stringFromBytes (text.data(), text.size());
    }

    void skipText()
    {
        std::string scratch;
        readText (scratch);
    }

    /** The end of the run of characters from `from` that stand for themselves in a text. */
    const char* plainRunEnd (const char* from) const noexcept
    {
        while (from < end && *from != '"' && *from != '\\' && (unsigned char) *from >= 0x20)
            ++from;
        return from;
    }

    /** The bytes of the text that starts at pos (after its opening quote), its escapes decoded: the bytes in
        place when it holds none, otherwise those of `scratch`. */
    std::string_view readText (std::string& scratch)
    {
        const auto* start = pos;
        pos = plainRunEnd (start);
        if (pos < end && *pos == '"')
            return {start, (size_t) (pos++ - start)};

        scratch.assign (start, pos);
        for (;;)
        {
            const auto* run = plainRunEnd (pos);
            scratch.append (pos, run);
            pos = run;
            if (pos >= end)
                fail();
            if (*pos == '"')
            {
                ++pos;
                return scratch;
            }
            if (*pos != '\\')
                refuse (Fault::controlInText);
            const auto* escape = pos++;
            const auto decoded = unescape();
            if (decoded == 0)
                refuseAt (escape, Fault::nulInText);
            appendUtf8 (scratch, decoded);
        }
    }

    /** The character after a backslash. */
    juce::juce_wchar unescape()
    {
        if (pos >= end)
            fail();
        const auto c = *pos++;
        switch (c)
        {
        case '"':
        case '\\':
        case '/':
            return (juce::juce_wchar) c;
        case 'a': // written by juce::JSON for a bell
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
            --pos;
            refuse (Fault::unknownEscape);
        }
    }
};

const char* describe (Fault fault)
{
    switch (fault)
    {
    case Fault::none:
        return "";
    case Fault::endsTooSoon:
        return "the text ends before the JSON does";
    case Fault::notObjectOrList:
        return "the text is not an object or a list";
    case Fault::trailingContent:
        return "more follows the end of the JSON";
    case Fault::trailingComma:
        return "a comma before a closing bracket";
    case Fault::singleQuotes:
        return "a text in single quotes";
    case Fault::nulInText:
        return "a NUL character (\\u0000) in a text";
    case Fault::controlInText:
        return "a control character unescaped in a text";
    case Fault::unknownEscape:
        return "an escape JSON does not know";
    case Fault::numberTooLarge:
        return "a number too large to be read";
    case Fault::nestedTooDeeply:
        return "lists and objects nested too deeply";
    case Fault::tooManyValues:
        return "more values than allowed";
    case Fault::syntax:
    default:
        return "JSON syntax error";
    }
}
} // namespace

juce::Result JsonReader::parse (const char* text, size_t numBytes, juce::var& result, const Options& options)
{
    Failure failure;
    return parse (text, numBytes, result, options, failure);
}

juce::Result JsonReader::parse (const char* text, size_t numBytes, juce::var& result, const Options& options,
                                Failure& failure)
{
    failure = {};
    Parser parser (text, numBytes, options);
    try
    {
        result = parser.parseRoot();
        return juce::Result::ok();
    }
    catch (const Refusal& refusal)
    {
        result = juce::var();
        const auto* place = std::min (parser.position(), text + numBytes);
        failure = {refusal.fault, 1 + (int) std::count (text, place, '\n')};
    }
    if (failure.fault == Fault::endsTooSoon)
        return juce::Result::fail (endsTooSoon());
    if (failure.fault == Fault::tooManyValues)
        return juce::Result::fail (tooManyValues());
    return juce::Result::fail (juce::String (describe (failure.fault)) + " on line " +
                               juce::String (failure.line));
}
