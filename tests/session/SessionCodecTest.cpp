/*
 * Checks the Base64 codec, the JSON reader and the JSON writer mainly against JUCE's own Base64
 * and JSON code, which serves as the reference answer. Helpers in the unnamed namespace run one
 * input through both sides and compare the outcome, with sameVar as the strict comparison of
 * parsed trees. One table of texts feeds both the plain parse test and the one that keeps only
 * named keys. The writer tests close the loop by reading back what was written and by comparing
 * piecewise output with whole output. Random input is seeded, so a failure repeats with the same
 * bytes.
 */
#include "session/Base64Codec.h"
#include "session/Base64Curve.h"
#include "session/JsonInputCheck.h"
#include "engine/JsonReader.h"
#include "session/JsonWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The seed alone decides the contents, so a failing size or seed can be rerun exactly. Size 0
// gives an empty vector, whose data pointer may be null.
std::vector<juce::uint8> randomBytes (size_t size, int seed)
{
    juce::Random random (seed);
    std::vector<juce::uint8> bytes (size);
    for (auto& b : bytes)
        b = (juce::uint8) random.nextInt (256);
    return bytes;
}

/** juce::Base64's answer for a text: ok and its bytes. */
std::pair<bool, juce::MemoryBlock> juceDecode (const juce::String& text)
{
    juce::MemoryOutputStream out;
    const bool ok = juce::Base64::convertFromBase64 (out, text);
    return {ok, out.getMemoryBlock()};
}

/** Same type and value (doubles bit for bit), same property names in the same order, all the way down. */
bool sameVar (const juce::var& a, const juce::var& b)
{
    // Each scalar test enters when either side has the type and then demands it of both, so no
    // conversion can hide a mismatch: int 1 against double 1.0 ends at the int test with false.
    // Plain var equality would convert and call them equal.
    if (a.isString() || b.isString())
        return a.isString() && b.isString() && a.toString() == b.toString();
    if (a.isInt() || b.isInt())
        return a.isInt() && b.isInt() && (int) a == (int) b;
    if (a.isInt64() || b.isInt64())
        return a.isInt64() && b.isInt64() && (juce::int64) a == (juce::int64) b;
    if (a.isDouble() || b.isDouble())
    {
        const auto x = (double) a, y = (double) b;
        // Comparing bytes tells -0.0 from 0.0, which == would not, and lets a NaN match one with
        // the same bits.
        return a.isDouble() && b.isDouble() && std::memcmp (&x, &y, sizeof (double)) == 0;
    }
    if (a.isBool() || b.isBool())
        return a.isBool() && b.isBool() && (bool) a == (bool) b;
    if (const auto* la = a.getArray())
    {
        const auto* lb = b.getArray();
        // The size has to match before the loop, because the loop indexes both lists by the length
        // of the first.
        if (lb == nullptr || la->size() != lb->size())
            return false;
        for (int i = 0; i < la->size(); ++i)
            if (!sameVar (la->getReference (i), lb->getReference (i)))
                return false;
        return true;
    }
    if (auto* oa = a.getDynamicObject())
    {
        auto* ob = b.getDynamicObject();
        if (ob == nullptr)
            return false;
        const auto& pa = oa->getProperties();
        const auto& pb = ob->getProperties();
        if (pa.size() != pb.size())
            return false;
        // Properties are paired by position, so {"a": 1, "b": 2} and {"b": 2, "a": 1} already
        // differ at index 0.
        for (int i = 0; i < pa.size(); ++i)
            if (pa.getName (i) != pb.getName (i) || !sameVar (pa.getValueAt (i), pb.getValueAt (i)))
                return false;
        return true;
    }
    // A void or undefined left side gets this far. Against a list or an object its flag is true
    // and the other's is false, so the result is false.
    return a.isVoid() == b.isVoid() && a.isUndefined() == b.isUndefined();
}

