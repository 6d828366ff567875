/*
 * Builds a measurement report as one HTML string and saves it through SafeFileWriter.
 * htmlReportText passes a single juce::String through the append functions, each adding its
 * section at the end, so the order of the calls is the order of the page. The channel, distortion,
 * acoustics, image and notes sections write nothing, not even a heading, when their data is
 * missing. Texts out of Data are escaped on the way in, while figures arrive already formatted
 * from ReportFormat. Nothing is kept between calls.
 */
#include "session/HtmlReport.h"

#include "session/ReportFormat.h"
#include "session/FileWorkSteps.h"
#include "session/SafeFileWriter.h"
#include "engine/ShownText.h"

namespace Session
{
namespace
{
    // Literals with Korean text must come through here: juce::String's constructor from a plain
    // char pointer expects ASCII and would not decode the UTF-8 bytes.
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }

    using ReportFormat::fixed;

    // The last entry closes style and head and opens the body, so it has to stay last, and
    // whatever belongs in the head must be written before these lines.
    const char* const styleLines[] = {
        "<style>",
        "body{font-family:-apple-system,'Malgun Gothic',sans-serif;color:#1d1d1f;margin:0;padding:32px;"
        "max-width:1000px;margin:0 auto;line-height:1.6}",
        "h1{font-size:24px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 10px;border-bottom:2px solid "
        "#007AFF;padding-bottom:6px}",
        ".meta{color:#6e6e73;font-size:14px;margin-bottom:24px}",
        "table{border-collapse:collapse;width:100%;margin:10px 0;font-size:14px}",
        "th,td{border:1px solid #d2d2d7;padding:7px 10px;text-align:left}",
        "th{background:#f5f5f7;font-weight:600}",
        "td.num{text-align:right;font-variant-numeric:tabular-nums}",
        ".ok{color:#1e7b37;font-weight:600}.bad{color:#b23a2f;font-weight:600}.warn{color:#8a6100;font-"
        "weight:"
        "600}",
        "img{max-width:100%;border:1px solid #d2d2d7;border-radius:8px;margin:8px 0}",
        ".notes{background:#f5f5f7;border-radius:8px;padding:12px 16px;white-space:pre-wrap}",
        "@media print{body{padding:0}h2{break-after:avoid}img{break-inside:avoid}}",
        "</style></head><body>",
    };

    /** The text with each UTF-16 pair of halves (a file's escape of a character beyond U+FFFF) made the one
        character it stands for, and a half without the other the replacement character: UTF-8 holds no
        halves. */
    juce::String withCharactersOfTheirHalves (const juce::String& text)
    {
        // Covers both kinds of half, the leading ones from 0xd800 and the trailing ones from
        // 0xdc00, up to 0xdfff.
        const auto isHalf = [] (juce::juce_wchar c) { return c >= 0xd800 && c < 0xe000; };
        auto c = text.getCharPointer();
        while (!c.isEmpty() && !isHalf (*c))
            ++c;
        // A text without halves is returned as it is, so the usual case costs one scan and no
        // rebuilding.
        if (c.isEmpty())
            return text;
        // Takes over the part before the first half unchanged; the loop goes on from that half.
        juce::String whole (text.getCharPointer(), c);
        for (; !c.isEmpty(); ++c)
        {
            const auto character = *c;
            // Looking one character ahead stays inside the text, since behind the last character
            // stands the terminating zero. For a pair, *++c also steps onto the second half, so
            // that the loop's own ++c leaves the pair behind. Example: 0xd83d and 0xde00 give
            // 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
            if (ShownText::splitsPair (character, *(c + 1)))
                whole += (juce::juce_wchar) (0x10000 + ((character - 0xd800) << 10) + (*++c - 0xdc00));
            else
                whole += isHalf (character) ? (juce::juce_wchar) 0xfffd : character;
        }
        return whole;
    }

    // Leaves the html and body elements open for the sections that follow; htmlReportText closes
    // them at the end. Without a title, the browser title and the page heading each fall back to a
    // text of their own.
    void appendHead (juce::String& html, const Data& d)
    {
        html << "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\">\n"
             << "<title>" << escapeHtml (d.title.isNotEmpty() ? d.title : utf8 ("TZO 측정 리포트"))
             << "</title>\n";
        for (auto* line : styleLines)
            html << line << "\n";
        html << "<h1>" << escapeHtml (d.title.isNotEmpty() ? d.title : utf8 ("차량 오디오 측정 리포트"))
             << "</h1>\n";

        html << "<div class=\"meta\">";
        // The separator belongs to the optional part before it, so an empty vehicle or engineer
        // leaves no stray dot in the line.
        if (d.vehicle.isNotEmpty())
            html << escapeHtml (d.vehicle) << " &middot; ";
        if (d.engineer.isNotEmpty())
            html << utf8 ("측정자 ") << escapeHtml (d.engineer) << " &middot; ";
        // Data without a creation time takes ReportFormat::nowText() here, when the text is built,
        // not when the file is written.
        html << (d.createdAt.isNotEmpty() ? escapeHtml (d.createdAt) : ReportFormat::nowText())
             << " &middot; TZO " << escapeHtml (d.app) << "</div>\n";
    }

