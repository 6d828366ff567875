#include "app/MainComponent.h"
#include "app/TZOLookAndFeel.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/setup/ChannelGroup.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "panels/verify/DistortionPanel.h"
#include "session/RegularFileReader.h"
#include "session/Report.h"
#include "session/ReportPreview.h"
#include "session/SafeFileWriter.h"
#include "session/SessionFile.h"
#include "session/SessionPanel.h"
#include "engine/ShownText.h"
#include "tests/SnapshotSupport.h"
#include "tests/session/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace tzo::test;

namespace
{
/** Replaces the file chooser, the overwrite question and the report opener for one test. */
struct DialogSeams
{
    DialogSeams()
    {
        ReportFileDialogs::chooserForTests() =
            [this] (const ReportFileDialogs::Request& r, ReportFileDialogs::Done done)
        {
            requests.push_back (r);
            if (answers.empty())
                return;
            auto answer = answers.front();
            answers.erase (answers.begin());
            done (answer);
        };
        ReportFileDialogs::overwriteQuestionForTests() =
            [this] (const juce::File& f, std::function<void (bool)> reply)
        {
            asked.push_back (f);
            reply (replaceAnswer);
        };
        ReportFileDialogs::openerForTests() = [this] (const juce::File& f) { opened.push_back (f); };
    }
    ~DialogSeams()
    {
        ReportFileDialogs::chooserForTests() = nullptr;
        ReportFileDialogs::overwriteQuestionForTests() = nullptr;
        ReportFileDialogs::openerForTests() = nullptr;
    }

    std::vector<ReportFileDialogs::Request> requests;
    std::vector<juce::File> answers; // an empty file answers "cancelled"
    std::vector<juce::File> asked;
    std::vector<juce::File> opened;
    bool replaceAnswer = false;
};

Session::Data recordWithChannels (int count)
{
    static const char* ids[] = {"fl_tw", "fl_mr", "fl_mw", "fl_wf", "fr_tw", "fr_mr", "fr_mw", "fr_wf"};
    Session::Data d;
    for (int i = 0; i < count; ++i)
        d.channels.push_back (makeChannel (ids[i], "Ch" + juce::String (i + 1), 1.0f + (float) i));
    return d;
}

/** Clicks an action's button and waits until its file work, if any, has ended and shown its outcome. */
void click (SessionPanel& panel, juce::TextButton& b)
{
    b.triggerClick();
    flushMessages();
    EXPECT_TRUE (pumpMessagesUntil ([&panel] { return !panel.isBusy(); }, 120000));
}
} // namespace

TEST (SessionPanelScreen, RefusesEveryActionButLoadWhenNothingIsMeasured)
{
    DialogSeams seams;
    SessionPanel panel;
    panel.setSize (836, 528);

    const std::pair<juce::TextButton*, const char*> cases[] = {
        {&panel.getPreviewButton(), "미리 볼 측정 결과가 없습니다. 먼저 측정을 하세요."},
        {&panel.getPdfButton(), "PDF로 만들 측정 결과가 없습니다."},
        {&panel.getSaveButton(), "저장할 측정 결과가 없습니다. 먼저 측정을 하세요."},
        {&panel.getHtmlButton(), "리포트로 만들 측정 결과가 없습니다."},
        {&panel.getCsvButton(), "내보낼 표가 없습니다."},
    };
    for (auto [button, text] : cases)
    {
        click (*button);
        EXPECT_EQ (panel.getStatusText(), u8s (text));
    }
    EXPECT_TRUE (seams.requests.empty());

    click (panel, panel.getLoadButton());
    ASSERT_EQ (seams.requests.size(), 1u) << "load is never refused";
    EXPECT_FALSE (seams.requests[0].save);
    EXPECT_EQ (seams.requests[0].pattern, "*.tzo");

    // Room acoustics alone: everything but the CSV export goes ahead.
    panel.dataProvider = []
    {
        Session::Data d;
        d.acoustics.present = true;
        return d;
    };
    click (panel, panel.getCsvButton());
    EXPECT_EQ (panel.getStatusText(), u8s ("내보낼 표가 없습니다."));
    click (panel, panel.getSaveButton());
    EXPECT_EQ (seams.requests.size(), 2u);
}

TEST (SessionPanelScreen, SummaryAndCollectedRecord)
{
    SessionPanel panel;
    panel.refreshSummary();
    EXPECT_EQ (panel.getSummaryText(),
               u8s ("저장 대상\n· 측정된 채널: 0개\n· 왜율 측정: 없음\n· 실내 음향: 없음\n"
                    "· 측정 기준: 출력 0.0 dBFS · 마이크 보정 없음"));

    const std::pair<int, const char*> cases[] = {
        {6, "· 측정된 채널: 6개  (Ch1, Ch2, Ch3, Ch4, Ch5, Ch6)\n"},
        {7, "· 측정된 채널: 7개  (Ch1, Ch2, Ch3, Ch4, Ch5, Ch6 외 1)\n"},
        {8, "· 측정된 채널: 8개  (Ch1, Ch2, Ch3, Ch4, Ch5, Ch6 외 2)\n"},
    };
    for (auto [count, line] : cases)
    {
        panel.dataProvider = [count = count]
        {
            auto d = recordWithChannels (count);
            d.reference.outputRefDBFS = -20.0f;
            d.reference.micCalibrated = true;
            d.reference.micCalOffset = 113.96f;
            d.distortion.present = true;
            return d;
        };
        panel.refreshSummary();
        EXPECT_TRUE (panel.getSummaryText().contains (u8s (line))) << panel.getSummaryText();
        EXPECT_TRUE (panel.getSummaryText().endsWith (u8s (
            "· 왜율 측정: 있음\n· 실내 음향: 없음\n· 측정 기준: 출력 -20.0 dBFS · 마이크 보정 114.0 dB")));
    }

    panel.getTitleEditor().setText ("   ");
    panel.getVehicleEditor().setText ("  Car 1 ");
    panel.getNotesEditor().setText ("  line 1\n  line 2  ");
    const auto d = panel.collectData();
    EXPECT_TRUE (d.title.isEmpty());
    EXPECT_EQ (d.vehicle, "Car 1");
    EXPECT_EQ (d.notes, "  line 1\n  line 2  ");
    EXPECT_EQ (d.app, "0.4.0");
    EXPECT_TRUE (d.createdAt.isEmpty());
    EXPECT_EQ (d.channels.size(), 8u);
}