/** JsonReader and juce::JSON::parse on the same text: both fail, or both give the same value. */
void expectSameParse (const juce::String& text)
{
    // The pointer refers to storage owned by text, so text must stay alive and unmodified through
    // the parse. The byte count leaves out the terminator, so the reader is told exactly where the
    // input ends.
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    juce::var expected, actual;
    const bool juceOk = juce::JSON::parse (text, expected).wasOk();
    const bool ok = JsonReader::parse (bytes, size, actual, {}).wasOk();
    EXPECT_EQ (ok, juceOk) << text;
    // The trees are compared only when both parsers succeeded. If just one did, the check above
    // has already recorded the failure and one of the trees means nothing.
    if (ok && juceOk)
    {
        EXPECT_TRUE (sameVar (actual, expected)) << text << "\n  -> " << juce::JSON::toString (actual, true)
                                                 << "\n  juce: " << juce::JSON::toString (expected, true);
    }
}

/** A text for the reader: JSON, which it reads as juce::JSON::parse does (both fail where juce's does), or
    not JSON, which it refuses (whatever juce's lenient parser makes of it). */
struct ParseCase
{
    const char* text;
    bool json;
};

// A row added here runs in two tests, once with default options and once with kept keys. Several
// number rows straddle a change of type or range: 2147483647 and 2147483648 lie on either side of
// the 32-bit limit, and sameVar notices if the two parsers choose different types. Leading zeros
// in an exponent are harmless, so 1e00400 is read while 1e99999 is refused.
const ParseCase parseCases[] = {
    {"{}", true},
    {"[]", true},
    {"", true},
    {"   ", true},
    {"{\"a\": 1}", true},
    {"[1, 2, 3]", true},
    {"[1,]", false},
    {"{\"a\": 1,}", false},
    {"[,1]", false},
    {"{\"a\" 1}", false},
    {"{'a': 1}", false},
    {"['single', \"double\"]", false},
    {"[\"esc \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\a \\u0041 \\u00e9 \\uAC00\"]", true},
    {"[\"unknown escape \\q\"]", false},
    {"[\"\\u0000\"]", false},
    {"[\"\\u12\"]", false},
    {"[\"\\uZZZZ\"]", false},
    {"[\"unterminated", false},
    {"[\"tab\tinside\"]", false},
    {"[1234, -1234, 2147483647, 2147483648, -2147483648, -2147483649, 12345678901234, -0]", true},
    {"[1.5, -1.5, 1e3, 1E-3, 1.25e+2, 0.1, 3.4028234663852886e+38, 5e-324, 1.7976931348623157e308]", true},
    {"[007]", false},
    {"[- 5]", false},
    {"[-\t5.5]", false},
    {"[1.5.5]", false},
    {"[1x]", false},
    {"[1 2]", false},
    {"[true, false, null]", true},
    {"[tru]", false},
    {"[nul]", false},
    {"[nan]", false},
    {"{\"a\": {\"b\": [1, {\"c\": \"d\"}]}}", true},
    {"{\"\": 1}", true},
    {"{\"a\": 1, \"a\": 2, \"b\": 3}", true},
    {"{\"a\": 1} trailing", false},
    {"[1] [2]", false},
    {"\"text\"", true},
    {"42", false},
    {"{\"k\xc3\xa9y\": \"\xed\x95\x9c\xea\xb8\x80\"}", true},
    {"[\"a\"\"b\"]", false},
    {"{\"a\":}", false},
    {"[1.]", false},
    {"[1.e5]", false},
    {"[1e]", false},
    {"[1e+]", false},
    {"[1e99999]", false},
    {"[1e400, -1e400]", true},
    {"[99999999999999999999]", false},
    {"[1e-400, 1e00300]", true},
    {"[1e00400]", true},
    {"\r\n{\r\n  \"a\": [\r\n    1\r\n  ]\r\n}\r\n", true},
    {"\f[1]", false},
    {"[\"\\\xc3\xa9\"]", false},
};

/** What the reader makes of the case: what juce makes of it when it is JSON, a refusal otherwise. */
void expectParsed (const ParseCase& c)
{
    const auto text = juce::String::fromUTF8 (c.text);
    // juce's parser is consulted only for rows marked true. For the others its answer is
    // irrelevant, as it may accept what the reader has to refuse.
    if (c.json)
    {
        expectSameParse (text);
        return;
    }
    juce::var result;
    EXPECT_FALSE (JsonReader::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), result, {}).wasOk()) << text;
}

