#include "session/SessionFile.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>
#include <csignal>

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

juce::String validSessionText()
{
    return R"({"format": 1, "channels": [{"id": "fl_tw", "magDb": "AACAPw==", "phaseDeg": "AACAPw=="}]})";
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
        {"hugeformat", "{\"format\": 1e300}", u8s ("이 버전에서 열 수 없는 측정 파일입니다 (형식 -1).")},
        {"badjson", "{\"format\": 1,", notSession},
        {"array", "[1, 2]", notSession},
        {"string", "\"text\"", notSession},
        {"empty", "", notSession},
        {"deep", deep, notSession},
        {"nested9", nested9, notSession},
        {"bigint", "{\"format\": 123456789012345678901234}", notSession},
        {"longexp", "{\"format\": 1, \"x\": 1e99999999999}", notSession},
        {"loneminus", "{\"format\": 1, \"x\": [-", notSession},
        {"unknownid", "{\"format\": 1, \"channels\": [{\"id\": \"zz_top\"}]}",
         u8s ("알 수 없는 채널 ID가 들어 있어 열 수 없습니다: \"zz_top\"")},
        {"notobjectchannel", "{\"format\": 1, \"channels\": [3]}",
         u8s ("알 수 없는 채널 ID가 들어 있어 열 수 없습니다: \"\"")},
        {"rate0", "{\"format\": 1, \"channels\": [{\"id\": \"fl_tw\", \"sampleRate\": 0}]}",
         u8s ("채널 fl_tw의 샘플레이트가 올바르지 않아 열 수 없습니다.")},
        {"rateNeg", "{\"format\": 1, \"channels\": [{\"id\": \"fl_tw\", \"sampleRate\": -48000}]}",
         u8s ("채널 fl_tw의 샘플레이트가 올바르지 않아 열 수 없습니다.")},
        {"rateNull", "{\"format\": 1, \"channels\": [{\"id\": \"fl_tw\", \"sampleRate\": null}]}",
         u8s ("채널 fl_tw의 샘플레이트가 올바르지 않아 열 수 없습니다.")},
        {"mismatch",
         "{\"format\": 1, \"channels\": [{\"id\": \"sub_l\", \"magDb\": \"AACAPwAAgD8=\", \"phaseDeg\": "
         "\"AACAPw==\"}]}",
         u8s ("채널 sub_l의 크기 응답과 위상 응답의 길이가 달라 열 수 없습니다.")},
        {"thdshort", "{\"format\": 1, \"distortion\": {\"freqs\": [100, 200], \"thdPct\": [1]}}",
         u8s ("왜율 결과의 THD 목록이 주파수 목록보다 짧아 열 수 없습니다.")},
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
    EXPECT_EQ (loadError (binary), notSession);
    EXPECT_EQ (loadError (dir.folder), u8s ("파일을 찾을 수 없습니다."));
    EXPECT_EQ (loadError (dir.file ("missing.tzo")), u8s ("파일을 찾을 수 없습니다."));
    EXPECT_EQ (loadError (juce::File()), u8s ("파일을 찾을 수 없습니다."));

    const auto good = dir.file ("good.tzo");
    good.replaceWithText (validSessionText());
    Session::Data d;
    juce::String error;
    EXPECT_TRUE (Session::load (d, good, error)) << error;
    EXPECT_TRUE (error.isEmpty());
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
