#include <gtest/gtest.h>

#include "engine/ShownText.h"
#include "session/BoundedTextField.h"

// A text read from a file that escaped a character beyond U+FFFF holds the character's two UTF-16 halves
// (the reader keeps them as the file gave them). Wherever a text is shown up to a bound, the cut falls
// before such a pair or after it, never between its halves: half of a pair stands for no character.
namespace
{
constexpr juce::juce_wchar high = 0xd83d, low = 0xde00, ellipsis = 0x2026;

/** `count` times 'x', the text given, then `after` times 'y'. */
juce::String text (int count, std::initializer_list<juce::juce_wchar> middle, int after = 0)
{
    auto s = juce::String::repeatedString ("x", count);
    for (auto c : middle)
        s += juce::String::charToString (c);
    return s + juce::String::repeatedString ("y", after);
}

/** The first place where the text holds half of a pair alone, or -1. */
int loneHalfAt (const juce::String& s)
{
    int index = 0;
    bool afterHigh = false;
    for (auto c = s.getCharPointer(); !c.isEmpty(); ++c, ++index)
    {
        const auto ch = *c;
        const bool isHigh = ch >= 0xd800 && ch < 0xdc00, isLow = ch >= 0xdc00 && ch < 0xe000;
        if ((afterHigh && !isLow) || (!afterHigh && isLow))
            return index - (afterHigh ? 1 : 0);
        afterHigh = isHigh;
    }
    return afterHigh ? index - 1 : -1;
}
} // namespace

TEST (ShownText, NeverCutsBetweenTheHalvesOfAPair)
{
    constexpr int bound = ShownText::maxNameChars;
    struct Case
    {
        const char* what;
        juce::String text, shown;
    };
    const Case cases[] = {
        {"the pair where the ellipsis goes", text (bound - 2, {high, low}, 5), text (bound - 2, {ellipsis})},
        {"the pair right before the ellipsis", text (bound - 3, {high, low}, 5),
         text (bound - 3, {high, low, ellipsis})},
        {"the pair ending the text at the bound", text (bound - 2, {high, low}),
         text (bound - 2, {high, low})},
        {"the pair after the bound", text (bound, {high, low}), text (bound - 1, {ellipsis})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto shown = ShownText::of (c.text, bound);
        EXPECT_EQ (shown, c.shown);
        EXPECT_LE (shown.length(), bound);
        EXPECT_EQ (loneHalfAt (shown), -1);
    }
}

TEST (ShownText, WordsAreNeverCutBetweenTheHalvesOfAPair)
{
    constexpr int bound = 16;
    struct Case
    {
        const char* what;
        juce::String text, shown;
    };
    const Case cases[] = {
        {"the pair where the ellipsis goes", "a " + text (bound - 2, {high, low}, 5) + " b",
         "a " + text (bound - 2, {ellipsis}) + " b"},
        {"the pair right before the ellipsis", text (bound - 3, {high, low}, 5),
         text (bound - 3, {high, low, ellipsis})},
        {"the pair ending the word at the bound", text (bound - 2, {high, low}) + " b",
         text (bound - 2, {high, low}) + " b"},
        {"the pair after the bound", text (bound, {high, low}), text (bound - 1, {ellipsis})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto shown = ShownText::withWordsOf (c.text, bound);
        EXPECT_EQ (shown, c.shown);
        EXPECT_EQ (loneHalfAt (shown), -1);
    }
}

TEST (BoundedTextField, NeverCutsBetweenTheHalvesOfAPair)
{
    constexpr int word = BoundedTextField::maxWordChars;
    struct Case
    {
        const char* what;
        juce::String text;
        int limit, wordBefore, fitting;
    };
    const Case cases[] = {
        {"a pair across the length bound", text (9, {high, low}), 10, 0, 9},
        {"a pair ending at the length bound", text (8, {high, low}, 3), 10, 0, 10},
        {"a pair across the word bound", text (word - 1, {high, low}), 1 << 20, 0, word - 1},
        {"a pair across the word bound after a word", text (9, {high, low}), 1 << 20, word - 10, 9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int fitting = BoundedTextField::fittingLength (c.text, c.limit, c.wordBefore);
        EXPECT_EQ (fitting, c.fitting);
        EXPECT_EQ (loneHalfAt (c.text.substring (0, fitting)), -1);
    }

    // What is typed or pasted into a word goes in with whole pairs only.
    for (int before = word - 12; before <= word; ++before)
    {
        SCOPED_TRACE (before);
        const auto input = text (5, {high, low, high, low, high, low}, 5);
        const auto kept = BoundedTextField::withinWordBound (input, before, 0);
        EXPECT_EQ (loneHalfAt (kept), -1) << kept.length();
        EXPECT_LE (before + kept.length(), word);
        EXPECT_TRUE (input.startsWith (kept));
    }
}
