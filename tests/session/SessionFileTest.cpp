#include "engine/FileReadMessages.h"
#include "session/CsvExport.h"
#include "session/HtmlReport.h"
#include "session/RegularFileReader.h"
#include "session/Report.h"
#include "session/SessionFile.h"
#include "tests/OrdinaryUser.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <csignal>
#include <thread>

using namespace tzo::test;

namespace
{
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}

juce::String saveAndReadText (const Session::Data& d, const juce::File& file)
{
    juce::String error;
    EXPECT_TRUE (Session::save (d, file, error)) << error;
    return file.loadFileAsString();
}

juce::String loadError (const juce::File& file)
{
    Session::Data d;
    d.title = "untouched";
    juce::String error;
    EXPECT_FALSE (Session::load (d, file, error));
    EXPECT_EQ (d.title, "untouched");
    return error;
}

juce::File sessionFixture (const char* name)
{
    return juce::File (TZO_SOURCE_DIR "/tests/fixtures/session").getChildFile (name);
}

Session::Data loadFixture (const char* name, juce::String* notice = nullptr)
{
    Session::Data d;
    juce::String error, note;
    EXPECT_TRUE (Session::load (d, sessionFixture (name), error, note)) << name << ": " << error;
    EXPECT_TRUE (error.isEmpty());
    if (notice != nullptr)
        *notice = note;
    return d;
}

/** What a session's load adds to "측정 파일 형식이 아닙니다." for a file cut short. */
juce::String cutShortCause()
{
    return u8s (" 파일이 중간에 끊겨 있습니다. 저장이나 복사가 끝나기 전에 멈춘 파일일 수 있습니다.");
}

/** What a session's load adds to "측정 파일 형식이 아닙니다." for a number it cannot read, on a line. */
juce::String numberTooLargeCause (int line)
{
    return u8s (" 너무 크거나 지수가 너무 길어 읽을 수 없는 수가 있습니다 (") + juce::String (line) +
           u8s ("번째 줄).");
}

juce::String validSessionText()
{
    return R"({"format": 1, "channels": [{"id": "fl_tw", "magDb": "AACAPw==", "phaseDeg": "AACAPw=="}]})";
}
/** What a session's load says of a byte that is not UTF-8 text: what it is, its line and its place. */
juce::String badByteMessage (const char* what, int line, int ordinal)
{
    return u8s ("측정 파일에 ") + u8s (what) + u8s ("가 있어 열 수 없습니다: ") + juce::String (line) +
           u8s ("번째 줄, 파일의 ") + juce::String (ordinal) +
           u8s ("번째 바이트. 측정 파일은 UTF-8 텍스트여야 합니다. 텍스트 편집기에서 그 글자를 고치거나 지운 "
                "뒤 "
                "다시 여세요.");
}

/** Makes a change to a file after a number of reads of it, as another program writing it during a load
    would, and counts the reads. */
struct ChangeDuringRead
{
    ChangeDuringRead (int readsBefore, std::function<void()> change)
    {
        RegularFileReader::readCallForTests() =
            [this, readsBefore, change] (int fd, void* into, size_t size, juce::int64 offset)
        {
            const long got = (long) ::pread (fd, into, size, (off_t) offset);
            if (++reads == readsBefore && change)
                change();
            return got;
        };
    }
    ~ChangeDuringRead() { RegularFileReader::readCallForTests() = nullptr; }

    int reads = 0;
};

/** Runs work on a thread of its own and says whether it ended within a generous deadline; if not, unblock is
    called so that it can end. */
bool endsInTime (const std::function<void()>& work, const std::function<void()>& unblock)
{
    juce::WaitableEvent done;
    std::thread thread ([&] { work(), done.signal(); });
    const bool inTime = done.wait (60000);
    if (!inTime)
        unblock();
    thread.join();
    return inTime;
}

/** A FIFO, opened for writing and closed again: a reader waiting in open for a writer goes on. */
void openForWriting (const juce::File& fifo)
{
    const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close (fd);
}

bool makeSocketFile (const juce::File& file)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName();
    if (fd < 0 || (size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;
    std::strcpy (address.sun_path, path.toRawUTF8());
    const bool bound = ::bind (fd, (const sockaddr*) &address, sizeof (address)) == 0;
    ::close (fd);
    return bound;
}
} // namespace

