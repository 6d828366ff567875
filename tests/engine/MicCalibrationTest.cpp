/*
 * Tests how microphone calibration files are read, turned into corrections and remembered between
 * starts. A file lists the microphone's deviation in dB per frequency, and gainAt returns its
 * negative, interpolated between points and held constant beyond the ends. Loading a file also
 * stores its path in the shared ReferenceLevels; loadSaved reads that path back and clear empties
 * it. The tests of saved files work on the shared MicCalibration instance, so they clear it and
 * set the path in a fixed order, while the others use objects of their own.
 */
#include <gtest/gtest.h>

#include "engine/FileReadMessages.h"
#include "engine/MicCalibration.h"
#include "engine/ReferenceLevels.h"
#include "tests/OrdinaryUser.h"
#include "tests/TestSupport.h"

#include <cerrno>
#include <sys/stat.h>

namespace
{
// Writes the text under the temporary home, replacing a file of the same name. The check is an
// EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a function
// that returns one.
juce::File calibrationFile (const juce::String& name, const juce::String& text)
{
    auto folder = tzo::test::temporaryHome().getChildFile ("calibration");
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    EXPECT_TRUE (file.replaceWithText (text));
    return file;
}

// Four points are the fewest that load: the three rows of short.txt below are refused.
const char* fourPoints = "20 1.5\n1000 0\n10000 -2\n20000 -6\n";
} // namespace

TEST (MicCalibration, LoadsTheFourPointFixture)
{
    MicCalibration calibration;
    juce::String error;
    const auto file = calibrationFile ("four.txt", fourPoints);
    ASSERT_TRUE (calibration.loadFile (file, error)) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (calibration.hasData());
    // The sign flips: a microphone that reads 1.5 dB too high at 20 Hz needs -1.5 dB.
    EXPECT_EQ (calibration.gainAt (20.0f), -1.5f);
    EXPECT_EQ (calibration.gainAt (1000.0f), 0.0f);
    EXPECT_EQ (calibration.gainAt (10000.0f), 2.0f);
    EXPECT_EQ (calibration.gainAt (20000.0f), 6.0f);
    // Outside the listed range the nearest end point holds, so 5 Hz gets the value of 20 Hz and 30
    // kHz that of 20 kHz.
    EXPECT_EQ (calibration.gainAt (5.0f), -1.5f);
    EXPECT_EQ (calibration.gainAt (30000.0f), 6.0f);
    EXPECT_EQ (calibration.getSummary(), juce::String::fromUTF8 ("20Hz ~ 20.0kHz  ·  4점"));
    EXPECT_EQ (calibration.getFileName(), "four.txt");
    EXPECT_FALSE (calibration.hasSensitivity());
    EXPECT_EQ (ReferenceLevels::instance().getMicCalPath(), file.getFullPathName());
}

TEST (MicCalibration, ReadsHeadersSeparatorsAndLimits)
{
    MicCalibration calibration;
    juce::String error;
    // Four rows survive. The third column of the 100 Hz row is ignored, and "20,5;-1,2" splits
    // into 20, 5, -1 and 2, of which the first two make a point of 5 dB at 20 Hz. That row comes
    // last in the file but is the lowest frequency, so the points have to be sorted.
    const auto text = juce::String ("* measurement microphone\n"
                                    "\"Sens Factor =-1.378dB, SERNO: 7000000\"\n"
                                    "\n"
                                    "  100\t0\t12.5\n"
                                    "0 3\n"      // 0 Hz: skipped
                                    "200000 3\n" // too high: skipped
                                    "500 61\n"   // too loud: skipped
                                    "1000 -2\n"
                                    "2000 60\n"   // exactly 60 dB: used
                                    "20,5;-1,2\n" // decimal commas split the line
                                    "just-one-piece\n");
    ASSERT_TRUE (calibration.loadFile (calibrationFile ("headers.cal", text), error)) << error;
    EXPECT_TRUE (calibration.hasSensitivity());
    // Unlike the gains, the sensitivity keeps the sign it has in the file.
    EXPECT_NEAR (calibration.getSensitivity(), -1.378f, 1e-6f);
    EXPECT_EQ (calibration.getSummary(), juce::String::fromUTF8 ("20Hz ~ 2.0kHz  ·  4점"));
    EXPECT_EQ (calibration.gainAt (20.0f), -5.0f);
    // Interpolation runs over the logarithm of frequency: 316.2 Hz is halfway between 100 Hz (0
    // dB) and 1000 Hz (+2 dB), giving 1 dB. A linear axis would give about 0.48.
    EXPECT_NEAR (calibration.gainAt (316.2f), 1.0f, 0.001f);
    EXPECT_EQ (calibration.gainAt (2000.0f), -60.0f);

    std::vector<float> spectrum (5, 0.0f);
    calibration.applyToSpectrum (spectrum, 4000.0); // bins at 0, 500, 1000, 1500, 2000 Hz
    // The 0 Hz bin has no place on a logarithmic axis and takes the value of the bin above it, not
    // the -5 dB that holds below 20 Hz.
    EXPECT_EQ (spectrum[0], spectrum[1]);
    EXPECT_EQ (spectrum[2], 2.0f);
    EXPECT_EQ (spectrum[4], -60.0f);

    MicCalibration unquoted;
    ASSERT_TRUE (
        unquoted.loadFile (calibrationFile ("sens.txt", "Sens Factor =-1.378dB follows\nsens factor 3dB\n" +
                                                            juce::String (fourPoints)),
                           error));
    // The second line is in lower case and must still be recognised; otherwise the -1.378 of the
    // first would remain.
    EXPECT_EQ (unquoted.getSensitivity(), 0.0f) << "the last sensitivity line counts; without '=' it reads 0";
    EXPECT_TRUE (unquoted.hasSensitivity());
}

