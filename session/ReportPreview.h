#pragma once

#include "session/FileWorker.h"
#include "session/ReportFileDialogs.h"
#include "session/ReportImageList.h"
#include "session/SessionData.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Pages through the PDF report before it is saved (the very pages the PDF holds) and saves it as PDF or
    HTML from the data it was given.

    The pages are rendered, and the files written, on a worker thread: the window opens at once and shows
    the pages when they are ready; a save asked for while another runs is refused in the page label. */
class ReportPreview : public juce::Component
{
public:
    ReportPreview (Session::Data data, ReportImageList images);
    ~ReportPreview() override;

    /** Opens a preview in its own dialog window "리포트 미리보기" and returns at once. */
    static void launch (Session::Data data, ReportImageList images);

    void showPage (int index);
    void savePdf();
    void saveHtml();

    int getCurrentPage() const noexcept { return currentPage; }
    int getNumPages() const noexcept { return (int) pages.size(); }
    /** True until the pages have been rendered. */
    bool isRendering() const noexcept { return rendering; }
    /** True while pages are rendered or a file is written. */
    bool isBusy() const noexcept { return worker.isBusy(); }
    juce::String getPageLabelText() const { return pageLabel.getText(); }
    juce::TextButton& getPrevButton() noexcept { return prevButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getPdfButton() noexcept { return pdfButton; }
    juce::TextButton& getHtmlButton() noexcept { return htmlButton; }

    /** The default file name without extension: title (or "TZO report") and today's date. */
    juce::String defaultBaseName() const;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static void styleDarkButton (juce::TextButton& button);

private:
    void save (const juce::String& dialogTitle, const juce::String& extension);
    void write (const juce::File& file, const juce::String& extension);
    void setButtonsEnabled();

    Session::Data data;
    ReportImageList images;
    std::vector<juce::Image> pages;
    bool rendering = true;
    int currentPage = 0;
    juce::TextButton prevButton, nextButton, pdfButton, htmlButton;
    juce::Label pageLabel, hintLabel;
    ReportFileDialogs fileChooser;
    FileWorker worker; // reads data, images and pages: the first member to go

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportPreview)
};
