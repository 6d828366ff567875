/*
 * Runs tables of small inputs through the JSON checks and the byte decoder and compares the
 * outcome with a verdict, a message fragment or a decoded text. checkJsonShape is tested alone on
 * its returned problem text, where empty means accepted. parseJsonSafely is tested on its result,
 * its message and the values it leaves in the caller's var. textFromBytes gets raw bytes with an
 * explicit length. The cases share no state, so a row can be added without touching the others.
 */
#include <gtest/gtest.h>

#include "engine/JsonGuard.h"
#include "engine/TextDecoding.h"

namespace
{
/** A list of `objects` objects, each naming the properties "k0" to "k<names - 1>". */
juce::String namesText (int names, int objects)
{
    juce::StringArray properties;
    for (int i = 0; i < names; ++i)
        properties.add ("\"k" + juce::String (i) + "\" : " + juce::String (i));
    juce::StringArray list;
    // Each object repeats the same properties, so namesText (10, 1000) holds 10000 names but only
    // 10 different ones. That separates a limit on different names from a limit on all names.
    for (int i = 0; i < objects; ++i)
        list.add ("{" + properties.joinIntoString (", ") + "}");
    // namesText (2, 1) gives [{"k0" : 0, "k1" : 1}].
    return "[" + list.joinIntoString (", ") + "]";
}
} // namespace

TEST (JsonGuard, RefusesDeepNestingIntegersThatDoNotFitAndTooManyNames)
{
    struct Case
    {
        juce::String text;
        bool accepted;
        // A fragment rather than the whole message, so the rest of the wording can change without
        // breaking the case.
        const char* mentions;
    };
    // Many rows sit in pairs on either side of a limit: 32 and 33 brackets, 1000 and 1001 names,
    // and 9223372036854775807 (2^63 - 1, the largest signed 64-bit value) and the number after it.
    // 18446744073709551872 is 2^64 + 256, which would wrap to a harmless-looking 256 in 64 bits.
    // The 25-digit number with leading zeros is worth 1, so counting digits is not enough to
    // refuse a number. Digits before a decimal point are held to the integer limit too, while
    // 1.5e300 passes because its size comes from the exponent.
    const Case cases[] = {
        {"{\"a\": [1, 2, {\"b\": [3]}]}", true, ""},
        {juce::String::repeatedString ("[", 32) + juce::String::repeatedString ("]", 32), true, ""},
        {juce::String::repeatedString ("[", 33) + juce::String::repeatedString ("]", 33), false, "32 levels"},
        {"{\"x\": \"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"}", true, ""}, // brackets inside a string
        {"{\"x\": \"\\\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"}", true, ""},
        {"{\"latency\": 9223372036854775807}", true, ""},
        {"{\"latency\": -9223372036854775807}", true, ""},
        {"{\"latency\": 0000000000000000000000001}", true, ""},
        {"{\"latency\": 9223372036854775808}", false, "9223372036854775808"},
        {"{\"latency\":\n 18446744073709551872}", false, "line 2"},
        {"{\"latency\": 123456789012345678901234.5}", false, "too large"},
        {"{\"latency\": 1.5e300, \"\\u0031\": 2}", true, ""},
        {"{\"key1234567890123456789012\": 1}", true, ""}, // digits inside a key
        {"{\"x\": 1e0009999, \"y\": -2.5E-308}", true, ""},
        {"{\"x\": 1.5e777777777777}", false, "exponent"},
        {"{\"x\": -:922337203685477580}", false, "minus sign on line 1"}, // ':' read as the digit 10
        {"{\"x\": [1,\n -]}", false, "minus sign on line 2"},
        {"{\"x\": -e5}", false, "minus sign"},
        {"{\"x\": - \n 5, \"y\": -0.5e-3, \"a-b\": \"-\"}", true, ""},
        {namesText (1000, 1), true, ""},
        {namesText (1001, 1), false, "more than 1000 different properties"},
        {namesText (10, 1000), true, ""},                                           // the same names again
        {"[" + juce::String::repeatedString ("\"text\", ", 5000) + "1]", true, ""}, // texts, not names
    };
    for (const auto& c : cases)
    {
        const auto problem = checkJsonShape (c.text, 32);
        EXPECT_EQ (problem.isEmpty(), c.accepted) << c.text << " -> " << problem;
        EXPECT_TRUE (problem.contains (c.mentions)) << problem;
    }
}

