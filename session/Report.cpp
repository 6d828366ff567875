/*
 * Renders a measurement session as page images: a summary page, pages for notes that overflow it,
 * and pages of titled pictures. The summary and notes functions share a Layout and move its y
 * downwards, so they must run in page order, and the height they consume matters to whatever
 * follows. Before a page is drawn, splitNotes cuts the notes by running the summary tables once on
 * a throwaway image and measuring text with the same layout code that later draws it.
 * renderPageWithNotes then chooses the kind of page from the index. Spacing constants in the
 * drawing and measuring functions therefore have to change together.
 */
#include "session/Report.h"

#include "app/TZOLookAndFeel.h"
#include "session/ReportFormat.h"
#include "engine/ShownText.h"

namespace Report
{
namespace
{
    // The Korean texts are UTF-8 literals, while juce::String's constructor from const char*
    // expects plain ASCII, so a literal with other characters has to pass through here.
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    const juce::Colour ink (0xff1d1d1f), meta (0xff515154), muted (0xff86868b), accent (0xff007aff),
        headerFill (0xfff5f5f7), rule (0xffd2d2d7);

    // Wrapping, fitting and drawing the notes share this size; if one of them used another,
    // splitNotes would cut at lines that do not match the room on the page.
    constexpr float notesSizePt = 8.6f;
    /** The longest unbroken word of the notes that a page draws: a line holds about 150 characters, and a
        word that does not fit runs past the page's edge, yet laying it out takes time that grows with its
        length (a word of a megabyte took 11 s, and the notes are laid out many times). */
    constexpr int longestNotesWord = 256;
    constexpr float lineSpacingPt = 2.0f;

    // Both drawParagraph and paragraphHeight take their layout from here, which keeps the measured
    // height equal to the drawn one. A change of font, spacing or wrap mode therefore also moves
    // the points where notes break across pages.
    juce::TextLayout layoutParagraph (const Layout& layout, const juce::String& text, float sizePt)
    {
        juce::AttributedString s;
        s.setText (text);
        s.setFont (layout.font (sizePt));
        s.setColour (muted);
        s.setLineSpacing (layout.pt (lineSpacingPt));
        s.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout tl;
        tl.createLayout (s, layout.content.getWidth());
        return tl;
    }

    juce::String fixed (float v, int decimals)
    {
        return ReportFormat::fixed (v, decimals);
    }

    // Takes 71 pt of the flow, 39 for the heading and 16 for each of two rows, or 87 pt when the
    // row for the calibration file is added.
    void drawReference (juce::Graphics& g, Layout& l, const Session::Reference& r)
    {
        drawSectionHeader (g, l, utf8 ("측정 기준"));
        const std::vector<float> cols{0.22f, 0.28f, 0.22f, 0.28f};
        drawTableRow (g, l,
                      {utf8 ("출력 기준"), fixed (r.outputRefDBFS, 1) + " dBFS", utf8 ("목표 음압"),
                       fixed (r.targetSPL, 1) + " dB SPL"},
                      cols, false);
        drawTableRow (g, l,
                      {utf8 ("입력 목표"), fixed (r.inputTargetDBFS, 1) + " dBFS", utf8 ("마이크 보정"),
                       r.micCalibrated ? fixed (r.micCalOffset, 1) + utf8 (" dB 오프셋") : utf8 ("없음")},
                      cols, false);
        if (r.micCalFile.isNotEmpty())
            drawTableRow (g, l,
                          {utf8 ("보정 파일"), ShownText::of (r.micCalFile), juce::String(), juce::String()},
                          cols, false);
    }

