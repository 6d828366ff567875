/*
 * Renders the report pages in the background, shows one at a time scaled to the window, and writes
 * them out on request. The constructor starts the render job; its closing step fills pages, clears
 * rendering and shows the first page. A save goes from save() through the file dialog to write(),
 * which queues a second job on the same worker, so rendering and writing never overlap. Both jobs
 * only read data, images and pages, and leave label and button changes to the closures they
 * return.
 */
#include "session/ReportPreview.h"

#include "app/TZOLookAndFeel.h"
#include "app/UiHelpers.h"
#include "session/HtmlReport.h"
#include "session/PdfWriter.h"
#include "session/Report.h"
#include "session/SafeFileWriter.h"

namespace
{
// The Korean literals and arrows are multi-byte UTF-8, which juce::String's plain char constructor
// does not decode.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

ReportPreview::ReportPreview (Session::Data d, ReportImageList i)
    : data (std::move (d)), images (std::move (i))
{
    prevButton.setButtonText (utf8 ("◀ 이전"));
    nextButton.setButtonText (utf8 ("다음 ▶"));
    pdfButton.setButtonText (utf8 ("PDF로 저장..."));
    htmlButton.setButtonText (utf8 ("HTML로 저장..."));
    styleDarkButton (prevButton);
    styleDarkButton (nextButton);
    styleDarkButton (htmlButton);
    styleGreenButton (pdfButton);
    prevButton.onClick = [this] { showPage (currentPage - 1); };
    nextButton.onClick = [this] { showPage (currentPage + 1); };
    pdfButton.onClick = [this] { savePdf(); };
    htmlButton.onClick = [this] { saveHtml(); };
    for (auto* b : {&prevButton, &nextButton, &pdfButton, &htmlButton})
        addAndMakeVisible (*b);

    pageLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    pageLabel.setFont (juce::Font (12.5f));
    pageLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (pageLabel);
    hintLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    hintLabel.setFont (juce::Font (11.5f));
    hintLabel.setText (utf8 ("아래 미리보기가 저장될 PDF와 동일한 내용입니다."), juce::dontSendNotification);
    addAndMakeVisible (hintLabel);

    pageLabel.setText (utf8 ("그리는 중..."), juce::dontSendNotification);
    // rendering is still true here, so all four buttons start disabled.
    setButtonsEnabled();
    setSize (900, 980);

    // The record and the images are not changed while the preview lives, so the worker may read them.
    TZOLookAndFeel::installDefaultTypefaces();
    worker.start (
        [this]() -> FileWorker::Finish
        {
            // The closure returned below is not mutable, so a vector captured by value could not
            // be moved out of it; through the shared pointer it can, and copying the closure
            // copies no images.
            auto rendered = std::make_shared<std::vector<juce::Image>> (Report::renderPages (data, images));
            return [this, rendered]
            {
                // The order matters: showPage does nothing while pages is empty, and
                // setButtonsEnabled reads rendering.
                pages = std::move (*rendered);
                rendering = false;
                showPage (0);
                setButtonsEnabled();
                // Needed when no page came back: showPage then returns before its own repaint, and
                // paint has another message to show.
                repaint();
            };
        });
}

// The page count is cast to int before 1 is subtracted: with no pages the limit is -1 and Next
// stays off, where an unsigned size would wrap to a huge number.
void ReportPreview::setButtonsEnabled()
{
    prevButton.setEnabled (!rendering && currentPage > 0);
    nextButton.setEnabled (!rendering && currentPage < (int) pages.size() - 1);
    pdfButton.setEnabled (!rendering);
    htmlButton.setEnabled (!rendering);
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::launch (Session::Data data, ReportImageList images)
{
    // No pointer to the new component is kept here, so its lifetime rests with launchDarkWindow.
    launchDarkWindow (new ReportPreview (std::move (data), std::move (images)), utf8 ("리포트 미리보기"));
}

void ReportPreview::styleDarkButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2c2c2e));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

void ReportPreview::showPage (int index)
{
    if (pages.empty())
        return;
    // Callers may pass an index outside the range: with 3 pages, Next on the last asks for 3 and
    // stays at 2, shown as "3 / 3". The empty case has to leave earlier, as the upper limit would
    // be -1.
    currentPage = juce::jlimit (0, (int) pages.size() - 1, index);
    pageLabel.setText (juce::String (currentPage + 1) + " / " + juce::String ((int) pages.size()),
                       juce::dontSendNotification);
    prevButton.setEnabled (currentPage > 0);
    nextButton.setEnabled (currentPage < (int) pages.size() - 1);
    repaint();
}

juce::String ReportPreview::defaultBaseName() const
{
    const auto base = data.title.isNotEmpty() ? data.title : juce::String ("TZO report");
    // Cleaned after joining, so a title such as "A/B" cannot add a folder to the proposed path.
    return juce::File::createLegalFileName (base + " " + juce::Time::getCurrentTime().formatted ("%Y%m%d"));
}

void ReportPreview::savePdf()
{
    save (utf8 ("PDF로 저장"), "pdf");
}
void ReportPreview::saveHtml()
{
    save (utf8 ("HTML로 저장"), "html");
}