TEST (SessionFile, DefaultRecordWritesThePartsOfTheFormatAndReadsBackAsDefaults)
{
    ScratchFolder dir;
    const auto file = dir.file ("default.tzo");
    const auto text = saveAndReadText ({}, file);

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE ((juce::uint8) bytes[0], 0xef) << "no byte-order mark";
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (bytes[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare line feed at " << i;
        }

    // Key order of the root and of the reference object.
    const char* keys[] = {"\"format\": 1",
                          "\"app\": \"\"",
                          "\"createdAt\"",
                          "\"title\"",
                          "\"vehicle\"",
                          "\"engineer\"",
                          "\"notes\"",
                          "\"reference\"",
                          "\"outputRefDBFS\": 0",
                          "\"targetSPL\"",
                          "\"inputTargetDBFS\"",
                          "\"micCalOffset\"",
                          "\"micCalibrated\": false",
                          "\"micCalFile\": \"\"",
                          "\"channels\": []"};
    int last = -1;
    for (auto* key : keys)
    {
        const int at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }
    EXPECT_FALSE (text.contains ("distortion"));
    EXPECT_FALSE (text.contains ("acoustics"));
    EXPECT_FALSE (text.contains ("refusedChannels"));

    Session::Data back;
    juce::String error;
    ASSERT_TRUE (Session::load (back, file, error)) << error;
    EXPECT_TRUE (back.createdAt.isNotEmpty());
    EXPECT_TRUE (back.channels.empty());
    EXPECT_FALSE (back.distortion.present);
    EXPECT_FALSE (back.acoustics.present);
    EXPECT_TRUE (back.title.isEmpty() && back.app.isEmpty() && back.reference.micCalFile.isEmpty());
    EXPECT_FALSE (back.reference.micCalibrated);
}

TEST (SessionFile, FullRecordRoundTripsBitExactly)
{
    ScratchFolder dir;
    const auto file = dir.file ("full.tzo");
    auto d = makeFullRecord();
    d.createdAt = "1999-01-01T00:00:00.000+00:00";
    const auto text = saveAndReadText (d, file);

    EXPECT_TRUE (text.contains (u8s ("\"vehicle\": \"그랜저 IG / 2021\""))) << "Korean written as characters";
    EXPECT_TRUE (text.contains ("\\n")) << "line breaks inside texts are escapes";
    EXPECT_TRUE (text.contains ("\"colour\": \"ff112233\""));
    EXPECT_TRUE (text.contains ("\"colour\": \"12345\""));
    EXPECT_FALSE (text.contains ("1999-01-01")) << "the file carries the time of saving";

    Session::Data back;
    juce::String error;
    ASSERT_TRUE (Session::load (back, file, error)) << error;
    EXPECT_EQ (back.title, d.title);
    EXPECT_EQ (back.vehicle, d.vehicle);
    EXPECT_EQ (back.notes, d.notes);
    EXPECT_EQ (back.app, d.app);
    EXPECT_EQ (back.reference.micCalFile, d.reference.micCalFile);
    EXPECT_EQ (back.reference.micCalOffset, d.reference.micCalOffset);
    EXPECT_TRUE (back.reference.micCalibrated);
    EXPECT_EQ (back.createdAt.substring (0, 2), "20");

    ASSERT_EQ (back.channels.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& a = d.channels[i];
        const auto& b = back.channels[i];
        EXPECT_EQ (a.id, b.id);
        EXPECT_EQ (a.name, b.name);
        EXPECT_EQ (a.colour, b.colour);
        EXPECT_TRUE (sameBits (a.ir, b.ir));
        EXPECT_TRUE (sameBits (a.magDb, b.magDb));
        EXPECT_TRUE (sameBits (a.phaseDeg, b.phaseDeg));
        EXPECT_EQ (a.sampleRate, b.sampleRate);
        EXPECT_EQ (a.delayMs, b.delayMs);
        EXPECT_EQ (a.snrDb, b.snrDb);
        EXPECT_EQ (a.polarityPositive, b.polarityPositive);
        EXPECT_EQ (a.polarityCertain, b.polarityCertain);
        EXPECT_EQ (a.levelKnown, b.levelKnown);
        EXPECT_EQ (a.levelDb, b.levelDb);
    }

    EXPECT_TRUE (back.distortion.present);
    EXPECT_EQ (back.distortion.channelName, "Out: 3");
    EXPECT_TRUE (sameBits (back.distortion.freqs, d.distortion.freqs));
    EXPECT_TRUE (sameBits (back.distortion.thdPct, d.distortion.thdPct));
    EXPECT_TRUE (sameBits (back.distortion.rubBuzzPct, d.distortion.rubBuzzPct));
    EXPECT_EQ (back.distortion.noiseFloorPct, d.distortion.noiseFloorPct);
    EXPECT_TRUE (back.acoustics.present);
    EXPECT_EQ (back.acoustics.sti, d.acoustics.sti);
    EXPECT_EQ (back.acoustics.tsMs, d.acoustics.tsMs);
    EXPECT_TRUE (sameBits (back.acoustics.bandCentres, d.acoustics.bandCentres));
    EXPECT_TRUE (sameBits (back.acoustics.bandT20Ms, d.acoustics.bandT20Ms));
}

namespace
{
/** The cells of the room-acoustics figures in the HTML report and on the PDF's summary page, in the order
    EDT, T20, T30, C50, C80, STI. */
std::pair<juce::String, juce::String> reportedRoomFigures (const Session::Data& d)
{
    const auto html = Session::htmlReportText (d, {});
    juce::StringArray inHtml, onPage;
    for (auto* name : {"EDT", "T20", "T30", "C50", "C80", "STI"})
        inHtml.add (html.fromFirstOccurrenceOf ("<th>" + juce::String (name) + "</th><td class=\"num\">",
                                                false, false)
                        .upToFirstOccurrenceOf ("</td>", false, false));
    const auto rows = Report::acousticsRows (d.acoustics);
    for (int row = 0; row < 2; ++row)
        for (int cell = 1; cell < 6; cell += 2)
            onPage.add (rows[(size_t) row][cell]);
    return {inHtml.joinIntoString (" | "), onPage.joinIntoString (" | ")};
}
} // namespace

// A figure the room screen showed as "--" has no key in the file, so that no reader takes it for a measured
// 0; the job loaded back reports "-" for it as the job saved did.
TEST (SessionFile, HiddenRoomFiguresStayHiddenThroughTheFileAndTheReports)
{
    ScratchFolder dir;
    const auto file = dir.file ("hidden.tzo");
    auto d = makeFullRecord();
    auto& a = d.acoustics;
    a.given = {true, true, false, false, true, true, false, false};
    a.t30Ms = a.c50Db = a.tsMs = a.sti = 0.0f;
    const juce::String reported = "0.12 s | 0.15 s | - | - | 12.2 dB | -";
    EXPECT_EQ (reportedRoomFigures (d).first, reported);
    EXPECT_EQ (reportedRoomFigures (d).second, reported);

    const auto text = saveAndReadText (d, file);
    for (auto* key : {"\"t30Ms\"", "\"c50Db\"", "\"tsMs\"", "\"sti\""})
        EXPECT_FALSE (text.contains (key)) << key;
    for (auto* key : {"\"edtMs\"", "\"t20Ms\"", "\"c80Db\"", "\"d50Pct\""})
        EXPECT_TRUE (text.contains (key)) << key;

    Session::Data back;
    juce::String error;
    ASSERT_TRUE (Session::load (back, file, error)) << error;
    EXPECT_EQ (firstDifference (back, d), "");
    EXPECT_EQ (reportedRoomFigures (back).first, reported);
    EXPECT_EQ (reportedRoomFigures (back).second, reported);
}

// Files written before each figure had its flag kept every key, with 0 for a decay time or an STI that was
// not given, and 0 for every energy ratio of an update that gave none: such zeros are read as no figure.
TEST (SessionFile, ZerosOfFilesThatWroteEveryRoomFigureAreReadAsNoFigure)
{
    struct Case
    {
        const char* name;
        const char* acoustics;
        const char* reported[6];
    };
    const Case cases[] = {
        {"an update without figures",
         R"("edtMs": 0, "t20Ms": 0, "t30Ms": 0, "c50Db": 0, "c80Db": 0, "d50Pct": 0, "tsMs": 0, "sti": 0)",
         {"-", "-", "-", "-", "-", "-"}},
        {"no decay times and no STI yet",
         R"("edtMs": 0, "t20Ms": 0, "t30Ms": 0, "c50Db": 0, "c80Db": -2.5, "d50Pct": 50, "tsMs": 60, "sti": 0)",
         {"-", "-", "-", "0.0 dB", "-2.5 dB", "-"}},
        {"every figure",
         R"("edtMs": 410, "t20Ms": 400, "t30Ms": 405, "c50Db": 1.5, "c80Db": 4, "d50Pct": 58,
         "tsMs": 31, "sti": 0.61)",
         {"0.41 s", "0.40 s", "0.41 s", "1.5 dB", "4.0 dB", "0.61"}},
    };
    ScratchFolder dir;
    for (const auto& c : cases)
    {
        const auto file = dir.file ("earlier.tzo");
        file.replaceWithText (juce::String (R"({"format": 1, "channels": [], "acoustics": {)") + c.acoustics +
                              R"(, "bandCentres": [63, 125], "bandT20Ms": [0, 380]}})");
        Session::Data d;
        juce::String error;
        ASSERT_TRUE (Session::load (d, file, error)) << error;
        EXPECT_TRUE (d.acoustics.present) << c.name;
        const auto expected = juce::StringArray (c.reported, 6).joinIntoString (" | ");
        EXPECT_EQ (reportedRoomFigures (d).first, expected) << c.name;
        EXPECT_EQ (reportedRoomFigures (d).second, expected) << c.name;
        const auto html = Session::htmlReportText (d, {});
        EXPECT_TRUE (html.contains ("<td>T20 (s)</td><td class=\"num\">-</td><td class=\"num\">0.38</td>"))
            << c.name;
    }
}

TEST (SessionFile, NonFiniteScalarsAndListEntriesAreWrittenAsNullAndReadAsZero)
{
    ScratchFolder dir;
    const auto file = dir.file ("nan.tzo");
    auto d = makeFullRecord();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    d.reference.targetSPL = std::numeric_limits<float>::infinity();
    d.channels[0].delayMs = nan;
    d.channels[0].levelDb = nan; // a level that is not finite reads as unknown
    d.distortion.thdPct[1] = nan;
    d.acoustics.sti = nan;
    d.acoustics.bandT20Ms[0] = -std::numeric_limits<float>::infinity();
    const auto text = saveAndReadText (d, file);
    EXPECT_TRUE (text.contains ("\"targetSPL\": null"));

    Session::Data back;
    juce::String error;
    ASSERT_TRUE (Session::load (back, file, error)) << error;
    EXPECT_EQ (back.reference.targetSPL, 0.0f);
    EXPECT_EQ (back.channels[0].delayMs, 0.0f);
    EXPECT_FALSE (back.channels[0].levelKnown);
    EXPECT_EQ (back.distortion.thdPct[1], 0.0f);
    EXPECT_EQ (back.acoustics.sti, 0.0f);
    EXPECT_EQ (back.acoustics.bandT20Ms[0], 0.0f);
}

TEST (SessionFile, PythonJsonReadsTheWrittenFile)
{
    const auto python = pythonPath();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    ScratchFolder dir;
    const auto file = dir.file (u8s ("세션 파일.tzo"));
    saveAndReadText (makeFullRecord(), file);

    juce::String output;
    const auto script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "assert d['format']==1 and d['vehicle']=='\\uadf8\\ub79c\\uc800 IG / 2021', d['vehicle']\n"
        "assert d['reference']['targetSPL']==85 and len(d['channels'])==2\n"
        "assert d['channels'][0]['levelDb']==-23.75 and 'levelDb' not in d['channels'][1]\n"
        "assert abs(d['distortion']['freqs'][1]-999.9)<1e-3\n"
        "print('ok')\n";
    ASSERT_EQ (runProgram ({python, "-c", script, file.getFullPathName()}, output), 0) << output;
    EXPECT_TRUE (output.contains ("ok"));
}

