/*
 * Lets the user describe a job, see what would be stored, and write it as PDF, session, HTML or
 * CSV or read a session back. A save handler snapshots the record (loaded job merged with the data
 * provider's record, then the text fields), checks that there is something to write, asks for a
 * file and runs the writing as a worker job. The job touches no component: it returns a closure
 * that puts the outcome in the status line. Loading runs the other way: the job fills a fresh
 * record, and showLoaded hands it to the fields and screens and makes it the base of later
 * snapshots. All file work shares one worker, so the handlers refuse while it is busy.
 */
#include "session/SessionPanel.h"

#include "app/TZOLookAndFeel.h"
#include "app/UiHelpers.h"
#include "session/CsvExport.h"
#include "session/HtmlReport.h"
#include "session/PdfWriter.h"
#include "session/Report.h"
#include "session/ReportPreview.h"
#include "session/SafeFileWriter.h"
#include "session/SessionFile.h"
#include "engine/ShownText.h"

#include <utility>

namespace
{
// Korean literals must pass through here: juce::String's plain const char* constructor expects
// ASCII and would garble their multi-byte characters.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The values are ARGB. cardOutline is the one see-through colour: alpha 0x99 is 153 of 255, so 60
// % of it covers the card fill below.
const juce::Colour captionColour (0xff9a9aa2), hintColour (0xff6e6e76), cardFill (0xff1c1c1e),
    cardOutline (0x9938383a), editorFill (0xff2c2c2e), editorOutline (0xff38383a);

void styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (11.5f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, captionColour);
}

// Call it before an editor gets text: JUCE applies a font or text colour set this way to text
// added later, not to text already there.
void styleEditor (juce::TextEditor& editor, bool multiLine, const juce::String& hint)
{
    // The second argument turns on word wrap, which matters for the multi-line notes. Return
    // starts a new line there too, but not in the one-line editors.
    editor.setMultiLine (multiLine, true);
    editor.setReturnKeyStartsNewLine (multiLine);
    editor.setFont (juce::Font (13.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, editorFill);
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    editor.setColour (juce::TextEditor::outlineColourId, editorOutline);
    editor.setTextToShowWhenEmpty (hint, hintColour);
}

void styleDark (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, editorFill);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

/** The two cards of the screen: the bounds less 6 px, split in half, each less 4 px. */
std::pair<juce::Rectangle<int>, juce::Rectangle<int>> cards (juce::Rectangle<int> bounds)
{
    // Example for bounds of 800 x 600: the reduced area is 788 x 588 at (6, 6), each half is 394
    // wide, and the cards are 386 x 580 at x = 10 and x = 404, with 8 px between them. With an odd
    // width the right card is one pixel wider, as the halving rounds down.
    auto area = bounds.reduced (6);
    auto left = area.removeFromLeft (area.getWidth() / 2);
    return {left.reduced (4), area.reduced (4)};
}

// The part of a card left for child components. The 14 px padding and 26 px for the heading put
// its top 40 px below the card's top; paint draws the heading from 10 to 28 px, so 12 px stay free
// between them. Change the two places together.
juce::Rectangle<int> contentOf (juce::Rectangle<int> card)
{
    auto content = card.reduced (14);
    content.removeFromTop (26);
    return content;
}
} // namespace