void ReportPreview::save (const juce::String& dialogTitle, const juce::String& extension)
{
    // Checked before the dialog opens, so that nobody picks a file for a save that would be
    // refused; write() checks again through the result of start.
    if (worker.isBusy())
    {
        pageLabel.setText (utf8 ("다른 파일 작업이 아직 진행 중입니다."), juce::dontSendNotification);
        return;
    }
    ReportFileDialogs::Request request;
    request.title = dialogTitle;
    const auto folder = ReportFileDialogs::documentsFolder();
    const auto name = defaultBaseName() + "." + extension;
    // Where there is no documents folder, the bare name is proposed.
    request.proposed = folder == juce::File() ? juce::File (name) : folder.getChildFile (name);
    request.pattern = "*." + extension;
    request.save = true;
    request.extension = extension;
    fileChooser.ask (request, [this, extension] (const juce::File& file) { write (file, extension); });
}

void ReportPreview::write (const juce::File& file, const juce::String& extension)
{
    const bool pdf = extension == "pdf";
    const bool started = worker.start (
        [this, file, extension, pdf]() -> FileWorker::Finish
        {
            juce::String error, notice;
            // The PDF is made from the pages already rendered, the HTML afresh from the record and
            // images.
            const bool ok = pdf ? PdfWriter::write (pages, file, error, notice, 0.92f)
                                : Session::writeHtmlReport (data, file, images, error, notice);
            if (!ok)
                return [this, error] { pageLabel.setText (error, juce::dontSendNotification); };
            return [this, file, extension, pdf, notice]
            {
                // A notice accompanies a save that succeeded, so it is appended to the message and
                // the report is still opened.
                pageLabel.setText (Session::SafeFileWriter::savedLine (
                                       utf8 (pdf ? "PDF를 저장했습니다: " : "HTML을 저장했습니다: ") +
                                           file.getFullPathName(),
                                       notice),
                                   juce::dontSendNotification);
                ReportFileDialogs::openReport (file, extension);
            };
        });
    pageLabel.setText (started ? utf8 (pdf ? "PDF를 저장하는 중..." : "HTML을 저장하는 중...")
                               : utf8 ("다른 파일 작업이 아직 진행 중입니다."),
                       juce::dontSendNotification);
}

void ReportPreview::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Each event turns at most one page, however large its delta, and movements within 0.05 are
    // ignored; showPage stops at both ends.
    if (wheel.deltaY < -0.05f)
        showPage (currentPage + 1);
    else if (wheel.deltaY > 0.05f)
        showPage (currentPage - 1);
}

void ReportPreview::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    // Leaves 56 pixels above for the button bar and 36 below for the hint: at 900 x 980 the area
    // is 880 x 888.
    const auto area =
        juce::Rectangle<int> (10, 56, std::max (0, getWidth() - 20), std::max (0, getHeight() - 92));
    if (pages.empty())
    {
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText (utf8 (rendering ? "리포트 페이지를 그리는 중입니다..." : "표시할 페이지가 없습니다."),
                    area, juce::Justification::centred);
        return;
    }

    const auto& page = pages[(size_t) currentPage];
    const auto aspect = (float) page.getWidth() / (float) std::max (page.getHeight(), 1);
    // Fits the height first, then the width if that is too wide. With aspect 0.7, an 880 x 888
    // area gives about 622 x 888; one 480 wide gives 480 x 686.
    auto h = (float) area.getHeight();
    auto w = h * aspect;
    if (w > (float) area.getWidth())
    {
        w = (float) area.getWidth();
        h = w / aspect;
    }
    const auto centreX = (float) (10 + area.getWidth() / 2);
    const juce::Rectangle<float> pageRect (centreX - w / 2.0f, (float) area.getY(), w, h);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
    g.fillRoundedRectangle (pageRect.getX() - 3.0f, (float) area.getY(), w + 6.0f, h + 6.0f, 4.0f);
    // drawImage uses the alpha of the current colour, so without this the page would be drawn
    // translucent.
    g.setOpacity (1.0f);
    g.drawImage (page, pageRect, juce::RectanglePlacement::stretchToFit);
    g.setColour (juce::Colour (0xff38383a));
    g.drawRect (pageRect, 1.0f);
}

void ReportPreview::resized()
{
    // Each removeFrom call shrinks bar, so the order of the calls sets the layout: PDF takes the
    // right edge and HTML sits to its left.
    auto bar = getLocalBounds().removeFromTop (40).reduced (10, 6);
    prevButton.setBounds (bar.removeFromLeft (80));
    bar.removeFromLeft (6);
    nextButton.setBounds (bar.removeFromLeft (80));
    bar.removeFromLeft (10);
    pageLabel.setBounds (bar.removeFromLeft (90));
    pdfButton.setBounds (bar.removeFromRight (130));
    bar.removeFromRight (8);
    htmlButton.setBounds (bar.removeFromRight (140));
    hintLabel.setBounds (getLocalBounds().removeFromBottom (24).reduced (12, 2));
}