/** The value with only the named properties of every object, at any depth. */
juce::var keepingOnly (const juce::var& v, const juce::Array<juce::Identifier>& keys)
{
    // A list keeps its length, since only object properties are filtered. Its elements are still
    // visited, because objects inside them may hold names to drop.
    if (const auto* list = v.getArray())
    {
        juce::Array<juce::var> copy;
        for (const auto& element : *list)
            copy.add (keepingOnly (element, keys));
        return copy;
    }
    if (auto* object = v.getDynamicObject())
    {
        // Nothing owns the new object until the var returned below takes a reference to it, and
        // that var then frees it.
        auto* copy = new juce::DynamicObject();
        // Copying in source order preserves the property order sameVar insists on. A dropped
        // property takes its whole subtree along, even kept names inside it: with keys a and c,
        // {"b": {"c": 1}, "a": {"b": 2, "c": 3}} becomes {"a": {"c": 3}}.
        for (const auto& property : object->getProperties())
            if (keys.contains (property.name))
                copy->setProperty (property.name, keepingOnly (property.value, keys));
        return juce::var (copy);
    }
    return v;
}

/** JsonReader keeping only some keys, and juce::JSON::parse with the other keys taken out afterwards:
    both fail, or both give the same value; a text that is not JSON is refused. */
void expectSameParseKeeping (const juce::String& text, const juce::Array<juce::Identifier>& keys,
                             bool json = true)
{
    juce::var expected, actual;
    // juce's parser meets only JSON here, as in the program: it overflows on an integer beyond 64 bits.
    const bool juceOk = json && juce::JSON::parse (text, expected).wasOk();
    JsonReader::Options options;
    options.keptKeys = keys;
    const bool ok = JsonReader::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), actual, options).wasOk();
    EXPECT_EQ (ok, json && juceOk) << text;
    if (ok && juceOk)
    {
        // The reader filters while parsing and juce's tree is filtered afterwards, so two
        // independent routes have to reach the same result.
        EXPECT_TRUE (sameVar (actual, keepingOnly (expected, keys)))
            << text << "\n  -> " << juce::JSON::toString (actual, true);
    }
}
} // namespace

TEST (Base64Codec, EncodesAsJuceDoesAtEveryLength)
{
    // Lengths 0 to 69 meet each remainder modulo 3 many times, and so each form of ending: no
    // padding, two signs or one.
    for (size_t size = 0; size < 70; ++size)
    {
        const auto bytes = randomBytes (size, (int) size);
        EXPECT_EQ (Base64Codec::encodeToString (bytes.data(), size),
                   juce::Base64::toBase64 (bytes.data(), size))
            << size;
    }
    // 3,000,002 bytes leave a remainder of 2, so the long text also ends in a padded group:
    // 1,000,001 groups, 4,000,004 characters.
    const auto big = randomBytes (3 * 1000 * 1000 + 2, 5);
    EXPECT_EQ (Base64Codec::encodeToString (big.data(), big.size()),
               juce::Base64::toBase64 (big.data(), big.size()));
}

TEST (Base64Codec, DecodesExactlyWhatJuceAccepts)
{
    // Besides plain and padded texts, the list has padding in the middle or in excess, lengths
    // that are no multiple of four, white space, the URL-safe alphabet and bytes outside ASCII.
    const char* cases[] = {
        "",         "AACAPw==", "AACAPwAA",       "AA==",     "AAA=",         "AAAA",  "AB=C",
        "AB==AAAA", "AAA=AAAA", "A===",           "====",     "=AAA",         "AAAAA", "AAA",
        "AA AA",    "AAAA\n",   "@@not base64@@", "AAAA====", "AAA=A===",     "ab+/",  "-_AA",
        "QUJD",     "QUJDRA==", "QUJDREU=",       "QUJDREVG", "QUJD\xc3\xa9", "AA=A",
    };
    for (const auto* text : cases)
    {
        const auto s = juce::String::fromUTF8 (text);
        const auto [juceOk, juceBytes] = juceDecode (s);
        // The extra byte keeps the vector from being empty, so decode gets a real pointer even for
        // an empty text.
        std::vector<juce::uint8> out (Base64Codec::maxDecodedSize (std::strlen (text)) + 1);
        const auto n = Base64Codec::decode (text, std::strlen (text), out.data());
        // A negative count means refusal, while 0 is a success with no bytes, as opposed to an
        // error.
        EXPECT_EQ (n >= 0, juceOk) << text;
        if (n >= 0 && juceOk)
        {
            // This has to be an ASSERT: with unequal sizes the memcmp below could read past the
            // end of juce's block.
            ASSERT_EQ ((size_t) n, juceBytes.getSize()) << text;
            // An empty block has no data pointer, and memcmp takes none even for no bytes.
            if (n > 0)
            {
                EXPECT_EQ (std::memcmp (out.data(), juceBytes.getData(), (size_t) n), 0) << text;
            }
        }
    }

    const auto big = randomBytes (1000001, 9);
    const auto text = juce::Base64::toBase64 (big.data(), big.size());
    // No spare byte this time, so the buffer is exactly as large as maxDecodedSize promises to be
    // enough. Base64 is ASCII, which makes the character count equal to the byte count.
    std::vector<juce::uint8> out (Base64Codec::maxDecodedSize ((size_t) text.length()));
    ASSERT_EQ (Base64Codec::decode (text.toRawUTF8(), (size_t) text.length(), out.data()),
               (juce::int64) big.size());
    EXPECT_EQ (std::memcmp (out.data(), big.data(), big.size()), 0);
}

