#include "session/Base64Codec.h"
#include "session/CurveExtractor.h"
#include "session/JsonInputCheck.h"
#include "engine/JsonReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
const juce::Array<juce::Identifier> curveKeys{"ir", "magDb", "phaseDeg"};

juce::String base64Of (const std::vector<float>& values)
{
    return Base64Codec::encodeToString (values.data(), values.size() * sizeof (float));
}

/** The parsed tree with every curve text replaced by the Base64 text of the floats it gives: those taken
    out (found by their place in `text`) or those its text decodes to. */
juce::var withCurvesRead (const juce::var& v, const char* text,
                          const std::map<size_t, std::vector<float>>& taken)
{
    if (auto* raw = dynamic_cast<const JsonReader::RawText*> (v.getObject()))
    {
        const auto it = taken.find ((size_t) (raw->bytes - text));
        return "curve:" +
               base64Of (it != taken.end() ? it->second : Base64Codec::decodeFloats (raw->bytes, raw->size));
    }
    if (const auto* list = v.getArray())
    {
        juce::Array<juce::var> copy;
        for (const auto& element : *list)
            copy.add (withCurvesRead (element, text, taken));
        return copy;
    }
    if (auto* object = v.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();
        for (const auto& property : object->getProperties())
            copy->setProperty (property.name, withCurvesRead (property.value, text, taken));
        return juce::var (copy);
    }
    return v;
}

struct Read
{
    bool checked = false, parsed = false;
    juce::String tree;
};

Read readAsSessionFile (const char* text, size_t size, const std::map<size_t, std::vector<float>>& taken)
{
    Read read;
    read.checked = JsonInputCheck::check (text, size, {}).wasOk();
    juce::var root;
    JsonReader::Options options;
    options.maxDepth = 8;
    options.rawTextKeys = curveKeys;
    read.parsed = read.checked && JsonReader::parse (text, size, root, options).wasOk();
    read.tree = juce::JSON::toString (withCurvesRead (root, text, taken), true);
    return read;
}

/** The bytes read whole, and what is left once the curves are taken out (at most maxCurves), check and
    parse alike and give the same tree, curves included. Returns the number of curves taken. */
size_t expectSameReading (const std::string& bytes, size_t maxCurves = std::numeric_limits<size_t>::max())
{
    const auto whole = readAsSessionFile (bytes.data(), bytes.size(), {});
    const auto extracted = CurveExtractor::extract (bytes.data(), bytes.size(), curveKeys, maxCurves);
    const auto rest = readAsSessionFile (extracted.rest.data(), extracted.rest.size(), extracted.curves);
    EXPECT_EQ (rest.checked, whole.checked) << bytes.substr (0, 200);
    EXPECT_EQ (rest.parsed, whole.parsed) << bytes.substr (0, 200);
    EXPECT_EQ (rest.tree, whole.tree) << bytes.substr (0, 200);
    return extracted.curves.size();
}

std::string curveText (size_t count, float scale)
{
    std::vector<float> values (count);
    for (size_t i = 0; i < count; ++i)
        values[i] = scale * (float) i - 1.5f;
    return base64Of (values).toStdString();
}
} // namespace

// The curve texts taken out while the bytes are read leave JSON that reads as the whole bytes do: texts
// that are not plain Base64 values of a curve key stay in place, with every fault they hold.
TEST (CurveExtractor, LeavesJsonThatReadsAsTheWholeBytes)
{
    const auto a = curveText (3, 1.0f), b = curveText (1000, 0.25f);
    const struct
    {
        std::string json;
        size_t taken;
    } cases[] = {
        {R"({"format": 1, "channels": [{"id": "fl_tw", "ir": ")" + a + R"(", "magDb": ")" + b +
             R"(", "phaseDeg": ")" + a + R"("}]})",
         3},
        {R"({"ir" :
	 ")" + a +
             R"("})",
         1},
        {"{'ir': '" + a + "', \"magDb\": '" + b + "'}", 2},
        {R"({"ir": ")" + a + R"(", "ir": ")" + b + R"("})", 2},
        {R"({"distortion": {"ir": ")" + a + R"("}, "notes": ")" + b + R"("})", 1},
        {R"({"ir": "AAAA\/AAA"})", 0},
        {R"({"ir": "AA*A"})", 0},
        {R"({"ir": "AAAAA"})", 0},
        {"{\"ir\": \"AAA\xed\x95\x9c\"}", 0},
        {R"({"i\u0072": ")" + a + R"("})", 0},
        {R"({"ir": ""})", 0},
        {std::string ("{\"ir\": \"AA\0A\"}", 14), 0},
        {R"({"ir": ")" + a, 0},
        {R"({"ir": "AA==AAAA"})", 1},
        {R"(["ir", ")" + a + R"("])", 0},
        {R"(["ir": ")" + a + R"("])", 1},
        {R"({"title": ")" + a + R"(", "ir": [")" + a + R"("]})", 0},
        {R"({"ir": ")" + a + R"(" "x"})", 1},
        {R"({"ir": ")" + a + R"(", "magDb": 12, "phaseDeg": -)", 1},
        {"\xef\xbb\xbf{\"ir\": \"" + a + "\"}", 1},
        {"{\"ir\": \"" + a + "\", \"name\": \"\xff\"}", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ (expectSameReading (c.json), c.taken) << c.json.substr (0, 120);
}

