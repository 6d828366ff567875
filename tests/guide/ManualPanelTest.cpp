/*
 * Tests the built-in manual, from its text to the pictures of the program's own screens.
 * ManualPanel holds chapters made of blocks, and a Screen block names a panel and the buttons to
 * mark on it. When such a chapter is shown, the panel asks its panelShotProvider for a snapshot
 * and keeps it by panel id. Some tests put ProviderLog in that place to count the requests, while
 * the later ones use a real MainComponent, where capturePanelShot renders the panel and returns
 * the areas of the named buttons.
 */
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "app/PlaceholderPanel.h"
#include "guide/ManualChartFigures.h"
#include "guide/ManualFigures.h"
#include "guide/ManualPanel.h"
#include "guide/ManualScreenChapters.h"
#include "tests/SnapshotSupport.h"

namespace
{
// Needed for titles with Korean text. Pure ASCII ones such as "8. Device" are compared directly.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Looks for the exact title, number included, and returns the first match or -1. selectChapter
// ignores -1, so a mistyped title would leave the previous chapter showing.
int indexOfChapter (const ManualPanel& manual, const juce::String& title)
{
    const auto& chapters = manual.getChapters();
    for (size_t i = 0; i < chapters.size(); ++i)
        if (chapters[i].title == title)
            return (int) i;
    return -1;
}

// Stands in for the snapshot provider. ids and labels grow together, so entry i of both belongs to
// the same request. Like GuideLog in the AUTO tests, it is captured by pointer and must outlive
// the manual's requests.
struct ProviderLog
{
    juce::StringArray ids;
    std::vector<juce::StringArray> labels;

    void install (ManualPanel& manual)
    {
        manual.panelShotProvider =
            [this] (const juce::String& id, int width, int height, const juce::StringArray& names)
        {
            // These have to be EXPECT checks: a failing ASSERT returns without a value, which does
            // not compile in a lambda that returns a PanelShot.
            EXPECT_EQ (width, 1230);
            EXPECT_EQ (height, 780);
            ids.add (id);
            labels.push_back (names);
            // The returned shot has no image. The manual must remember even this answer, or it
            // would ask again at the next visit.
            return ManualPanel::PanelShot{};
        };
    }
};
} // namespace

TEST (ManualContent, ChaptersRunFromGettingStartedToTroubleshooting)
{
    ManualPanel manual;
    const auto& chapters = manual.getChapters();
    // 31 is made up of 7 introductory chapters, 23 screen chapters at indices 7 to 29 and the
    // troubleshooting chapter. The count is asserted because fixed indices follow.
    ASSERT_EQ (chapters.size(), 31u);
    EXPECT_EQ (chapters.front().title, utf8 ("1. 시작하기"));
    EXPECT_EQ (chapters[1].title, utf8 ("2. AUTO 모드로 따라 하기"));
    EXPECT_EQ (chapters[6].title, utf8 ("7. 타임 얼라인먼트"));
    EXPECT_EQ (chapters[7].title, "8. Device");
    EXPECT_EQ (chapters[14].title, "15. L/R Level");
    EXPECT_EQ (chapters[29].title, "30. Save & Report");
    EXPECT_EQ (chapters.back().title, utf8 ("31. 문제 해결"));

    // Every per-screen chapter: its title, then the marked snapshot, then the help text.
    for (size_t i = 7; i < 30; ++i)
    {
        const auto& blocks = chapters[i].blocks;
        // Stops the test before blocks[0] and blocks[1] are read from a chapter that is too short.
        ASSERT_GE (blocks.size(), 3u) << chapters[i].title;
        EXPECT_EQ (blocks[0].kind, ManualPanel::Section);
        EXPECT_EQ (blocks[1].kind, ManualPanel::Screen);
        // Screen chapters follow the order of manualScreenIds: index 7 shows id 0 and index 29
        // shows id 22. Adding a screen shifts the later chapters and their title numbers.
        EXPECT_EQ (blocks[1].panelId, manualScreenIds()[(int) i - 7]);
    }
    // The L/R level screen has no button rows: its snapshot is shown without a table.
    EXPECT_TRUE (chapters[14].blocks[1].buttons.empty());
    EXPECT_EQ (chapters[29].blocks.back().kind, ManualPanel::Example);
}

