#pragma once

#include "session/ReportFileDialogs.h"
#include "session/ReportImageList.h"
#include "session/SessionData.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Pages through the PDF report before it is saved (the very pages the PDF holds) and saves it as PDF or
    HTML from the data it was given. */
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

    Session::Data data;
    ReportImageList images;
    std::vector<juce::Image> pages;
    int currentPage = 0;
    juce::TextButton prevButton, nextButton, pdfButton, htmlButton;
    juce::Label pageLabel, hintLabel;
    ReportFileDialogs fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportPreview)
};
