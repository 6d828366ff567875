#include "engine/ShownText.h"

namespace ShownText
{
namespace
{
    const juce::juce_wchar ellipsis = 0x2026;

    bool hasWordLongerThan (const juce::String& text, int limit)
    {
        int word = 0;
        for (auto c = text.getCharPointer(); !c.isEmpty(); ++c)
            if ((word = juce::CharacterFunctions::isWhitespace (*c) ? 0 : word + 1) > limit)
                return true;
        return false;
    }
} // namespace

bool splitsPair (juce::juce_wchar before, juce::juce_wchar after) noexcept
{
    return before >= 0xd800 && before < 0xdc00 && after >= 0xdc00 && after < 0xe000;
}

juce::String of (const juce::String& text, int limit)
{
    auto end = text.getCharPointer();
    for (int i = 0; i < limit - 1 && !end.isEmpty(); ++i)
        ++end;
    // Up to one more character: the text fits when it ends there.
    if (auto next = end; next.isEmpty() || (++next).isEmpty())
        return text;
    // The ellipsis takes the place of a whole pair, never of its second half.
    if (auto last = end; end != text.getCharPointer() && splitsPair (*--last, *end))
        end = last;
    juce::String shown (text.getCharPointer(), end);
    shown += ellipsis;
    return shown;
}

juce::String withWordsOf (const juce::String& text, int limit)
{
    if (!hasWordLongerThan (text, limit))
        return text;
    juce::String shown;
    shown.preallocateBytes (text.getNumBytesAsUTF8());
    int word = 0;
    for (auto c = text.getCharPointer(); !c.isEmpty(); ++c)
    {
        const auto character = *c;
        if (juce::CharacterFunctions::isWhitespace (character))
            word = 0;
        else if (++word == limit - 1 && splitsPair (character, *(c + 1)))
        {
            // A pair that the cut would split: the ellipsis stands for it and the rest of the word, unless
            // the word ends with it.
            if (auto after = c + 2; after.isEmpty() || juce::CharacterFunctions::isWhitespace (*after))
                shown += character;
            else
            {
                shown += ellipsis;
                word = limit;
            }
            continue;
        }
        else if (word == limit)
        {
            // The ellipsis stands for the rest of the word, unless the word ends right here.
            if (auto next = c + 1; next.isEmpty() || juce::CharacterFunctions::isWhitespace (*next))
                shown += character;
            else
                shown += ellipsis;
            continue;
        }
        else if (word > limit)
            continue;
        shown += character;
    }
    return shown;
}
} // namespace ShownText