TEST (SessionFile, LoadDefaultsForMissingChannelKeys)
{
    ScratchFolder dir;
    const auto file = dir.file ("minimal.tzo");
    file.replaceWithText (
        R"({"format": 1, "channels": [{"id": "rr_wf"}], "distortion": 5, "acoustics": [1]})");
    Session::Data d;
    juce::String error;
    ASSERT_TRUE (Session::load (d, file, error)) << error;
    ASSERT_EQ (d.channels.size(), 1u);
    EXPECT_EQ (d.channels[0].colour, 0xffffffffu);
    EXPECT_EQ (d.channels[0].sampleRate, 48000.0);
    EXPECT_TRUE (d.channels[0].polarityPositive);
    EXPECT_TRUE (d.channels[0].polarityCertain);
    EXPECT_FALSE (d.channels[0].levelKnown) << "a file without the level reads as level unknown";
    EXPECT_TRUE (d.channels[0].ir.empty());
    EXPECT_FALSE (d.distortion.present);
    EXPECT_FALSE (d.acoustics.present);
}

TEST (SessionFile, ReaderRefusesWithItsMessages)
{
    ScratchFolder dir;
    const auto notSession = u8s ("측정 파일 형식이 아닙니다.");
    const auto cutShort = notSession + cutShortCause();
    const juce::String deep =
        juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    const juce::String nested9 = "{\"format\": 1, \"x\": " + juce::String::repeatedString ("[", 8) +
                                 juce::String::repeatedString ("]", 8) + "}";

    struct Case
    {
        const char* name;
        juce::String content;
        juce::String expected;
    };
    const Case cases[] = {
        {"format2", "{\"format\": 2}", u8s ("이 버전에서 열 수 없는 측정 파일입니다 (형식 2).")},
        {"noformat", "{\"title\": \"x\"}", u8s ("이 버전에서 열 수 없는 측정 파일입니다 (형식 0).")},
        {"hugeformat", "{\"format\": 1e300}",
         u8s ("이 버전에서 열 수 없는 측정 파일입니다 (형식 번호가 너무 큰 수입니다).")},
        {"badjson", "{\"format\": 1,", cutShort},
        {"array", "[1, 2]", notSession},
        {"string", "\"text\"", notSession},
        {"empty", "", u8s ("측정 파일 형식이 아닙니다. 파일이 비어 있습니다.")},
        {"deep", deep, notSession + u8s (" 목록과 객체가 너무 깊게 중첩되어 있습니다 (1번째 줄).")},
        {"nested9", nested9, notSession + u8s (" 목록과 객체가 너무 깊게 중첩되어 있습니다 (1번째 줄).")},
        {"bigint", "{\"format\": 123456789012345678901234}", notSession + numberTooLargeCause (1)},
        {"longexp", "{\"format\": 1, \"x\": 1e99999999999}", notSession + numberTooLargeCause (1)},
        {"loneminus", "{\"format\": 1, \"x\": [-", cutShort},
    };
    for (const auto& c : cases)
    {
        const auto file = dir.file (juce::String (c.name) + ".tzo");
        file.replaceWithText (c.content);
        EXPECT_EQ (loadError (file), c.expected) << c.name;
    }

    // Bytes that are not UTF-8 text, and paths that are no file.
    const auto binary = dir.file ("binary.tzo");
    const unsigned char junk[] = {'{', 0xff, 0xfe, 0x00, '}'};
    binary.replaceWithData (junk, sizeof (junk));
    EXPECT_EQ (loadError (binary), badByteMessage ("UTF-8 텍스트가 아닌 바이트(0xFF)", 1, 2));
    for (auto name : {"utf16-le-with-bom.tzo", "utf16-be-without-bom.tzo"})
        EXPECT_EQ (loadError (sessionFixture (name)),
                   u8s ("UTF-16으로 저장된 파일이라 열 수 없습니다. 측정 파일은 UTF-8 텍스트여야 합니다."))
            << name;
    EXPECT_EQ (loadError (dir.folder), u8s ("폴더입니다. 폴더 안의 측정 파일을 고르세요."));
    EXPECT_EQ (loadError (dir.file ("missing.tzo")), u8s ("파일을 찾을 수 없습니다."));
    EXPECT_EQ (loadError (juce::File()), u8s ("파일을 찾을 수 없습니다."));

    const auto good = dir.file ("good.tzo");
    good.replaceWithText (validSessionText());
    Session::Data d;
    juce::String error;
    EXPECT_TRUE (Session::load (d, good, error)) << error;
    EXPECT_TRUE (error.isEmpty());
}

// A load that fails names what is wrong with the file: a file that is empty or cut short is not just "not a
// measurement file", a format number that is no number is not format -1, and too many refusal records are not
// too many channels.
TEST (SessionFile, ARefusedLoadNamesTheRealCause)
{
    ScratchFolder dir;
    const auto notSession = u8s ("측정 파일 형식이 아닙니다.");
    const auto cutShort = notSession + cutShortCause();
    const auto versionMessage = [] (const char* shown)
    { return u8s ("이 버전에서 열 수 없는 측정 파일입니다 (") + u8s (shown) + ")."; };

    // A whole session as the program writes it, cut at each kind of place a copy or a save may stop.
    auto record = makeFullRecord();
    record.notes = u8s ("메모 끝");
    record.refusedChannels = {{"fr_tw", "FR Tweeter", "Too weak.", "Too weak"}};
    juce::String error;
    ASSERT_TRUE (Session::save (record, dir.file ("whole.tzo"), error)) << error;
    juce::MemoryBlock whole;
    ASSERT_TRUE (dir.file ("whole.tzo").loadFileAsData (whole));
    const std::string text ((const char*) whole.getData(), whole.getSize());
    // The bytes up to the end of the first `marker`, and `more` bytes further (fewer when negative).
    const auto cutAt = [&text] (const std::string& marker, int more)
    {
        const auto at = text.find (marker);
        EXPECT_NE (at, std::string::npos) << marker;
        return text.substr (0, (size_t) ((long) at + (long) marker.size() + more));
    };
    const std::string korean = juce::String (u8s ("메모")).toStdString();

    auto refusals = [] (int count)
    {
        std::string list;
        for (int i = 0; i < count; ++i)
            list += (i > 0 ? ", " : "") + std::string (R"({"id": "x)") + std::to_string (i) +
                    R"(", "reason": "far"})";
        return list;
    };
    const std::string twoChannels = R"({"id": "fl_tw"}, {"id": "fr_tw"})";

    const struct
    {
        const char* name;
        std::string content;
        juce::String expected;
    } cases[] = {
        {"an empty file", "", notSession + u8s (" 파일이 비어 있습니다.")},
        {"a byte-order mark alone", "\xef\xbb\xbf", notSession + u8s (" 파일이 비어 있습니다.")},
        {"blanks and line ends alone", "  \r\n\t\r\n",
         notSession + u8s (" 파일에 빈칸과 줄바꿈밖에 없습니다.")},
        {"cut inside a number", cutAt ("\"delayMs\": ", 1), cutShort},
        {"cut after the point of a number", cutAt ("\"delayMs\": 1.", 0), cutShort},
        {"cut inside an exponent", R"({"format": 1, "channels": [{"delayMs": 1e-)", cutShort},
        {"cut after a minus sign", R"({"format": 1, "channels": [{"delayMs": -)", cutShort},
        {"cut inside a text", cutAt ("\"vehicle\": \"", 3), cutShort},
        {"cut inside a curve", cutAt ("\"magDb\": \"", 40), cutShort},
        {"cut inside a key", cutAt ("\"engineer\"", -3), cutShort},
        {"cut inside true or false", cutAt ("\"micCalibrated\": t", 0), cutShort},
        {"cut inside a Korean character", cutAt (korean, -4), cutShort},
        {"cut after a key", cutAt ("\"title\"", 0), cutShort},
        {"cut before the last brace", text.substr (0, text.rfind ('}')), cutShort},
        {"a fault inside, not at its end", R"({"format": 1, "title": "x" "vehicle": "y"})",
         notSession + u8s (" JSON 문법에 맞지 않는 곳이 있습니다 (1번째 줄).")},
        {"a format too large for any number", R"({"format": 1e400})",
         versionMessage ("형식 번호가 너무 큰 수입니다")},
        {"a format too small for any number", R"({"format": -1e400})",
         versionMessage ("형식 번호가 너무 작은 수입니다")},
        {"a format that is not a number", R"({"format": "nan"})",
         versionMessage ("형식 번호가 수가 아닙니다")},
        {"a format of -1", R"({"format": -1})", versionMessage ("형식 -1")},
        {"a format of 3", R"({"format": 3})", versionMessage ("형식 3")},
        {"1,025 refusal records and two channels",
         R"({"format": 1, "channels": [)" + twoChannels + R"(], "refusedChannels": [)" + refusals (1025) +
             "]}",
         u8s ("측정이 거부된 채널의 기록이 너무 많아 열 수 없습니다 (1025개, 최대 1024개).")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file ("case.tzo");
        file.deleteFile();
        ASSERT_TRUE (juce::FileOutputStream (file).write (c.content.data(), c.content.size()));
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (loadError (file), c.expected);

        Session::Data d;
        juce::String fromBytes;
        EXPECT_FALSE (Session::loadFromBytes (d, c.content.data(), c.content.size(), fromBytes));
        EXPECT_EQ (fromBytes, c.expected) << "the same from the bytes";
    }

    // The session whole, and as many refusal records as may be, load.
    Session::Data d;
    EXPECT_TRUE (Session::load (d, dir.file ("whole.tzo"), error)) << error;
    const std::string most = R"({"format": 1, "channels": [)" + twoChannels + R"(], "refusedChannels": [)" +
                             refusals (1024) + "]}";
    EXPECT_TRUE (Session::loadFromBytes (d, most.data(), most.size(), error)) << error;
}