TEST (Base64Codec, FloatsDropTrailingBytesAndRefuseBrokenText)
{
    // Negative zero, a NaN and a subnormal number come back intact only if the bits are carried
    // over without any arithmetic or printing as decimal text.
    const float values[] = {1.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 3.5e-42f};
    const auto text = Base64Codec::encodeToString (values, sizeof (values));
    const auto back = Base64Codec::decodeFloats (text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_EQ (back.size(), 4u);
    EXPECT_EQ (std::memcmp (back.data(), values, sizeof (values)), 0);
    // Eight characters without padding are 6 bytes: one float of 4, with 2 left over and dropped.
    // The refusals below also give an empty list, so a caller cannot tell broken text from empty
    // text by the result alone.
    EXPECT_EQ (Base64Codec::decodeFloats ("AACAPwAA", 8).size(), 1u);
    EXPECT_TRUE (Base64Codec::decodeFloats ("AACAPw=", 7).empty());
    EXPECT_TRUE (Base64Codec::decodeFloats ("AACA Pw==", 9).empty());
    EXPECT_TRUE (Base64Codec::decodeFloats ("", 0).empty());
}

TEST (JsonReader, ReadsJsonAsJuceDoesAndRefusesWhatIsNotJson)
{
    for (const auto& c : parseCases)
        expectParsed (c);
}

TEST (JsonReader, ParsesEveryCorpusFileAsJuceDoes)
{
    const auto corpus = juce::File (TZO_SOURCE_DIR).getChildFile ("tests/session/corpus");
    const auto files = corpus.findChildFiles (juce::File::findFiles, false);
    // Without this, a moved or empty corpus folder would go through the loop zero times.
    ASSERT_FALSE (files.isEmpty());
    int compared = 0;
    for (const auto& f : files)
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        if (bytes.isEmpty() || !JsonInputCheck::check (bytes.getData(), bytes.getSize(), {}).wasOk())
            continue; // the session reader never hands such bytes to a parser
        // Only JSON is read; what the reader reads, it reads as juce does.
        const auto text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
        juce::var read;
        if (JsonReader::parse ((const char*) bytes.getData(), bytes.getSize(), read, {}).failed())
            continue;
        expectSameParse (text);
        expectSameParseKeeping (text, {"format", "channels", "id", "reference", "targetSPL"});
        ++compared;
    }
    // Files can be skipped at two places above, so at least six must really have been compared for
    // the test to count.
    EXPECT_GT (compared, 5);
}