    void drawChannels (juce::Graphics& g, Layout& l, const std::vector<ChannelResult>& channels)
    {
        // Without channels the heading is left out too and y stays where it was, so the next
        // section moves up.
        if (channels.empty())
            return;
        drawSectionHeader (g, l, utf8 ("채널별 측정 결과"));
        const std::vector<float> cols{0.30f, 0.18f, 0.20f, 0.16f, 0.16f};
        drawTableRow (g, l, {utf8 ("채널"), utf8 ("도달 시간"), utf8 ("추가할 지연"), "SNR", utf8 ("극성")},
                      cols, true);
        // Taken over all channels before the loop, because the delay to add in a row is relative
        // to this one value, even for channels that get no row below.
        const auto latest = ReportFormat::latestDelayMs (channels);
        for (const auto& c : channels)
        {
            // Colours are matched to cells by index, so the four cells before the polarity need an
            // entry although they use the normal ink.
            drawTableRow (g, l,
                          {ShownText::of (c.name, ShownText::maxNameChars), fixed (c.delayMs, 2) + " ms",
                           ReportFormat::delayToAddText (latest, c.delayMs), fixed (c.snrDb, 1) + " dB",
                           polarityText (c)},
                          cols, false, {ink, ink, ink, ink, polarityColour (c)});
            // The table ends with the first row that passes 722 pt (842 - 120); later channels get
            // no row. Without a calibration file row the channel rows start at 215 pt, so the 31st
            // ends at 711 pt and the 32nd, ending at 727 pt, is the last.
            if (l.y > l.page.getHeight() - l.pt (120.0f))
                break;
        }
        drawParagraph (g, l,
                       utf8 ("‘추가할 지연’은 가장 늦게 도착하는 채널에 맞추기 위해 각 채널에 넣어야 할 DSP "
                             "지연값입니다. 극성이 ‘역상’인 채널은 스피커 배선(+/-)을 확인하세요."),
                       8.2f);
    }

    void drawDistortion (juce::Graphics& g, Layout& l, const Session::Distortion& d)
    {
        if (!d.present)
            return;
        drawSectionHeader (g, l, utf8 ("왜율"));
        const std::vector<float> cols{0.24f, 0.26f, 0.24f, 0.26f};
        drawTableRow (g, l,
                      {utf8 ("최대 THD"),
                       fixed (d.worstThdPct, 2) + "% @ " + ReportFormat::truncated (d.worstThdHz) + " Hz",
                       "Rub & Buzz",
                       fixed (d.worstRubPct, 2) + "% @ " + ReportFormat::truncated (d.worstRubHz) + " Hz"},
                      cols, false);
        drawTableRow (g, l,
                      {utf8 ("측정 한계"), fixed (d.noiseFloorPct, 3) + utf8 ("% (노이즈 플로어)"),
                       utf8 ("측정 채널"), ShownText::of (d.channelName, ShownText::maxNameChars)},
                      cols, false);
    }

    void drawAcoustics (juce::Graphics& g, Layout& l, const Session::Acoustics& a)
    {
        if (!a.present)
            return;
        drawSectionHeader (g, l, utf8 ("실내 음향"));
        const std::vector<float> cols{0.14f, 0.19f, 0.14f, 0.19f, 0.14f, 0.20f};
        const auto rows = acousticsRows (a);
        // The index decides a row's shape: acousticsRows puts the two six-cell figure rows first,
        // then the band labels at 2 and the band values at 3. Reordering them there needs a
        // matching change here.
        for (size_t row = 0; row < rows.size(); ++row)
        {
            if (row < 2)
            {
                drawTableRow (g, l, rows[row], cols, false);
                continue;
            }
            // The band rows: a label column, then one column per band.
            const auto bands = (size_t) rows[row].size() - 1;
            // The label takes 0.16 of the width and the bands share the other 0.84, so eight bands
            // get 0.105 each. The division is defined because acousticsRows adds band rows only
            // when there is at least one band.
            std::vector<float> bandCols{0.16f};
            bandCols.resize (bands + 1, 0.84f / (float) bands);
            drawTableRow (g, l, rows[row], bandCols, row == 2);
        }
    }

    void drawTitleAndMeta (juce::Graphics& g, Layout& l, const Session::Data& d)
    {
        g.setColour (ink);
        g.setFont (l.font (19.0f, juce::Font::bold));
        g.drawText (
            d.title.isNotEmpty() ? ShownText::of (d.title) : utf8 ("차량 오디오 측정 리포트"),
            juce::Rectangle<float> (l.content.getX(), l.content.getY(), l.content.getWidth(), l.pt (26.0f)),
            juce::Justification::centredLeft, true);

        // Vehicle and engineer are skipped when empty, so that no separator is left standing
        // beside a blank entry; the date and the app entry are added in any case.
        juce::StringArray parts;
        if (d.vehicle.isNotEmpty())
            parts.add (ShownText::of (d.vehicle));
        if (d.engineer.isNotEmpty())
            parts.add (utf8 ("측정자 ") + ShownText::of (d.engineer));
        parts.add (ShownText::of (formatDate (d.createdAt), ShownText::maxNameChars));
        parts.add ("TZO " + ShownText::of (d.app, ShownText::maxNameChars));
        g.setColour (meta);
        g.setFont (l.font (9.0f));
        g.drawText (parts.joinIntoString (utf8 ("   ·   ")),
                    juce::Rectangle<float> (l.content.getX(), l.content.getY() + l.pt (28.0f),
                                            l.content.getWidth(), l.pt (14.0f)),
                    juce::Justification::centredLeft, true);
        // Assigns y instead of adding to it: the flow starts at 46 + 42 = 88 pt whatever y was
        // before. The title therefore has to be drawn before the sections, which only add to y.
        l.y = l.content.getY() + l.pt (42.0f);
    }