TEST (SessionFile, EachCauseOfAFailedLoadIsSaidAsItIs)
{
    ScratchFolder dir;
    const auto valid = validSessionText().toStdString();
    const auto write = [&dir] (const char* name, const std::string& bytes)
    {
        const auto file = dir.file (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    };
    const auto errorOf = [] (const juce::File& file)
    {
        Session::Data d;
        juce::String error;
        return Session::load (d, file, error) ? juce::String ("(loaded)") : error;
    };

    // Files an ordinary user may not read: the file itself, and one in a folder that user may not enter.
    const auto unreadable = write ("unreadable.tzo", valid);
    ASSERT_EQ (::chmod (unreadable.getFullPathName().toRawUTF8(), 0200), 0);
    const auto closed = dir.file ("closed");
    ASSERT_TRUE (closed.createDirectory().wasOk());
    const auto behindClosed = closed.getChildFile ("job.tzo");
    ASSERT_TRUE (behindClosed.replaceWithText (validSessionText()));
    ASSERT_EQ (::chmod (closed.getFullPathName().toRawUTF8(), 0700), 0);
    ASSERT_EQ (::chmod (dir.folder.getFullPathName().toRawUTF8(), 0755), 0);

    // UTF-32, with and without a byte-order mark.
    std::string utf32le ("\xff\xfe\0\0", 4), utf32be;
    for (const char c : valid)
    {
        utf32le += std::string (1, c) + std::string (3, '\0');
        utf32be += std::string (3, '\0') + std::string (1, c);
    }

    // A byte that is not UTF-8 text in the notes; one more than a piece of reading (1 MiB) into the file,
    // after a Korean character cut by the end of that piece.
    const std::string latin1Notes = "{\"format\": 1,\r\n\"title\": \"t\",\r\n\"notes\": \"caf\xe9\"}";
    const std::string nulNotes = std::string ("{\"format\": 1,\n\"notes\": \"a") + '\0' + "b\"}";
    std::string far = "{\"format\": 1,\n\"notes\": \"";
    far += std::string ((size_t) (1 << 20) - far.size() - 1, 'x') + "\xed\x95\x9c\n\n\xc0\"}";
    ASSERT_EQ (far.substr ((1 << 20) - 1, 3), "\xed\x95\x9c");

    const struct
    {
        const char* name;
        juce::String error;
        juce::String expected;
    } cases[]{
        {"a folder", errorOf (dir.folder), u8s ("폴더입니다. 폴더 안의 측정 파일을 고르세요.")},
        {"no read permission", runAsOrdinaryUser ([&] { return errorOf (unreadable); }),
         FileReadMessages::noPermission()},
        {"a folder that may not be entered", runAsOrdinaryUser ([&] { return errorOf (behindClosed); }),
         FileReadMessages::noPermission()},
        {"a read error at once", errorOf (juce::File ("/proc/self/mem")), FileReadMessages::readFailed (EIO)},
        {"UTF-32 with a byte-order mark", errorOf (write ("utf32le.tzo", utf32le)),
         u8s ("UTF-32로 저장된 파일이라 열 수 없습니다. 측정 파일은 UTF-8 텍스트여야 합니다.")},
        {"UTF-32 without one", errorOf (write ("utf32be.tzo", utf32be)),
         u8s ("UTF-32로 저장된 파일이라 열 수 없습니다. 측정 파일은 UTF-8 텍스트여야 합니다.")},
        {"a Latin-1 letter in the notes", errorOf (write ("latin1.tzo", latin1Notes)),
         badByteMessage ("UTF-8 텍스트가 아닌 바이트(0xE9)", 3, (int) latin1Notes.find ('\xe9') + 1)},
        {"a NUL in the notes", errorOf (write ("nul.tzo", nulNotes)),
         badByteMessage ("NUL 바이트(0x00)", 2, (int) nulNotes.find ('\0') + 1)},
        {"a bad byte after the first piece", errorOf (write ("far.tzo", far)),
         badByteMessage ("UTF-8 텍스트가 아닌 바이트(0xC0)", 4, (int) far.find ('\xc0') + 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.error, c.expected) << c.name;

    // A disk that fails part-way through the file (a pulled stick) is no file changed by another program.
    {
        const auto big = write ("big.tzo", far);
        std::atomic<int> reads{0};
        RegularFileReader::readCallForTests() = [&reads] (int fd, void* into, size_t size, juce::int64 offset)
        {
            if (++reads > 2)
            {
                errno = EIO;
                return -1L;
            }
            return (long) ::pread (fd, into, std::min<size_t> (size, 4096), (off_t) offset);
        };
        EXPECT_EQ (errorOf (big), FileReadMessages::readFailed (EIO));
        RegularFileReader::readCallForTests() = nullptr;
    }

    // Bytes handed over whole say the same of a bad byte.
    Session::Data d;
    juce::String error;
    EXPECT_FALSE (Session::loadFromBytes (d, latin1Notes.data(), latin1Notes.size(), error));
    EXPECT_EQ (error,
               badByteMessage ("UTF-8 텍스트가 아닌 바이트(0xE9)", 3, (int) latin1Notes.find ('\xe9') + 1));
    ASSERT_EQ (::chmod (closed.getFullPathName().toRawUTF8(), 0755), 0);
}

TEST (SessionFile, FloatListConversions)
{
    EXPECT_TRUE (Session::floatsToBase64 ({}).isEmpty());
    EXPECT_TRUE (Session::floatsFromBase64 ({}).empty());
    EXPECT_EQ (Session::floatsToBase64 ({1.0f}), "AACAPw==");
    EXPECT_TRUE (Session::floatsFromBase64 ("@@not base64@@").empty());
    EXPECT_EQ (Session::floatsFromBase64 ("AACAPwAA").size(), 1u) << "trailing bytes are dropped";

    const auto v = Session::floatsToVar ({1.5f, -2.0f});
    ASSERT_TRUE (v.isArray());
    EXPECT_EQ ((double) v[0], 1.5);
    juce::Array<juce::var> mixed{juce::var(), juce::var ("2.5"), juce::var (true)};
    EXPECT_EQ (Session::floatsFromVar (juce::var (mixed)), (std::vector<float>{0.0f, 2.5f, 1.0f}));
    EXPECT_TRUE (Session::floatsFromVar (juce::var (3)).empty());
}

TEST (SessionFile, FailedSaveLeavesTheOldFileAndNoTemporaryFile)
{
    ScratchFolder dir;
    const auto file = dir.file ("job.tzo");
    file.replaceWithText ("previous content");
    const auto expected = u8s ("파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.");
    const auto big = makeFullRecord();

    {
        FailingWrites failing (100); // the disk fills up after 100 bytes
        juce::String error;
        EXPECT_FALSE (Session::save (big, file, error));
        EXPECT_EQ (error, expected + FailingWrites::noSpaceIn (dir.folder));
    }
    EXPECT_EQ (file.loadFileAsString(), "previous content");
    EXPECT_EQ (dir.numFiles(), 1) << "no temporary file is left behind";

    // Targets that cannot be written at all.
    const struct
    {
        juce::File target;
        juce::String cause;
    } cases[]{{dir.folder, u8s ("같은 이름의 폴더가 있습니다: ") + dir.folder.getFullPathName()},
              {dir.file ("missing-folder/job.tzo"),
               u8s ("폴더가 없습니다: ") + dir.file ("missing-folder").getFullPathName()}};
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_FALSE (Session::save (big, c.target, error));
        EXPECT_EQ (error, expected + " " + c.cause);
    }
    EXPECT_EQ (dir.numFiles(), 1);
}

TEST (SessionFile, RealWriteFailureKeepsTheOldFileByteIdentical)
{
    // A file-size limit makes the kernel refuse writes past it, as a full disk would (root included).
    ScratchFolder dir;
    const auto file = dir.file ("job.tzo");
    const juce::String previous = "previous content that must survive";
    file.replaceWithText (previous);

    rlimit old{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    auto d = makeFullRecord();
    d.channels[0] = makeChannel ("fl_tw", "FL", 1.0f, 20000); // far more than 4 KiB
    juce::String error;
    const bool saved = Session::save (d, file, error);

    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved);
    EXPECT_EQ (file.loadFileAsString(), previous);
    EXPECT_EQ (dir.numFiles(), 1);
}

TEST (SessionFile, CorpusReplayNeverCrashes)
{
    const auto corpus = juce::File (TZO_SOURCE_DIR).getChildFile ("tests/session/corpus");
    const auto files = corpus.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty());
    for (const auto& f : files)
    {
        Session::Data d;
        juce::String error;
        if (!Session::load (d, f, error))
        {
            EXPECT_TRUE (error.isNotEmpty()) << f.getFileName();
        }
    }
}

TEST (SessionFile, WhatTheReaderAcceptsLoadsAndItsConsumersGuardThemselves)
{
    // A null sample rate (what the writer makes of NaN) reads back as 0.
    const auto nullRate = loadFixture ("null-sample-rate.tzo");
    ASSERT_EQ (nullRate.channels.size(), 1u);
    EXPECT_EQ (nullRate.channels[0].sampleRate, 0.0);

    // Channel ids outside the screens' rows, and an element that is no object, stay in the record.
    const auto unknown = loadFixture ("unknown-channel-id.tzo");
    ASSERT_EQ (unknown.channels.size(), 3u);
    EXPECT_EQ (unknown.channels[0].id, "zz_top");
    EXPECT_EQ (unknown.channels[0].name, "Roof");
    EXPECT_EQ (unknown.channels[1].id, "fl_tw");
    EXPECT_EQ (unknown.channels[2].id, "");
    EXPECT_FALSE (Session::isScreenChannelId ("zz_top"));
    EXPECT_FALSE (Session::isScreenChannelId (""));
    EXPECT_TRUE (Session::isScreenChannelId ("sub_c"));

    // Lists of unequal length load as they are; the CSV and HTML writers pair them safely.
    const auto unequal = loadFixture ("unequal-lists.tzo");
    ASSERT_EQ (unequal.channels.size(), 1u);
    EXPECT_EQ (unequal.channels[0].magDb.size(), 4u);
    EXPECT_EQ (unequal.channels[0].phaseDeg.size(), 1u);
    EXPECT_EQ (unequal.distortion.freqs.size(), 3u);
    EXPECT_EQ (unequal.distortion.thdPct.size(), 1u);
    ScratchFolder dir;
    juce::String error;
    ASSERT_TRUE (Session::writeCsv (unequal, dir.file ("t.csv"), error)) << error;
    EXPECT_TRUE (dir.file ("t.csv").loadFileAsString().contains ("300,0.000,0.000"))
        << dir.file ("t.csv").loadFileAsString();
    ASSERT_TRUE (Session::writeHtmlReport (unequal, dir.file ("t.html"), {}, error)) << error;
    EXPECT_TRUE (dir.file ("t.html").loadFileAsString().contains (
        "<td class=\"num\">0.10</td><td class=\"num\">-</td><td class=\"num\">-</td>"));

    // What was loaded saves again as it was read.
    for (auto* name : {"null-sample-rate.tzo", "unknown-channel-id.tzo", "unequal-lists.tzo"})
    {
        const auto first = loadFixture (name);
        ASSERT_TRUE (Session::save (first, dir.file ("again.tzo"), error)) << error;
        Session::Data again;
        ASSERT_TRUE (Session::load (again, dir.file ("again.tzo"), error)) << error;
        ASSERT_EQ (again.channels.size(), first.channels.size()) << name;
        for (size_t i = 0; i < first.channels.size(); ++i)
        {
            EXPECT_EQ (again.channels[i].id, first.channels[i].id) << name;
            EXPECT_EQ (again.channels[i].sampleRate, first.channels[i].sampleRate) << name;
            EXPECT_TRUE (sameBits (again.channels[i].magDb, first.channels[i].magDb)) << name;
        }
        EXPECT_EQ (again.distortion.thdPct, first.distortion.thdPct) << name;
    }
}

TEST (SessionFile, DuplicateChannelIdsKeepTheLastAndSaySo)
{
    juce::String notice;
    const auto d = loadFixture ("duplicate-channel-ids.tzo", &notice);
    ASSERT_EQ (d.channels.size(), 2u);
    EXPECT_EQ (d.channels[0].id, "fr_tw");
    EXPECT_EQ (d.channels[1].id, "fl_tw");
    EXPECT_EQ (d.channels[1].delayMs, 3.0f);
    EXPECT_EQ (notice,
               u8s ("채널 ID \"fl_tw\"가 2번 들어 있어 마지막 것(파일의 3번째 채널)만 불러왔습니다."));

    juce::String none;
    loadFixture ("every-block.tzo", &none);
    EXPECT_TRUE (none.isEmpty());
}

TEST (SessionFile, EscapedSurrogateHalvesSaveAndReadBackAsTheyWere)
{
    const auto loaded = loadFixture ("lone-surrogates-in-title.tzo");
    ScratchFolder dir;
    const auto file = dir.file ("again.tzo");
    juce::String error;
    ASSERT_TRUE (Session::save (loaded, file, error)) << error;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_TRUE (
        juce::CharPointer_UTF8::isValidString ((const char*) bytes.getData(), (int) bytes.getSize()));
    Session::Data again;
    ASSERT_TRUE (Session::load (again, file, error)) << error;
    EXPECT_EQ (again.title, loaded.title);
}

TEST (SessionFile, NumbersWrittenAsTextAreReadWithoutOverflow)
{
    constexpr float inf = std::numeric_limits<float>::infinity();

    const auto delay = loadFixture ("delay-as-long-exponent-string.tzo");
    ASSERT_EQ (delay.channels.size(), 1u);
    EXPECT_EQ (delay.channels[0].delayMs, inf);
    EXPECT_EQ (delay.channels[0].snrDb, -inf);

    const auto rate = loadFixture ("sample-rate-as-long-exponent-string.tzo");
    ASSERT_EQ (rate.channels.size(), 1u);
    EXPECT_EQ (rate.channels[0].sampleRate, std::numeric_limits<double>::infinity());

    const auto reference = loadFixture ("target-spl-as-long-exponent-string.tzo");
    EXPECT_EQ (reference.reference.targetSPL, inf);
    EXPECT_EQ (reference.reference.micCalOffset, 0.0f);
    EXPECT_TRUE (reference.reference.micCalibrated);

    const auto lists = loadFixture ("lists-with-number-strings.tzo");
    EXPECT_EQ (lists.distortion.freqs, (std::vector<float>{100.0f, inf, 0.0f}));
    EXPECT_EQ (lists.distortion.worstThdPct, -inf);
    EXPECT_EQ (lists.acoustics.bandCentres, (std::vector<float>{inf}));
    EXPECT_EQ (lists.acoustics.bandT20Ms, (std::vector<float>{12.5f}));
    EXPECT_EQ (lists.acoustics.sti, 1.0e20f);

    Session::Data d;
    juce::String error;
    EXPECT_FALSE (Session::load (d, sessionFixture ("format-as-long-exponent-string.tzo"), error));
    EXPECT_EQ (error, u8s ("이 버전에서 열 수 없는 측정 파일입니다 (형식 번호가 너무 큰 수입니다)."));

    // Numbers and flags as text in every other place the reader takes them.
    ScratchFolder dir;
    const auto file = dir.file ("strings.tzo");
    file.replaceWithText (R"({"format": "1", "channels": [{"id": "fl_tw", "sampleRate": "44100",
        "colour": "ff102030", "polarityPositive": "0", "polarityCertain": "true"}]})");
    ASSERT_TRUE (Session::load (d, file, error)) << error;
    ASSERT_EQ (d.channels.size(), 1u);
    EXPECT_EQ (d.channels[0].sampleRate, 44100.0);
    EXPECT_EQ (d.channels[0].colour, 0xff102030u);
    EXPECT_FALSE (d.channels[0].polarityPositive);
    EXPECT_TRUE (d.channels[0].polarityCertain);
}

