/*
 * Checks the HTML report of a session, first as text and then as a real browser sees it. The text
 * tests build a record, by default or from makeFullRecord with a few fields changed, and look for
 * exact fragments of what htmlReportText returns. Others follow the images through Base64 and PNG
 * back to pixels, and the written file through its line ends and a failed overwrite. The browser
 * test loads a report in headless Chromium twice, once to dump its DOM and once inside a probe
 * page that measures it; it is skipped where Chromium is missing.
 */
#include "session/HtmlReport.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

using namespace tzo::test;

namespace
{
// One flat colour, so that any pixel of the decoded image can be compared.
juce::Image testImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}
} // namespace

TEST (HtmlReport, DefaultRecord)
{
    const auto html = Session::htmlReportText ({}, {});
    EXPECT_TRUE (
        html.startsWith ("<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\">\n<title>" +
                         u8s ("TZO 측정 리포트") + "</title>\n<style>\n"));
    EXPECT_TRUE (html.contains ("<h1>" + u8s ("차량 오디오 측정 리포트") + "</h1>"));
    // With no creation time in the record the page shows the current one. Only the date is
    // compared, since the clock moves on between the two calls.
    EXPECT_TRUE (html.contains (juce::Time::getCurrentTime().formatted ("%Y-%m-%d ")));
    EXPECT_TRUE (html.contains (" &middot; TZO </div>"));
    EXPECT_TRUE (html.contains ("<td>0.0 dBFS</td>"));
    EXPECT_TRUE (html.contains (u8s ("<td>없음</td>")));
    // Sections without data are left out together with their headings, so searching for the
    // heading words is enough.
    for (auto* absent : {"채널별 측정 결과", "왜율", "실내 음향", "메모", "<img"})
        EXPECT_FALSE (html.contains (u8s (absent))) << absent;
    EXPECT_TRUE (html.endsWith ("TZO - Orvalis</p>\n</body></html>\n"));
}

TEST (HtmlReport, SectionsOfAFullRecord)
{
    auto d = makeFullRecord();
    // Holds each character the escaping matters for. The expected text below shows that <, >, &
    // and the double quote are replaced, while the single quote stays as it is.
    d.title = "<script>alert('x')</script> & \"q\"";
    d.createdAt = "2024-05-01T14:30:00.000+09:00";
    d.reference.micCalibrated = false;
    // Two arrivals just either side of where a delay rounds to 0.00. The latest channel arrives at
    // 3.45 ms, so 3.446 is 0.004 ms short and is shown as a reference like the latest itself,
    // while 3.444 is 0.006 ms short and gets +0.01 ms.
    d.channels.push_back (makeChannel ("fr_tw", "late-0.004", 3.446f));
    d.channels.push_back (makeChannel ("fr_mr", "late-0.006", 3.444f));
    d.distortion.worstThdHz = 999.9f;
    const auto html = Session::htmlReportText (d, {});

    const juce::String escapedTitle = "&lt;script&gt;alert('x')&lt;/script&gt; &amp; &quot;q&quot;";
    EXPECT_TRUE (html.contains ("<title>" + escapedTitle + "</title>"));
    EXPECT_TRUE (html.contains ("<h1>" + escapedTitle + "</h1>"));
    EXPECT_FALSE (html.contains ("<script>"));
    EXPECT_TRUE (html.contains (u8s ("그랜저 IG / 2021 &middot; 측정자 Kim &middot; "
                                     "2024-05-01T14:30:00.000+09:00 &middot; TZO 0.4.0</div>")));
    // The microphone counts as uncalibrated, yet the name of its calibration file is still shown.
    EXPECT_TRUE (html.contains (u8s ("<td>없음 / umik-1 7001234.txt</td>")));

    EXPECT_TRUE (
        html.contains (u8s ("<tr><td>FL Tweeter</td><td class=\"num\">1.20 ms</td><td class=\"num\">+2.25 "
                            "ms</td><td class=\"num\">41.5 dB</td><td class=\"ok\">정상</td></tr>")));
    // The latest channel is the reference the delays are counted from: FL Tweeter at 1.20 ms gets
    // 3.45 - 1.20 = +2.25 ms. An uncertain polarity takes the warn class instead of ok.
    EXPECT_TRUE (html.contains (u8s ("<td class=\"num\">3.45 ms</td><td class=\"num\">기준 (0)</td><td "
                                     "class=\"num\">41.5 dB</td><td class=\"warn\">판정 불가</td>")));
    EXPECT_TRUE (html.contains (
        u8s ("<tr><td>late-0.004</td><td class=\"num\">3.45 ms</td><td class=\"num\">기준 (0)</td>")));
    EXPECT_TRUE (html.contains (
        u8s ("<tr><td>late-0.006</td><td class=\"num\">3.44 ms</td><td class=\"num\">+0.01 ms</td>")));
    // The frequency is cut, not rounded: 999.9 gives 999.
    EXPECT_TRUE (html.contains ("<td>3.00% @ 999 Hz</td>"));
    EXPECT_TRUE (html.contains (u8s ("<td colspan=\"3\">0.004% (노이즈 플로어)</td>")));
    EXPECT_TRUE (html.contains ("<tr><th>EDT</th><td class=\"num\">0.12 s</td>"));
    EXPECT_TRUE (html.contains (
        u8s ("<th>밴드 (Hz)</th><th>125</th><th>500</th><th>1k</th><th>1k</th><th>16k</th></tr>")));
    // Line breaks and tabs of the notes go into the page as they are, not turned into markup.
    EXPECT_TRUE (html.contains (u8s ("<div class=\"notes\">첫 줄\n둘째 줄\t탭\n</div>")));
}

