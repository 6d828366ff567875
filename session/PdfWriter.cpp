/*
 * Turns page images into a PDF held in memory and saves it. Every overload ends in the page-source
 * versions of build and write. There each page is encoded to JPEG before the first PDF byte is
 * laid down, so a page that fails leaves no partial document. Builder then appends header,
 * catalog, page tree and pages to one stream, noting where each object begins; the cross-reference
 * table comes last because it needs all those positions.
 */
#include "session/PdfWriter.h"

#include "session/SafeFileWriter.h"

// The size of out doubles as the current file offset, so everything must be appended through it
// from the first byte on. Entry n - 1 of offsets belongs to object n.
struct PdfWriter::Builder
{
    juce::MemoryOutputStream out{256};
    std::vector<juce::int64> offsets;

    void text (const juce::String& s) { out.write (s.toRawUTF8(), s.getNumBytesAsUTF8()); }

    // Call it directly before an object's content: the position is taken before the object's first
    // byte is written. Numbers count from 1 and may come in any order, as the table grows with
    // zeros for those still to come.
    void beginObject (int number)
    {
        if ((int) offsets.size() < number)
            offsets.resize ((size_t) number, 0);
        offsets[(size_t) number - 1] = (juce::int64) out.getDataSize();
        text (juce::String (number) + " 0 obj\n");
    }

    void header()
    {
        text ("%PDF-1.4\n");
        const juce::uint8 marker[] = {0x25, 0xe2, 0xe3, 0xcf, 0xd3, 0x0a};
        // Written raw, since text() would turn values above 127 into longer UTF-8 sequences.
        out.write (marker, sizeof (marker));
    }

    // Objects 1 and 2 are fixed and pages take three numbers each from 3 on, so two pages are
    // listed as 3 and 6. The list points forward to objects not yet written, which the
    // cross-reference table resolves.
    void catalogAndPageTree (int numPages)
    {
        beginObject (1);
        text ("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
        beginObject (2);
        juce::String kids;
        for (int i = 0; i < numPages; ++i)
            kids << " " << pageObject (i) << " 0 R";
        text ("<< /Type /Pages /Count " + juce::String (numPages) + " /Kids [" + kids + " ] >>\nendobj\n");
    }

    void page (int i, int width, int height, const juce::MemoryBlock& jpeg)
    {
        beginObject (pageObject (i));
        text ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + juce::String (pageWidthPt) + " " +
              juce::String (pageHeightPt) + "] /Resources << /XObject << /Im0 " +
              juce::String (imageObject (i)) + " 0 R >> >> /Contents " + juce::String (contentObject (i)) +
              " 0 R >>\nendobj\n");

        // PDF draws an image into a unit square; this matrix stretches it over the full page,
        // whatever its pixel size or proportions.
        const auto content = "q\n" + juce::String (pageWidthPt) + " 0 0 " + juce::String (pageHeightPt) +
                             " 0 0 cm\n/Im0 Do\nQ\n";
        beginObject (contentObject (i));
        text ("<< /Length " + juce::String ((int) content.getNumBytesAsUTF8()) + " >>\nstream\n" + content +
              "endstream\nendobj\n");

        beginObject (imageObject (i));
        text ("<< /Type /XObject /Subtype /Image /Width " + juce::String (width) + " /Height " +
              juce::String (height) +
              " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
              juce::String ((juce::int64) jpeg.getSize()) + " >>\nstream\n");
        // The JPEG goes in unchanged, as DCTDecode leaves decoding to the viewer. The line break
        // after it is not part of the stated length.
        out.write (jpeg.getData(), jpeg.getSize());
        text ("\nendstream\nendobj\n");
    }

