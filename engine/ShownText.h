#pragma once

#include <juce_core/juce_core.h>

/** What a label, a table row, a chart legend, a report or a window title shows of a text that came from a
    file. Laying out a text takes time that grows with its length (a name of a megabyte in a label held the
    window for seconds), and nothing that long is read on one line anyway: such a text is shown up to a
    bound, while the record that holds it keeps it whole.
*/
namespace ShownText
{
/** The most characters shown of one text, the ellipsis included: far more than any line that the program
    writes itself, or that a technician types as a title. */
inline constexpr int maxChars = 400;

/** The most characters shown of a name, a time stamp or a version among other texts on a line (a summary,
    a status line, a table cell): more than twice the program's own longest (a time stamp has 29). */
inline constexpr int maxNameChars = 40;

/** Whether a cut between these two characters would split a UTF-16 surrogate pair: a text read from a file
    that escaped a character beyond U+FFFF as its two UTF-16 halves (U+D83D U+DE00 for U+1F600) holds both
    halves, and half of one stands for nothing. */
bool splitsPair (juce::juce_wchar before, juce::juce_wchar after) noexcept;

/** The text itself when it has at most `limit` characters, else its first `limit` - 1 characters and an
    ellipsis (one fewer where the last of them would be the first half of a pair). Takes time in proportion
    to the bound, not to the text. */
juce::String of (const juce::String& text, int limit = maxChars);

/** The text with every unbroken word longer than `limit` characters cut to its first `limit` - 1 and an
    ellipsis (never between the halves of a pair): for a text shown whole over many lines, which wraps only
    between words. */
juce::String withWordsOf (const juce::String& text, int limit);
} // namespace ShownText