TEST (ManualContent, HelpBodiesBecomeBlocks)
{
    struct Case
    {
        const char* body;
        std::vector<std::pair<int, juce::String>> expected; // kind, text (items joined by '|')
    };
    // The cases fix these rules: a bracketed tag becomes a heading, but the tip tag turns its text
    // into a Note instead. Single-digit lines form a list without their markers, while "12)"
    // starts none and the bare "3)" after it stays in the same paragraph. A numbered line inside a
    // note remains text. Blank lines split blocks without leaving empty ones, and untagged text
    // after a note is a Note as well.
    const Case cases[] = {
        {"[개요]", {{ManualPanel::Heading, utf8 ("개요")}}},
        {"[극성 판정] 첫 문장입니다.\n둘째 줄",
         {{ManualPanel::Heading, utf8 ("극성 판정")},
          {ManualPanel::Paragraph, utf8 ("첫 문장입니다.\n둘째 줄")}}},
        {"[팁] 도움말\n1) 숫자 줄", {{ManualPanel::Note, utf8 ("도움말\n1) 숫자 줄")}}},
        {"1) 하나\n2) 둘\n평범한 줄",
         {{ManualPanel::NumberedList, utf8 ("하나|둘")}, {ManualPanel::Paragraph, utf8 ("평범한 줄")}}},
        {"12) 두 자리\n3)", {{ManualPanel::Paragraph, utf8 ("12) 두 자리\n3)")}}},
        {"본문\n\n\n[팁] 끝\n\n이어짐",
         {{ManualPanel::Paragraph, utf8 ("본문")},
          {ManualPanel::Note, utf8 ("끝")},
          {ManualPanel::Note, utf8 ("이어짐")}}},
        {"", {}},
    };
    for (const auto& c : cases)
    {
        const auto blocks = parseMenuBody (c.body);
        // The sizes must agree before the loop reads both lists with one index.
        ASSERT_EQ (blocks.size(), c.expected.size()) << c.body;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            EXPECT_EQ (blocks[i].kind, c.expected[i].first) << c.body;
            // A list keeps its text in items, one string per entry, and the other kinds in text.
            // Joining the items lets one expected string serve both.
            const auto textOf = blocks[i].kind == ManualPanel::NumberedList
                                    ? blocks[i].items.joinIntoString ("|")
                                    : blocks[i].text;
            EXPECT_EQ (textOf, c.expected[i].second) << c.body;
        }
    }
}

