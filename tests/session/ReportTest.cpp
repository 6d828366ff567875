#include "session/Report.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace tzo::test;

namespace
{
ReportImageList images (int count)
{
    ReportImageList list;
    for (int i = 0; i < count; ++i)
    {
        juce::Image image (juce::Image::RGB, 1230, 700, true);
        image.clear (image.getBounds(), juce::Colours::darkblue);
        list.push_back ({"Shot " + juce::String (i), image});
    }
    return list;
}

/** True when some pixel inside the area differs from white. */
bool hasInk (const juce::Image& page, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2)
            if (page.getPixelAt (x, y) != juce::Colours::white)
                return true;
    return false;
}
} // namespace

TEST (ReportPages, PageCountsAndClampedIndex)
{
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 3}, {5, 4}};
    for (auto [numImages, pages] : cases)
        EXPECT_EQ (Report::pageCount (images (numImages)), pages) << numImages;

    Session::Data d;
    const auto list = images (2);
    const auto pages = Report::renderPages (d, list);
    ASSERT_EQ (pages.size(), 2u);
    EXPECT_EQ (pages[0].getWidth(), 1240);
    EXPECT_EQ (pages[0].getHeight(), 1755);
    EXPECT_EQ (pages[0].getFormat(), juce::Image::RGB);

    // Index 7 of a two-page report is page 1 (index clamped).
    const auto clamped = Report::renderPage (d, list, 7);
    bool same = true;
    for (int y = 0; y < 1755 && same; y += 7)
        for (int x = 0; x < 1240 && same; x += 7)
            same = clamped.getPixelAt (x, y) == pages[1].getPixelAt (x, y);
    EXPECT_TRUE (same);
}

