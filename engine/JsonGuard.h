#pragma once

#include <juce_core/juce_core.h>

/** The check every JSON text read from a file passes before juce::JSON parses it.

    JUCE's parser recurses once per nesting level (a few hundred thousand nested lists overflow the
    stack), wraps integers that do not fit 64 bits around without a word and reads any character
    after a minus sign as a digit; and it makes every property name a juce::Identifier, which goes into
    JUCE's one global string pool, whose time grows quadratically with the number of distinct names.
    checkJsonShape() refuses each of these: nesting deeper than maxDepth lists and objects, integers whose
    magnitude exceeds 2^63 - 1, exponents of more than four digits, a minus sign that no digit follows
    and more than maxNames different property names. It does not check the syntax otherwise; that is
    the parser's job.

    Returns an empty string when the text may be parsed, otherwise a sentence that says what is
    wrong and on which line.

    @code
    if (auto problem = checkJsonShape (text, 32); problem.isNotEmpty())
        return fail (problem);
    auto result = juce::JSON::parse (text, root);
    @endcode
*/
juce::String checkJsonShape (const juce::String& text, int maxDepth, int maxNames = 1000);

/** checkJsonShape() followed by JsonReader, which reads JSON alone (none of juce::JSON::parse's
    leniencies: anything after the root, trailing commas, single quotes...) into the values juce::JSON::parse
    gives: fails with the guard's or the reader's message (which names the line). */
juce::Result parseJsonSafely (const juce::String& text, juce::var& result, int maxDepth, int maxNames = 1000);