namespace
{
/** `count` entries made by `entry` (given its number), joined by commas. */
std::string repeated (int count, const std::function<std::string (int)>& entry)
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ',';
        text += entry (i);
    }
    return text;
}

/** A text of its number after the prefix and before the suffix. */
std::string numbered (const char* prefix, int i, const char* suffix)
{
    std::string text (prefix);
    text += std::to_string (i);
    text += suffix;
    return text;
}

juce::String loadOutcome (const juce::File& file, const std::string& text, Session::Data& d)
{
    file.replaceWithData (text.data(), text.size());
    juce::String error;
    return Session::load (d, file, error) ? juce::String ("loaded") : error;
}
} // namespace

// Property names the record does not know are read and dropped wherever they are: a file of 200,000
// distinct names (2.6 MB) loads as the record it holds.
TEST (SessionFile, ManyDistinctUnknownKeysLoadAsTheRecordAlone)
{
    const auto text = R"({"format": 1, "title": "t", )" +
                      repeated (100000, [] (int i) { return numbered ("\"u", i, "\": 0"); }) +
                      R"(, "channels": [{"id": "fl_tw", )" +
                      repeated (50000, [] (int i) { return numbered ("\"v", i, "\": \"AACAPw==\""); }) +
                      R"(, "ir": "AACAPw=="}], "extra": {)" +
                      repeated (50000, [] (int i) { return numbered ("\"w", i, "\": [1, \"x\"]"); }) + "}}";
    ScratchFolder dir;
    Session::Data d;
    EXPECT_EQ (loadOutcome (dir.file ("keys.tzo"), text, d), "loaded");
    EXPECT_EQ (d.title, "t");
    ASSERT_EQ (d.channels.size(), 1u);
    EXPECT_EQ (d.channels[0].id, "fl_tw");
    EXPECT_EQ (d.channels[0].ir.values(), std::vector<float> (1, 1.0f));
}