// However many curve texts a file holds, at most the allowed number are taken (the first ones); the others
// stay in place and read as before.
TEST (CurveExtractor, TakesNoMoreCurvesThanAllowed)
{
    const auto a = curveText (3, 1.0f);
    std::string json = R"({"format": 1, "ir": ")" + a + R"(", "channels": [)";
    for (int i = 0; i < 4; ++i)
        json += std::string (i == 0 ? "" : ",") + R"({"ir": ")" + a + R"(", "magDb": ")" + a + R"("})";
    json += "]}";
    const struct
    {
        size_t maxCurves, taken;
    } cases[] = {{0, 0}, {1, 1}, {5, 5}, {9, 9}, {10, 9}};
    for (const auto& c : cases)
        EXPECT_EQ (expectSameReading (json, c.maxCurves), c.taken) << c.maxCurves;
}

TEST (CurveExtractor, LeavesEveryCorpusFileReadingAsItDid)
{
    const auto corpus = juce::File (TZO_SOURCE_DIR).getChildFile ("tests/session/corpus");
    const auto files = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty());
    for (const auto& f : files)
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        SCOPED_TRACE (f.getFileName().toStdString());
        expectSameReading (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
    }
}

// Curves longer than the pieces they are searched and decoded in are taken whole, and leave the JSON reading
// as the bytes did.
TEST (CurveExtractor, TakesCurvesLongerThanItsPiecesWhole)
{
    const auto json = R"({"format": 1, "channels": [{"ir": ")" + curveText (3000000, 0.5f) +
                      R"(", "magDb": ")" + curveText (1500000, 2.0f) + R"("}]})";
    const auto extracted = CurveExtractor::extract (json.data(), json.size(), curveKeys);
    ASSERT_EQ (extracted.curves.size(), 2u);
    EXPECT_EQ (extracted.curves.begin()->second.size(), 3000000u);
    EXPECT_LT (extracted.rest.size(), 200u);
    expectSameReading (json);
}

// Read a piece at a time, the bytes give what they give in memory: texts longer than a piece, texts and
// escapes that straddle two pieces, and a long curve text found not to be Base64 near its end (read again
// from its start) included. A read that comes up short stops the extraction, which says so.
TEST (CurveExtractor, ReadInPiecesGivesWhatTheBytesInMemoryGive)
{
    const size_t piece = (size_t) 4 << 20;
    // An escaped quote whose backslash ends the first piece of the bytes (the text starts at byte 11).
    auto longText = std::string (piece + 1000, 'x');
    longText[piece - 12] = '\\';
    longText[piece - 11] = '"';
    auto spoiled = curveText (1300000, 0.5f);
    spoiled[spoiled.size() - 10] = '*';
    std::string manyCurves = R"({"channels": [)";
    for (int i = 0; i < 12; ++i)
        manyCurves += R"({"id": "c)" + std::to_string (i) + R"(", "ir": ")" +
                      curveText (300000 + (size_t) i * 7, 1.0f) + R"(", "magDb": ")" + curveText (2, 1.0f) +
                      R"("},)";
    manyCurves += "{}]}";

    const std::string cases[] = {
        R"({"format": 1, "channels": [{"ir": ")" + curveText (3000000, 0.5f) + R"(", "magDb": ")" +
            curveText (1500000, 2.0f) + R"("}]})",
        R"({"ir": ")" + spoiled + R"(", "magDb": ")" + curveText (10, 1.0f) + R"("})",
        R"({"title": ")" + longText + R"(", "ir": ")" + curveText (10, 1.0f) + R"("})",
        manyCurves,
        R"({"ir": ")" + curveText (1500000, 1.0f),
        R"({"ir": "AACAPw=="})",
    };
    for (const auto& json : cases)
    {
        SCOPED_TRACE (json.substr (0, 60));
        const auto inMemory = CurveExtractor::extract (json.data(), json.size(), curveKeys);
        const CurveExtractor::Read read = [&json] (size_t offset, char* into, size_t n)
        {
            const auto size = std::min (n, json.size() - offset);
            std::memcpy (into, json.data() + offset, size);
            return size;
        };
        const auto inPieces = CurveExtractor::extract (read, json.size(), curveKeys);
        EXPECT_TRUE (inPieces.complete);
        EXPECT_TRUE (inPieces.rest == inMemory.rest);
        EXPECT_TRUE (inPieces.curves == inMemory.curves);

        const CurveExtractor::Read shortRead = [&json] (size_t offset, char* into, size_t n)
        {
            const auto end = std::min (json.size(), json.size() / 2 + 1);
            const auto size = offset < end ? std::min (n, end - offset) : (size_t) 0;
            std::memcpy (into, json.data() + offset, size);
            return size;
        };
        EXPECT_FALSE (CurveExtractor::extract (shortRead, json.size(), curveKeys).complete);
    }
}