TEST (HtmlReport, ImagesAreEmbeddedAsPngAndNullImagesLeftOut)
{
    // The null image in the middle must take its heading with it and leave the one after it in
    // place.
    const ReportImageList images{{"Time Alignment", testImage (40, 20, juce::Colours::red)},
                                 {"Nothing", juce::Image()},
                                 {"A<B", testImage (10, 10, juce::Colours::blue)}};
    const auto html = Session::htmlReportText ({}, images);
    EXPECT_TRUE (html.contains (
        "<h2>Time Alignment</h2>\n<img alt=\"Time Alignment\" src=\"data:image/png;base64,iVBOR"));
    EXPECT_TRUE (html.contains ("<h2>A&lt;B</h2>"));
    EXPECT_FALSE (html.contains ("Nothing"));

    const auto base64 = Session::imageToBase64Png (images[0].second);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (png, base64));
    // The stream reads png's memory without copying it (the false), so png has to outlive it. PNG
    // loses nothing, which is why the red of a pixel can be expected to be exactly 255.
    juce::MemoryInputStream in (png.getData(), png.getDataSize(), false);
    const auto decoded = juce::PNGImageFormat().decodeImage (in);
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (decoded.getWidth(), 40);
    EXPECT_EQ (decoded.getPixelAt (5, 5).getRed(), 255);
    EXPECT_TRUE (Session::imageToBase64Png ({}).isEmpty());
}