TEST (SessionPanelScreen, SaveProposesTheNameAndForcesTheExtensionAskingAboutTheFinalName)
{
    DialogSeams seams;
    ScratchFolder dir;
    SessionPanel panel;
    panel.dataProvider = [] { return recordWithChannels (2); };
    panel.getTitleEditor().setText (" demo/..:\"x ");

    // "job.txt" becomes "job.tzo"; a new file needs no question.
    seams.answers = {dir.file ("job.txt")};
    click (panel, panel.getSaveButton());
    ASSERT_EQ (seams.requests.size(), 1u);
    const auto& r = seams.requests[0];
    EXPECT_EQ (r.title, u8s ("측정 세션 저장"));
    EXPECT_EQ (r.pattern, "*.tzo");
    EXPECT_EQ (r.proposed.getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_TRUE (r.proposed.getFileName().endsWith (".tzo"));
    EXPECT_FALSE (r.proposed.getFileName().containsAnyOf ("/:\"")) << r.proposed.getFileName();
    EXPECT_TRUE (r.proposed.getFileName().startsWith ("demo")) << r.proposed.getFileName();
    EXPECT_EQ (r.proposed.getFileName().length(), juce::String ("demo..x 20250101-1230.tzo").length());
    EXPECT_TRUE (dir.file ("job.tzo").existsAsFile());
    EXPECT_FALSE (dir.file ("job.txt").exists());
    EXPECT_EQ (panel.getStatusText(), u8s ("저장했습니다: ") + dir.file ("job.tzo").getFullPathName());
    EXPECT_TRUE (seams.asked.empty());
    EXPECT_TRUE (seams.opened.empty()) << "session files are not opened";

    // "job.txt" again: "job.tzo" exists now, so the user is asked about that name; "no" writes nothing.
    const auto before = dir.file ("job.tzo").loadFileAsString();
    panel.getTitleEditor().setText ("changed");
    seams.answers = {dir.file ("job.txt")};
    click (panel, panel.getSaveButton());
    ASSERT_EQ (seams.asked.size(), 1u);
    EXPECT_EQ (seams.asked[0], dir.file ("job.tzo"));
    EXPECT_EQ (dir.file ("job.tzo").loadFileAsString(), before);

    seams.replaceAnswer = true;
    seams.answers = {dir.file ("job.txt")};
    click (panel, panel.getSaveButton());
    EXPECT_NE (dir.file ("job.tzo").loadFileAsString(), before);

    // "job.TZO" keeps its name; a cancelled chooser writes nothing and keeps the status line.
    seams.answers = {dir.file ("job.TZO")};
    click (panel, panel.getSaveButton());
    EXPECT_TRUE (dir.file ("job.TZO").existsAsFile());
    const auto status = panel.getStatusText();
    seams.answers = {juce::File()};
    click (panel, panel.getSaveButton());
    EXPECT_EQ (panel.getStatusText(), status);

    // Proposals of the other actions.
    panel.getTitleEditor().clear();
    seams.answers.clear();
    click (panel, panel.getSaveButton());
    click (panel, panel.getPdfButton());
    click (panel, panel.getHtmlButton());
    click (panel, panel.getCsvButton());
    const auto n = seams.requests.size();
    const auto today = juce::Time::getCurrentTime().formatted ("%Y%m%d");
    EXPECT_TRUE (seams.requests[n - 4].proposed.getFileName().startsWith ("TZO measurement " + today + "-"));
    EXPECT_EQ (seams.requests[n - 3].proposed.getFileName(), "TZO report " + today + ".pdf");
    EXPECT_EQ (seams.requests[n - 3].title, u8s ("PDF로 저장"));
    EXPECT_EQ (seams.requests[n - 2].proposed.getFileName(), "TZO report " + today + ".html");
    EXPECT_EQ (seams.requests[n - 2].title, u8s ("HTML 리포트 저장"));
    EXPECT_EQ (seams.requests[n - 1].proposed.getFileName(), "TZO.csv");
    EXPECT_EQ (seams.requests[n - 1].title, u8s ("CSV 내보내기"));
}

TEST (SessionPanelScreen, ReportsAreWrittenAndOpenedWithoutAShell)
{
    DialogSeams seams;
    ScratchFolder dir;
    const auto marker = dir.file ("ran");
    SessionPanel panel;
    panel.dataProvider = [] { return recordWithChannels (3); };
    int imageCalls = 0;
    panel.reportImagesProvider = [&imageCalls]
    {
        ++imageCalls;
        juce::Image shot (juce::Image::RGB, 1230, 700, true);
        shot.clear (shot.getBounds(), juce::Colours::orange);
        return ReportImageList{{"Time Alignment", shot}, {"Crossover Align", shot}};
    };
    // A title that a shell would run.
    panel.getTitleEditor().setText ("$(touch " + marker.getFullPathName() + ")`touch " +
                                    marker.getFullPathName() + "`");

    const auto pdf = dir.file ("$(touch " + marker.getFileName() + ").pdf");
    seams.answers = {pdf};
    click (panel, panel.getPdfButton());
    EXPECT_EQ (imageCalls, 1) << "snapshots are taken when the file has been chosen";
    EXPECT_EQ (panel.getStatusText(), u8s ("PDF를 저장했습니다 (2페이지): ") + pdf.getFullPathName());
    ASSERT_EQ (seams.opened.size(), 1u);
    EXPECT_EQ (seams.opened[0], pdf);
    EXPECT_TRUE (pdf.loadFileAsString().startsWith ("%PDF-1.4"));

    const auto html = dir.file ("report.txt");
    seams.answers = {html};
    click (panel, panel.getHtmlButton());
    const auto written = dir.file ("report.html");
    EXPECT_EQ (panel.getStatusText(), u8s ("리포트를 만들었습니다: ") + written.getFullPathName() +
                                          u8s ("   (브라우저에서 열고 인쇄 → PDF로 저장하면 됩니다)"));
    ASSERT_EQ (seams.opened.size(), 2u);
    EXPECT_EQ (seams.opened[1], written);
    EXPECT_TRUE (written.loadFileAsString().contains ("data:image/png;base64,"));

    seams.answers = {dir.file ("t.csv")};
    click (panel, panel.getCsvButton());
    EXPECT_EQ (panel.getStatusText(), u8s ("CSV를 저장했습니다: ") + dir.file ("t.csv").getFullPathName());
    EXPECT_EQ (seams.opened.size(), 2u) << "CSV files are not opened";
    EXPECT_FALSE (marker.exists());

    // The opener refuses anything but an existing file of the expected kind.
    ReportFileDialogs::openReport (dir.file ("missing.pdf"), "pdf");
    ReportFileDialogs::openReport (dir.file ("t.csv"), "pdf");
    EXPECT_EQ (seams.opened.size(), 2u);

    // A failed write shows the writer's sentence and opens nothing.
    seams.answers = {dir.file ("no-such-folder/r.pdf")};
    click (panel, panel.getPdfButton());
    EXPECT_EQ (panel.getStatusText(),
               u8s ("PDF 파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요. 폴더가 없습니다: ") +
                   dir.file ("no-such-folder").getFullPathName());
    EXPECT_EQ (seams.opened.size(), 2u);
}

TEST (SessionPanelScreen, WritesTheRecordCollectedWhenTheButtonWasPressed)
{
    DialogSeams seams;
    ScratchFolder dir;
    SessionPanel panel;
    panel.dataProvider = [] { return recordWithChannels (1); };
    panel.getTitleEditor().setText ("before");

    // Hold the chooser's answer until the title has changed.
    ReportFileDialogs::Done pending;
    ReportFileDialogs::chooserForTests() = [&pending] (const ReportFileDialogs::Request&,
                                                       ReportFileDialogs::Done done) { pending = done; };
    click (panel, panel.getSaveButton());
    panel.getTitleEditor().setText ("after");
    ASSERT_TRUE (pending != nullptr);
    pending (dir.file ("held.tzo"));
    ASSERT_TRUE (pumpMessagesUntil ([&panel] { return !panel.isBusy(); }, 120000));

    Session::Data back;
    juce::String error;
    ASSERT_TRUE (Session::load (back, dir.file ("held.tzo"), error)) << error;
    EXPECT_EQ (back.title, "before");
}

TEST (SessionPanelScreen, FailedLoadLeavesEverythingAsItWas)
{
    DialogSeams seams;
    ScratchFolder dir;
    SessionPanel panel;
    bool restored = false;
    panel.onSessionLoaded = [&restored] (const Session::Data&) { restored = true; };
    panel.getTitleEditor().setText ("typed");
    const auto bad = dir.file ("bad.tzo");
    bad.replaceWithText ("{\"format\": 2}");
    seams.answers = {bad};
    click (panel, panel.getLoadButton());
    EXPECT_EQ (panel.getStatusText(), u8s ("이 버전에서 열 수 없는 측정 파일입니다 (형식 2)."));
    EXPECT_EQ (panel.getTitleEditor().getText(), "typed");
    EXPECT_FALSE (restored);

    // A file without channels still restores the job details.
    const auto empty = dir.file ("empty.tzo");
    Session::Data d;
    d.title = "T";
    d.notes = "n1\nn2";
    juce::String error;
    ASSERT_TRUE (Session::save (d, empty, error));
    seams.answers = {empty};
    click (panel, panel.getLoadButton());
    EXPECT_EQ (panel.getTitleEditor().getText(), "T");
    EXPECT_EQ (panel.getNotesEditor().getText(), "n1\nn2");
    EXPECT_TRUE (restored);
    EXPECT_TRUE (
        panel.getStatusText().startsWith (u8s ("불러왔습니다: empty.tzo   측정 채널 0개   (측정일 20")))
        << panel.getStatusText();
}

TEST (SessionPanelScreen, SavedSessionRestoresJobAndTimeAlignmentInAFreshProgram)
{
    DialogSeams seams;
    ScratchFolder dir;
    const auto file = dir.file ("job.tzo");
    auto original = recordWithChannels (3);
    original.channels[1].polarityPositive = false;
    original.channels[2].polarityCertain = false;

    {
        MainComponent first;
        auto* sweep = first.panelAs<SweepPanel> ("sweep");
        auto* session = first.panelAs<SessionPanel> ("session");
        ASSERT_NE (sweep, nullptr);
        ASSERT_NE (session, nullptr);
        sweep->setResults (original.channels);
        session->getTitleEditor().setText (u8s ("홍길동 님"));
        session->getVehicleEditor().setText ("Sonata");
        session->getEngineerEditor().setText ("Lee");
        session->getNotesEditor().setText ("a\nb");
        seams.answers = {file};
        click (*session, session->getSaveButton());
        ASSERT_TRUE (file.existsAsFile()) << session->getStatusText();
    }

    MainComponent fresh;
    auto* sweep = fresh.panelAs<SweepPanel> ("sweep");
    auto* session = fresh.panelAs<SessionPanel> ("session");
    ASSERT_TRUE (sweep->getResults().empty());
    seams.answers = {file};
    click (*session, session->getLoadButton());
    EXPECT_EQ (session->getTitleEditor().getText(), u8s ("홍길동 님"));
    EXPECT_EQ (session->getVehicleEditor().getText(), "Sonata");
    EXPECT_EQ (session->getEngineerEditor().getText(), "Lee");
    EXPECT_EQ (session->getNotesEditor().getText(), "a\nb");

    const auto rows = sweep->getResults(); // in channel-id order
    ASSERT_EQ (rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& a = *std::find_if (original.channels.begin(), original.channels.end(),
                                       [&] (const ChannelResult& c) { return c.id == rows[i].id; });
        EXPECT_EQ (rows[i].id, a.id);
        EXPECT_EQ (rows[i].delayMs, a.delayMs);
        EXPECT_EQ (rows[i].snrDb, a.snrDb);
        EXPECT_EQ (rows[i].polarityPositive, a.polarityPositive);
        EXPECT_EQ (rows[i].polarityCertain, a.polarityCertain);
        EXPECT_EQ (rows[i].sampleRate, a.sampleRate);
        EXPECT_EQ (rows[i].ir, a.ir);
        EXPECT_EQ (rows[i].magDb, a.magDb);
        EXPECT_EQ (rows[i].phaseDeg, a.phaseDeg);
    }
    EXPECT_TRUE (session->getSummaryText().contains (u8s ("측정된 채널: 3개")));
}

TEST (SessionPanelScreen, ReportImagesAndPanelShots)
{
    MainComponent mc;
    mc.setSize (1100, 700);
    auto* session = mc.panelAs<SessionPanel> ("session");
    ASSERT_TRUE (session->reportImagesProvider != nullptr);
    EXPECT_TRUE (session->reportImagesProvider().empty()) << "nothing measured, no snapshots";

    mc.panelAs<SweepPanel> ("sweep")->setResults (recordWithChannels (2).channels);
    const auto images = session->reportImagesProvider();
    ASSERT_EQ (images.size(), 2u);
    EXPECT_EQ (images[0].first, "Time Alignment");
    EXPECT_EQ (images[1].first, "Crossover Align");
    for (const auto& [title, image] : images)
    {
        EXPECT_EQ (image.getWidth(), 1230) << title;
        EXPECT_EQ (image.getHeight(), 700) << title;
    }

    // Edge cases of the snapshot service.
    for (auto [id, w, h] : {std::tuple ("nope", 100, 100), std::tuple ("manual", 100, 100),
                            std::tuple ("session", 0, 100), std::tuple ("session", 100, -1)})
        EXPECT_FALSE (mc.capturePanelShot (id, w, h, {}).image.isValid()) << id;

    mc.showPanel ("session");
    const auto before = session->getBounds();
    const auto shot = mc.capturePanelShot ("session", 1230, 780, {u8s ("세션 저장..."), "missing"});
    EXPECT_EQ (shot.image.getWidth(), 1230);
    EXPECT_EQ (shot.image.getHeight(), 780);
    EXPECT_EQ (session->getBounds(), before);
    EXPECT_TRUE (session->isVisible());
    ASSERT_EQ (shot.areas.count (u8s ("세션 저장...")), 1u);
    EXPECT_EQ (shot.areas.count ("missing"), 0u);
    EXPECT_EQ (shot.areas.at (u8s ("세션 저장...")).getY(), 6 + 4 + 14 + 26 + 36 + 10);
}

TEST (SessionPanelScreen, Screenshots)
{
    SessionPanel panel;
    panel.dataProvider = [] { return recordWithChannels (8); };
    panel.getTitleEditor().setText (u8s ("홍길동 님 튜닝 (작업 후)"));
    panel.getNotesEditor().setText (u8s ("리어 우퍼 극성 확인 필요.\n트위터 +2 dB"));
    for (auto [w, h, name] :
         {std::tuple (836, 528, "session-836x528"), std::tuple (1672, 908, "session-1672x908")})
    {
        panel.setSize (w, h);
        panel.refreshSummary();
        saveSnapshot (panel, name);
        // Every button lies inside the screen.
        for (auto* b : {&panel.getPreviewButton(), &panel.getPdfButton(), &panel.getSaveButton(),
                        &panel.getLoadButton(), &panel.getHtmlButton(), &panel.getCsvButton()})
            EXPECT_TRUE (
                panel.getLocalBounds().contains (b->getBounds().withWidth (std::max (1, b->getWidth() - 10))))
                << name;
    }
}

TEST (ReportPreviewWindow, PagesWheelAndSaving)
{
    DialogSeams seams;
    ScratchFolder dir;
    auto d = recordWithChannels (2);
    ReportPreview one (d, {});
    EXPECT_FALSE (one.getPdfButton().isEnabled()) << "nothing to save before the pages are drawn";
    ASSERT_TRUE (pumpMessagesUntil ([&one] { return !one.isRendering(); }, 120000));
    EXPECT_EQ (one.getNumPages(), 1);
    EXPECT_EQ (one.getPageLabelText(), "1 / 1");
    EXPECT_FALSE (one.getPrevButton().isEnabled());
    EXPECT_FALSE (one.getNextButton().isEnabled());
    EXPECT_EQ (one.getWidth(), 900);
    EXPECT_EQ (one.getHeight(), 980);

    juce::Image shot (juce::Image::RGB, 1230, 700, true);
    shot.clear (shot.getBounds(), juce::Colours::teal);
    ReportPreview preview (d, ReportImageList{{"A", shot}, {"B", shot}, {"C", shot}});
    ASSERT_TRUE (pumpMessagesUntil ([&preview] { return !preview.isRendering(); }, 120000));
    ASSERT_EQ (preview.getNumPages(), 3);
    EXPECT_TRUE (preview.getNextButton().isEnabled());

    auto wheel = [&preview] (float dy)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = dy;
        const auto e =
            juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                              0.0f, 0.0f, &preview, &preview, juce::Time(), {}, juce::Time(), 1, false);
        preview.mouseWheelMove (e, details);
    };
    const std::pair<float, int> steps[] = {{0.05f, 0}, {0.5f, 0},  {-0.5f, 1}, {-0.04f, 1},
                                           {-0.5f, 2}, {-0.5f, 2}, {0.5f, 1}};
    for (auto [dy, page] : steps)
    {
        wheel (dy);
        EXPECT_EQ (preview.getCurrentPage(), page) << dy;
    }
    preview.showPage (2);
    EXPECT_FALSE (preview.getNextButton().isEnabled());
    saveSnapshot (preview, "report-preview");
    preview.showPage (0);
    saveSnapshot (preview, "report-preview-summary");

    // report.PDF keeps its name; "report" gets ".pdf"; the label shows the path until the page changes.
    seams.answers = {dir.file ("report.PDF")};
    preview.getPdfButton().triggerClick();
    pumpMessagesUntil ([&] { return dir.file ("report.PDF").existsAsFile() && !preview.isBusy(); }, 120000);
    EXPECT_EQ (preview.getPageLabelText(),
               u8s ("PDF를 저장했습니다: ") + dir.file ("report.PDF").getFullPathName());
    EXPECT_EQ (seams.requests.back().title, u8s ("PDF로 저장"));
    seams.answers = {dir.file ("report")};
    preview.getHtmlButton().triggerClick();
    pumpMessagesUntil ([&] { return dir.file ("report.html").existsAsFile() && !preview.isBusy(); }, 120000);
    EXPECT_EQ (preview.getPageLabelText(),
               u8s ("HTML을 저장했습니다: ") + dir.file ("report.html").getFullPathName());
    ASSERT_EQ (seams.opened.size(), 2u);
    preview.showPage (1);
    EXPECT_EQ (preview.getPageLabelText(), "2 / 3");

    if (programExists ("pdftoppm"))
    {
        juce::String out;
        EXPECT_EQ (runProgram ({"pdftoppm", "-png", "-r", "50", dir.file ("report.PDF").getFullPathName(),
                                artifactsFolder().getChildFile ("preview-pdf").getFullPathName()},
                               out),
                   0)
            << out;
    }
}

