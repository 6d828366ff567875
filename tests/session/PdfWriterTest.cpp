/*
 * Checks PdfWriter from the bytes outwards: exact offsets in a built document, object numbering
 * across pages, the two ways of handing pages over, failure messages, and acceptance by external
 * tools. The drawn test image goes through build or write, and the byte search locates what came
 * out. Expected positions rest on the lengths of the parts before them, so a changed byte in the
 * header, an object or the trailer moves the later ones and has to be carried through the sums.
 */
#include "session/PdfWriter.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

using namespace tzo::test;

namespace
{
// The black bar starts at (100, 100), so it shows only on pages larger than that; the 40 x 60
// pages used below are plain white and differ from each other in size alone.
juce::Image page (int w = 1240, int h = 1755)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), juce::Colours::white);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.fillRect (100, 100, 300, 50);
    return image;
}

// Compares raw bytes because the document holds JPEG data with zero bytes in it, where a text
// search would stop. Gives the offset of the first match at or after `from`, or -1. The length is
// counted in characters, so `what` has to be ASCII.
juce::int64 find (const juce::MemoryBlock& block, const juce::String& what, size_t from = 0)
{
    const auto* data = static_cast<const char*> (block.getData());
    const auto n = (size_t) what.length();
    for (size_t i = from; i + n <= block.getSize(); ++i)
        if (std::memcmp (data + i, what.toRawUTF8(), n) == 0)
            return (juce::int64) i;
    return -1;
}
} // namespace

// The header takes 9 bytes and the binary marker 6, which puts object 1 at 15. Each later offset
// adds the length of the object before it: object 4 is 8 + 17 + 7 + 31 + 10 + 7 = 80 bytes, so
// object 5 starts at 253 + 80 = 333.
TEST (PdfWriter, OnePageLayoutByteForByte)
{
    juce::String error;
    const auto image = page();
    const auto bytes = PdfWriter::build ({image}, error, 0.92f);
    ASSERT_FALSE (bytes.isEmpty()) << error;
    // Encoded a second time with the same quality to learn the JPEG's length; the sums below hold
    // only if the same image and quality give the same number of bytes each time.
    const auto jpeg = PdfWriter::encodeJpeg (image, 0.92f);
    const auto j = (juce::int64) jpeg.getSize();

    EXPECT_EQ (find (bytes, "%PDF-1.4\n"), 0);
    const juce::uint8 marker[] = {0x25, 0xe2, 0xe3, 0xcf, 0xd3, 0x0a};
    EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + 9, marker, 6), 0);
    EXPECT_EQ (find (bytes, "1 0 obj\n"), 15);
    EXPECT_EQ (find (bytes, "2 0 obj\n"), 64);
    EXPECT_EQ (find (bytes, "3 0 obj\n"), 123);
    EXPECT_EQ (find (bytes, "4 0 obj\n"), 253);
    EXPECT_EQ (find (bytes, "5 0 obj\n"), 333);
    EXPECT_GE (
        find (bytes, "<< /Length 31 >>\nstream\nq\n595 0 0 842 0 0 cm\n/Im0 Do\nQ\nendstream\nendobj\n"),
        253);

    // Object 5 is 158 bytes plus the digits of W, H and J plus J long.
    const auto xref = 333 + 158 + 4 + 4 + juce::String (j).length() + j;
    EXPECT_EQ (find (bytes, "xref\n0 6\n0000000000 65535 f \n0000000015 00000 n \n0000000064 00000 n \n"
                            "0000000123 00000 n \n0000000253 00000 n \n0000000333 00000 n \ntrailer\n"
                            "<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
                                juce::String (xref) + "\n%%EOF\n"),
               xref);
    // The table's two heading lines take 9 bytes and its six entries 20 each; 44 covers the
    // trailer through the startxref line, and 7 is the line break before %%EOF plus that last
    // line.
    EXPECT_EQ ((juce::int64) bytes.getSize(), xref + 9 + 20 * 6 + 44 + juce::String (xref).length() + 7);
    EXPECT_EQ (find (bytes, "<< /Type /XObject /Subtype /Image /Width 1240 /Height 1755 /ColorSpace "
                            "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                                juce::String (j) + " >>\nstream\n"),
               341);
}

// Objects 1 and 2 are the catalog and the page tree, then each page takes three: page, content,
// image. Page index 2 therefore starts at 3 + 3 * 2 = 9 and the last object is 11; Size is 12
// because the table also counts the free entry 0.
TEST (PdfWriter, PageTreeOfThreePagesAndObjectNumbers)
{
    juce::String error;
    const auto bytes = PdfWriter::build ({page (40, 60), page (40, 60), page (40, 60)}, error, 0.5f);
    EXPECT_GE (find (bytes, "<< /Type /Pages /Count 3 /Kids [ 3 0 R 6 0 R 9 0 R ] >>"), 64);
    EXPECT_GT (find (bytes, "<< /Size 12 /Root 1 0 R >>"), 0);
    EXPECT_EQ (PdfWriter::pageObject (2), 9);
    EXPECT_EQ (PdfWriter::contentObject (2), 10);
    EXPECT_EQ (PdfWriter::imageObject (2), 11);
}