    /** Draws the summary page up to (not including) the notes; leaves the layout's running position. */
    void drawSummaryTables (juce::Graphics& g, Layout& l, const Session::Data& d)
    {
        drawTitleAndMeta (g, l, d);
        drawReference (g, l, d.reference);
        drawChannels (g, l, d.channels);
        drawDistortion (g, l, d.distortion);
        drawAcoustics (g, l, d.acoustics);
    }

    /** The lowest position a notes paragraph may reach: above the footer. */
    float notesBottom (const Layout& l)
    {
        // This is 842 - 44 = 798 pt, 10 pt above the footer's box, which drawFooter starts at 808
        // pt.
        return l.page.getHeight() - l.pt (44.0f);
    }

    /** Height a notes paragraph of these lines takes, including drawParagraph's spacing. */
    float paragraphHeight (const Layout& l, const juce::StringArray& lines, int count)
    {
        juce::StringArray part;
        for (int i = 0; i < count; ++i)
            part.add (lines[i]);
        // The 5 pt above and 4 pt below repeat the constants of drawParagraph and must follow
        // them, or the notes would be split for a height they do not take.
        return l.pt (5.0f) + layoutParagraph (l, part.joinIntoString ("\n"), notesSizePt).getHeight() +
               l.pt (4.0f);
    }

    /** The notes wrapped into lines at the content width, as drawParagraph would wrap them. */
    juce::StringArray wrapNotes (const Layout& l, const juce::String& notes)
    {
        const auto font = l.font (notesSizePt);
        const auto width = l.content.getWidth();
        juce::StringArray lines;
        // Line breaks typed by the user are kept. An empty paragraph yields no words, so its empty
        // line is added after the loop and the blank line survives.
        for (const auto& paragraph : juce::StringArray::fromLines (notes))
        {
            juce::String line;
            // Two spaces in a row give an empty token between them, which still adds its own
            // space, so spacing inside a line is kept.
            for (const auto& word : juce::StringArray::fromTokens (paragraph, " ", {}))
            {
                const auto candidate = line.isEmpty() ? word : line + " " + word;
                // A line is closed only when it already holds something. A word wider than the
                // page thus gets a line to itself, without an empty line being put before it.
                if (line.isNotEmpty() && font.getStringWidthFloat (candidate) > width)
                {
                    lines.add (line);
                    line = word;
                }
                else
                {
                    line = candidate;
                }
            }
            lines.add (line);
        }
        return lines;
    }