TEST (SessionPanelScreen, MainWindowScreenshots)
{
    MainComponent mc;
    mc.panelAs<SweepPanel> ("sweep")->setResults (recordWithChannels (8).channels);
    mc.showPanel ("session");
    auto* session = mc.panelAs<SessionPanel> ("session");
    ASSERT_NE (session, nullptr);
    EXPECT_TRUE (session->getSummaryText().contains (u8s ("측정된 채널: 8개"))) << "refreshed when shown";
    for (auto [w, h] : {std::pair (1100, 700), std::pair (1920, 1080)})
    {
        mc.setSize (w, h);
        saveSnapshot (mc, "main-session-" + juce::String (w) + "x" + juce::String (h));
        EXPECT_TRUE (mc.contentArea().contains (session->getBounds()));
        // The last button of every row is at least mostly inside the screen.
        for (auto* b : {&session->getPdfButton(), &session->getLoadButton(), &session->getCsvButton()})
            EXPECT_GE (session->getLocalBounds().getIntersection (b->getBounds()).getWidth(),
                       b->getWidth() * 9 / 10);
    }
}

namespace
{
/** Holds every write through SafeFileWriter at its first byte until released: a save caught in the middle.
    The worker waits at most a minute, then the write fails. */
struct HeldWrites
{
    HeldWrites()
    {
        Session::SafeFileWriter::writeCallForTests() = [this] (int fd, const void* data, size_t n)
        {
            if (!entered.exchange (true) && !release.wait (60000))
            {
                errno = EIO;
                return -1L;
            }
            return (long) ::write (fd, data, n);
        };
    }
    ~HeldWrites()
    {
        release.signal();
        Session::SafeFileWriter::writeCallForTests() = nullptr;
    }