// Only sets up looks, texts and callbacks; no record is read here. The summary stays empty until
// refreshSummary runs, on the panel becoming visible or after a load.
SessionPanel::SessionPanel()
{
    styleCaption (titleLabel, utf8 ("작업 제목"));
    styleCaption (vehicleLabel, utf8 ("차량"));
    styleCaption (engineerLabel, utf8 ("측정자"));
    styleCaption (notesLabel, utf8 ("메모  (리포트에 그대로 실립니다)"));
    for (auto* label : {&titleLabel, &vehicleLabel, &engineerLabel, &notesLabel})
        addAndMakeVisible (*label);

    styleEditor (titleEditor, false, utf8 ("예: 김철수 님 튜닝 (작업 후)"));
    styleEditor (vehicleEditor, false, utf8 ("예: 그랜저 IG / 2021"));
    styleEditor (engineerEditor, false, {});
    styleEditor (notesEditor, true, {});
    for (auto* editor : {&titleEditor, &vehicleEditor, &engineerEditor, &notesEditor})
        addAndMakeVisible (*editor);

    previewButton.setButtonText (utf8 ("리포트 미리보기"));
    pdfButton.setButtonText (utf8 ("PDF로 저장..."));
    saveButton.setButtonText (utf8 ("세션 저장..."));
    loadButton.setButtonText (utf8 ("세션 불러오기..."));
    htmlButton.setButtonText (utf8 ("HTML 리포트 만들기..."));
    csvButton.setButtonText (utf8 ("CSV 내보내기..."));
    styleGreenButton (previewButton);
    previewButton.onClick = [this] { showPreview(); };
    pdfButton.onClick = [this] { doPdf(); };
    saveButton.onClick = [this] { doSave(); };
    loadButton.onClick = [this] { doLoad(); };
    htmlButton.onClick = [this] { doReport(); };
    csvButton.onClick = [this] { doCsv(); };
    for (auto* button : {&pdfButton, &saveButton, &loadButton, &htmlButton, &csvButton})
        styleDark (*button);
    for (auto* button : {&previewButton, &pdfButton, &saveButton, &loadButton, &htmlButton, &csvButton})
        addAndMakeVisible (*button);

    summaryLabel.setFont (juce::Font (12.5f));
    summaryLabel.setColour (juce::Label::textColourId, captionColour);
    summaryLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setFont (juce::Font (11.5f));
    statusLabel.setColour (juce::Label::textColourId, hintColour);
    statusLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setText (
        utf8 ("측정한 내용은 앱을 닫으면 사라집니다. 여기서 저장해 두면 다음에 그대로 불러오거나, "
              "고객에게 줄 리포트로 만들 수 있습니다."),
        juce::dontSendNotification);
    addAndMakeVisible (summaryLabel);
    addAndMakeVisible (statusLabel);
    // addChildComponent adds the bar hidden, unlike addAndMakeVisible. beginFileWork shows it, and
    // the worker's onIdle below hides it again.
    addChildComponent (progressBar);
    worker.onIdle = [this] { progressBar.setVisible (false); };

    // A C++17 lambda cannot capture a structured binding by its bare name, hence the init capture.
    // It copies a pointer to a string literal, which stays valid after the loop.
    for (const auto& [field, name] : namedFields)
        (this->*field).onInputCut = [this, name = name] { setStatus (inputCutLine (name)); };
}

// Pairs each bounded field with the name used for it in status messages, so the constructor and
// cutFieldsLine walk the same list. A new bounded field needs an entry here, or cuts in it go
// unreported. The names are raw UTF-8 and need utf8() before they are shown.
const std::array<std::pair<BoundedTextField SessionPanel::*, const char*>, 4> SessionPanel::namedFields{{
    {&SessionPanel::titleField, "작업 제목"},
    {&SessionPanel::vehicleField, "차량"},
    {&SessionPanel::engineerField, "측정자"},
    {&SessionPanel::notesField, "메모"},
}};

// The message for typed or pasted text that did not fit: the excess was not taken in. This differs
// from cutFieldsLine, where the unseen rest of a loaded text is still kept.
juce::String SessionPanel::inputCutLine (const char* fieldName)
{
    return utf8 ("길어서 일부만 들어간 칸: ") + utf8 (fieldName) + utf8 (" (띄어 쓰지 않은 낱말은 ") +
           juce::String (BoundedTextField::maxWordChars) +
           utf8 ("자까지 들어갑니다. 넘친 부분은 넣지 않았습니다).");
}

SessionPanel::~SessionPanel() = default;

