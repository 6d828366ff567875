/*
 * Checks the CSV text a session is exported as: its byte order mark, header, channel rows,
 * optional distortion table and cell quoting, and what a failed write leaves behind. Most tests
 * fill a Session::Data by hand, pass it through writeAndRead into a ScratchFolder and compare the
 * text that comes back, while the cell rules are tried on csvTextCell directly. One test hands the
 * file to Python's csv module, so that the format is also judged by a reader other than this
 * program.
 */
#include "session/CsvExport.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

using namespace tzo::test;

namespace
{
// The raw bytes are decoded here because juce::File::loadFileAsString drops a UTF-8 byte order
// mark, which the tests need to see. A failed write is reported with EXPECT, as gtest's ASSERT
// macros need a function returning void.
juce::String writeAndRead (const Session::Data& d, const juce::File& file)
{
    juce::String error;
    EXPECT_TRUE (Session::writeCsv (d, file, error)) << error;
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
}

const juce::String header = u8s ("채널,도달시간(ms),추가지연(ms),SNR(dB),극성\r\n");
} // namespace

TEST (CsvExport, DefaultRecordGivesTheMarkAndTheHeaderOnly)
{
    ScratchFolder dir;
    const auto text = writeAndRead ({}, dir.file ("empty.csv"));
    EXPECT_EQ (text, juce::String::charToString (0xfeff) + header);

    juce::MemoryBlock bytes;
    dir.file ("empty.csv").loadFileAsData (bytes);
    EXPECT_EQ ((juce::uint8) bytes[0], 0xef);
    EXPECT_EQ ((juce::uint8) bytes[1], 0xbb);
    EXPECT_EQ ((juce::uint8) bytes[2], 0xbf);
}

TEST (CsvExport, RowsOfTheTwoTables)
{
    ScratchFolder dir;
    Session::Data d;
    d.channels = {makeChannel ("fl_tw", "FL Tweeter", 1.20f),
                  makeChannel ("sub_c", u8s ("서브, \"센터\""), 3.45f)};
    // An inverted channel reads 역상, but an uncertain one reads 판정불가 whatever its sign.
    d.channels[1].polarityPositive = false;
    d.channels[0].polarityCertain = false;
    d.distortion.present = true;
    // Three frequencies against one rub and buzz value: the missing two are written as 0.000.
    // Frequencies lose their fraction, so 999.9 gives 999, not 1000.
    d.distortion.freqs = {999.9f, 2000.0f, 4000.0f};
    d.distortion.thdPct = {0.1234f, 1.0f, 2.0f};
    d.distortion.rubBuzzPct = {0.5f};
    const auto text = writeAndRead (d, dir.file ("t.csv"));

    // The added delay is the latest arrival less the channel's own: 3.45 - 1.20 = 2.25, and 0.00
    // for the latest. Quotes inside a name are doubled, and an empty line parts the two tables.
    const juce::String expected = juce::String::charToString (0xfeff) + header +
                                  u8s ("\"FL Tweeter\",1.20,2.25,41.5,판정불가\r\n") +
                                  u8s ("\"서브, \"\"센터\"\"\",3.45,0.00,41.5,역상\r\n") + "\r\n" +
                                  u8s ("주파수(Hz),THD(%),RubBuzz(%)\r\n") + "999,0.123,0.500\r\n" +
                                  "2000,1.000,0.000\r\n" + "4000,2.000,0.000\r\n";
    EXPECT_EQ (text, expected);

    // A distortion result without frequencies writes no second table.
    d.distortion.freqs.clear();
    EXPECT_FALSE (writeAndRead (d, dir.file ("t2.csv")).contains (u8s ("주파수")));
}

TEST (CsvExport, FormulaCellsAreNeutralised)
{
    struct Case
    {
        const char* name;
        const char* cell;
    };
    // Only the first character decides: "=1+2" gets an apostrophe, "a=b" does not.
    const Case cases[] = {
        {"=1+2", "\"'=1+2\""}, {"+cmd", "\"'+cmd\""}, {"-2", "\"'-2\""}, {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},   {"\rx", "\"'\rx\""},   {"FL", "\"FL\""},  {"a=b", "\"a=b\""},
        {"", "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (Session::csvTextCell (c.name), juce::String (c.cell)) << c.name;
}

TEST (CsvExport, PythonCsvReadsTheRows)
{
    const auto python = pythonPath();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    ScratchFolder dir;
    Session::Data d;
    d.channels = {makeChannel ("fl_tw", "=HYPERLINK(\"x\")", 1.2f),
                  makeChannel ("fr_tw", u8s ("우측, \"트위터\""), 3.45f)};
    const auto file = dir.file ("rows.csv");
    writeAndRead (d, file);

    // utf-8-sig strips the mark, which would otherwise stick to the first header cell, and
    // newline='' leaves the line ends to the csv module. Three rows are the header and two
    // channels, as there is no distortion.
    const auto script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
        "assert rows[0][0]=='\\ucc44\\ub110', rows[0]\n"
        "assert rows[1]==[\"'=HYPERLINK(\\\"x\\\")\",'1.20','2.25','41.5','\\uc815\\uc0c1'], rows[1]\n"
        "assert rows[2][0]=='\\uc6b0\\uce21, \"\\ud2b8\\uc704\\ud130\"' and rows[2][2]=='0.00', rows[2]\n"
        "assert len(rows)==3\n"
        "print('ok')\n";
    juce::String output;
    ASSERT_EQ (runProgram ({python, "-c", script, file.getFullPathName()}, output), 0) << output;
}

TEST (CsvExport, FailedWriteKeepsTheOldFile)
{
    ScratchFolder dir;
    const auto file = dir.file ("t.csv");
    file.replaceWithText ("old");
    Session::Data d;
    d.channels = {makeChannel ("fl_tw", "FL", 1.0f)};
    // Set up after the old file is written, so that only the export meets the failure.
    FailingWrites failing (10);
    juce::String error;
    EXPECT_FALSE (Session::writeCsv (d, file, error));
    EXPECT_EQ (error, u8s ("CSV를 저장할 수 없습니다.") + FailingWrites::noSpaceIn (dir.folder));
    EXPECT_EQ (file.loadFileAsString(), "old");
    // The old file is alone in the folder: no partly written file stays beside it.
    EXPECT_EQ (dir.numFiles(), 1);
}
