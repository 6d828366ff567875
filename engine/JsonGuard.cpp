#include "engine/JsonGuard.h"

#include "engine/JsonReader.h"

#include <string>
#include <unordered_set>

namespace
{
bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

/** True when the decimal digits [start, end) exceed 9223372036854775807. */
bool exceedsInt64 (juce::String::CharPointerType start, juce::String::CharPointerType end)
{
    // Leading zeros do not count.
    while (start != end && *start == '0' && (start + 1) != end)
        ++start;

    static constexpr const char* largest = "9223372036854775807";
    const auto numDigits = (int) (end - start);
    if (numDigits != 19)
        return numDigits > 19;

    for (int i = 0; i < 19; ++i, ++start)
        if (*start != (juce::juce_wchar) largest[i])
            return *start > (juce::juce_wchar) largest[i];
    return false;
}

/** True when a colon follows, after white space: the text before was the name of a property. */
bool isPropertyName (juce::String::CharPointerType afterText)
{
    while (juce::CharacterFunctions::isWhitespace (*afterText))
        ++afterText;
    return *afterText == ':';
}
} // namespace

juce::String checkJsonShape (const juce::String& text, int maxDepth, int maxNames)
{
    auto p = text.getCharPointer();
    int depth = 0;
    int line = 1;
    std::unordered_set<std::string> names;

    while (!p.isEmpty())
    {
        const auto c = *p;

        if (c == '\n')
        {
            ++line;
            ++p;
        }
        else if (c == '"' || c == '\'')
        {
            // A string: brackets and digits inside it do not count.
            const auto start = p;
            ++p;
            while (!p.isEmpty() && *p != c)
            {
                if (*p == '\\')
                {
                    ++p;
                    if (p.isEmpty())
                        break;
                }
                if (*p == '\n')
                    ++line;
                ++p;
            }
            if (!p.isEmpty())
                ++p;
            if (isPropertyName (p) && names.emplace (start.getAddress(), p.getAddress()).second &&
                (int) names.size() > maxNames)
                return "The JSON text names more than " + juce::String (maxNames) +
                       " different properties (line " + juce::String (line) + ").";
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return "The JSON text nests lists and objects deeper than " + juce::String (maxDepth) +
                       " levels (line " + juce::String (line) + ").";
            ++p;
        }
        else if (c == ']' || c == '}')
        {
            depth = juce::jmax (0, depth - 1);
            ++p;
        }
        else if (c == '-')
        {
            // JUCE's parser takes whatever follows a minus sign (after white space) as the first digit.
            auto next = p + 1;
            while (juce::CharacterFunctions::isWhitespace (*next))
                ++next;
            if (!isDigit (*next))
                return "A minus sign on line " + juce::String (line) + " is not followed by a number.";
            ++p;
        }
        else if (isDigit (c))
        {
            const auto start = p;
            while (isDigit (*p))
                ++p;
            const auto end = p;

            // JUCE's parser gathers the digits before a fraction or an exponent in a 64-bit integer too.
            if (exceedsInt64 (start, end))
            {
                auto digits = juce::String (start, end);
                if (digits.length() > 24)
                    digits = digits.substring (0, 20) + "...";
                return "The number " + digits + " on line " + juce::String (line) +
                       " is too large to be read exactly.";
            }
            while (isDigit (*p) || *p == '.')
                ++p;
            if (*p == 'e' || *p == 'E')
            {
                // JUCE reads the exponent into an int without a bound; no value needs more than 4 digits.
                ++p;
                if (*p == '+' || *p == '-')
                    ++p;
                while (*p == '0')
                    ++p;
                int exponentDigits = 0;
                for (; isDigit (*p); ++p)
                    ++exponentDigits;
                if (exponentDigits > 4)
                    return "A number on line " + juce::String (line) +
                           " has an exponent too large to be read.";
            }
        }
        else
        {
            ++p;
        }
    }
    return {};
}

juce::Result parseJsonSafely (const juce::String& text, juce::var& result, int maxDepth, int maxNames)
{
    if (auto problem = checkJsonShape (text, maxDepth, maxNames); problem.isNotEmpty())
        return juce::Result::fail (problem);
    JsonReader::Options options;
    options.maxDepth = maxDepth;
    return JsonReader::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), result, options);
}