    std::atomic<bool> entered{false};
    juce::WaitableEvent release{true};
};

/** Counts its ticks on the message thread. */
struct TickCounter : juce::Timer
{
    TickCounter() { startTimer (2); }
    ~TickCounter() override { stopTimer(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

/** A whole car measured with 4 s sweeps at 96 kHz: 19 channels of 524,289 bins and 255 ms responses. */
Session::Data realJob()
{
    Session::Data d;
    for (const auto& group : channelGroupTable)
        for (const auto& item : group.items)
        {
            auto c = makeChannel (item.id, item.name, (float) d.channels.size() * 0.1f, 524289);
            c.sampleRate = 96000.0;
            c.ir.resize (24480);
            d.channels.push_back (std::move (c));
        }
    return d;
}

/** The longest time the message thread went without running its timers, from construction on, of the
    stretches that end while `counted` says so. */
struct MessageThreadGap : juce::Timer
{
    explicit MessageThreadGap (std::function<bool()> countedStretches)
        : counted (std::move (countedStretches))
    {
        startTimer (2);
    }
    ~MessageThreadGap() override { stopTimer(); }
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (counted())
            longestMs = std::max (longestMs, now - last);
        last = now;
    }
    std::function<bool()> counted;
    double last = juce::Time::getMillisecondCounterHiRes(), longestMs = 0.0;
};

juce::File sessionFixture (const char* name)
{
    return juce::File (TZO_SOURCE_DIR "/tests/fixtures/session").getChildFile (name);
}

Session::Data readBack (const juce::File& file)
{
    Session::Data d;
    juce::String error;
    EXPECT_TRUE (Session::load (d, file, error)) << error;
    return d;
}
} // namespace

TEST (SessionPanelScreen, SavesAndLoadsARealJobWhileTheMessageThreadKeepsRunning)
{
    DialogSeams seams;
    ScratchFolder dir;
    const auto job = realJob();
    ASSERT_EQ (job.channels.size(), 19u);
    SessionPanel panel;
    panel.setSize (836, 528);
    panel.dataProvider = [&job] { return job; };
    Session::Data restored;
    bool restoredOnMessageThread = false;
    panel.onSessionLoaded = [&] (const Session::Data& d)
    {
        restored = d;
        restoredOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    };
    TickCounter timer;
    const auto file = dir.file ("car.tzo");

    {
        HeldWrites held;
        seams.answers = {file};
        panel.getSaveButton().triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return held.entered.load(); }, 120000))
            << panel.getStatusText();

        // The worker is in the middle of writing: the message thread keeps running meanwhile.
        const int ticksWhileWriting = timer.ticks;
        EXPECT_TRUE (pumpMessagesUntil ([&] { return timer.ticks >= ticksWhileWriting + 5; }, 60000));
        EXPECT_TRUE (panel.isBusy());
        EXPECT_TRUE (panel.isProgressShown());
        EXPECT_EQ (panel.getStatusText(), u8s ("세션을 저장하는 중입니다..."));

        // Every other action is refused with a sentence while the save runs, and asks for no file.
        const auto requests = seams.requests.size();
        int previews = 0;
        panel.previewLauncher = [&previews] (Session::Data, ReportImageList) { ++previews; };
        for (auto* b : {&panel.getPreviewButton(), &panel.getPdfButton(), &panel.getSaveButton(),
                        &panel.getLoadButton(), &panel.getHtmlButton(), &panel.getCsvButton()})
        {
            b->triggerClick();
            flushMessages();
            EXPECT_EQ (panel.getStatusText(),
                       u8s ("다른 파일 작업이 아직 진행 중입니다. 끝난 뒤에 다시 시도하세요."))
                << b->getButtonText();
        }
        EXPECT_EQ (seams.requests.size(), requests);
        EXPECT_EQ (previews, 0);

        held.release.signal();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return !panel.isBusy(); }, 120000));
    }
    EXPECT_EQ (panel.getStatusText(), u8s ("저장했습니다: ") + file.getFullPathName());
    EXPECT_FALSE (panel.isProgressShown());
    EXPECT_GT (file.getSize(), 100 * 1000 * 1000);

    seams.answers = {file};
    panel.getLoadButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.isBusy(); }, 60000));
    const int ticksBeforeLoad = timer.ticks;
    EXPECT_EQ (panel.getStatusText(), u8s ("세션을 불러오는 중입니다..."));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return !panel.isBusy(); }, 120000));
    EXPECT_GT (timer.ticks, ticksBeforeLoad) << "the timer ticked while the file was read";
    EXPECT_TRUE (panel.getStatusText().startsWith (u8s ("불러왔습니다: car.tzo   측정 채널 19개")))
        << panel.getStatusText();
    EXPECT_TRUE (restoredOnMessageThread);
    ASSERT_EQ (restored.channels.size(), 19u);
    for (size_t i = 0; i < 19; ++i)
    {
        EXPECT_EQ (restored.channels[i].id, job.channels[i].id);
        EXPECT_TRUE (restored.channels[i].magDb == job.channels[i].magDb) << i;
        EXPECT_TRUE (restored.channels[i].phaseDeg == job.channels[i].phaseDeg) << i;
    }
}