// Builds the record that the save handlers and the preview work on. The merge comes first and the
// text fields are written over it, so an edit made after a load wins over the file's title,
// vehicle, engineer and notes. The one-line texts are trimmed; the notes keep their spaces and
// line breaks. With no data provider an empty record is merged in.
Session::Data SessionPanel::collectData()
{
    auto data = loadedJob.merge (dataProvider ? dataProvider() : Session::Data());
    data.title = titleField.getText().trim();
    data.vehicle = vehicleField.getText().trim();
    data.engineer = engineerField.getText().trim();
    data.notes = notesField.getText();
    data.app = appVersion;
    return data;
}

// Uses the same merge as collectData, so the channels counted are the ones a save would hold. The
// text fields are left out, as the summary does not show them.
void SessionPanel::refreshSummary()
{
    const auto data = loadedJob.merge (dataProvider ? dataProvider() : Session::Data());
    juce::String text = utf8 ("저장 대상\n");
    text << utf8 ("· 측정된 채널: ") << (int) data.channels.size() << utf8 ("개");
    if (!data.channels.empty())
    {
        // At most six names are listed and the rest are counted. With eight channels the line has
        // six names followed by the number 2; with six or fewer no remainder is added.
        juce::StringArray names;
        for (size_t i = 0; i < data.channels.size() && i < 6; ++i)
            names.add (ShownText::of (data.channels[i].name, ShownText::maxNameChars));
        text << "  (" << names.joinIntoString (", ");
        // The subtraction binds tighter than <<, so the difference is what gets printed.
        if (data.channels.size() > 6)
            text << utf8 (" 외 ") << (int) data.channels.size() - 6;
        text << ")";
    }
    text << "\n"
         << utf8 ("· 왜율 측정: ") << utf8 (data.distortion.present ? "있음" : "없음") << "\n"
         << utf8 ("· 실내 음향: ") << utf8 (data.acoustics.present ? "있음" : "없음") << "\n"
         << utf8 ("· 측정 기준: 출력 ") << juce::String (data.reference.outputRefDBFS, 1)
         << utf8 (" dBFS · 마이크 보정 ")
         << (data.reference.micCalibrated ? juce::String (data.reference.micCalOffset, 1) + " dB"
                                          : utf8 ("없음"));
    if (const auto fromFile = loadedFileLine(); fromFile.isNotEmpty())
        text << "\n" << fromFile;
    summaryLabel.setText (text, juce::dontSendNotification);
}

// Tells which parts of the merged record come from the loaded file rather than from the screens.
// It returns an empty string when there are none, and refreshSummary then adds no line, not even a
// blank one.
juce::String SessionPanel::loadedFileLine() const
{
    const auto parts = loadedJob.partsFromFile();
    juce::StringArray items;
    if (parts.channels > 0)
        items.add (utf8 ("채널 ") + juce::String (parts.channels) + utf8 ("개"));
    if (parts.distortion)
        items.add (utf8 ("왜율"));
    if (parts.acoustics)
        items.add (utf8 ("실내 음향"));
    if (parts.reference)
        items.add (utf8 ("측정 기준"));
    if (items.isEmpty())
        return {};
    return utf8 ("· 불러온 파일에서: ") + items.joinIntoString (", ");
}

void SessionPanel::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

// Returns true when the caller must stop; the reason is then already in the status line, so
// callers just return.
bool SessionPanel::refuseWhileBusy()
{
    if (!worker.isBusy())
        return false;
    setStatus (utf8 ("다른 파일 작업이 아직 진행 중입니다. 끝난 뒤에 다시 시도하세요."));
    return true;
}

// Checks for a running job again, although the handlers did so before asking for a file: another
// job may have begun while the user was choosing. The check comes before the status and the bar
// are touched. After true, the caller must start a job or call endUnstartedFileWork, or the bar
// stays visible.
bool SessionPanel::beginFileWork (const juce::String& runningText)
{
    if (refuseWhileBusy())
        return false;
    // The report pages are drawn on the worker: their typeface is chosen here, on the message thread.
    TZOLookAndFeel::installDefaultTypefaces();
    setStatus (runningText);
    progressBar.setVisible (true);
    return true;
}