// A file of many tiny parts either loads or is refused with a sentence before it makes memory far beyond
// its size: channels beyond the most a session holds, values beyond the reader's budget. Curves under keys
// the record does not know cost nothing.
TEST (SessionFile, FilesOfManyTinyPartsLoadOrAreRefused)
{
    const auto tiny = [] (int i) { return numbered (R"({"id": "c)", i, R"(", "ir": "AACAPw=="})"); };
    const auto tooManyValues = u8s ("측정 파일에 든 값이 너무 많아 열 수 없습니다.");
    const struct
    {
        std::string text;
        juce::String outcome;
        size_t channels;
    } cases[] = {
        {R"({"format": 1, "channels": [)" + repeated (Session::maxSessionChannels, tiny) + "]}", "loaded",
         (size_t) Session::maxSessionChannels},
        {R"({"format": 1, "channels": [)" + repeated (Session::maxSessionChannels + 1, tiny) + "]}",
         u8s ("측정 채널이 너무 많아 열 수 없습니다 (1025개, 최대 1024개)."), 0},
        {R"({"format": 1, "channels": [)" +
             repeated (100000, [] (int) { return std::string (R"({"ir":"AACAPw=="})"); }) + "]}",
         tooManyValues, 0},
        {R"({"format": 1, "channels": [)" + repeated (100000, [] (int) { return std::string ("0"); }) + "]}",
         tooManyValues, 0},
        {R"({"format": 1, )" + repeated (100000, [] (int) { return std::string (R"("ir": "AACAPw==")"); }) +
             "}",
         tooManyValues, 0},
        {R"({"format": 1, "x": [)" + repeated (100000, tiny) + "]}", "loaded", 0},
    };
    ScratchFolder dir;
    for (const auto& c : cases)
    {
        Session::Data d;
        d.title = "untouched";
        EXPECT_EQ (loadOutcome (dir.file ("tiny.tzo"), c.text, d), c.outcome) << c.text.substr (0, 80);
        EXPECT_EQ (d.channels.size(), c.channels);
        EXPECT_EQ (d.title, c.outcome == "loaded" ? juce::String() : juce::String ("untouched"));
        for (const auto& channel : d.channels)
            EXPECT_EQ (channel.ir.values(), std::vector<float> (1, 1.0f));
    }
}

// The most channels a file may hold, each with every key the writer writes, stay within the reader's
// budget beside a distortion and a room-acoustics result.
TEST (SessionFile, TheMostChannelsLoadWithEveryKey)
{
    auto record = makeFullRecord();
    record.channels.clear();
    for (int i = 0; i < Session::maxSessionChannels; ++i)
    {
        record.channels.push_back (makeChannel ("c" + juce::String (i), "name", 1.0f, 2));
        record.channels.back().levelKnown = true;
    }
    ScratchFolder dir;
    juce::String error;
    ASSERT_TRUE (Session::save (record, dir.file ("most.tzo"), error)) << error;
    Session::Data d;
    ASSERT_TRUE (Session::load (d, dir.file ("most.tzo"), error)) << error;
    ASSERT_EQ (d.channels.size(), record.channels.size());
    EXPECT_EQ (d.channels.back().id, record.channels.back().id);
    EXPECT_TRUE (d.channels.back().levelKnown);
    EXPECT_EQ (d.distortion.freqs, record.distortion.freqs);
    EXPECT_EQ (d.acoustics.bandT20Ms, record.acoustics.bandT20Ms);
}