    // Unlike the later sections this one has no condition: the table is written for whatever
    // values the reference holds. The calibration file name is tested apart from micCalibrated, so
    // it follows either the offset or the text for no calibration.
    void appendReference (juce::String& html, const Reference& r)
    {
        html << "<h2>" << utf8 ("측정 기준") << "</h2>\n<table>\n";
        html << "<tr><th>" << utf8 ("출력 기준") << "</th><td>" << fixed (r.outputRefDBFS, 1) << " dBFS</td>"
             << "<th>" << utf8 ("목표 음압") << "</th><td>" << fixed (r.targetSPL, 1)
             << " dB SPL</td></tr>\n";
        html << "<tr><th>" << utf8 ("입력 목표") << "</th><td>" << fixed (r.inputTargetDBFS, 1)
             << " dBFS</td>"
             << "<th>" << utf8 ("마이크 보정") << "</th><td>"
             << (r.micCalibrated ? fixed (r.micCalOffset, 1) + utf8 (" dB 오프셋") : utf8 ("없음"));
        if (r.micCalFile.isNotEmpty())
            html << " / " << escapeHtml (r.micCalFile);
        html << "</td></tr>\n</table>\n";
    }

    void appendChannels (juce::String& html, const std::vector<ChannelResult>& channels)
    {
        if (channels.empty())
            return;
        html << "<h2>" << utf8 ("채널별 측정 결과") << "</h2>\n<table>\n<tr><th>" << utf8 ("채널")
             << "</th><th>" << utf8 ("도달 시간") << "</th><th>" << utf8 ("추가할 지연")
             << "</th><th>SNR</th><th>" << utf8 ("극성") << "</th></tr>\n";

        // Needs the whole list, so it is worked out once before the rows; each row then compares
        // its own delay with it.
        const auto latest = ReportFormat::latestDelayMs (channels);
        for (const auto& c : channels)
        {
            // Certainty is asked first: an uncertain polarity gets the warning colour whatever its
            // sign, and only a certain one is shown as ok or bad. The class names must match those
            // in styleLines.
            const char* cls = !c.polarityCertain ? "warn" : (c.polarityPositive ? "ok" : "bad");
            html << "<tr><td>" << escapeHtml (c.name) << "</td>"
                 << "<td class=\"num\">" << fixed (c.delayMs, 2) << " ms</td>"
                 << "<td class=\"num\">" << ReportFormat::delayToAddText (latest, c.delayMs) << "</td>"
                 << "<td class=\"num\">" << fixed (c.snrDb, 1) << " dB</td>"
                 << "<td class=\"" << cls << "\">" << ReportFormat::polarityText (c) << "</td></tr>\n";
        }
        html << "</table>\n<p style=\"font-size:13px;color:#6e6e73\">"
             << utf8 ("‘추가할 지연’은 가장 늦게 도착하는 채널에 맞추기 위해 각 채널에 넣어야 할 DSP "
                      "지연값입니다.")
             << "</p>\n";
    }

    // The first row holds two pairs of heading and value, four cells; the noise floor row has one
    // pair, so its value spans three columns to fill the same width.
    void appendDistortion (juce::String& html, const Distortion& d)
    {
        if (!d.present)
            return;
        html << "<h2>" << utf8 ("왜율") << "</h2>\n<table>\n"
             << "<tr><th>" << utf8 ("최대 THD") << "</th><td>" << fixed (d.worstThdPct, 2) << "% @ "
             << ReportFormat::truncated (d.worstThdHz) << " Hz</td>"
             << "<th>Rub &amp; Buzz</th><td>" << fixed (d.worstRubPct, 2) << "% @ "
             << ReportFormat::truncated (d.worstRubHz) << " Hz</td></tr>\n"
             << "<tr><th>" << utf8 ("측정 한계") << "</th><td colspan=\"3\">" << fixed (d.noiseFloorPct, 3)
             << utf8 ("% (노이즈 플로어)") << "</td></tr>\n"
             << "</table>\n";
    }