// An action whose file work gets no thread (the system has none to give just now) says so and takes its
// progress bar away, and the screen takes the next action; the report preview says so in its page label.
TEST (SessionPanelScreen, AnActionWhoseWorkGetsNoThreadSaysSoAndTheNextOneRuns)
{
    DialogSeams seams;
    ScratchFolder dir;
    SessionPanel panel;
    panel.dataProvider = [] { return recordWithChannels (2); };
    FileWorker::threadStartForTests() = [] (std::function<void()>) -> std::thread
    { throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again)); };

    const std::pair<juce::TextButton*, juce::String> actions[] = {{&panel.getSaveButton(), "job.tzo"},
                                                                  {&panel.getCsvButton(), "job.csv"},
                                                                  {&panel.getLoadButton(), "job.tzo"}};
    for (const auto& [button, name] : actions)
    {
        SCOPED_TRACE (button->getButtonText());
        seams.answers = {dir.file (name)};
        click (panel, *button);
        EXPECT_EQ (panel.getStatusText(), FileWorker::threadStartFailureText());
        EXPECT_FALSE (panel.isProgressShown());
    }
    const ReportPreview preview (recordWithChannels (1), {});
    EXPECT_EQ (preview.getPageLabelText(), FileWorker::threadStartFailureText());
    FileWorker::threadStartForTests() = nullptr;

    seams.answers = {dir.file ("job.tzo")};
    click (panel, panel.getSaveButton());
    EXPECT_TRUE (panel.getStatusText().startsWith (u8s ("저장했습니다: "))) << panel.getStatusText();
    EXPECT_EQ (dir.numFiles(), 1);
}

TEST (SessionPanelScreen, ClosingTheScreenDuringASaveLeavesNoHalfWrittenFile)
{
    DialogSeams seams;
    ScratchFolder dir;
    const auto file = dir.file ("job.tzo");
    file.replaceWithText ("previous content");
    {
        HeldWrites held;
        std::thread releaser;
        {
            SessionPanel panel;
            panel.dataProvider = [] { return recordWithChannels (3); };
            seams.answers = {file};
            panel.getSaveButton().triggerClick();
            ASSERT_TRUE (pumpMessagesUntil ([&] { return held.entered.load(); }, 120000));
            EXPECT_EQ (file.loadFileAsString(), "previous content")
                << "the target is replaced only when written";
            // The program quits while the save waits: the screen goes away, the save ends first.
            releaser = std::thread ([&held] { held.release.signal(); });
        }
        releaser.join();
    }
    flushMessages();
    Session::Data back;
    juce::String error;
    EXPECT_TRUE (Session::load (back, file, error)) << error;
    EXPECT_EQ (back.channels.size(), 3u);
    EXPECT_EQ (dir.numFiles(), 1) << "no temporary file is left behind";
}

TEST (SessionPanelScreen, ALoadedJobSavesBackWholeThroughTheScreensOwnActions)
{
    DialogSeams seams;
    ScratchFolder dir;
    const auto fixture = sessionFixture ("every-block.tzo");
    const auto original = readBack (fixture);
    ASSERT_TRUE (original.distortion.present && original.acoustics.present);
    ASSERT_EQ (original.channels.size(), 4u) << "two with curves, one impulse only, one without a row";

    MainComponent mc;
    auto* session = mc.panelAs<SessionPanel> ("session");
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    seams.answers = {fixture};
    click (*session, session->getLoadButton());
    EXPECT_EQ (
        session->getStatusText(),
        u8s ("불러왔습니다: every-block.tzo   측정 채널 4개   (측정일 2024-05-01T10:20:30.456+09:00)   "
             "화면에 없는 채널 1개는 표시하지 않았습니다 (저장과 리포트에는 남습니다)."));
    EXPECT_EQ (sweep->getMeasurements().size(), 3u) << "the screen shows every channel it has a row for";
    EXPECT_EQ (sweep->getMeasurements().count ("roof_tw"), 0u);
    EXPECT_TRUE (
        session->getSummaryText().endsWith (u8s ("· 불러온 파일에서: 채널 4개, 왜율, 실내 음향, 측정 기준")))
        << session->getSummaryText();
    EXPECT_TRUE (session->getSummaryText().contains (u8s ("· 측정된 채널: 4개")));

    const auto saved = dir.file ("again.tzo");
    seams.answers = {saved};
    click (*session, session->getSaveButton());
    ASSERT_TRUE (saved.existsAsFile()) << session->getStatusText();
    EXPECT_EQ (firstDifference (readBack (saved), original), "");

    // The CSV export and the preview take the same record.
    const auto csv = dir.file ("again.csv");
    seams.answers = {csv};
    click (*session, session->getCsvButton());
    EXPECT_TRUE (csv.loadFileAsString().contains ("Roof Tweeter")) << csv.loadFileAsString();
    Session::Data previewed;
    session->previewLauncher = [&previewed] (Session::Data d, ReportImageList) { previewed = std::move (d); };
    click (*session, session->getPreviewButton());
    EXPECT_EQ (firstDifference (previewed, original), "");
}

// A job detail of one unbroken word (a pasted blob, a damaged file) is shown only in part: a text editor
// lays out a long word far more slowly than its length grows, and a megabyte held the window for minutes.
// The record keeps the whole text: a save writes it back unchanged, and an edit of the shown part keeps the
// rest behind it.
TEST (SessionPanelScreen, AMegabyteWordInTheJobDetailsIsShownInPartAndSavedBackWhole)
{
    DialogSeams seams;
    ScratchFolder dir;
    auto record = makeFullRecord();
    const auto word = juce::String::repeatedString ("x", 1 << 20);
    record.title = word;
    record.notes = u8s ("첫 줄\n") + word + u8s (" 끝\n");
    const auto file = dir.file ("long-word.tzo");
    juce::String error;
    ASSERT_TRUE (Session::save (record, file, error)) << error;
    const auto original = readBack (file);

    SessionPanel panel;
    panel.setSize (836, 528);
    seams.answers = {file};
    click (panel, panel.getLoadButton());
    ASSERT_TRUE (panel.getStatusText().startsWith (u8s ("불러왔습니다: long-word.tzo")))
        << panel.getStatusText();
    EXPECT_TRUE (panel.getStatusText().contains (u8s ("길어서 앞부분만 보이는 칸: 작업 제목, 메모 (보이지 "
                                                      "않는 뒷부분도 저장과 리포트에 그대로 남습니다).")))
        << panel.getStatusText();
    EXPECT_EQ (panel.getTitleEditor().getText().length(), BoundedTextField::maxWordChars);
    EXPECT_EQ (panel.getNotesEditor().getText().length(), 4 + BoundedTextField::maxWordChars);
    EXPECT_EQ (panel.getVehicleEditor().getText(), original.vehicle) << "a short detail is shown whole";
    EXPECT_TRUE (panel.createComponentSnapshot (panel.getLocalBounds()).isValid());

    const auto saved = dir.file ("again.tzo");
    seams.answers = {saved};
    click (panel, panel.getSaveButton());
    ASSERT_TRUE (saved.existsAsFile()) << panel.getStatusText();
    EXPECT_EQ (firstDifference (readBack (saved), original), "");

    auto& notes = panel.getNotesEditor();
    notes.setCaretPosition (0);
    notes.insertTextAtCaret (u8s ("고친 메모 "));
    seams.answers = {saved};
    seams.replaceAnswer = true;
    click (panel, panel.getSaveButton());
    const auto edited = readBack (saved);
    EXPECT_TRUE (edited.notes == u8s ("고친 메모 ") + original.notes) << "the rest stays behind the edit";
    EXPECT_TRUE (edited.title == original.title);
}

// What the user types or pastes goes in whole, but for the part of an unbroken word in the notes beyond the
// word bound; the status line says when that was left out, and nothing when all went in.
TEST (SessionPanelScreen, ATypedOrPastedTextThatWasCutIsNamedOnTheStatusLine)
{
    SessionPanel panel;
    panel.setSize (836, 528);
    const auto before = panel.getStatusText();
    panel.getTitleEditor().insertTextAtCaret (u8s ("홍길동 님 튜닝"));
    panel.getVehicleEditor().insertTextAtCaret (juce::String::repeatedString ("car ", 3000));
    EXPECT_EQ (panel.getVehicleEditor().getText().length(), 12000);
    EXPECT_EQ (panel.getStatusText(), before) << "what went in whole says nothing";

    auto& notes = panel.getNotesEditor();
    notes.insertTextAtCaret (u8s ("첫 줄\n") + juce::String::repeatedString ("x", 1 << 20));
    EXPECT_EQ (notes.getText().length(), 4 + BoundedTextField::maxWordChars);
    EXPECT_EQ (panel.getStatusText(),
               u8s ("길어서 일부만 들어간 칸: 메모 (띄어 쓰지 않은 낱말은 1000자까지 들어갑니다. 넘친 부분은 "
                    "넣지 않았습니다)."));
    saveSnapshot (panel, "session-notes-word-cut");
}