// A file that another program truncates, rewrites, replaces or extends while it is read is refused with a
// sentence that says so, and the record stays as it was; read in pieces, a long file is never mapped, so
// nothing it does can take the program down.
TEST (SessionFile, AFileThatChangesWhileItIsReadIsRefused)
{
    ScratchFolder dir;
    auto job = makeFullRecord();
    job.channels[0] = makeChannel ("fl_tw", "FL", 1.0f, 400000); // three curves: more than one piece
    const auto changed = u8s ("파일을 읽는 동안 파일이 바뀌어 불러오지 않았습니다. 다른 프로그램이 이 파일에 "
                              "쓰고 있지 않을 때 다시 시도하세요.");

    const auto truncate = [] (const juce::File& f) { ::truncate (f.getFullPathName().toRawUTF8(), 1000); };
    const auto rewrite = [] (const juce::File& f)
    {
        const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY);
        EXPECT_EQ (::pwrite (fd, "ZZZZ", 4, (off_t) f.getSize() / 2), 4);
        ::close (fd);
    };
    const auto replace = [] (const juce::File& f)
    {
        const auto other = f.getSiblingFile ("other.tzo");
        juce::String error;
        EXPECT_TRUE (Session::save (makeFullRecord(), other, error)) << error;
        EXPECT_TRUE (other.moveFileTo (f));
    };
    const auto extend = [] (const juce::File& f) { f.appendText ("\n\n"); };
    const struct
    {
        const char* name;
        bool big;
        int readsBefore; // the first read takes a look at the first bytes, each further one a piece
        std::function<void (const juce::File&)> change;
    } cases[] = {
        {"truncated after a piece", true, 2, truncate},
        {"truncated before a piece", true, 1, truncate},
        {"rewritten in place", true, 2, rewrite},
        {"replaced", true, 2, replace},
        {"extended", true, 2, extend},
        {"small, truncated", false, 1, truncate},
        {"small, rewritten after its read", false, 2, rewrite},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file ("job.tzo");
        juce::String error;
        ASSERT_TRUE (Session::save (c.big ? job : makeFullRecord(), file, error)) << error;
        // An older time, so that a change made within the clock's resolution still shows.
        file.setLastModificationTime (juce::Time (2020, 0, 1, 0, 0));
        ChangeDuringRead during (c.readsBefore, [&] { c.change (file); });
        EXPECT_EQ (loadError (file), changed);
    }

    // Unchanged, the long file is read in several pieces and loads whole.
    const auto file = dir.file ("job.tzo");
    juce::String error;
    ASSERT_TRUE (Session::save (job, file, error)) << error;
    ChangeDuringRead counted (0, nullptr);
    Session::Data back;
    ASSERT_TRUE (Session::load (back, file, error)) << error;
    EXPECT_GE (counted.reads, 3);
    EXPECT_EQ (firstDifference (back, job), "");

    // A load told to stop ends refused.
    const std::atomic<bool> stop{true};
    juce::String notice;
    back.title = "untouched";
    EXPECT_FALSE (Session::load (back, file, error, notice, stop));
    EXPECT_EQ (error, u8s ("불러오기를 멈췄습니다."));
    EXPECT_EQ (back.title, "untouched");
}