TEST (MicCalibration, BadFilesGiveTheirMessagesAndKeepTheLoadedData)
{
    const auto notFound = juce::String::fromUTF8 ("파일을 찾을 수 없습니다.");
    const auto tooLarge =
        juce::String::fromUTF8 ("보정 파일이 너무 큽니다. 마이크 보정 파일이 맞는지 확인하세요.");
    const auto noData = juce::String::fromUTF8 (
        "보정 데이터를 읽지 못했습니다. '주파수  dB' 두 열로 된 마이크 보정 파일인지 확인하세요.");

    auto folder = tzo::test::temporaryHome().getChildFile ("calibration");
    folder.createDirectory();
    auto fifo = folder.getChildFile ("pipe.txt");
    // A pipe left by an earlier run would make mkfifo fail because the name exists.
    fifo.deleteFile();
    // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait
    // forever. The loader has to look at the kind of file before it opens it.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    juce::MemoryOutputStream big;
    while (big.getDataSize() <= (size_t) MicCalibration::maxFileBytes)
        big << "1000 0\n";
    juce::MemoryOutputStream exact;
    exact << fourPoints;
    // Single newlines bring the size to exactly the limit, and as blank lines they add no points.
    while (exact.getDataSize() < (size_t) MicCalibration::maxFileBytes)
        exact << "\n";
    const auto exactFile = folder.getChildFile ("exact.txt");
    ASSERT_TRUE (exactFile.replaceWithData (exact.getData(), exact.getDataSize()));

    struct Case
    {
        juce::File file;
        juce::String expected;
    };
    const Case cases[] = {
        {folder.getChildFile ("missing.txt"), notFound},
        {folder, juce::String::fromUTF8 ("폴더입니다. 폴더 안의 마이크 보정 파일을 고르세요.")},
        {fifo,
         juce::String::fromUTF8 ("일반 파일이 아닙니다 (FIFO나 장치 파일 등). 마이크 보정 파일을 고르세요.")},
        {juce::File (TZO_SOURCE_DIR "/tests/fixtures/calibration/bom-only.txt"), noData},
        {juce::File (TZO_SOURCE_DIR "/tests/fixtures/calibration/long-exponent.txt"), noData},
        {calibrationFile ("big.txt", big.toString()), tooLarge},
        {calibrationFile ("short.txt", "100 0\n1000 1\n10000 2\n"), noData},
        {calibrationFile ("words.txt", "freq dB\nlow mid\nhigh top\nabc def\nghi jkl\n"), noData},
    };

    // A good file is loaded first, so that each refusal can be seen to leave its name and gains in
    // place.
    MicCalibration calibration;
    juce::String error;
    ASSERT_TRUE (calibration.loadFile (calibrationFile ("good.txt", fourPoints), error));
    for (const auto& c : cases)
    {
        // Emptied for each case, so that a message left from the case before cannot pass for this
        // one.
        error = {};
        EXPECT_FALSE (calibration.loadFile (c.file, error)) << c.file.getFileName();
        EXPECT_EQ (error, c.expected) << c.file.getFileName();
        EXPECT_EQ (calibration.getFileName(), "good.txt");
        EXPECT_EQ (calibration.gainAt (20.0f), -1.5f);
    }

    // This has to follow the loop: a successful load replaces good.txt, whose name the loop
    // checks.
    error = {};
    EXPECT_TRUE (calibration.loadFile (exactFile, error)) << "a file of exactly the limit is read: " << error;
}