// Relies on && stopping early. If beginFileWork refuses, the job is not moved and
// endUnstartedFileWork is not called, which would hide the running job's bar and replace the busy
// message. Only a failed thread start reaches the clean-up.
void SessionPanel::runFileWork (const juce::String& runningText, FileWorker::Job job)
{
    if (beginFileWork (runningText) && !worker.start (std::move (job)))
        endUnstartedFileWork();
}

// Undoes beginFileWork when the worker could not start its thread, and replaces the running text
// with the reason.
void SessionPanel::endUnstartedFileWork()
{
    progressBar.setVisible (false);
    setStatus (FileWorker::threadStartFailureText());
}

// The handlers call this in the capture list of the job, so the provider runs while the job is
// being made, not inside it on the worker.
ReportImageList SessionPanel::takeImages() const
{
    return reportImagesProvider ? reportImagesProvider() : ReportImageList();
}

// The one extension sets both the filter ("pdf" gives "*.pdf") and the request's extension, so the
// two cannot differ. `write` is handed the chosen file.
void SessionPanel::askToSave (const juce::String& title, const juce::File& proposed,
                              const juce::String& extension, std::function<void (const juce::File&)> write)
{
    ReportFileDialogs::Request request;
    request.title = title;
    request.proposed = proposed;
    request.pattern = "*." + extension;
    request.save = true;
    request.extension = extension;
    chooser.ask (request, std::move (write));
}

// Hands the record and images over by move, so neither may be used after the launch. A set
// previewLauncher takes the place of the real preview window. No worker job is started here.
void SessionPanel::showPreview()
{
    if (refuseWhileBusy())
        return;
    auto data = collectData();
    if (!Session::hasMeasurements (data))
    {
        setStatus (utf8 ("미리 볼 측정 결과가 없습니다. 먼저 측정을 하세요."));
        return;
    }
    auto images = takeImages();
    if (previewLauncher)
        previewLauncher (std::move (data), std::move (images));
    else
        ReportPreview::launch (std::move (data), std::move (images));
    setStatus (utf8 ("미리보기 창에서 PDF 또는 HTML로 바로 저장할 수 있습니다."));
}

void SessionPanel::doPdf()
{
    if (refuseWhileBusy())
        return;
    // The record is fixed when the button is pressed, so edits made while a file is being chosen
    // do not get in. Sharing it as const lets the nested lambdas copy a pointer instead of all
    // channels, and lets the worker read it while the screens go on changing.
    auto data = std::make_shared<const Session::Data> (collectData());
    if (!Session::hasMeasurements (*data))
    {
        setStatus (utf8 ("PDF로 만들 측정 결과가 없습니다."));
        return;
    }
    const auto base = data->title.isNotEmpty() ? data->title : juce::String ("TZO report");
    askToSave (
        utf8 ("PDF로 저장"),
        ReportFileDialogs::proposedFile (base, juce::Time::getCurrentTime().formatted ("%Y%m%d"), "pdf"),
        "pdf",
        [this, data] (const juce::File& file)
        {
            // The images are captured by value, so the job owns its list until the last page is
            // drawn.
            runFileWork (utf8 ("PDF를 만드는 중입니다..."),
                         [this, data, file, images = takeImages()]() -> FileWorker::Finish
                         {
                             // One page image at a time: each is drawn when the writer comes to it.
                             const auto count = Report::pageCount (*data, images);
                             juce::String error, notice;
                             // The page lambda captures by reference, which works because the
                             // record, the images and the count outlive the call to write. Failure
                             // returns early with a closure that only shows the error, so no
                             // report is opened.
                             if (!PdfWriter::write (
                                     count, [&] (int i) { return Report::renderPage (*data, images, i); },
                                     file, error, notice, 0.92f))
                                 return [this, error] { setStatus (error); };
                             // Runs after the job's own locals are gone, so everything it needs is
                             // copied in. The count shown is the same one that was given to the
                             // writer.
                             return [this, file, count, notice]
                             {
                                 setStatus (Session::SafeFileWriter::savedLine (
                                     utf8 ("PDF를 저장했습니다 (") + juce::String (count) +
                                         utf8 ("페이지): ") + file.getFullPathName(),
                                     notice));
                                 ReportFileDialogs::openReport (file, "pdf");
                             };
                         });
        });
}