// A FIFO, a socket or a device is refused at once, without waiting for a writer; a save over a FIFO does
// not wait either (the file takes its place).
TEST (SessionFile, OnlyRegularFilesAreReadAndNoSpecialFileMakesALoadOrSaveWait)
{
    ScratchFolder dir;
    const auto fifo = dir.file ("job.tzo"), socket = dir.file ("socket.tzo"), link = dir.file ("link.tzo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (makeSocketFile (socket));
    ASSERT_TRUE (fifo.createSymbolicLink (link, true));
    const auto special = u8s ("파이프나 장치 같은 특수 파일이라 열 수 없습니다. 측정 파일을 고르세요.");
    for (const auto& file : {fifo, socket, link, juce::File ("/dev/null"), juce::File ("/dev/zero")})
    {
        juce::String error;
        EXPECT_TRUE (endsInTime ([&] { error = loadError (file); }, [&] { openForWriting (fifo); }))
            << file.getFullPathName();
        EXPECT_EQ (error, special) << file.getFullPathName();
    }

    // A save onto a pipe neither waits nor puts a file in its place: it is refused as the load is.
    const auto target = dir.file ("target.tzo");
    ASSERT_EQ (::mkfifo (target.getFullPathName().toRawUTF8(), 0600), 0);
    bool saved = true;
    juce::String error;
    EXPECT_TRUE (endsInTime ([&] { saved = Session::save (makeFullRecord(), target, error); },
                             [&] { openForWriting (target); }));
    EXPECT_FALSE (saved);
    EXPECT_EQ (
        error,
        u8s ("파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요. 파이프나 장치 같은 특수 파일이라 "
             "열 수 없습니다: ") +
            target.getFullPathName());
    struct stat st
    {
    };
    EXPECT_TRUE (::lstat (target.getFullPathName().toRawUTF8(), &st) == 0 && S_ISFIFO (st.st_mode));
}

// A file that is not JSON is refused, also when a whole session stands in it: one with more after it
// (garbage, or a second session), trailing commas, texts in single quotes, a NUL or a control character in a
// text or a number too long to be read. The refusal names the cause and its line, as it does for a file cut
// short.
TEST (SessionFile, AFileThatIsNotJsonIsRefusedWithItsCauseAndLine)
{
    ScratchFolder dir;
    juce::String error;
    ASSERT_TRUE (Session::save (makeFullRecord(), dir.file ("whole.tzo"), error)) << error;
    const auto whole = dir.file ("whole.tzo").loadFileAsString().toStdString();
    // The line of a place in a text, from 1.
    const auto lineAt = [] (const std::string& text, size_t place)
    { return 1 + (int) std::count (text.begin(), text.begin() + (std::ptrdiff_t) place, '\n'); };
    const auto garbage = whole + "\r\ngarbage";
    const auto notSession = u8s ("측정 파일 형식이 아닙니다. ");
    const auto onLine = [] (const char* cause, int line, const char* after = ".")
    { return u8s (cause) + " (" + juce::String (line) + u8s ("번째 줄)") + u8s (after); };
    const auto appended = "측정 기록이 끝난 뒤에도 내용이 더 있습니다";
    const auto appendedAfter = ". 다른 내용이 덧붙었거나 손상된 파일일 수 있습니다.";
    const auto withTitle = [] (const std::string& title)
    { return "{\"format\": 1,\r\n \"title\": " + title + ",\r\n \"channels\": []}"; };

    const struct
    {
        const char* name;
        std::string content;
        juce::String expected;
    } cases[] = {
        {"garbage after a whole session", garbage,
         notSession + onLine (appended, lineAt (garbage, garbage.rfind ("garbage")), appendedAfter)},
        {"a second session after the first", whole + whole,
         notSession + onLine (appended, lineAt (whole, whole.size()), appendedAfter)},
        {"a comma before a closing brace", "{\"format\": 1,\n \"channels\": [],\n}",
         notSession + onLine ("닫는 괄호 바로 앞에 쉼표가 있습니다", 3)},
        {"a comma before a closing bracket", "{\"format\": 1, \"channels\": [\n{\"id\": \"fl_tw\"},\n]}",
         notSession + onLine ("닫는 괄호 바로 앞에 쉼표가 있습니다", 3)},
        {"a text in single quotes", withTitle ("'job'"),
         notSession + onLine ("텍스트가 작은따옴표로 묶여 있습니다", 2,
                              ". 측정 파일의 텍스트는 큰따옴표로 묶습니다.")},
        {"a name in single quotes", "{'format': 1}",
         notSession + onLine ("텍스트가 작은따옴표로 묶여 있습니다", 1,
                              ". 측정 파일의 텍스트는 큰따옴표로 묶습니다.")},
        {"an escaped NUL in a text", withTitle ("\"a\\u0000b\""),
         notSession + onLine ("텍스트에 NUL 문자(\\u0000)가 있습니다", 2)},
        {"a tab written as it is in a text", withTitle ("\"a\tb\""),
         notSession + onLine ("텍스트 안에 탭이나 줄바꿈 같은 제어 문자가 이스케이프 없이 들어 있습니다", 2)},
        {"an escape JSON does not know", withTitle ("\"a\\qb\""),
         notSession + onLine ("텍스트에 JSON에 없는 이스케이프(\\ 뒤의 글자)가 있습니다", 2)},
        {"an exponent of five digits", "{\"format\": 1,\r\n\r\n \"x\": 1e99999}",
         u8s ("측정 파일 형식이 아닙니다.") + numberTooLargeCause (3)},
        {"an integer beyond 64 bits", "{\"format\": 1, \"channels\": [{\"delayMs\": -12345678901234567890}]}",
         u8s ("측정 파일 형식이 아닙니다.") + numberTooLargeCause (1)},
        {"a leading zero", "{\"format\": 01}",
         notSession + onLine ("JSON 문법에 맞지 않는 곳이 있습니다", 1)},
        {"a format that is not a whole number", "{\"format\": 0.5}",
         u8s ("이 버전에서 열 수 없는 측정 파일입니다 (형식 번호가 정수가 아닙니다: 0.5).")},
        {"a format just above one", "{\"format\": 1.0000000001}",
         u8s ("이 버전에서 열 수 없는 측정 파일입니다 (형식 번호가 정수가 아닙니다: 1.0000000001).")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file ("case.tzo");
        ASSERT_TRUE (file.replaceWithData (c.content.data(), c.content.size()));
        EXPECT_EQ (loadError (file), c.expected);
        Session::Data d;
        juce::String fromBytes;
        EXPECT_FALSE (Session::loadFromBytes (d, c.content.data(), c.content.size(), fromBytes));
        EXPECT_EQ (fromBytes, c.expected) << "the same from the bytes";
    }

    // White space after the session, a format written as 1.0 and a text with every escape JSON has still
    // load.
    for (const auto& good :
         {whole + "\r\n\r\n \t", std::string (R"({"format": 1.0, "title": "\"\\\/\b\f\n\r\t\u0041"})")})
    {
        Session::Data d;
        EXPECT_TRUE (Session::loadFromBytes (d, good.data(), good.size(), error)) << error;
    }
}

// A curve text that is not Base64 loads as an empty curve, and the load's notice says how many there were and
// in which channels, so that the file is not saved over unnoticed.
TEST (SessionFile, CurvesThatCannotBeReadLoadEmptyAndTheNoticeNamesTheirChannels)
{
    juce::String notice;
    const auto d = loadFixture ("unreadable-curves.tzo", &notice);
    EXPECT_EQ (notice, u8s ("곡선 6개를 읽을 수 없어 빈 곡선으로 불러왔습니다: 채널 \"fl_tw\" (ir, magDb), "
                            "채널 \"fr_tw\" (magDb, phaseDeg), 채널 \"sub_l\" (ir) 외 채널 1개. 이 파일에 "
                            "그대로 저장하면 그 곡선은 사라집니다."));
    ASSERT_EQ (d.channels.size(), 5u);
    const std::vector<float> one{1.0f};
    const struct
    {
        size_t channel;
        std::vector<float> ir, magDb, phaseDeg;
    } expected[] = {
        {0, {}, {}, one}, {1, one, {}, {}}, {2, {}, {}, {1.0f, 2.0f}}, {3, {}, {}, {}}, {4, one, one, one},
    };
    for (const auto& e : expected)
    {
        const auto& c = d.channels[e.channel];
        EXPECT_EQ (c.ir, e.ir) << e.channel;
        EXPECT_EQ (c.magDb, e.magDb) << e.channel;
        EXPECT_EQ (c.phaseDeg, e.phaseDeg) << e.channel;
    }

    // A channel without an id is named by its place in the file; a duplicate's notice follows.
    ScratchFolder dir;
    const auto file = dir.file ("one.tzo");
    file.replaceWithText (R"({"format": 1, "channels": [{"id": "fl_tw"}, {"id": "", "ir": 7},
        {"id": "fl_tw", "phaseDeg": "AACAPw=="}]})");
    Session::Data loaded;
    juce::String error;
    ASSERT_TRUE (Session::load (loaded, file, error, notice)) << error;
    EXPECT_EQ (notice,
               u8s ("곡선 1개를 읽을 수 없어 빈 곡선으로 불러왔습니다: 파일의 2번째 채널 (ir). 이 파일에 "
                    "그대로 저장하면 그 곡선은 사라집니다. 채널 ID \"fl_tw\"가 2번 들어 있어 마지막 "
                    "것(파일의 3번째 채널)만 불러왔습니다."));
}

// A refused channel is kept with its reason: a job saved and loaded again still says which channels have no
// result and why. The list is written only when there is one, so that a file without refusals is what it
// always was and an older file (without the key) loads with none.
TEST (SessionFile, RefusedChannelsRoundTripAndAFileWithoutThemLoadsWithNone)
{
    ScratchFolder dir;
    auto d = makeFullRecord();
    d.refusedChannels = {
        {"fr_tw", "FR Tweeter", "Delay out of reach: the sweep comes back later than 500 ms",
         "Out of reach (500 ms)"},
        {"sub_l", u8s ("서브 \"L\""), u8s ("신호 없음\n다음 줄"), "No signal"},
    };
    const auto file = dir.file ("refused.tzo");
    const auto text = saveAndReadText (d, file);
    EXPECT_GT (text.indexOf ("\"refusedChannels\""), text.indexOf ("\"channels\""));
    EXPECT_LT (text.indexOf ("\"refusedChannels\""), text.indexOf ("\"distortion\""));
    Session::Data back;
    juce::String error;
    ASSERT_TRUE (Session::load (back, file, error)) << error;
    EXPECT_EQ (firstDifference (back, d), "");

    d.refusedChannels.clear();
    EXPECT_FALSE (saveAndReadText (d, file).contains ("refusedChannels"));
    const auto older = validSessionText();
    ASSERT_TRUE (Session::loadFromBytes (back, older.toRawUTF8(), older.getNumBytesAsUTF8(), error)) << error;
    EXPECT_EQ (back.channels.size(), 1u);
    EXPECT_TRUE (back.refusedChannels.empty());
}

// What a file holds under "refusedChannels" is outside input: the reader keeps what the screens can hold
// (one refusal per id, the last; none without an id or for a channel with a result; texts whole, as the
// screens bound what they show of them) and refuses a file with more refusals than channels a file may hold.
TEST (SessionFile, RefusedChannelsAFileHoldsAreReadAsTheScreensCanHoldThem)
{
    auto refusal = [] (const juce::String& id, const juce::String& reason) {
        return "{\"id\": \"" + id + "\", \"name\": \"N\", \"reason\": \"" + reason +
               "\", \"rowText\": \"R\"}";
    };
    auto file = [] (const juce::String& refused)
    {
        return R"({"format": 1, "channels": [{"id": "fl_tw", "magDb": "AACAPw==", "phaseDeg": "AACAPw=="}], )"
               R"("refusedChannels": [)" +
               refused + "]}";
    };
    const auto longReason = juce::String::repeatedString ("x", 1 << 20);
    struct Case
    {
        const char* what;
        juce::String refused;
        juce::StringArray ids, reasons;
    };
    const Case cases[] = {
        {"one", refusal ("fr_tw", "far"), {"fr_tw"}, {"far"}},
        {"an id twice keeps the last",
         refusal ("fr_tw", "first") + ", " + refusal ("fr_tw", "last"),
         {"fr_tw"},
         {"last"}},
        {"in id order",
         refusal ("sub_l", "b") + ", " + refusal ("fr_tw", "a"),
         {"fr_tw", "sub_l"},
         {"a", "b"}},
        {"no id", refusal ("", "x") + R"(, {"reason": "y"})", {}, {}},
        {"a channel with a result", refusal ("fl_tw", "x"), {}, {}},
        {"not an object", R"(1, "fr_tw", [], null, )" + refusal ("fr_tw", "far"), {"fr_tw"}, {"far"}},
        {"a long reason is kept whole", refusal ("fr_tw", longReason), {"fr_tw"}, {longReason}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = file (c.refused);
        Session::Data d;
        juce::String error;
        ASSERT_TRUE (Session::loadFromBytes (d, text.toRawUTF8(), text.getNumBytesAsUTF8(), error)) << error;
        ASSERT_EQ (d.channels.size(), 1u);
        juce::StringArray ids, reasons;
        for (const auto& r : d.refusedChannels)
            ids.add (r.id), reasons.add (r.reason);
        EXPECT_EQ (ids, c.ids);
        EXPECT_EQ (reasons, c.reasons);

        // What was read saves and reads back as it is.
        ScratchFolder dir;
        Session::Data again;
        ASSERT_TRUE (Session::save (d, dir.file ("again.tzo"), error)) << error;
        ASSERT_TRUE (Session::load (again, dir.file ("again.tzo"), error)) << error;
        EXPECT_EQ (firstDifference (again, d), "");
    }

    juce::StringArray many;
    for (int i = 0; i <= Session::maxSessionChannels; ++i)
        many.add (refusal ("x" + juce::String (i), "far"));
    const auto text = file (many.joinIntoString (", "));
    Session::Data d;
    d.title = "untouched";
    juce::String error;
    EXPECT_FALSE (Session::loadFromBytes (d, text.toRawUTF8(), text.getNumBytesAsUTF8(), error));
    EXPECT_EQ (d.title, "untouched");
    EXPECT_TRUE (error.startsWith (u8s ("측정이 거부된 채널의 기록이 너무 많아 열 수 없습니다 (1025개")))
        << error;
}