// Pages drawn when the writer comes to them give the document a list of them gives; each is asked for
// once, in order, and a page that cannot be encoded fails the document as in a list.
TEST (PdfWriter, PagesGivenOneAtATimeMakeTheSameDocument)
{
    // The middle page has another size, so swapped or repeated pages would change the document and
    // not pass as equal.
    const std::vector<juce::Image> pages{page (40, 60), page (30, 50), page (40, 60)};
    juce::String error;
    const auto fromList = PdfWriter::build (pages, error, 0.5f);
    std::vector<int> asked;
    const auto oneAtATime = PdfWriter::build (
        3,
        [&] (int i)
        {
            asked.push_back (i);
            return pages[(size_t) i];
        },
        error, 0.5f);
    EXPECT_EQ (asked, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE (oneAtATime == fromList);
    EXPECT_TRUE (PdfWriter::build (
                     2, [] (int) { return juce::Image(); }, error, 0.5f)
                     .isEmpty());
    EXPECT_EQ (error, juce::String::fromUTF8 ("페이지 이미지를 변환하지 못했습니다."));
}

TEST (PdfWriter, FailuresAndTheirMessages)
{
    ScratchFolder dir;
    const auto file = dir.file ("r.pdf");
    juce::String error;
    EXPECT_FALSE (PdfWriter::write ({}, file, error, 0.92f));
    EXPECT_EQ (error, u8s ("PDF로 만들 페이지가 없습니다."));
    EXPECT_FALSE (file.exists());

    // The first page is good and the second is a null image: one bad page fails the whole document
    // before the target file appears.
    EXPECT_FALSE (PdfWriter::write ({page (10, 10), juce::Image()}, file, error, 0.92f));
    EXPECT_EQ (error, u8s ("페이지 이미지를 변환하지 못했습니다."));
    EXPECT_FALSE (file.exists());

    file.replaceWithText ("old pdf");
    {
        // The block ends the simulated write failure before the old content is read back and
        // before the successful save further down.
        FailingWrites failing (1000);
        EXPECT_FALSE (PdfWriter::write ({page()}, file, error, 0.92f));
    }
    EXPECT_EQ (error, u8s ("PDF 파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.") +
                          FailingWrites::noSpaceIn (dir.folder));
    EXPECT_EQ (file.loadFileAsString(), "old pdf");
    EXPECT_EQ (dir.numFiles(), 1);

    // A successful write leaves the caller's error text untouched, so callers have to go by the
    // returned value and not by an empty text.
    error = "kept";
    EXPECT_TRUE (PdfWriter::write ({page()}, file, error, 0.92f));
    EXPECT_EQ (error, "kept");
}

TEST (PdfWriter, PopplerAndQpdfAcceptTheFile)
{
    if (!programExists ("qpdf") || !programExists ("pdfinfo") || !programExists ("pdfimages"))
        GTEST_SKIP() << "qpdf and poppler-utils are not installed (scripts/setup.sh installs them)";
    ScratchFolder dir;
    const auto file = dir.file ("two.pdf");
    juce::String error;
    ASSERT_TRUE (PdfWriter::write ({page(), page()}, file, error, 0.92f)) << error;

    juce::String out;
    EXPECT_EQ (runProgram ({"qpdf", "--check", file.getFullPathName()}, out), 0) << out;
    EXPECT_TRUE (out.contains ("No syntax or stream encoding errors")) << out;

    ASSERT_EQ (runProgram ({"pdfinfo", file.getFullPathName()}, out), 0) << out;
    // Reads `out` by reference, so it answers from the program run last; the pdfinfo fields have
    // to be taken before pdfimages overwrites the text. A missing key gives an empty string, which
    // fails the comparison.
    auto field = [&out] (const juce::String& key)
    {
        for (const auto& line : juce::StringArray::fromLines (out))
            if (line.startsWith (key + ":"))
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        return juce::String();
    };
    EXPECT_EQ (field ("PDF version"), "1.4") << out;
    EXPECT_EQ (field ("Pages"), "2") << out;
    EXPECT_EQ (field ("Page size"), "595 x 842 pts (A4)") << out;

    ASSERT_EQ (runProgram ({"pdfimages", "-list", file.getFullPathName()}, out), 0) << out;
    // Trimmed first, since a line break at the end could count as one more line.
    const auto lines = juce::StringArray::fromLines (out.trim());
    ASSERT_EQ (lines.size(), 4) << out; // two header lines and one image per page
    for (int i = 2; i < 4; ++i)
    {
        auto fields = juce::StringArray::fromTokens (lines[i], true);
        // The columns are padded with runs of spaces, and each extra space yields an empty token.
        // Without this the indexes below, width 3, height 4, colour 5 and encoding 8, would point
        // elsewhere.
        fields.removeEmptyStrings();
        EXPECT_EQ (fields[3], "1240") << lines[i];
        EXPECT_EQ (fields[4], "1755") << lines[i];
        EXPECT_EQ (fields[5], "rgb") << lines[i];
        EXPECT_EQ (fields[8], "jpeg") << lines[i];
    }
}
