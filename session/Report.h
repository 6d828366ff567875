#pragma once

#include "session/ReportImageList.h"
#include "session/SessionData.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

/** The report pages: A4 portrait at 150 dpi, white, drawn with JUCE graphics. Page 0 summarises the job,
    pages that continue long notes follow it, then pages of two titled snapshots each. */
namespace Report
{
/** Geometry of one page; lengths in pixels, `y` the running position of the summary page's flow. */
struct Layout
{
    Layout();

    float scale;
    juce::Rectangle<float> page;
    juce::Rectangle<float> content;
    float y;

    float pt (float points) const { return points * scale; }
    /** The default typeface at this size, through typefaces of the page's own. */
    juce::Font font (float points, int styleFlags = juce::Font::plain) const;

private:
    mutable std::map<int, juce::Typeface::Ptr> typefaces; // by style flags
};

inline constexpr int imagesPerPage = 2;

/** Pages the images need plus the summary page: 1, then one per started pair of images. */
int pageCount (const ReportImageList& images);

/** All pages of this job, including the pages that continue notes too long for the summary page. */
int pageCount (const Session::Data& data, const ReportImageList& images);

std::vector<juce::Image> renderPages (const Session::Data& data, const ReportImageList& images);
juce::Image renderPage (const Session::Data& data, const ReportImageList& images, int pageIndex);

/** The rows of the summary page's room-acoustics table: EDT, T20, T30; C50, C80, STI ("-" for a figure the
    record does not give); then, when there are bands, their labels and their T20 (up to eight). */
std::vector<juce::StringArray> acousticsRows (const Session::Acoustics& acoustics);

juce::String formatDate (const juce::String& createdAt);
juce::String polarityText (const ChannelResult& channel);
juce::Colour polarityColour (const ChannelResult& channel);

void drawSectionHeader (juce::Graphics& g, Layout& layout, const juce::String& heading);
void drawTableRow (juce::Graphics& g, Layout& layout, const juce::StringArray& cells,
                   const std::vector<float>& columnFractions, bool header,
                   const std::vector<juce::Colour>& cellColours = {});
void drawParagraph (juce::Graphics& g, Layout& layout, const juce::String& text, float sizePt);
void drawFooter (juce::Graphics& g, const Layout& layout, int pageIndex, int pageCount);

/** The notes split into the part the summary page shows (possibly empty) and the parts of the pages
    that continue them; every character of the notes is on some page. */
std::vector<juce::String> splitNotes (const Session::Data& data);
} // namespace Report