    void appendAcoustics (juce::String& html, const Acoustics& a)
    {
        if (!a.present)
            return;
        using ReportFormat::figureText;
        // Each figure travels with its own flag from `given`, so figureText can tell a value that
        // was not obtained from a real one. The reverberation times are held in milliseconds and
        // shown in seconds: 450 ms is passed on as 0.45 with two decimals.
        const auto& given = a.given;
        html << "<h2>" << utf8 ("실내 음향") << "</h2>\n<table>\n"
             << "<tr><th>EDT</th><td class=\"num\">" << figureText (given.edt, a.edtMs / 1000.0f, 2, " s")
             << "</td><th>T20</th><td class=\"num\">" << figureText (given.t20, a.t20Ms / 1000.0f, 2, " s")
             << "</td><th>T30</th><td class=\"num\">" << figureText (given.t30, a.t30Ms / 1000.0f, 2, " s")
             << "</td></tr>\n"
             << "<tr><th>C50</th><td class=\"num\">" << figureText (given.c50, a.c50Db, 1, " dB")
             << "</td><th>C80</th><td class=\"num\">" << figureText (given.c80, a.c80Db, 1, " dB")
             << "</td><th>STI</th><td class=\"num\">" << figureText (given.sti, a.sti, 2)
             << "</td></tr>\n</table>\n";

        // The figures above stand on their own; the second table needs at least one band, or it
        // would have a heading column and nothing else.
        if (a.bandCentres.empty())
            return;
        html << "<table>\n<tr><th>" << utf8 ("밴드 (Hz)") << "</th>";
        for (auto centre : a.bandCentres)
            html << "<th>" << ReportFormat::bandLabel (centre) << "</th>";
        html << "</tr>\n<tr><td>T20 (s)</td>";
        // One cell under each band, also when the file held fewer T20 values than bands.
        for (size_t i = 0; i < a.bandCentres.size(); ++i)
            html << "<td class=\"num\">" << ReportFormat::bandT20Text (a.bandT20Ms, i) << "</td>";
        html << "</tr>\n</table>\n";
    }

    void appendImages (juce::String& html, const ReportImageList& images)
    {
        for (const auto& [title, image] : images)
        {
            // Encoded before the heading is written, so that an image that gives no PNG leaves no
            // heading without a picture below it.
            const auto base64 = imageToBase64Png (image);
            if (base64.isEmpty())
                continue;
            html << "<h2>" << escapeHtml (title) << "</h2>\n"
                 << "<img alt=\"" << escapeHtml (title) << "\" src=\"data:image/png;base64," << base64
                 << "\">\n";
        }
    }
} // namespace

juce::String escapeHtml (const juce::String& text)
{
    // The ampersand has to be replaced first. Done later, it would also hit the entities just
    // made, and < would end up as &amp;lt; on the page. The quotation mark matters because image
    // titles are also written inside the quoted alt attribute.
    return withCharactersOfTheirHalves (text)
        .replace ("&", "&amp;")
        .replace ("<", "&lt;")
        .replace (">", "&gt;")
        .replace ("\"", "&quot;");
}
juce::String imageToBase64Png (const juce::Image& image)
{
    if (!image.isValid())
        return {};
    juce::MemoryOutputStream png;
    // Both a refused write and a stream left empty count as failure, so the caller has one thing
    // to test: an empty string.
    if (!juce::PNGImageFormat().writeImageToStream (image, png) || png.getDataSize() == 0)
        return {};
    return juce::Base64::toBase64 (png.getData(), png.getDataSize());
}

// The whole page is built in memory, embedded images included, so its size grows with theirs:
// Base64 makes four characters of every three PNG bytes.
juce::String htmlReportText (const Data& data, const ReportImageList& images)
{
    juce::String html;
    appendHead (html, data);
    appendReference (html, data.reference);
    appendChannels (html, data.channels);
    appendDistortion (html, data.distortion);
    appendAcoustics (html, data.acoustics);
    appendImages (html, images);
    // escapeHtml leaves line breaks alone and the notes class has white-space:pre-wrap, which
    // together keep the lines of the notes as typed.
    if (data.notes.isNotEmpty())
        html << "<h2>" << utf8 ("메모") << "</h2>\n<div class=\"notes\">" << escapeHtml (data.notes)
             << "</div>\n";
    // Ends the body and html elements that appendHead left open, so no section can be added after
    // this.
    html << "<p style=\"margin-top:36px;color:#86868b;font-size:12px\">TZO - Orvalis</p>\n</body></html>\n";
    return html;
}

bool writeHtmlReport (const Data& data, const juce::File& file, const ReportImageList& images,
                      juce::String& error)
{
    // For callers that do not show the notice: a warning about a successful save is dropped here.
    juce::String notice;
    return writeHtmlReport (data, file, images, error, notice);
}

// Only one of the two texts is set: `notice` on success, where it may be empty, and `error` on
// failure. The other keeps what the caller had in it, so a caller that reuses its strings must go
// by the returned value.
bool writeHtmlReport (const Data& data, const juce::File& file, const ReportImageList& images,
                      juce::String& error, juce::String& notice)
{
    FileWorkSteps::reached ("report makes its text");
    // The text is complete before writeText is called, so the slow image encoding happens ahead of
    // the file work.
    const auto written = SafeFileWriter::writeText (file, htmlReportText (data, images));
    if (written)
    {
        notice = written.warning();
        return true;
    }
    error = written.explain (utf8 ("리포트를 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요."));
    return false;
}
} // namespace Session