TEST (ManualFigures, HeightsFollowTheClampedWidthAndCaptionsTheirIds)
{
    // Heights by figure id at the two ends of the clamped width range. Id 3 has the same height,
    // 210, at both.
    const int narrow[] = {202, 212, 265, 210, 242, 262, 262, 242};
    const int wide[] = {230, 250, 300, 210, 280, 300, 300, 280};
    for (unsigned id = 0; id < 8; ++id)
    {
        EXPECT_EQ (manualFigureHeight (id, 100), narrow[id]) << id;
        EXPECT_EQ (manualFigureHeight (id, 5000), wide[id]) << id;
        EXPECT_TRUE (manualFigureCaption (id).isNotEmpty());
    }
    EXPECT_EQ (manualFigureHeight (MicPlacement, 800), 300);
    // 800 px already gives this figure its full height of 300, and 8 px less takes one pixel off
    // it.
    EXPECT_EQ (manualFigureHeight (MicPlacement, 792), 299);
    // An id without a figure still gets a height, 200, but no caption.
    EXPECT_EQ (manualFigureHeight (9, 700), 200);
    EXPECT_TRUE (manualFigureCaption (8).isEmpty());

    // The plot spans 6 down to -30, 36 units over 360 px, so 10 px per unit. A value of -6 lies 12
    // units below the top, at 20 + 120 = 140. Values beyond the range stop at the edges: 20 gives
    // the top, 20, and -60 the bottom, 380. On the x axis, 5 and 40000 likewise stop at 10 and
    // 310.
    ResponseChart chart{{10, 20, 300, 360}, 6.0f, -30.0f};
    EXPECT_FLOAT_EQ (responseY (chart, 20.0f), 20.0f);
    EXPECT_FLOAT_EQ (responseY (chart, -60.0f), 380.0f);
    EXPECT_FLOAT_EQ (responseY (chart, -6.0f), 140.0f);
    EXPECT_FLOAT_EQ (responseX (chart, 5.0f), 10.0f);
    EXPECT_FLOAT_EQ (responseX (chart, 40000.0f), 310.0f);

    // An unknown figure draws nothing.
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    {
        // The Graphics object lives in its own block so that drawing is finished before the pixels
        // are read. The image starts out cleared, so any alpha above zero was drawn.
        juce::Graphics g (image);
        drawManualFigure (g, 12, image.getBounds());
    }
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 200; x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST (ManualPanel, PageWidthNeverBelow200AndContentFillsTheViewport)
{
    ManualPanel manual;
    manual.setSize (300, 700);
    // The chapter list leaves less than this in a 300 px window, so the page keeps its minimum
    // width and becomes wider than its viewport.
    EXPECT_EQ (manual.getContent().getWidth(), 200);
    EXPECT_GE (manual.getContent().getHeight(), manual.getContentViewport().getHeight());

    // Below 165 px the text widths fall back; the page is still laid out.
    EXPECT_EQ (manual.paintPage (nullptr, 150), manual.paintPage (nullptr, 164));
    EXPECT_GT (manual.paintPage (nullptr, 200), 42);

    manual.setSize (1200, 4000);
    // At 4000 px the page is shorter than the viewport, and the content is stretched to exactly
    // the viewport's height.
    EXPECT_EQ (manual.getContent().getHeight(), manual.getContentViewport().getHeight());
}

TEST (ManualPanel, SnapshotsAreRequestedOncePerScreenAndChoosingAChapterScrollsToTheTop)
{
    ManualPanel manual;
    ProviderLog log;
    // Installed before the first layout, so that a request made while the page is being laid out
    // is logged as well.
    log.install (manual);
    manual.setSize (1000, 600);
    EXPECT_TRUE (log.ids.isEmpty()); // chapter 1 shows no screen

    const int levels = indexOfChapter (manual, utf8 ("4. 레벨 기준 잡기"));
    manual.selectChapter (levels);
    // Asserted because labels[0] is read next and would not exist without a request.
    ASSERT_EQ (log.ids, juce::StringArray ("reflevel"));
    EXPECT_EQ (log.labels[0], juce::StringArray ({"Play Reference Signal", "Start Mic Monitor",
                                                  "Calibrate Mic", "Reset to Defaults"}));

    manual.getContentViewport().setViewPosition (0, 300);
    // Choosing the chapter that is already open also goes back to the top, and does not ask for
    // its snapshot again.
    manual.selectChapter (levels);
    EXPECT_EQ (manual.getContentViewport().getViewPositionY(), 0);

    // This chapter shows the same screen as chapter 4, so the stored snapshot is used. Indices 99
    // and -1 lie outside 0 to 30 and change neither the chapter nor the log, which stays at one
    // request.
    manual.selectChapter (indexOfChapter (manual, "11. Reference Level"));
    manual.selectChapter (99);
    manual.selectChapter (-1);
    EXPECT_EQ (log.ids.size(), 1);
    EXPECT_EQ (manual.getCurrentChapter(), indexOfChapter (manual, "11. Reference Level"));
    EXPECT_TRUE (manual.getChapterButton (manual.getCurrentChapter())->getToggleState());
    EXPECT_FALSE (manual.getChapterButton (levels)->getToggleState());
}

TEST (ManualPanel, CapturePanelShotRendersAScreenAndLeavesItAsItWas)
{
    MainComponent mc;
    mc.setSize (1100, 700);
    auto* device = mc.panelForId ("device");
    // Remembered because the capture works on the live panel, which must come back with the same
    // bounds and visibility.
    const auto bounds = device->getBounds();
    const bool visible = device->isVisible();

    EXPECT_FALSE (mc.capturePanelShot ("nosuch", 1230, 780, {}).image.isValid());
    // The manual cannot be captured for its own pages. Like an unknown id or a zero width, it
    // yields an invalid image.
    EXPECT_FALSE (mc.capturePanelShot ("manual", 1230, 780, {}).image.isValid());
    EXPECT_FALSE (mc.capturePanelShot ("device", 0, 780, {}).image.isValid());

    const auto shot = mc.capturePanelShot ("device", 1230, 780, {"Monitor Loopback", "No such button"});
    ASSERT_TRUE (shot.image.isValid());
    EXPECT_EQ (shot.image.getWidth(), 1230);
    EXPECT_EQ (shot.image.getHeight(), 780);
    ASSERT_EQ (shot.areas.count ("Monitor Loopback"), 1u);
    // A label that matches no button is left out of the map instead of getting an empty area, so
    // callers have to look it up before using it.
    EXPECT_EQ (shot.areas.count ("No such button"), 0u);
    EXPECT_TRUE (juce::Rectangle<int> (1230, 780).contains (shot.areas.at ("Monitor Loopback")));
    EXPECT_EQ (device->getBounds(), bounds);
    EXPECT_EQ (device->isVisible(), visible);
}

TEST (ManualPanel, EveryMarkedButtonIsFoundOnItsScreen)
{
    MainComponent mc;
    mc.setSize (1100, 700);
    auto* manual = mc.panelAs<ManualPanel> ("manual");
    ASSERT_NE (manual, nullptr);

    // Collects every miss and asserts once at the end, so a single run lists all the labels that
    // no longer match a button.
    juce::StringArray missing;
    for (const auto& chapter : manual->getChapters())
        for (const auto& block : chapter.blocks)
        {
            if (block.kind != ManualPanel::Screen || block.buttons.empty())
                continue;
            if (dynamic_cast<PlaceholderPanel*> (mc.panelForId (block.panelId)) != nullptr)
                continue; // that screen is not built yet
            juce::StringArray labels;
            // The first part of each row is the button's label. A button renamed on its screen
            // must be renamed here too, or its mark is lost.
            for (auto& row : block.buttons)
                labels.add (row.first);
            const auto shot = mc.capturePanelShot (block.panelId, 1230, 780, labels);
            for (auto& label : labels)
                if (shot.areas.count (label) == 0)
                    missing.add (block.panelId + ": " + label);
        }
    EXPECT_TRUE (missing.isEmpty()) << missing.joinIntoString (", ");
}

TEST (ManualPanel, ChaptersRenderWithFiguresAndSnapshots)
{
    MainComponent mc;
    mc.setSize (1440, 900);
    mc.showPanel ("manual");
    auto* manual = mc.panelAs<ManualPanel> ("manual");
    ASSERT_NE (manual, nullptr);

    const struct
    {
        const char* title;
        const char* file;
    } pages[] = {{"1. 시작하기", "manual-getting-started"},
                 {"4. 레벨 기준 잡기", "manual-levels"},
                 {"16. Time Alignment", "manual-time-alignment"}};
    for (auto& page : pages)
    {
        const int index = indexOfChapter (*manual, utf8 (page.title));
        // Without this stop, a wrong title would give -1, selectChapter would ignore it and the
        // image would show the previous page.
        ASSERT_GE (index, 0) << page.title;
        manual->selectChapter (index);
        auto file = tzo::test::saveSnapshot (*manual, page.file);
        EXPECT_TRUE (file.existsAsFile());
    }
    // Snapshots are kept when the chapter changes. Chapter 1 needs none and the other two need one
    // each, which makes two.
    EXPECT_EQ (manual->getPanelShots().size(), 2u);
    for (auto& [id, shot] : manual->getPanelShots())
        EXPECT_TRUE (shot.image.isValid()) << id;
}