    /** How many of the lines fit into the height (binary search on the laid-out height). */
    int linesThatFit (const Layout& l, const juce::StringArray& lines, int first, float available)
    {
        // Only the lines from first onwards count; the result is a number of lines, not an index
        // into the whole list.
        juce::StringArray rest;
        for (int i = first; i < lines.size(); ++i)
            rest.add (lines[i]);
        // No more lines than the height could hold at one line per font height.
        const auto maxLines = (int) std::floor (available / l.font (notesSizePt).getHeight()) + 1;
        // The cap keeps the layouts of the search small when the notes are very long. A negative
        // height, which splitNotes can pass when the tables leave little room, gives a cap of 0
        // and so the answer 0.
        int lo = 0, hi = std::min (rest.size(), std::max (0, maxLines));
        while (lo < hi)
        {
            // Rounding up makes lo advance when hi is lo + 1; rounding down would repeat the same
            // step forever. With five lines of which three fit, mid is 3 (fits, lo = 3), then 4
            // (too high, hi = 3), and the search ends at 3.
            const int mid = (lo + hi + 1) / 2;
            if (paragraphHeight (l, rest, mid) <= available)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }

    // A dry run on a one-pixel image: only the y it ends at matters. Using the real drawing
    // functions keeps this position equal to the one renderPageWithNotes reaches, whichever
    // optional sections and rows are present.
    float summaryNotesTop (const Session::Data& d)
    {
        juce::Image scratch (juce::Image::RGB, 1, 1, false);
        juce::Graphics g (scratch);
        Layout l;
        drawSummaryTables (g, l, d);
        return l.y;
    }

    void drawNotesBlock (juce::Graphics& g, Layout& l, const juce::String& heading, const juce::String& text,
                         bool continues)
    {
        drawSectionHeader (g, l, heading);
        // The frame is drawn after the text because its height is known only once drawParagraph
        // has moved y. It starts 3 pt above this position and ends 1 pt below the new y.
        const auto y0 = l.y;
        drawParagraph (g, l, text, notesSizePt);
        g.setColour (rule);
        g.drawRect (juce::Rectangle<float> (l.content.getX() - l.pt (6.0f), y0 - l.pt (3.0f),
                                            l.content.getWidth() + l.pt (12.0f), l.y - y0 + l.pt (4.0f)),
                    l.pt (0.6f));
        // splitNotes sets aside 30 pt for this sentence when it cuts the notes; a longer text or a
        // larger size needs more there.
        if (continues)
            drawParagraph (g, l, utf8 ("… 메모가 다음 페이지에 이어집니다."), 8.2f);
    }

    juce::Image blankPage (const Layout& l)
    {
        // The page measures about 1239.6 by 1754.2 pixels; rounding up to 1240 by 1755 keeps its
        // right and bottom edges inside the image.
        juce::Image image (juce::Image::RGB, (int) std::ceil (l.page.getWidth()),
                           (int) std::ceil (l.page.getHeight()), true);
        image.clear (image.getBounds(), juce::Colours::white);
        return image;
    }

    void drawImagePage (juce::Graphics& g, Layout& l, const ReportImageList& images, int imagePage)
    {
        // The content is 842 - 2 * 46 = 750 pt high, so a slot gets (750 - 30) / 2 = 360 pt, of
        // which 334 pt remain for the picture after the title.
        const auto slotHeight = (l.content.getHeight() - l.pt (30.0f)) / 2.0f;
        for (int slot = 0; slot < imagesPerPage; ++slot)
        {
            // Picture page 1 starts at image 2. With an odd number of images the last page fills
            // only its upper slot.
            const auto index = (size_t) (imagePage * imagesPerPage + slot);
            if (index >= images.size())
                break;
            const auto& [title, image] = images[index];
            const auto top = l.content.getY() + (float) slot * slotHeight;
            g.setColour (ink);
            g.setFont (l.font (11.0f, juce::Font::bold));
            g.drawText (title,
                        juce::Rectangle<float> (l.content.getX(), top, l.content.getWidth(), l.pt (16.0f)),
                        juce::Justification::centredLeft, true);
            // An invalid image keeps its title and its slot, so the picture after it does not move
            // up.
            if (!image.isValid())
                continue;

            // The picture takes the full 503 pt width unless it would then be too high. At 4:3 it
            // would need 377 pt, so it is limited to 334 pt high and about 445 pt wide, and
            // centred.
            const auto aspect = (float) image.getWidth() / (float) std::max (image.getHeight(), 1);
            const auto available = slotHeight - l.pt (26.0f);
            auto w = l.content.getWidth();
            auto h = w / aspect;
            if (h > available)
            {
                h = available;
                w = available * aspect;
            }
            const juce::Rectangle<float> area (l.content.getX() + (l.content.getWidth() - w) / 2.0f,
                                               top + l.pt (20.0f), w, h);
            g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
            g.setColour (rule);
            g.drawRect (area, l.pt (0.6f));
        }
    }
} // namespace

// The initialisers build on each other, scale to page to content to y, and run in the order the
// members are declared in the struct, so that order must stay.
Layout::Layout()
    : scale (150.0f / 72.0f), page (0.0f, 0.0f, 595.0f * scale, 842.0f * scale),
      content (page.reduced (46.0f * scale)), y (content.getY())
{
}

// The cache is filled even though the method is const, so one Layout must not be used by two
// threads at once. Typefaces are kept by style alone; the size is applied to the returned font.
juce::Font Layout::font (float points, int styleFlags) const
{
    // The pages draw Korean in the default typeface, whoever renders them: one with Hangul glyphs. They draw
    // it through typefaces of their own: a typeface loads its glyphs as text asks for them, which two threads
    // must not do at once, and the pages are drawn on a worker while the window draws its own text.
    auto& typeface = typefaces[styleFlags];
    // A style seen for the first time has just been inserted as null and is filled here. The 12.0f
    // serves only to look the typeface up.
    if (typeface == nullptr)
    {
        const auto name = TZOLookAndFeel::installDefaultTypefaces();
        typeface = juce::Font::getDefaultTypefaceForFont (juce::Font (
            name.isNotEmpty() ? name : juce::Font::getDefaultSansSerifFontName(), 12.0f, styleFlags));
    }
    return juce::Font (typeface).withHeight (pt (points));
}

int pageCount (const ReportImageList& images)
{
    // The + 1 rounds a started pair up: no images give 1 page, one or two give 2, and three give 1
    // + 4 / 2 = 3.
    return 1 + ((int) images.size() + 1) / imagesPerPage;
}

int pageCount (const Session::Data& data, const ReportImageList& images)
{
    // The first part of the notes lies on the summary page and adds no page; without notes the
    // list is empty, and the maximum turns -1 into 0. The call lays out the notes, so it costs far
    // more than counting images.
    return pageCount (images) + std::max (0, (int) splitNotes (data).size() - 1);
}

// Notes that are not empty give at least one part, and the first one belongs to the summary page
// even when it is empty. renderPageWithNotes relies on this to use the page index as the index of
// the part.
std::vector<juce::String> splitNotes (const Session::Data& data)
{
    if (data.notes.isEmpty())
        return {};

    Layout l;
    const auto lines = wrapNotes (l, ShownText::withWordsOf (data.notes, longestNotesWord));
    // Equals what drawSectionHeader adds to y: 14 + 17 + 8 = 39 pt.
    const auto headingHeight = l.pt (39.0f);
    const auto continuationNote = l.pt (30.0f);
    std::vector<juce::String> parts;

    // Joins the wrapped lines with line breaks, so that the drawn paragraph breaks where the
    // measured one did; a count of 0 gives an empty string.
    auto take = [&lines] (int first, int count)
    {
        juce::StringArray part;
        for (int i = first; i < first + count; ++i)
            part.add (lines[i]);
        return part.joinIntoString ("\n");
    };

    // The summary page: only while its flow is still above 732 pt, as much as fits above the footer.
    int next = 0;
    const auto top = summaryNotesTop (data);
    if (top < l.page.getHeight() - l.pt (110.0f))
    {
        // The first try assumes the notes end here; only if they do not is room for the
        // continuation sentence taken off. With the tables ending at 720 pt, 798 - 720 - 39 = 39
        // pt are open to complete notes but only 9 pt to cut ones, which the paragraph's own
        // spacing uses up, so no line goes here.
        const auto all = linesThatFit (l, lines, 0, notesBottom (l) - top - headingHeight);
        const auto count =
            all == lines.size()
                ? all
                : linesThatFit (l, lines, 0, notesBottom (l) - top - headingHeight - continuationNote);
        parts.push_back (take (0, count));
        next = count;
    }
    else
    {
        // The empty part keeps the numbering: the notes then begin in part 1, on page 1.
        parts.push_back ({});
    }

    // Pages of their own for the rest; each holds at least one line.
    while (next < lines.size())
    {
        // The continuation sentence is always allowed for, also on the last page, which leaves 798
        // - 46 - 39 - 30 = 683 pt.
        const auto room = notesBottom (l) - l.content.getY() - headingHeight - continuationNote;
        // Taking at least one line makes next grow in each round; a result of 0 would keep the
        // loop running forever.
        const auto count = std::max (1, linesThatFit (l, lines, next, room));
        parts.push_back (take (next, count));
        next += count;
    }
    return parts;
}

// Times arrive in milliseconds and are passed on in seconds, so 250 becomes 0.25. drawAcoustics
// depends on the order of the rows and on six cells in the first two.
std::vector<juce::StringArray> acousticsRows (const Session::Acoustics& a)
{
    using ReportFormat::figureText;
    const auto& given = a.given;
    std::vector<juce::StringArray> rows{{"EDT", figureText (given.edt, a.edtMs / 1000.0f, 2, " s"), "T20",
                                         figureText (given.t20, a.t20Ms / 1000.0f, 2, " s"), "T30",
                                         figureText (given.t30, a.t30Ms / 1000.0f, 2, " s")},
                                        {"C50", figureText (given.c50, a.c50Db, 1, " dB"), "C80",
                                         figureText (given.c80, a.c80Db, 1, " dB"), "STI",
                                         figureText (given.sti, a.sti, 2)}};
    if (a.bandCentres.empty())
        return rows;
    juce::StringArray labels{utf8 ("밴드")}, values{"T20 (s)"};
    // The labels and values are filled in the same loop, so both rows have the same length and a
    // value stands under its band.
    for (size_t i = 0; i < std::min<size_t> (8, a.bandCentres.size()); ++i)
    {
        labels.add (ReportFormat::bandLabel (a.bandCentres[i]));
        values.add (ReportFormat::bandT20Text (a.bandT20Ms, i));
    }
    rows.push_back (labels);
    rows.push_back (values);
    return rows;
}

// Text of the form YYYY-MM-DDTHH:MM:SS becomes YYYY-MM-DD HH:MM. Only the lengths around the T are
// tested, not the digits; text of another shape comes back unchanged, and an empty one gives the
// current time's text.
juce::String formatDate (const juce::String& createdAt)
{
    if (createdAt.isEmpty())
        return ReportFormat::nowText();
    const auto t = createdAt.indexOfChar ('T');
    const auto datePart = t < 0 ? createdAt : createdAt.substring (0, t);
    const auto timePart = t < 0 ? juce::String() : createdAt.substring (t + 1);
    if (datePart.length() == 10 && timePart.length() >= 5 &&
        !ShownText::splitsPair (timePart[4], timePart[5]))
        return datePart + " " + timePart.substring (0, 5);
    return createdAt;
}

juce::String polarityText (const ChannelResult& channel)
{
    return ReportFormat::polarityText (channel);
}

juce::Colour polarityColour (const ChannelResult& channel)
{
    // Certainty is tested first, so an uncertain channel gets the neutral tone whatever
    // polarityPositive holds.
    if (!channel.polarityCertain)
        return juce::Colour (0xff8a6100);
    return juce::Colour (channel.polarityPositive ? 0xff1e7b37 : 0xffb23a2f);
}

// Advances y by 39 pt in total, a sum that splitNotes repeats as headingHeight.
void drawSectionHeader (juce::Graphics& g, Layout& l, const juce::String& heading)
{
    l.y += l.pt (14.0f);
    g.setColour (ink);
    g.setFont (l.font (12.5f, juce::Font::bold));
    g.drawText (heading, juce::Rectangle<float> (l.content.getX(), l.y, l.content.getWidth(), l.pt (16.0f)),
                juce::Justification::centredLeft, true);
    l.y += l.pt (17.0f);
    g.setColour (accent);
    g.fillRect (juce::Rectangle<float> (l.content.getX(), l.y, l.content.getWidth(), l.pt (1.4f)));
    l.y += l.pt (8.0f);
}

// Cells and fractions are paired by index and the shorter list ends the row. Fractions refer to
// the content width, so a full row adds up to 1. y advances by 17 pt for a header and 16 pt
// otherwise, whatever the cells hold.
void drawTableRow (juce::Graphics& g, Layout& l, const juce::StringArray& cells,
                   const std::vector<float>& columnFractions, bool header,
                   const std::vector<juce::Colour>& cellColours)
{
    const auto rowHeight = l.pt (header ? 17.0f : 16.0f);
    if (header)
    {
        g.setColour (headerFill);
        g.fillRect (juce::Rectangle<float> (l.content.getX(), l.y, l.content.getWidth(), l.pt (17.0f)));
    }
    g.setColour (rule);
    g.drawLine (l.content.getX(), l.y + rowHeight, l.content.getRight(), l.y + rowHeight, l.pt (0.6f));

    g.setFont (l.font (8.6f, header ? juce::Font::bold : juce::Font::plain));
    auto x = l.content.getX();
    for (size_t i = 0; i < (size_t) cells.size() && i < columnFractions.size(); ++i)
    {
        const auto width = columnFractions[i] * l.content.getWidth();
        // A cell without a colour in the list falls back to the row's default, so an empty list is
        // enough for plain rows.
        g.setColour (i < cellColours.size() ? cellColours[i] : (header ? meta : ink));
        g.drawFittedText (cells[(int) i],
                          juce::Rectangle<int> (juce::roundToInt (x + l.pt (4.0f)), juce::roundToInt (l.y),
                                                juce::roundToInt (width - l.pt (8.0f)),
                                                juce::roundToInt (rowHeight)),
                          juce::Justification::centredLeft, 1);
        x += width;
    }
    l.y += rowHeight;
}

// Advances y by the text's height plus 9 pt of spacing, without checking for the end of the page;
// callers have to make sure that the text fits.
void drawParagraph (juce::Graphics& g, Layout& l, const juce::String& text, float sizePt)
{
    l.y += l.pt (5.0f);
    const auto tl = layoutParagraph (l, text, sizePt);
    tl.draw (g, juce::Rectangle<float> (l.content.getX(), l.y, l.content.getWidth(), tl.getHeight()));
    l.y += tl.getHeight() + l.pt (4.0f);
}

void drawFooter (juce::Graphics& g, const Layout& l, int pageIndex, int count)
{
    g.setColour (muted);
    g.setFont (l.font (7.6f));
    const juce::Rectangle<float> box (l.content.getX(), l.page.getHeight() - l.pt (34.0f),
                                      l.content.getWidth(), l.pt (14.0f));
    // Both texts share one box, one at each edge; pageIndex counts from 0 and is printed from 1.
    g.drawText ("TZO - Orvalis", box, juce::Justification::centredLeft, true);
    g.drawText (juce::String (pageIndex + 1) + " / " + juce::String (count), box,
                juce::Justification::centredRight, true);
}

namespace
{
    // Declared ahead because renderPage calls it before its definition.
    juce::Image renderPageWithNotes (const Session::Data& data, const ReportImageList& images, int pageIndex,
                                     const std::vector<juce::String>& notes);
}

// Splits the notes anew on each call; for the whole report renderPages does that once and reuses
// the parts.
juce::Image renderPage (const Session::Data& data, const ReportImageList& images, int pageIndex)
{
    return renderPageWithNotes (data, images, pageIndex, splitNotes (data));
}

namespace
{
    juce::Image renderPageWithNotes (const Session::Data& data, const ReportImageList& images, int pageIndex,
                                     const std::vector<juce::String>& notes)
    {
        const int notesPages = std::max (0, (int) notes.size() - 1);
        const int count = pageCount (images) + notesPages;
        // An index outside the report draws the nearest page; count is at least 1, so the range is
        // valid.
        pageIndex = juce::jlimit (0, count - 1, pageIndex);

        Layout l;
        auto image = blankPage (l);
        juce::Graphics g (image);

        if (pageIndex == 0)
        {
            drawSummaryTables (g, l, data);
            // Without a part of its own the summary page only points to the next page, and only
            // while the tables end above 782 pt, so that the sentence stays clear of the footer.
            if (!notes.empty() && notes.front().isNotEmpty())
                drawNotesBlock (g, l, utf8 ("메모"), notes.front(), notes.size() > 1);
            else if (notes.size() > 1 && l.y < l.page.getHeight() - l.pt (60.0f))
                drawParagraph (g, l, utf8 ("… 메모는 다음 페이지에 있습니다."), 8.2f);
        }
        else if (pageIndex <= notesPages)
        {
            const bool continues = pageIndex < notesPages;
            // The plain heading goes to the page where the notes begin, which is page 1 when the
            // summary page holds none of them; otherwise the heading says they are continued.
            drawNotesBlock (g, l,
                            pageIndex == 1 && notes.front().isEmpty() ? utf8 ("메모") : utf8 ("메모 (계속)"),
                            notes[(size_t) pageIndex], continues);
        }
        else
        {
            // Skips the summary and the notes pages: with two notes pages, page 3 is picture page
            // 0.
            drawImagePage (g, l, images, pageIndex - notesPages - 1);
        }
        drawFooter (g, l, pageIndex, count);
        return image;
    }
} // namespace

std::vector<juce::Image> renderPages (const Session::Data& data, const ReportImageList& images)
{
    const auto notes = splitNotes (data);
    const int count = pageCount (images) + std::max (0, (int) notes.size() - 1);
    std::vector<juce::Image> pages;
    pages.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
        pages.push_back (renderPageWithNotes (data, images, i, notes));
    return pages;
}
} // namespace Report