    void crossReferenceAndTrailer()
    {
        // Taken before the table is written, because startxref must give the position of the xref
        // keyword.
        const auto start = (juce::int64) out.getDataSize();
        // Entry 0, the head of the free list, counts too: two pages make objects 1 to 8 and a size
        // of 9.
        const auto size = (int) offsets.size() + 1;
        text ("xref\n0 " + juce::String (size) + "\n");
        text ("0000000000 65535 f \n");
        // Readers find entries by position, so each must be exactly 20 bytes, the space before the
        // line break included. Object 1 follows the 15 header bytes and gets 0000000015.
        for (auto offset : offsets)
            text (juce::String (offset).paddedLeft ('0', 10) + " 00000 n \n");
        text ("trailer\n<< /Size " + juce::String (size) + " /Root 1 0 R >>\nstartxref\n" +
              juce::String (start) + "\n%%EOF\n");
    }
};

juce::MemoryBlock PdfWriter::encodeJpeg (const juce::Image& page, float quality)
{
    juce::MemoryOutputStream jpeg (256);
    // An empty block is how failure is reported here; build tests for it.
    if (!page.isValid())
        return {};
    juce::JPEGImageFormat format;
    format.setQuality (quality);
    if (!format.writeImageToStream (page, jpeg))
        return {};
    return jpeg.getMemoryBlock();
}

juce::MemoryBlock PdfWriter::build (const std::vector<juce::Image>& pages, juce::String& error,
                                    float jpegQuality)
{
    return build ((int) pages.size(), [&pages] (int i) { return pages[(size_t) i]; }, error, jpegQuality);
}

juce::MemoryBlock PdfWriter::build (int numPages, const PageSource& page, juce::String& error,
                                    float jpegQuality)
{
    if (numPages <= 0)
    {
        error = juce::String::fromUTF8 ("PDF로 만들 페이지가 없습니다.");
        return {};
    }

    // Keeps the pixel size beside the JPEG, so that the page image itself can be let go after each
    // turn of the loop.
    struct Encoded
    {
        int width, height;
        juce::MemoryBlock jpeg;
    };
    std::vector<Encoded> encoded;
    encoded.reserve ((size_t) numPages);
    for (int i = 0; i < numPages; ++i)
    {
        const auto image = page (i);
        encoded.push_back ({image.getWidth(), image.getHeight(), encodeJpeg (image, jpegQuality)});
        if (encoded.back().jpeg.isEmpty())
        {
            error = juce::String::fromUTF8 ("페이지 이미지를 변환하지 못했습니다.");
            return {};
        }
    }

    Builder builder;
    builder.header();
    builder.catalogAndPageTree (numPages);
    for (int i = 0; i < numPages; ++i)
    {
        const auto& e = encoded[(size_t) i];
        builder.page (i, e.width, e.height, e.jpeg);
    }
    builder.crossReferenceAndTrailer();
    return builder.out.getMemoryBlock();
}

bool PdfWriter::write (const std::vector<juce::Image>& pages, const juce::File& file, juce::String& error,
                       float jpegQuality)
{
    juce::String notice;
    return write (pages, file, error, notice, jpegQuality);
}

bool PdfWriter::write (const std::vector<juce::Image>& pages, const juce::File& file, juce::String& error,
                       juce::String& notice, float jpegQuality)
{
    return write ((int) pages.size(), [&pages] (int i) { return pages[(size_t) i]; }, file, error, notice,
                  jpegQuality);
}

bool PdfWriter::write (int numPages, const PageSource& page, const juce::File& file, juce::String& error,
                       float jpegQuality)
{
    juce::String notice;
    return write (numPages, page, file, error, notice, jpegQuality);
}

bool PdfWriter::write (int numPages, const PageSource& page, const juce::File& file, juce::String& error,
                       juce::String& notice, float jpegQuality)
{
    // The caller's error is assigned only on failure, and notice only on success.
    juce::String buildError;
    const auto bytes = build (numPages, page, buildError, jpegQuality);
    if (bytes.isEmpty())
    {
        error = buildError;
        return false;
    }
    const auto written = Session::SafeFileWriter::writeBytes (file, bytes.getData(), bytes.getSize());
    if (written)
    {
        notice = written.warning();
        return true;
    }
    error = written.explain (
        juce::String::fromUTF8 ("PDF 파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요."));
    return false;
}