// A long text typed or pasted into the job details is saved whole: 20,000 characters of ordinary text in the
// notes, a word of 1,000 characters in the title.
TEST (SessionPanelScreen, APastedLongTextIsSavedWhole)
{
    DialogSeams seams;
    ScratchFolder dir;
    SessionPanel panel;
    panel.setSize (836, 528);
    panel.dataProvider = [] { return recordWithChannels (1); };
    juce::String ordinary;
    for (int i = 0; ordinary.length() < 20000; ++i)
        ordinary << u8s ("측정 메모 ") << i << (i % 12 == 11 ? "\n" : " ");
    ordinary = ordinary.substring (0, 20000);
    const auto title = juce::String::repeatedString ("t", 1000);
    panel.getNotesEditor().insertTextAtCaret (ordinary);
    panel.getTitleEditor().insertTextAtCaret (title);

    const auto file = dir.file ("pasted.tzo");
    seams.answers = {file};
    click (panel, panel.getSaveButton());
    const auto back = readBack (file);
    EXPECT_TRUE (back.notes == ordinary) << back.notes.length();
    EXPECT_TRUE (back.title == title) << back.title.length();
}

// Replacing a loaded long note (select all and type, or delete all and type) saves only what was typed: the
// part the field never showed goes with the rest.
TEST (SessionPanelScreen, ReplacingALoadedLongNoteSavesOnlyWhatWasTyped)
{
    DialogSeams seams;
    ScratchFolder dir;
    auto record = makeFullRecord();
    record.notes = u8s ("첫 줄\n") + juce::String::repeatedString ("x", 2000) + u8s (" 옛 메모의 끝");
    const auto file = dir.file ("long-note.tzo");
    juce::String error;
    ASSERT_TRUE (Session::save (record, file, error)) << error;

    SessionPanel panel;
    panel.setSize (836, 528);
    auto& notes = panel.getNotesEditor();
    const auto type = [&notes] (const char* text)
    {
        const auto typed = u8s (text);
        for (auto c = typed.getCharPointer(); !c.isEmpty(); ++c)
            notes.keyPressed (juce::KeyPress (0, {}, *c));
    };
    const std::pair<const char*, std::function<void()>> replacements[]{
        {"select all and type",
         [&]
         {
             notes.selectAll();
             type ("새 메모");
         }},
        {"delete all and type",
         [&]
         {
             notes.selectAll();
             notes.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
             type ("새 메모");
         }},
    };
    for (const auto& [what, replace] : replacements)
    {
        SCOPED_TRACE (what);
        seams.answers = {file};
        click (panel, panel.getLoadButton());
        ASSERT_TRUE (panel.getStatusText().contains (u8s ("길어서 앞부분만 보이는 칸: 메모")))
            << panel.getStatusText();
        replace();
        EXPECT_EQ (panel.collectData().notes, u8s ("새 메모"));

        const auto saved = dir.file ("replaced.tzo");
        seams.answers = {saved};
        seams.replaceAnswer = true;
        click (panel, panel.getSaveButton());
        EXPECT_EQ (readBack (saved).notes, u8s ("새 메모"));
    }
}

// A time stamp and a channel name of 10 MB, as a damaged or hostile file may hold them, load and are drawn
// with the window answering: the status line and the summary show them up to a bound (the 10 MB once held
// the message thread for 53 s and 35 s). The record keeps them whole and saves them back unchanged.
TEST (SessionPanelScreen, ATenMegabyteTimeStampAndChannelNameLoadWithTheWindowAnswering)
{
    DialogSeams seams;
    ScratchFolder dir;
    // A file with a time stamp and two channel names of `units` times 8 characters.
    const auto repeated = [] (const char* unit, int units)
    { return juce::String::repeatedString (unit, units); };
    const auto writeFile = [&] (const juce::String& name, int units)
    {
        auto record = recordWithChannels (1);
        record.channels[0].id = "roof_tw"; // a channel no screen shows: the summary names it from the file
        record.channels[0].name = repeated ("roof tw ", units); // words, as a name of several words is
        record.channels.push_back (makeChannel ("fl_tw", repeated ("FLtweet_", units), 1.0f)); // one word
        const auto file = dir.file (name);
        juce::String error;
        EXPECT_TRUE (Session::save (record, file, error)) << error;
        // The file's own time stamp is the time of saving: put the long one in its place.
        const auto text = file.loadFileAsString();
        const auto stamp = text.fromFirstOccurrenceOf ("\"createdAt\": \"", false, false)
                               .upToFirstOccurrenceOf ("\"", false, false);
        EXPECT_TRUE (
            file.replaceWithText (text.replace (stamp, repeated ("2024-05-", units)), false, false, "\r\n"));
        return std::make_pair (file, record);
    };

    SessionPanel panel;
    panel.setSize (836, 528);
    Session::Data restored;
    panel.onSessionLoaded = [&restored] (const Session::Data& d) { restored = d; };
    const auto loadAndDraw = [&] (const juce::File& file)
    {
        bool drawn = false;
        seams.answers = {file};
        click (panel, panel.getLoadButton());
        juce::MessageManager::callAsync (
            [&]
            {
                drawn = panel.createComponentSnapshot (panel.getLocalBounds()).isValid();
                panel.createComponentSnapshot (panel.getLocalBounds()); // and drawn again, as on a repaint
            });
        EXPECT_TRUE (pumpMessagesUntil ([&drawn] { return drawn; }, 120000));
    };
    // What the first load and the first drawing of these texts cost once in any program (the typefaces, the
    // glyphs) is paid with a short file first: the measurement is of what the length of the texts costs.
    loadAndDraw (writeFile ("short-texts.tzo", 10).first);

    const auto [file, record] = writeFile ("huge-texts.tzo", 10 * 1024 * 1024 / 8);
    const auto createdAt = repeated ("2024-05-", 10 * 1024 * 1024 / 8);
    {
        // From the end of the worker's reading on: the message thread shows and draws the texts. (While the
        // worker reads 30 MB, a machine as busy as a shared test machine starves the message thread too, at
        // times for 0.2-0.4 s at a load of 30 on 8 cores, where an idle 5 s at that load sees 18-94 ms; that
        // is not what the length of the texts costs.)
        MessageThreadGap gap ([&panel] { return !panel.isBusy(); });
        loadAndDraw (file);
        EXPECT_LT (gap.longestMs, 250.0) << "the message thread was held";
    }
    const auto status = panel.getStatusText();
    EXPECT_TRUE (status.startsWith (u8s ("불러왔습니다: huge-texts.tzo   측정 채널 2개   (측정일 ") +
                                    createdAt.substring (0, ShownText::maxNameChars - 1) + u8s ("…)")))
        << status.substring (0, 200);
    EXPECT_LT (status.length(), 200);
    const auto summary = panel.getSummaryText();
    const auto shownName = [] (const juce::String& name)
    { return name.substring (0, ShownText::maxNameChars - 1) + u8s ("…"); };
    EXPECT_TRUE (summary.contains (u8s ("· 측정된 채널: 2개  (") + shownName (record.channels[0].name) +
                                   ", " + shownName (record.channels[1].name) + ")\n"))
        << summary.substring (0, 200);
    saveSnapshot (panel, "session-ten-megabyte-texts");

    // The record keeps both whole, and a save writes the names back unchanged.
    EXPECT_TRUE (restored.createdAt == createdAt);
    const auto saved = dir.file ("again.tzo");
    seams.answers = {saved};
    click (panel, panel.getSaveButton());
    const auto back = readBack (saved);
    ASSERT_EQ (back.channels.size(), 2u);
    EXPECT_TRUE (back.channels[0].name == record.channels[0].name);
    EXPECT_TRUE (back.channels[1].name == record.channels[1].name);
}

