#pragma once

#include "session/ReportImageList.h"
#include "session/SessionData.h"

namespace Session
{
/** Writes the job as one self-contained HTML page (snapshots embedded as PNG data). On failure the
    old file stays and the error text is set. */
bool writeHtmlReport (const Data& data, const juce::File& file, const ReportImageList& images,
                      juce::String& error);

/** As writeHtmlReport, and on success `notice` says what the user should know of a save that happened all
    the same (a folder that could not be flushed), empty when there is nothing. */
bool writeHtmlReport (const Data& data, const juce::File& file, const ReportImageList& images,
                      juce::String& error, juce::String& notice);

/** The page writeHtmlReport writes (line feeds not yet turned into CR LF). */
juce::String htmlReportText (const Data& data, const ReportImageList& images);

/** & < > and " as entities; apostrophes and line breaks stay. A character beyond U+FFFF that a file gave as
    its two UTF-16 halves is written as that character, a half alone as the replacement character. */
juce::String escapeHtml (const juce::String& text);

/** The image as PNG in Base64; empty for a null image or when encoding fails. */
juce::String imageToBase64Png (const juce::Image& image);
} // namespace Session