// Properties not kept are read for their syntax alone: a fault anywhere in them fails the parse, and what is
// kept is juce's tree without them.
TEST (JsonReader, KeepsOnlyTheNamedKeysAndReadsTheOthersForTheirSyntax)
{
    // The third name is not ASCII, so key matching is also exercised on names of multi-byte
    // characters.
    const juce::Array<juce::Identifier> keys{"a", "c", juce::String::fromUTF8 ("k\xc3\xa9y")};
    const ParseCase dropped[] = {
        {"{\"a\": 1, \"b\": {\"c\": [1, {\"d\": 2}]}, \"c\": {\"b\": 3, \"c\": 4}}", true},
        {"{\"b\": [1, 2,], \"a\": [{\"b\": 1, \"a\": 2}]}", false},
        {"{\"b\": {\"\": 1}, \"a\": 1}", true},
        {"{\"b\": \"\\u0000\", \"a\": 1}", false},
        {"{\"b\": \"\\uZZ\", \"a\": 1}", false},
        {"{\"b\": [1 2], \"a\": 1}", false},
        {"{\"b\": tru, \"a\": 1}", false},
        {"{\"b\": {'x': 1}, \"a\": 1}", false},
        {"{\"b\": 'single \\' quote', \"a\": 1}", false},
        {"{\"b\": -1.5e3, \"\\u0061\": 2}", true},
        {"{\"b\" 1, \"a\": 1}", false},
        {"{\"b\": 1, \"a\": 1", false},
        {"{\"b\": [1.5.5], \"a\": 1}", false},
        {"{\"b\": [\"unterminated}", false},
        {"{\"b\": 1e99999, \"a\": 1}", false},
    };
    for (const auto& c : dropped)
        expectSameParseKeeping (juce::String::fromUTF8 (c.text), keys, c.json);
    for (const auto& c : parseCases)
        expectSameParseKeeping (juce::String::fromUTF8 (c.text), keys, c.json);
}

// Only the values made count towards the limit: the root, the list under "a", its two numbers, the object in
// it and its "c" are six; the list under "b" is dropped.
TEST (JsonReader, RefusesToMakeMoreValuesThanItsLimit)
{
    const char text[] = "{\"a\": [1, 2, {\"c\": 3, \"d\": [4]}], \"b\": [5, 6, 7, 8, 9, 10, 11]}";
    const struct
    {
        // The limit is inclusive: the six values made pass with 6 and fail with 5.
        size_t maxValues;
        bool ok;
    } cases[] = {{6, true}, {5, false}, {1, false}, {1000, true}};
    for (const auto& c : cases)
    {
        JsonReader::Options options;
        options.keptKeys = {"a", "c"};
        options.maxValues = c.maxValues;
        juce::var result;
        // sizeof counts the literal's terminating NUL, which is not part of the JSON, hence the
        // minus one.
        const auto parsed = JsonReader::parse (text, sizeof (text) - 1, result, options);
        EXPECT_EQ (parsed.wasOk(), c.ok) << c.maxValues;
        if (!c.ok)
        {
            // Comparing the message proves that the limit caused the refusal, and not some fault
            // in the syntax.
            EXPECT_EQ (parsed.getErrorMessage(), JsonReader::tooManyValues());
        }
    }
}

TEST (JsonReader, LeavesTheTextsOfNamedKeysInTheBytes)
{
    const char text[] = "{\"ir\": \"AACAPw==\", \"name\": \"AACAPw==\", \"magDb\": \"a\\u0041\", "
                        "\"phaseDeg\": \"\", \"list\": [\"x\"]}";
    juce::var result;
    JsonReader::Options options;
    options.maxDepth = 8;
    // Naming a key here is not enough to get a raw text. "magDb" holds an escape, so its decoded
    // characters stand nowhere in the input, and it comes back as an ordinary string, as does the
    // empty "phaseDeg".
    options.rawTextKeys = {"ir", "magDb", "phaseDeg"};
    ASSERT_TRUE (JsonReader::parse (text, sizeof (text) - 1, result, options).wasOk());
    auto* raw = dynamic_cast<JsonReader::RawText*> (result["ir"].getObject());
    ASSERT_NE (raw, nullptr);
    // The length must be passed explicitly, since in the input the text is followed by its closing
    // quote and not by a NUL.
    EXPECT_EQ (std::string (raw->bytes, raw->size), "AACAPw==");
    // The raw text points into the caller's buffer, so that buffer has to outlive any use of the
    // result.
    EXPECT_GE (raw->bytes, text);
    EXPECT_TRUE (result["name"].isString()) << "other keys are texts";
    EXPECT_EQ (result["magDb"].toString(), "aA") << "a text with an escape is decoded";
    EXPECT_TRUE (result["phaseDeg"].isString());
    EXPECT_TRUE (result["list"][0].isString());
}