// A parser that recurses once per bracket needs stack for each level, so the depth has to be
// refused before such recursion gets far. A regression here may crash the test program instead of
// failing an expectation.
TEST (JsonGuard, TwoHundredThousandNestedListsFailWithAMessageInsteadOfOverflowingTheStack)
{
    const auto text = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    juce::var parsed;
    const auto result = parseJsonSafely (text, parsed, 32);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("deeper than 32")) << result.getErrorMessage();
    // The var from the refused text is used again, so a failure must not spoil the next parse.
    EXPECT_TRUE (parseJsonSafely ("{\"a\": [1]}", parsed, 32).wasOk());
    EXPECT_EQ ((int) parsed["a"][0], 1);
}

TEST (TextDecoding, NeverReadsOutsideTheBytesAndKeepsEveryCharacter)
{
    struct Case
    {
        std::vector<juce::uint8> bytes;
        juce::String expected;
    };
    // Bytes that are not well-formed UTF-8 fall back to one character per byte: ef bb becomes
    // U+00EF U+00BB. The big-endian row joins the surrogates d83d and de00 into 0x10000 + (0x3d <<
    // 10) + 0x200 = U+1F600, and a surrogate without its partner becomes U+FFFD.
    const Case cases[] = {
        {{0xef, 0xbb, 0xbf}, {}},                                    // only a byte-order mark
        {{0xef, 0xbb}, juce::String::fromUTF8 ("\xc3\xaf\xc2\xbb")}, // a cut one reads as Latin-1
        {{'a', 0xf4}, juce::String::fromUTF8 ("a\xc3\xb4")},         // a trailing lead byte
        {{0xef, 0xbb, 0xbf, 'h', 'i'}, "hi"},
        {{0xed, 0x95, 0x9c}, juce::String::fromUTF8 ("\xed\x95\x9c")}, // well-formed UTF-8
        {{0xff, 0xfe}, {}},                                            // only a UTF-16 mark
        {{0xff, 0xfe, 'h', 0, 'i', 0, '!'}, "hi"},                     // odd last byte dropped
        {{0xfe, 0xff, 0xd8, 0x3d, 0xde, 0x00}, juce::String::fromUTF8 ("\xf0\x9f\x98\x80")},
        {{0xff, 0xfe, 0x00, 0xd8}, juce::String::fromUTF8 ("\xef\xbf\xbd")}, // lone surrogate
        {{'a', 0, 'b'}, "ab"},
    };
    for (const auto& c : cases)
    {
        // A copy on the heap of exactly the right size lets the sanitizers see any over-read.
        std::unique_ptr<juce::uint8[]> heap (new juce::uint8[c.bytes.size()]);
        std::copy (c.bytes.begin(), c.bytes.end(), heap.get());
        // No terminator follows the bytes, so the length passed here is the only bound on the
        // read.
        EXPECT_EQ (textFromBytes (heap.get(), c.bytes.size()), c.expected);
    }
}

// Only JSON is read: what JUCE's own parser lets through (anything after the root, a comma before a closing
// bracket, single quotes) is refused, and the message names the line.
TEST (JsonGuard, ReadsOnlyJsonAndNamesTheLineOfWhatIsNot)
{
    const struct
    {
        const char* text;
        const char* mentions;
    } cases[] = {
        {"{\"loopback\": true}\n{\"loopback\": false}", "more follows the end of the JSON on line 2"},
        {"{\"loopback\": true} x", "more follows the end of the JSON on line 1"},
        {"{\"speakers\": [1,\n]}", "a comma before a closing bracket on line 2"},
        {"{\n\"loopback\": true,\n}", "a comma before a closing bracket on line 3"},
        {"{'loopback': true}", "a text in single quotes on line 1"},
        {"{\"name\": \"a\\u0000b\"}", "NUL"},
    };
    for (const auto& c : cases)
    {
        juce::var parsed;
        const auto result = parseJsonSafely (c.text, parsed, 32);
        EXPECT_TRUE (result.failed()) << c.text;
        EXPECT_TRUE (result.getErrorMessage().contains (c.mentions))
            << c.text << ": " << result.getErrorMessage();
    }
    juce::var parsed;
    // Line ends after the root are not counted as further content. ASSERT stops the test here
    // because the value read next exists only after a successful parse.
    ASSERT_TRUE (parseJsonSafely ("{\"loopback\": true, \"latencySamples\": 1e2}\r\n", parsed, 32).wasOk());
    EXPECT_EQ ((double) parsed["latencySamples"], 100.0);
}