TEST (SessionPanelScreen, NewerMeasurementsReplaceTheLoadedOnesOfTheirKind)
{
    DialogSeams seams;
    ScratchFolder dir;
    const auto fixture = sessionFixture ("every-block.tzo");
    const auto original = readBack (fixture);

    MainComponent mc;
    auto* session = mc.panelAs<SessionPanel> ("session");
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    auto* distortion = mc.panelAs<DistortionPanel> ("distortion");
    seams.answers = {fixture};
    click (*session, session->getLoadButton());

    // fl_tw measured again and a new distortion sweep.
    auto remeasured = sweep->getMeasurements().at ("fl_tw");
    remeasured.delayMs = 7.5f;
    sweep->putMeasurement ("fl_tw", remeasured);
    DistortionSweepResult sweepResult;
    sweepResult.valid = true;
    sweepResult.freqs = {50.0f, 60.0f, 70.0f, 80.0f, 90.0f};
    sweepResult.thdPct = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    sweepResult.rubBuzzPct = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    distortion->result = sweepResult;

    session->refreshSummary();
    EXPECT_TRUE (
        session->getSummaryText().endsWith (u8s ("· 불러온 파일에서: 채널 3개, 실내 음향, 측정 기준")))
        << session->getSummaryText();

    const auto saved = dir.file ("newer.tzo");
    seams.answers = {saved};
    click (*session, session->getSaveButton());
    const auto back = readBack (saved);
    ASSERT_EQ (back.channels.size(), 4u);
    EXPECT_EQ (back.channels[0].id, "fl_tw");
    EXPECT_EQ (back.channels[0].delayMs, 7.5f);
    EXPECT_EQ (back.distortion.thdPct, sweepResult.thdPct);

    // Everything else is still the file's.
    auto expected = original;
    expected.channels[0] = back.channels[0];
    expected.distortion = back.distortion;
    EXPECT_EQ (firstDifference (back, expected), "");
}

// Reset on the time-alignment screen after a load: the file's channel and its refused channel both stay in
// the job, so that the next save still says why a channel has no result.
TEST (SessionPanelScreen, ResetAfterALoadKeepsTheFilesRefusalsWithItsChannels)
{
    DialogSeams seams;
    ScratchFolder dir;
    Session::Data job;
    job.channels = {makeChannel ("fl_tw", "FL Tweeter", 1.0f)};
    job.refusedChannels = {{"fr_tw", "FR Tweeter", "Too weak.", "Too weak"}};
    const auto file = dir.file ("refused.tzo");
    juce::String error;
    ASSERT_TRUE (Session::save (job, file, error)) << error;

    MainComponent mc;
    auto* session = mc.panelAs<SessionPanel> ("session");
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");
    seams.answers = {file};
    click (*session, session->getLoadButton());
    ASSERT_EQ (sweep->getRefusals().size(), 1u) << session->getStatusText();

    sweep->getResetButton().triggerClick();
    flushMessages();
    EXPECT_TRUE (sweep->getMeasurements().empty());
    EXPECT_TRUE (sweep->getRefusals().empty());

    const auto saved = dir.file ("after-reset.tzo");
    seams.answers = {saved};
    click (*session, session->getSaveButton());
    const auto back = readBack (saved);
    ASSERT_EQ (back.channels.size(), 1u);
    EXPECT_EQ (back.channels[0].id, "fl_tw");
    ASSERT_EQ (back.refusedChannels.size(), 1u);
    EXPECT_EQ (back.refusedChannels[0].id, "fr_tw");
    EXPECT_EQ (back.refusedChannels[0].reason, "Too weak.");
}

TEST (SessionPanelScreen, ALoadSaysWhichDuplicateItKeptAndRestoresAFileWithoutASampleRate)
{
    DialogSeams seams;
    MainComponent mc;
    auto* session = mc.panelAs<SessionPanel> ("session");
    auto* sweep = mc.panelAs<SweepPanel> ("sweep");

    seams.answers = {sessionFixture ("duplicate-channel-ids.tzo")};
    click (*session, session->getLoadButton());
    EXPECT_TRUE (session->getStatusText().endsWith (
        u8s ("   채널 ID \"fl_tw\"가 2번 들어 있어 마지막 것(파일의 3번째 채널)만 불러왔습니다.")))
        << session->getStatusText();
    EXPECT_EQ (sweep->getMeasurements().at ("fl_tw").delayMs, 3.0f);

    // A null sample rate loads as 0 and the screen places the curves at 48 kHz.
    seams.answers = {sessionFixture ("null-sample-rate.tzo")};
    click (*session, session->getLoadButton());
    EXPECT_TRUE (
        session->getStatusText().startsWith (u8s ("불러왔습니다: null-sample-rate.tzo   측정 채널 1개")))
        << session->getStatusText();
    EXPECT_EQ (sweep->getMeasurements().at ("fl_tw").sampleRate, 48000.0);

    // Curves of unequal length are drawn without reading past the shorter one.
    seams.answers = {sessionFixture ("unequal-lists.tzo")};
    click (*session, session->getLoadButton());
    ASSERT_EQ (sweep->getMeasurements().count ("sub_l"), 1u);
    mc.setSize (1100, 700);
    mc.showPanel ("sweep");
    const auto shot = mc.capturePanelShot ("sweep", 1230, 700, {});
    EXPECT_TRUE (shot.image.isValid());
    mc.showPanel ("xoveralign");
    EXPECT_TRUE (mc.capturePanelShot ("xoveralign", 1230, 700, {}).image.isValid());

    // The UTF-16 file is refused with its own message and changes nothing.
    seams.answers = {sessionFixture ("utf16-le-with-bom.tzo")};
    click (*session, session->getLoadButton());
    EXPECT_EQ (session->getStatusText(),
               u8s ("UTF-16으로 저장된 파일이라 열 수 없습니다. 측정 파일은 UTF-8 텍스트여야 합니다."));
    EXPECT_EQ (sweep->getMeasurements().count ("sub_l"), 1u);
}

// A FIFO chosen for loading is refused at once (nothing waits for a writer), and a file with curves that
// cannot be read loads with a status that says which, so that it is not saved over unnoticed.
TEST (SessionPanelScreen, ALoadRefusesASpecialFileAtOnceAndSaysWhichCurvesItCouldNotRead)
{
    DialogSeams seams;
    ScratchFolder dir;
    SessionPanel panel;
    const auto fifo = dir.file ("job.tzo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    seams.answers = {fifo};
    panel.getLoadButton().triggerClick();
    flushMessages();
    const bool ended = pumpMessagesUntil ([&panel] { return !panel.isBusy(); }, 60000);
    if (!ended) // a writer lets a reader waiting in open go on
        ::close (::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK));
    EXPECT_TRUE (ended);
    EXPECT_EQ (panel.getStatusText(),
               u8s ("파이프나 장치 같은 특수 파일이라 열 수 없습니다. 측정 파일을 고르세요."));

    seams.answers = {sessionFixture ("unreadable-curves.tzo")};
    click (panel, panel.getLoadButton());
    const auto status = panel.getStatusText();
    EXPECT_TRUE (status.startsWith (u8s ("불러왔습니다: unreadable-curves.tzo   측정 채널 5개"))) << status;
    EXPECT_TRUE (status.contains (
        u8s ("   곡선 6개를 읽을 수 없어 빈 곡선으로 불러왔습니다: 채널 \"fl_tw\" (ir, magDb)")))
        << status;
}

// Closing the screen (quitting the program) while a load is held up in a read of its file does not wait for
// the load: it is told to stop, stops at its next read and shows nothing.
TEST (SessionPanelScreen, ClosingTheScreenDuringALoadDoesNotWaitForIt)
{
    DialogSeams seams;
    ScratchFolder dir;
    const auto file = dir.file ("job.tzo");
    auto job = makeFullRecord();
    job.channels[0] = makeChannel ("fl_tw", "FL", 1.0f, 400000); // read in more than one piece
    juce::String error;
    ASSERT_TRUE (Session::save (job, file, error)) << error;

    struct Held
    {
        juce::WaitableEvent goOn{true}, closed;
        std::atomic<int> reads{0}, inside{0};
        std::atomic<bool> entered{false}, goOnByWatchdog{false};
    };
    auto held = std::make_shared<Held>();
    RegularFileReader::readCallForTests() = [held] (int fd, void* into, size_t size, juce::int64 offset)
    {
        ++held->inside;
        if (++held->reads == 2)
        {
            held->entered = true;
            held->goOn.wait();
        }
        const long got = (long) ::pread (fd, into, size, (off_t) offset);
        --held->inside;
        return got;
    };

    bool restored = false;
    std::thread watchdog;
    {
        SessionPanel panel;
        panel.onSessionLoaded = [&restored] (const Session::Data&) { restored = true; };
        seams.answers = {file};
        panel.getLoadButton().triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return held->entered.load(); }, 60000));
        // Were the screen to wait for the load, only this would let it go on.
        watchdog = std::thread (
            [held]
            {
                if (!held->closed.wait (120000))
                {
                    held->goOnByWatchdog = true;
                    held->goOn.signal();
                }
            });
    }
    EXPECT_FALSE (held->goOnByWatchdog) << "closing the screen waited for the load";
    held->closed.signal();
    held->goOn.signal();
    watchdog.join();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return held->inside == 0; }, 60000));
    EXPECT_TRUE (flushMessages());
    RegularFileReader::readCallForTests() = nullptr;
    EXPECT_FALSE (restored);
}

