#include "session/SessionFile.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tzo::test;

namespace
{
/** The full record and a channel whose curves and texts exercise every Base64 fill and JSON escape. */
Session::Data fixtureRecord()
{
    auto d = makeFullRecord();
    auto c =
        makeChannel ("fr_tw", u8s ("탭\t제어\x01\x1f 삭제\x7f 역슬래시\\ 슬래시/ 따옴표\" 'a'"), 0.25f, 1001);
    juce::Random random (11);
    for (size_t i = 0; i < c.ir.size(); ++i)
    {
        const auto bits = (juce::uint32) random.nextInt();
        std::memcpy (&c.ir[i], &bits, sizeof (float)); // every bit pattern, NaNs and denormals included
    }
    c.magDb.resize (1000);
    c.phaseDeg.resize (1000);
    c.sampleRate = 44100.0;
    d.channels.push_back (c);
    return d;
}

juce::File fixtureFile()
{
    return juce::File (TZO_SOURCE_DIR).getChildFile ("tests/fixtures/session/full-record.tzo");
}

/** The bytes of a session file with the time of saving taken out. */
juce::String withoutTimeOfSaving (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
    const auto start = text.indexOf ("\"createdAt\": \"");
    const auto end = text.indexOf (start + 14, "\"");
    return text.replaceSection (start + 14, end - (start + 14), "TIME");
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}
} // namespace

// The fixture was written by the program's first session writer (juce::JSON's layout, juce::Base64): files
// written now are the same bytes, so every earlier reader reads them, and the fixture loads as the record.
TEST (SessionFileFixture, WriterGivesTheBytesOfTheFirstWriter)
{
    ScratchFolder dir;
    const auto file = dir.file ("now.tzo");
    juce::String error;
    ASSERT_TRUE (Session::save (fixtureRecord(), file, error)) << error;
    ASSERT_TRUE (fixtureFile().existsAsFile());
    EXPECT_TRUE (withoutTimeOfSaving (file) == withoutTimeOfSaving (fixtureFile()));
    EXPECT_EQ (file.getSize(), fixtureFile().getSize());
}

TEST (SessionFileFixture, FixtureLoadsAsTheRecord)
{
    Session::Data back;
    juce::String error;
    ASSERT_TRUE (Session::load (back, fixtureFile(), error)) << error;
    const auto d = fixtureRecord();
    EXPECT_EQ (back.title, d.title);
    EXPECT_EQ (back.notes, d.notes);
    ASSERT_EQ (back.channels.size(), d.channels.size());
    for (size_t i = 0; i < d.channels.size(); ++i)
    {
        const auto& a = d.channels[i];
        const auto& b = back.channels[i];
        EXPECT_EQ (a.id, b.id);
        EXPECT_EQ (a.name, b.name);
        EXPECT_EQ (a.colour, b.colour);
        EXPECT_TRUE (sameBits (a.ir, b.ir)) << a.id;
        EXPECT_TRUE (sameBits (a.magDb, b.magDb)) << a.id;
        EXPECT_TRUE (sameBits (a.phaseDeg, b.phaseDeg)) << a.id;
        EXPECT_EQ (a.sampleRate, b.sampleRate);
        EXPECT_EQ (a.delayMs, b.delayMs);
        EXPECT_EQ (a.snrDb, b.snrDb);
    }
    EXPECT_TRUE (sameBits (back.distortion.freqs, d.distortion.freqs));
    EXPECT_TRUE (sameBits (back.acoustics.bandT20Ms, d.acoustics.bandT20Ms));
    EXPECT_EQ (back.reference.micCalOffset, d.reference.micCalOffset);
}