TEST (ReportPages, FormatDate)
{
    const std::pair<const char*, const char*> cases[] = {
        {"2024-05-01T14:30:00.000+09:00", "2024-05-01 14:30"},
        {"2024-05-01", "2024-05-01"},
        {"2024-5-1T14:30", "2024-5-1T14:30"},
        {"2024-05-01T14", "2024-05-01T14"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ (Report::formatDate (in), juce::String (out)) << in;
    // A time whose fifth character is the first half of a pair (a file's escape of a character beyond
    // U+FFFF) is not cut there.
    const juce::juce_wchar halves[] = {'1', '4', ':', '3', 0xd83d, 0xde00, 0};
    const auto odd = "2024-05-01T" + juce::String (juce::CharPointer_UTF32 (halves));
    EXPECT_EQ (Report::formatDate (odd), odd);
    EXPECT_EQ (Report::formatDate ({}), juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M"));
}

TEST (ReportPages, PolarityTextAndColour)
{
    ChannelResult c;
    struct Case
    {
        bool certain, positive;
        const char* text;
        juce::uint32 colour;
    };
    const Case cases[] = {{true, true, "정상", 0xff1e7b37},
                          {true, false, "역상", 0xffb23a2f},
                          {false, true, "판정 불가", 0xff8a6100},
                          {false, false, "판정 불가", 0xff8a6100}};
    for (const auto& k : cases)
    {
        c.polarityCertain = k.certain;
        c.polarityPositive = k.positive;
        EXPECT_EQ (Report::polarityText (c), u8s (k.text));
        EXPECT_EQ (Report::polarityColour (c).getARGB(), k.colour);
    }
}

TEST (ReportPages, LayoutGeometryAndRunningPosition)
{
    Report::Layout l;
    EXPECT_NEAR (l.scale, 2.0833f, 1.0e-4f);
    EXPECT_NEAR (l.content.getX(), 95.833f, 1.0e-3f);
    EXPECT_NEAR (l.content.getWidth(), 1047.917f, 1.0e-3f);
    EXPECT_NEAR (l.content.getHeight(), 1562.5f, 1.0e-3f);

    juce::Image scratch (juce::Image::RGB, 10, 10, true);
    juce::Graphics g (scratch);
    const auto start = l.y;
    Report::drawSectionHeader (g, l, "x");
    EXPECT_NEAR (l.y - start, l.pt (39.0f), 1.0e-3f);
    Report::drawTableRow (g, l, {"a"}, {1.0f}, true);
    Report::drawTableRow (g, l, {"a"}, {1.0f}, false);
    EXPECT_NEAR (l.y - start, l.pt (39.0f + 17.0f + 16.0f), 1.0e-3f);
}

TEST (ReportPages, ImagePageDrawsTheSnapshotsAtFullWidth)
{
    const auto list = images (3);
    const auto page = Report::renderPage ({}, list, 1);
    Report::Layout l;
    // A 1230 x 700 shot is drawn the content width wide (503 pt) and about 286 pt high, 20 pt below the slot
    // top.
    const auto top = (int) (l.content.getY() + l.pt (20.0f));
    const auto bottom = (int) (l.content.getY() + l.pt (20.0f) + l.content.getWidth() * 700.0f / 1230.0f);
    const auto midX = (int) l.content.getCentreX();
    EXPECT_EQ (page.getPixelAt (midX, (top + bottom) / 2), juce::Colours::darkblue);
    EXPECT_EQ (page.getPixelAt (midX, bottom + 10), juce::Colours::white);
    EXPECT_EQ (page.getPixelAt ((int) l.content.getX() + 10, (top + bottom) / 2), juce::Colours::darkblue);
    EXPECT_EQ (page.getPixelAt ((int) l.content.getX() - 10, (top + bottom) / 2), juce::Colours::white);

    // The third shot sits alone on page 2; its second slot stays empty.
    const auto last = Report::renderPage ({}, list, 2);
    const auto slot = (l.content.getHeight() - l.pt (30.0f)) / 2.0f;
    EXPECT_TRUE (hasInk (last, {midX - 50, top + 50, 100, 100}));
    EXPECT_FALSE (hasInk (last, {midX - 50, (int) (top + slot + 50), 100, 100}));
}

TEST (ReportPages, LongNotesContinueOnPagesOfTheirOwn)
{
    auto d = makeFullRecord();
    juce::StringArray lines;
    for (int i = 0; i < 400; ++i)
        lines.add (u8s ("메모 줄 ") + juce::String (i) +
                   " - the customer asked for more bass in the rear seats");
    d.notes = lines.joinIntoString ("\n");

    const auto parts = Report::splitNotes (d);
    ASSERT_GE (parts.size(), 3u);
    // Every line of the notes is on some page, in order.
    const auto rejoined = [&parts]
    {
        juce::StringArray all;
        for (const auto& p : parts)
            if (p.isNotEmpty())
                all.addLines (p);
        return all;
    }();
    EXPECT_EQ (rejoined, lines);

    const auto list = images (2);
    const int count = Report::pageCount (d, list);
    EXPECT_EQ (count, 1 + (int) parts.size() - 1 + 1);
    const auto pages = Report::renderPages (d, list);
    EXPECT_EQ ((int) pages.size(), count);

    // Short notes stay on the summary page.
    d.notes = "short";
    EXPECT_EQ (Report::splitNotes (d).size(), 1u);
    EXPECT_EQ (Report::pageCount (d, list), 2);
}

TEST (ReportPages, SummaryPageSnapshotForPeople)
{
    auto d = makeFullRecord();
    d.title = u8s ("홍길동 님 튜닝 (작업 후)");
    const auto page = Report::renderPage (d, {}, 0);
    auto file = artifactsFolder().getChildFile ("report-summary-page.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (page, out);

    Report::Layout l;
    EXPECT_TRUE (hasInk (page, l.content.withHeight (l.pt (26.0f)).toNearestInt())) << "title drawn";
    EXPECT_TRUE (hasInk (
        page, {(int) l.content.getX(), (int) (l.page.getHeight() - l.pt (34.0f)), 300, (int) l.pt (14.0f)}))
        << "footer drawn";
}

// A text of the record is drawn up to a bound however long it is: a one-line text up to ShownText::maxChars
// characters, a word of the notes up to a line and a half (a word of a megabyte took 11 s to lay out once,
// and the notes are laid out many times). The pages of a record with 10 MB in every such text are drawn
// while a test waits under a deadline far beyond what they take (0.1-0.2 s).
TEST (ReportPages, TextsOfAnyLengthAreDrawnUpToABound)
{
    const auto huge = juce::String::repeatedString ("x", 10 << 20);
    auto d = makeFullRecord();
    for (auto* text : {&d.title, &d.vehicle, &d.engineer, &d.createdAt, &d.app, &d.reference.micCalFile,
                       &d.channels[0].name, &d.distortion.channelName})
        *text = huge;
    d.notes = u8s ("첫 줄\n") + huge + u8s (" 끝");

    const auto notes = Report::splitNotes (d);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_TRUE (notes[0].startsWith (u8s ("첫 줄\n") + huge.substring (0, 100)));
    EXPECT_TRUE (notes[0].contains (huge.substring (0, 255) + u8s ("…")))
        << "an ellipsis stands for the rest of the word";
    EXPECT_TRUE (notes[0].endsWith (u8s ("끝")));
    EXPECT_LE (notes[0].length(), 300);

    auto pages = std::async (std::launch::async, [&d] { return Report::renderPages (d, images (1)); });
    ASSERT_EQ (pages.wait_for (std::chrono::seconds (120)), std::future_status::ready);
    EXPECT_EQ (pages.get().size(), 2u);
}
