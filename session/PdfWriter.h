#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

/** A small PDF 1.4 writer: every page image becomes one A4 page (595 x 842 pt) covered by one JPEG.

    The whole file is built in memory, with the byte offset of every object kept for the cross-reference
    table, and written to disk in one step that replaces the target only when every byte was written. Pages
    may be given one at a time as they are needed, so that only one page image is held at once beside the
    JPEGs.
*/
class PdfWriter
{
public:
    /** Gives the page of an index, from 0; called once per page, in order. */
    using PageSource = std::function<juce::Image (int pageIndex)>;

    /** Writes the pages; false with a sentence for the user in error when nothing was written. */
    static bool write (int numPages, const PageSource& page, const juce::File& file, juce::String& error,
                       float jpegQuality);

    /** As write, and on success `notice` says what the user should know of a save that happened all the
        same (a folder that could not be flushed), empty when there is nothing. */
    static bool write (int numPages, const PageSource& page, const juce::File& file, juce::String& error,
                       juce::String& notice, float jpegQuality);
    static juce::MemoryBlock build (int numPages, const PageSource& page, juce::String& error,
                                    float jpegQuality);

    static bool write (const std::vector<juce::Image>& pages, const juce::File& file, juce::String& error,
                       float jpegQuality);
    static bool write (const std::vector<juce::Image>& pages, const juce::File& file, juce::String& error,
                       juce::String& notice, float jpegQuality);

    /** The whole document as bytes, or an empty block with the error set. */
    static juce::MemoryBlock build (const std::vector<juce::Image>& pages, juce::String& error,
                                    float jpegQuality);

    /** The page as JPEG at the quality (0..1); empty when it cannot be encoded. */
    static juce::MemoryBlock encodeJpeg (const juce::Image& page, float quality);

    static int pageObject (int pageIndex) { return 3 * pageIndex + 3; }
    static int contentObject (int pageIndex) { return 3 * pageIndex + 4; }
    static int imageObject (int pageIndex) { return 3 * pageIndex + 5; }

    static constexpr int pageWidthPt = 595;
    static constexpr int pageHeightPt = 842;

private:
    struct Builder;
};