TEST (SessionPanelScreen, HostileValuesLoadAndAreDrawnOnEveryScreenThatShowsThem)
{
    // Sample rates of NaN, infinity, 0, negative, huge and denormal; curves of NaN, infinities and
    // denormals; empty and one-value curves; distortion and room-acoustics figures and lists of the same.
    const struct
    {
        const char* file;
        int channels;
    } cases[]{{"hostile-sample-rates.tzo", 8},
              {"nan-curves.tzo", 3},
              {"denormal-curves.tzo", 3},
              {"empty-curves.tzo", 5},
              {"hostile-distortion-acoustics.tzo", 1},
              {"empty-distortion-acoustics.tzo", 0}};
    const char* screens[] = {"sweep",      "xoveralign", "channel_target", "waterfall",
                             "distortion", "acoustics",  "session"};
    DialogSeams seams;
    ScratchFolder dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        MainComponent mc;
        mc.setSize (1100, 700);
        auto* session = mc.panelAs<SessionPanel> ("session");
        auto* sweep = mc.panelAs<SweepPanel> ("sweep");
        tzo::test::click (mc.panelAs<ChannelsPanel> ("channels")->getAllOnButton());
        seams.answers = {sessionFixture (c.file)};
        click (*session, session->getLoadButton());
        EXPECT_TRUE (session->getStatusText().startsWith (
            u8s ("불러왔습니다: ") + c.file + u8s ("   측정 채널 ") + juce::String (c.channels) + u8s ("개")))
            << session->getStatusText();
        EXPECT_TRUE (pumpMessagesUntil ([sweep] { return !sweep->isBusy(); }, 120000));

        for (const auto* id : screens)
        {
            SCOPED_TRACE (id);
            mc.showPanel (id);
            EXPECT_TRUE (mc.capturePanelShot (id, 1230, 700, {}).image.isValid());
        }

        // Crossover alignment of every loaded channel, each paired with the next.
        mc.showPanel ("xoveralign");
        auto* align = mc.panelAs<XoverAlignPanel> ("xoveralign");
        const int count = (int) align->getMeasured().size();
        for (int i = 0; i < count && count > 1; ++i)
        {
            align->comboA.setSelectedId (i + 1, juce::dontSendNotification);
            align->comboB.setSelectedId ((i + 1) % count + 1, juce::dontSendNotification);
            align->autoAlign();
            EXPECT_TRUE (mc.capturePanelShot ("xoveralign", 1230, 700, {}).image.isValid()) << i;
        }

        // The channel target check of each loaded channel, then of all of them sounding together.
        mc.showPanel ("channel_target");
        auto* target = mc.panelAs<ChannelTargetPanel> ("channel_target");
        for (const auto& channel : session->collectData().channels)
        {
            target->toggleChannel (channel.id);
            EXPECT_TRUE (mc.capturePanelShot ("channel_target", 1230, 700, {}).image.isValid()) << channel.id;
            target->toggleChannel (channel.id);
        }
        for (const auto& channel : session->collectData().channels)
            target->toggleChannel (channel.id);
        EXPECT_TRUE (mc.capturePanelShot ("channel_target", 1230, 700, {}).image.isValid());

        // The report pages draw the loaded record, distortion and room acoustics included.
        const auto data = session->collectData();
        const auto images = session->reportImagesProvider();
        for (int page = 0; page < Report::pageCount (data, images); ++page)
            EXPECT_TRUE (Report::renderPage (data, images, page).isValid()) << page;

        // Saved again, the record reads back.
        const auto saved = dir.file (juce::String (c.file).replace (".tzo", "-again.tzo"));
        seams.answers = {saved};
        click (*session, session->getSaveButton());
        EXPECT_EQ (readBack (saved).channels.size(), data.channels.size()) << session->getStatusText();
    }
}

namespace
{
/** Makes every flush of a folder fail (as on a disk that cannot flush one) for one scope. */
struct FolderFlushesFail
{
    FolderFlushesFail()
    {
        Session::SafeFileWriter::syncCallForTests() = [] (int fd)
        {
            struct stat st
            {
            };
            if (::fstat (fd, &st) == 0 && S_ISDIR (st.st_mode))
            {
                errno = EIO;
                return -1;
            }
            return ::fsync (fd);
        };
    }
    ~FolderFlushesFail() { Session::SafeFileWriter::syncCallForTests() = nullptr; }
};

/** The warning of a save whose folder could not be flushed: of a new file, or of one that replaced another.
 */
juce::String folderWarning (bool replaced)
{
    return u8s ("다만 폴더의 변경을 디스크에 기록하지 못했습니다 (") + juce::String (std::strerror (EIO)) +
           (replaced ? u8s ("). 곧바로 전원이 꺼지면 이전 파일이 남을 수 있습니다.")
                     : u8s ("). 곧바로 전원이 꺼지면 저장한 파일이 사라질 수 있습니다."));
}
} // namespace

// Every save whose folder cannot be flushed says so after its line, the reports and the CSV as the session
// does; only a save that replaced a file says the old one may remain.
TEST (SessionPanelScreen, EverySaveWarnsOfAFolderThatCouldNotBeFlushed)
{
    DialogSeams seams;
    seams.replaceAnswer = true;
    ScratchFolder dir;
    const FolderFlushesFail failing;
    SessionPanel panel;
    panel.dataProvider = [] { return recordWithChannels (2); };

    struct Save
    {
        juce::TextButton& button;
        juce::File file;
        juce::String line;
    };
    const auto pdf = dir.file ("r.pdf"), html = dir.file ("r.html"), csv = dir.file ("t.csv"),
               job = dir.file ("job.tzo");
    const Save saves[] = {
        {panel.getPdfButton(), pdf, u8s ("PDF를 저장했습니다 (1페이지): ") + pdf.getFullPathName()},
        {panel.getHtmlButton(), html,
         u8s ("리포트를 만들었습니다: ") + html.getFullPathName() +
             u8s ("   (브라우저에서 열고 인쇄 → PDF로 저장하면 됩니다)")},
        {panel.getCsvButton(), csv, u8s ("CSV를 저장했습니다: ") + csv.getFullPathName()},
        {panel.getSaveButton(), job, u8s ("저장했습니다: ") + job.getFullPathName()},
    };
    for (const auto replaced : {false, true})
        for (const auto& save : saves)
        {
            SCOPED_TRACE (save.line + (replaced ? " (replaced)" : " (new)"));
            seams.answers = {save.file};
            click (panel, save.button);
            EXPECT_EQ (panel.getStatusText(), save.line + "   " + folderWarning (replaced));
            EXPECT_TRUE (save.file.existsAsFile());
        }

    // The preview window's saves say it too.
    ReportPreview preview (recordWithChannels (2), {});
    ASSERT_TRUE (pumpMessagesUntil ([&preview] { return !preview.isRendering(); }, 120000));
    const std::pair<juce::TextButton*, const char*> previewSaves[] = {
        {&preview.getPdfButton(), "PDF를 저장했습니다: "},
        {&preview.getHtmlButton(), "HTML을 저장했습니다: "},
    };
    for (const auto& [button, said] : previewSaves)
    {
        const auto file = dir.file (button == &preview.getPdfButton() ? "preview.pdf" : "preview.html");
        seams.answers = {file};
        button->triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return file.existsAsFile() && !preview.isBusy(); }, 120000));
        flushMessages();
        EXPECT_EQ (preview.getPageLabelText(),
                   u8s (said) + file.getFullPathName() + "   " + folderWarning (false));
    }
}