TEST (HtmlReport, WrittenWithCrLfAndOldFileKeptOnFailure)
{
    ScratchFolder dir;
    const auto file = dir.file ("r.html");
    juce::String error;
    ASSERT_TRUE (Session::writeHtmlReport (makeFullRecord(), file, {}, error));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // Every line feed in the file has to follow a carriage return, although the report text itself
    // is built with bare line feeds.
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (bytes[i] == '\n')
        {
            ASSERT_EQ (bytes[i - 1], '\r');
        }

    const auto before = file.loadFileAsString();
    FailingWrites failing (50);
    // The default record gives a different page from the full one on disk, so an overwritten file
    // would show in the comparison below.
    EXPECT_FALSE (Session::writeHtmlReport ({}, file, {}, error));
    EXPECT_EQ (error, u8s ("리포트를 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.") +
                          FailingWrites::noSpaceIn (file.getParentDirectory()));
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST (HtmlReport, ChromiumShowsTheTablesAndImagesAndRunsNoScript)
{
    const juce::String chromium = juce::File ("/usr/bin/chromium").existsAsFile() ? "/usr/bin/chromium" : "";
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";

    ScratchFolder dir;
    auto d = makeFullRecord();
    // Two ways to run code, a script element and an image whose load fails. Either would set the
    // document title to RAN, which both browser runs look for.
    d.title = "<script>document.title='RAN'</script><img src=x onerror=\"document.title='RAN'\">";
    const ReportImageList images{{"Time Alignment", testImage (123, 45, juce::Colours::green)}};
    const auto file = dir.file ("report.html");
    juce::String error;
    ASSERT_TRUE (Session::writeHtmlReport (d, file, images, error)) << error;

    // Dump the DOM after load; a script in it would have renamed the document.
    juce::String dom;
    const juce::StringArray args{chromium,
                                 "--headless",
                                 "--no-sandbox",
                                 "--disable-gpu",
                                 "--user-data-dir=" + dir.file ("profile").getFullPathName(),
                                 "--virtual-time-budget=2000",
                                 "--dump-dom",
                                 juce::URL (file).toString (false)};
    ASSERT_EQ (runProgram (args, dom), 0) << dom;
    EXPECT_TRUE (dom.contains ("<title>&lt;script&gt;")) << dom.substring (0, 400);
    // The escaped title holds RAN too, but followed by a quote. RAN directly before the closing
    // tag appears only if a script replaced the title.
    EXPECT_FALSE (dom.contains ("RAN</title>"));
    EXPECT_TRUE (dom.contains (u8s ("채널별 측정 결과")));
    EXPECT_TRUE (dom.contains ("FL Tweeter"));
    EXPECT_TRUE (dom.contains ("data:image/png;base64,"));

    // Ask the browser itself whether the image decoded, through a page that reads the report.
    const auto probe = dir.file ("probe.html");
    // Reports whether the first image is complete, its natural size, the number of tables and the
    // title, joined by colons in an attribute that the DOM dump shows. The size is what proves the
    // decoding, since a broken image also counts as complete. The frame's address is relative, so
    // the probe has to lie in the report's folder.
    probe.replaceWithText (
        "<html><body><iframe id=f src=\"report.html\"></iframe><script>"
        "var f=document.getElementById('f');f.onload=function(){"
        "var i=f.contentDocument.images[0];"
        "document.body.setAttribute('data-result', i.complete+':'+i.naturalWidth+'x'+i.naturalHeight+':'+"
        "f.contentDocument.querySelectorAll('table').length+':'+f.contentDocument.title);};"
        "</script></body></html>");
    juce::String probed;
    // Chromium treats each file page as an origin of its own, so without file access allowed the
    // probe could not reach into the frame. This run gets its own profile folder and shares no
    // state with the first.
    const juce::StringArray probeArgs{chromium,
                                      "--headless",
                                      "--no-sandbox",
                                      "--disable-gpu",
                                      "--allow-file-access-from-files",
                                      "--user-data-dir=" + dir.file ("profile2").getFullPathName(),
                                      "--virtual-time-budget=5000",
                                      "--dump-dom",
                                      juce::URL (probe).toString (false)};
    ASSERT_EQ (runProgram (probeArgs, probed), 0) << probed;
    EXPECT_TRUE (probed.contains ("data-result=\"true:123x45:5:")) << probed;
    EXPECT_FALSE (probed.contains (":RAN\"")) << probed;
}

// A page in a browser holds texts of any length, so every text of the record is written whole however long
// it is (a file may hold 10 MB in any of them), escaped as HTML.
TEST (HtmlReport, LongTextsOfTheRecordAreWrittenWholeAndEscaped)
{
    // The characters to escape come after 1048576 plain ones, so a text cut short anywhere would
    // lose them. The checks below also want the closing markup straight after them.
    const auto huge = juce::String::repeatedString ("x", 1 << 20) + "<b>&\"";
    const auto written = juce::String::repeatedString ("x", 1 << 20) + "&lt;b&gt;&amp;&quot;";
    auto record = makeFullRecord();
    for (auto* text : {&record.title, &record.vehicle, &record.engineer, &record.createdAt, &record.app,
                       &record.reference.micCalFile, &record.channels[0].name})
        *text = huge;
    record.notes = u8s ("메모 ") + huge;
    const auto html = Session::htmlReportText (record, {});
    EXPECT_TRUE (html.contains ("<title>" + written + "</title>"));
    EXPECT_TRUE (html.contains ("<h1>" + written + "</h1>"));
    EXPECT_TRUE (html.contains ("<div class=\"meta\">" + written + " &middot; " + u8s ("측정자 ") + written +
                                " &middot; " + written + " &middot; TZO " + written + "</div>"));
    EXPECT_TRUE (html.contains (" / " + written + "</td>"));
    EXPECT_TRUE (html.contains ("<tr><td>" + written + "</td>"));
    EXPECT_TRUE (html.contains ("<div class=\"notes\">" + u8s ("메모 ") + written + "</div>"));
}

// A text read from a file that escaped a character beyond U+FFFF as its two UTF-16 halves is written as that
// one character, so that the page is UTF-8 throughout; a half without the other is the replacement character.
TEST (HtmlReport, HalvesOfACharacterAreWrittenAsTheCharacter)
{
    // The first two halves join: (0xd83d - 0xd800) * 0x400 + (0xde00 - 0xdc00) + 0x10000 =
    // 0x1f600. The later ones are kept apart by the c, so each becomes 0xfffd. The final 0 ends
    // the text, as CharPointer_UTF32 is given no length.
    const juce::juce_wchar pair[] = {'a', 0xd83d, 0xde00, 'b', 0xd83d, 'c', 0xde00, 0};
    const juce::juce_wchar expected[] = {'a', 0x1f600, 'b', 0xfffd, 'c', 0xfffd, 0};
    const auto escaped = Session::escapeHtml (juce::String (juce::CharPointer_UTF32 (pair)));
    EXPECT_EQ (escaped, juce::String (juce::CharPointer_UTF32 (expected)));
}