// Follows the steps of doPdf, but needs no images and opens nothing afterwards. A failed save
// leaves an existing file as it was, so the closure only has to show the error.
void SessionPanel::doSave()
{
    if (refuseWhileBusy())
        return;
    auto data = std::make_shared<const Session::Data> (collectData());
    if (!Session::hasMeasurements (*data))
    {
        setStatus (utf8 ("저장할 측정 결과가 없습니다. 먼저 측정을 하세요."));
        return;
    }
    const auto base = data->title.isNotEmpty() ? data->title : juce::String ("TZO measurement");
    // The time stamp goes down to the minute here, while the PDF and HTML names carry the day
    // alone.
    askToSave (
        utf8 ("측정 세션 저장"),
        ReportFileDialogs::proposedFile (base, juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M"), "tzo"),
        "tzo",
        [this, data] (const juce::File& file)
        {
            runFileWork (utf8 ("세션을 저장하는 중입니다..."),
                         [this, data, file]() -> FileWorker::Finish
                         {
                             juce::String error, notice;
                             if (!Session::save (*data, file, error, notice))
                                 return [this, error] { setStatus (error); };
                             return [this, file, notice]
                             {
                                 setStatus (Session::SafeFileWriter::savedLine (
                                     utf8 ("저장했습니다: ") + file.getFullPathName(), notice));
                             };
                         });
        });
}

// Needs no check for measurements, as nothing on the screens is written. The fields and screens
// are untouched until the whole file has been read and accepted; a refused file changes only the
// status line.
void SessionPanel::doLoad()
{
    if (refuseWhileBusy())
        return;
    ReportFileDialogs::Request request;
    request.title = utf8 ("측정 세션 불러오기");
    request.proposed = ReportFileDialogs::documentsFolder();
    request.pattern = "*.tzo";
    request.save = false;
    chooser.ask (request,
                 [this] (const juce::File& file)
                 {
                     // Quitting does not wait for a load: it is left to stop on its own.
                     if (!beginFileWork (utf8 ("세션을 불러오는 중입니다...")))
                         return;
                     // Started directly instead of through runFileWork because this job takes the
                     // abandon flag, which Session::load watches to end early. The two steps of
                     // runFileWork, begin and clean up after a failed start, are therefore
                     // repeated by hand.
                     const bool started = worker.startAbandonable (
                         [this, file] (const std::atomic<bool>& abandoned) -> FileWorker::Finish
                         {
                             // A fresh record, not the panel's own, so a load that fails halfway
                             // leaves nothing behind. It is shared so that the closure can carry
                             // it to showLoaded without copying the channels.
                             auto data = std::make_shared<Session::Data>();
                             juce::String error, notice;
                             if (!Session::load (*data, file, error, notice, abandoned))
                                 return [this, error] { setStatus (error); };
                             return [this, file, data, notice] { showLoaded (*data, file, notice); };
                         });
                     if (!started)
                         endUnstartedFileWork();
                 });
}

// The order matters: fields first, then the screens through onSessionLoaded, then the loaded job,
// then the summary, and the status last. Each later step reads what an earlier one has set.
void SessionPanel::showLoaded (const Session::Data& data, const juce::File& file, const juce::String& notice)
{
    titleField.setText (data.title);
    vehicleField.setText (data.vehicle);
    engineerField.setText (data.engineer);
    notesField.setText (data.notes);
    if (onSessionLoaded)
        onSessionLoaded (data);
    // What the screens hold now is no newer than the file: the file's job stays in the record. The job
    // loaded before is freed off the message thread.
    worker.release (std::make_shared<Session::LoadedJob> (std::exchange (loadedJob, {})));
    // The provider is asked after onSessionLoaded, so this record shows the screens as they are
    // once they have the file; asked earlier, it would show their state before the load. The
    // exchange above left an empty job to start from.
    loadedJob.start (data, dataProvider ? dataProvider() : Session::Data());
    // Must follow start, since the summary merges with the loaded job and names the parts that
    // came from the file.
    refreshSummary();

    auto status = utf8 ("불러왔습니다: ") + file.getFileName() + utf8 ("   측정 채널 ") +
                  juce::String ((int) data.channels.size()) + utf8 ("개   (측정일 ") +
                  ShownText::of (data.createdAt, ShownText::maxNameChars) + ")";
    // Channels without a row on the screens are counted apart but are also part of the total
    // above. A file with five channels, two of them unknown to the screens, reports five measured
    // and two not shown.
    const auto notShown = std::count_if (data.channels.begin(), data.channels.end(),
                                         [] (auto& c) { return !Session::isScreenChannelId (c.id); });
    if (notShown > 0)
        status << utf8 ("   화면에 없는 채널 ") << (int) notShown
               << utf8 ("개는 표시하지 않았습니다 (저장과 리포트에는 남습니다).");
    // isCut reflects the setText calls at the top, so this can only be asked after them.
    if (const auto cut = cutFieldsLine(); cut.isNotEmpty())
        status << "   " << cut;
    if (notice.isNotEmpty())
        status << "   " << notice;
    // Set once with all parts joined, because setStatus replaces the text; separate calls would
    // leave just the last part visible.
    setStatus (status);
}

// Lists the fields whose loaded text is too long to be shown whole, joined with commas, or returns
// an empty string if there are none. The user is told that the unseen rest still goes into saves
// and reports.
juce::String SessionPanel::cutFieldsLine() const
{
    juce::StringArray cut;
    for (const auto& [field, name] : namedFields)
        if ((this->*field).isCut())
            cut.add (utf8 (name));
    if (cut.isEmpty())
        return {};
    return utf8 ("길어서 앞부분만 보이는 칸: ") + cut.joinIntoString (", ") +
           utf8 (" (보이지 않는 뒷부분도 저장과 리포트에 그대로 남습니다).");
}

// The same course as doPdf, except that one call writes the whole report, so there is no page
// count to show. The report is opened only after it was written.
void SessionPanel::doReport()
{
    if (refuseWhileBusy())
        return;
    auto data = std::make_shared<const Session::Data> (collectData());
    if (!Session::hasMeasurements (*data))
    {
        setStatus (utf8 ("리포트로 만들 측정 결과가 없습니다."));
        return;
    }
    const auto base = data->title.isNotEmpty() ? data->title : juce::String ("TZO report");
    askToSave (
        utf8 ("HTML 리포트 저장"),
        ReportFileDialogs::proposedFile (base, juce::Time::getCurrentTime().formatted ("%Y%m%d"), "html"),
        "html",
        [this, data] (const juce::File& file)
        {
            runFileWork (utf8 ("HTML 리포트를 만드는 중입니다..."),
                         [this, data, file, images = takeImages()]() -> FileWorker::Finish
                         {
                             juce::String error, notice;
                             if (!Session::writeHtmlReport (*data, file, images, error, notice))
                                 return [this, error] { setStatus (error); };
                             return [this, file, notice]
                             {
                                 setStatus (Session::SafeFileWriter::savedLine (
                                     utf8 ("리포트를 만들었습니다: ") + file.getFullPathName() +
                                         utf8 ("   (브라우저에서 열고 인쇄 → PDF로 저장하면 됩니다)"),
                                     notice));
                                 ReportFileDialogs::openReport (file, "html");
                             };
                         });
        });
}

// The test here is for tables to export, not for measurements in general, so a record that can be
// saved as a session may still be refused.
void SessionPanel::doCsv()
{
    if (refuseWhileBusy())
        return;
    auto data = std::make_shared<const Session::Data> (collectData());
    if (!Session::hasCsvTables (*data))
    {
        setStatus (utf8 ("내보낼 표가 없습니다."));
        return;
    }
    // An empty File means no documents folder is known. It is passed on as it is, since a child of
    // an empty path would name a place nobody chose. The proposed name is fixed and carries
    // neither title nor date.
    const auto folder = ReportFileDialogs::documentsFolder();
    askToSave (utf8 ("CSV 내보내기"), folder == juce::File() ? juce::File() : folder.getChildFile ("TZO.csv"),
               "csv",
               [this, data] (const juce::File& file)
               {
                   runFileWork (utf8 ("CSV를 저장하는 중입니다..."),
                                [this, data, file]() -> FileWorker::Finish
                                {
                                    juce::String error, notice;
                                    if (!Session::writeCsv (*data, file, error, notice))
                                        return [this, error] { setStatus (error); };
                                    return [this, file, notice]
                                    {
                                        setStatus (Session::SafeFileWriter::savedLine (
                                            utf8 ("CSV를 저장했습니다: ") + file.getFullPathName(), notice));
                                    };
                                });
               });
}

void SessionPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    // The same cards() call as in resized, so the painted frames and the child components line up
    // at every size.
    const auto [left, right] = cards (getLocalBounds());
    const std::pair<juce::Rectangle<int>, const char*> titled[] = {{left, "작업 정보"},
                                                                   {right, "저장 · 리포트"}};
    for (const auto& [card, title] : titled)
    {
        g.setColour (cardFill);
        g.fillRoundedRectangle (card.toFloat(), 16.0f);
        g.setColour (cardOutline);
        // A 1 px line is drawn centred on its path. Moving the path in by half a pixel keeps the
        // whole line inside the card instead of spilling over its edge.
        g.drawRoundedRectangle (card.toFloat().reduced (0.5f), 16.0f, 1.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (utf8 (title), card.getX() + 14, card.getY() + 10, card.getWidth() - 28, 18,
                    juce::Justification::centredLeft, true);
    }
}

// Cuts strips off the two content areas from the top, so the order of the calls is the order on
// screen.
void SessionPanel::resized()
{
    const auto [leftCard, rightCard] = cards (getLocalBounds());

    auto left = contentOf (leftCard);
    const std::pair<juce::Label*, juce::TextEditor*> rows[] = {
        {&titleLabel, &titleEditor}, {&vehicleLabel, &vehicleEditor}, {&engineerLabel, &engineerEditor}};
    // Each row takes 18 + 30 + 10 = 58 px. The notes caption therefore starts 174 px into the
    // content and the notes editor at 192 px, from where it fills the rest of the card.
    for (auto [label, editor] : rows)
    {
        label->setBounds (left.removeFromTop (18));
        editor->setBounds (left.removeFromTop (30));
        left.removeFromTop (10);
    }
    notesLabel.setBounds (left.removeFromTop (18));
    notesEditor.setBounds (left);

    auto right = contentOf (rightCard);
    const std::tuple<juce::TextButton*, int, juce::TextButton*, int> buttonRows[] = {
        {&previewButton, 170, &pdfButton, 150},
        {&saveButton, 150, &loadButton, 170},
        {&htmlButton, 210, &csvButton, 170},
    };
    // Puts the 10 px gap between rows but not above the first. Three rows take 3 x 36 + 2 x 10 =
    // 128 px, so the summary begins at 144 px after the 16 px gap.
    bool firstRow = true;
    for (auto [a, widthA, b, widthB] : buttonRows)
    {
        if (!firstRow)
            right.removeFromTop (10);
        firstRow = false;
        auto row = right.removeFromTop (36);
        a->setBounds (row.removeFromLeft (widthA));
        row.removeFromLeft (8);
        b->setBounds (row.removeFromLeft (widthB));
    }
    right.removeFromTop (16);
    summaryLabel.setBounds (right.removeFromTop (110));
    right.removeFromTop (8);
    // The bar is cut from the bottom before the status label gets the rest, and its space is kept
    // even while it is hidden, so the status text does not jump when work starts. If only 10 px
    // are left, the bar gets all 10 and the label has no height.
    progressBar.setBounds (right.removeFromBottom (std::min (right.getHeight(), 14)));
    statusLabel.setBounds (right);
}

// The summary is not told of new measurements; it is rebuilt from the data provider when the panel
// is shown, which picks up what was measured on other screens meanwhile.
void SessionPanel::visibilityChanged()
{
    if (isVisible())
        refreshSummary();
}