TEST (MicCalibration, AFileThatCannotBeReadSaysWhy)
{
    // Uses a fresh object per file and returns a marker on success, so loaded and refused files
    // fit in one table of strings.
    const auto errorOf = [] (const juce::File& file)
    {
        MicCalibration calibration;
        juce::String error;
        return calibration.loadFile (file, error) ? juce::String ("(loaded)") : error;
    };
    const auto unreadable = calibrationFile ("unreadable.txt", fourPoints);
    // Mode 0200 lets the owner write but not read. Root passes over such permission bits, which is
    // why the load of this file runs as an ordinary user.
    ASSERT_EQ (::chmod (unreadable.getFullPathName().toRawUTF8(), 0200), 0);

    // On Linux /proc/self/mem opens normally, but reading from its start fails with EIO because
    // nothing is mapped at address 0. That gives a read error without a faulty disk. The last row
    // is the control that loads.
    const struct
    {
        const char* name;
        juce::String error;
        juce::String expected;
    } cases[]{
        {"no read permission", tzo::test::runAsOrdinaryUser ([&] { return errorOf (unreadable); }),
         FileReadMessages::noPermission()},
        {"a read error", errorOf (juce::File ("/proc/self/mem")), FileReadMessages::readFailed (EIO)},
        {"readable", errorOf (calibrationFile ("readable.txt", fourPoints)), "(loaded)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.error, c.expected) << c.name;
    // If both messages had the same text, the first row could not tell a refused file from a
    // missing one.
    EXPECT_NE (FileReadMessages::noPermission(), FileReadMessages::notFound());
}

TEST (MicCalibration, ClearAndReloadAtStart)
{
    auto& calibration = MicCalibration::instance();
    juce::String error;
    const auto file = calibrationFile ("saved.txt", fourPoints);
    ASSERT_TRUE (calibration.loadFile (file, error));
    calibration.clear();
    EXPECT_FALSE (calibration.hasData());
    EXPECT_TRUE (calibration.getSummary().isEmpty());
    EXPECT_TRUE (ReferenceLevels::instance().getMicCalPath().isEmpty());
    std::vector<float> spectrum{1.0f, 2.0f, 3.0f};
    // Without calibration data the spectrum must come through unchanged.
    calibration.applyToSpectrum (spectrum, 48000.0);
    EXPECT_EQ (spectrum, (std::vector<float>{1.0f, 2.0f, 3.0f}));

    // clear has emptied the saved path, so it is put back to stand for what the program finds at
    // its next start.
    ReferenceLevels::instance().setMicCalPath (file.getFullPathName());
    calibration.loadSaved();
    EXPECT_TRUE (calibration.hasData());

    calibration.clear();
    // This file exists but holds no points, so its path is dropped. A file that is merely missing
    // keeps its path, as the next test shows.
    const auto broken = calibrationFile ("broken.txt", "not a calibration\n");
    ReferenceLevels::instance().setMicCalPath (broken.getFullPathName());
    calibration.loadSaved();
    EXPECT_FALSE (calibration.hasData());
    EXPECT_TRUE (ReferenceLevels::instance().getMicCalPath().isEmpty())
        << "a path whose file no longer loads is forgotten";
}

TEST (MicCalibration, ASavedFileThatIsMissingAtOneStartIsKeptAndAppliedWhenItIsBack)
{
    auto& calibration = MicCalibration::instance();
    // The instance is shared with the test above, so data it may still hold is removed first.
    calibration.clear();
    auto stick = tzo::test::temporaryHome().getChildFile ("media/stick");
    stick.deleteRecursively();
    const auto path = stick.getChildFile ("umik.txt").getFullPathName();
    ReferenceLevels::instance().setMicCalPath (path);

    // The stick is not mounted yet.
    calibration.loadSaved();
    EXPECT_FALSE (calibration.hasData());
    // The missing file is reported by its path, which stays apart from the state of having no
    // calibration at all.
    EXPECT_EQ (calibration.getMissingFilePath(), path);
    EXPECT_EQ (ReferenceLevels::instance().getMicCalPath(), path) << "the saved path survives";

    // The next start finds it.
    ASSERT_TRUE (stick.createDirectory());
    ASSERT_TRUE (juce::File (path).replaceWithText (fourPoints));
    calibration.loadSaved();
    EXPECT_TRUE (calibration.hasData());
    EXPECT_TRUE (calibration.getMissingFilePath().isEmpty());
    EXPECT_EQ (calibration.gainAt (20.0f), -1.5f);

    // Removing the calibration by hand forgets a missing file too.
    stick.deleteRecursively();
    calibration.clear();
    // Set after clear, since clear would empty it again. loadSaved then records the file as
    // missing, and the second clear has to remove both that record and the saved path.
    ReferenceLevels::instance().setMicCalPath (path);
    calibration.loadSaved();
    calibration.clear();
    EXPECT_TRUE (calibration.getMissingFilePath().isEmpty());
    EXPECT_TRUE (ReferenceLevels::instance().getMicCalPath().isEmpty());
}

TEST (MicCalibration, ReadsUtf16FilesWithAByteOrderMark)
{
    MicCalibration calibration;
    juce::String error;
    ASSERT_TRUE (calibration.loadFile (
        juce::File (TZO_SOURCE_DIR "/tests/fixtures/calibration/utf16-with-bom.txt"), error))
        << error;
    // The sensitivity comes from a header line and the gain from a data row, so both parts of the
    // file must have been decoded.
    EXPECT_TRUE (calibration.hasSensitivity());
    EXPECT_FLOAT_EQ (calibration.getSensitivity(), -1.378f);
    EXPECT_EQ (calibration.gainAt (20000.0f), 6.0f);
}