TEST (JsonReader, RefusesNestingDeeperThanItsLimit)
{
    juce::var result;
    JsonReader::Options options;
    // Depth counts the open lists, not the number inside them: three brackets fit a limit of 3 and
    // a fourth is refused.
    options.maxDepth = 3;
    EXPECT_TRUE (JsonReader::parse ("[[[1]]]", 7, result, options).wasOk());
    EXPECT_FALSE (JsonReader::parse ("[[[[1]]]]", 9, result, options).wasOk());
}

TEST (JsonWriter, LongTextsRoundTripThroughTheReader)
{
    auto* root = new juce::DynamicObject();
    // The var takes shared ownership of root, which remains usable as a plain pointer for as long
    // as rootVar lives.
    juce::var rootVar (root);
    const auto bytes = randomBytes (3000000, 4);
    root->setProperty ("curve", Base64Codec::encodeToString (bytes.data(), bytes.size()));
    // Quotes, control characters, DEL, a slash and a backslash stand beside Korean letters, to
    // test escaping and UTF-8 output together.
    root->setProperty ("text", juce::String::fromUTF8 ("\"따옴표\"\n\t\x01\x7f/\\"));
    // 1 << 40 does not fit 32 bits, so the cast must come before the shift.
    root->setProperty ("numbers", juce::Array<juce::var>{1, 2.5, juce::var(), true, (juce::int64) 1 << 40});
    const auto block = JsonWriter::toUtf8 (rootVar);
    const std::string text (static_cast<const char*> (block.getData()), block.getSize());
    // The first line feed has to lie one place after the start of the first CR LF pair. A bare
    // line feed earlier in the text would break the equality.
    EXPECT_EQ (text.find ('\n'), text.find ("\r\n") + 1) << "every line ends in CR LF";

    juce::var back;
    ASSERT_TRUE (JsonReader::parse (text.data(), text.size(), back, {}).wasOk());
    EXPECT_TRUE (sameVar (back, juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()))));
    EXPECT_EQ (back["curve"].toString(), rootVar["curve"].toString());
    EXPECT_EQ (back["text"].toString(), rootVar["text"].toString());
}

// Written in pieces, the text is the same as written whole, curves longer than a piece included; a sink that
// refuses a piece is handed nothing more.
TEST (JsonWriter, WritesInPiecesTheTextItWritesWhole)
{
    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    std::vector<std::vector<float>> curves;
    // At 4 bytes a float, the two large curves are 1,048,580 and 3,145,732 bytes, each 4 bytes
    // past a whole number of MiB. The small ones cover the empty curve and the different Base64
    // endings.
    for (size_t size : {0u, 1u, 2u, 3u, 262145u, 786433u})
    {
        const auto bytes = randomBytes (size * sizeof (float), (int) size);
        curves.emplace_back (size);
        // The empty curve is skipped because both vectors may then have null data pointers, which
        // memcpy does not allow even for zero bytes.
        if (size > 0)
            std::memcpy (curves.back().data(), bytes.data(), bytes.size());
    }
    juce::Array<juce::var> list;
    for (const auto& curve : curves)
        list.add (Base64Curve::wrap (curve));
    root->setProperty ("curves", list);
    root->setProperty ("text", juce::String::fromUTF8 ("메모 \"x\"\n"));

    const auto whole = JsonWriter::toUtf8 (rootVar);
    std::string pieces;
    int count = 0;
    JsonWriter::write (rootVar,
                       [&] (const void* data, size_t size)
                       {
                           pieces.append (static_cast<const char*> (data), size);
                           ++count;
                           return true;
                       });
    // More than two calls show that the text really was split. Otherwise the equality below would
    // hold trivially.
    EXPECT_GT (count, 2);
    EXPECT_EQ (pieces, std::string (static_cast<const char*> (whole.getData()), whole.getSize()));

    int handed = 0;
    JsonWriter::write (rootVar,
                       [&] (const void*, size_t)
                       {
                           ++handed;
                           return false;
                       });
    // Exactly one call means that the refused piece is neither offered again nor followed by
    // another.
    EXPECT_EQ (handed, 1);
}
