#pragma once

#include "app/PanelActivity.h"
#include "session/BoundedTextField.h"
#include "session/FileWorker.h"
#include "session/ReportFileDialogs.h"
#include "session/LoadedJob.h"
#include "session/ReportImageList.h"
#include "session/SessionData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <utility>

/** The "Save & Report" screen: the job details, a summary of what would be saved, and the six actions
    (preview, PDF, session save and load, HTML report, CSV). Every outcome goes to the status line.

    The file work of an action (encoding, writing, reading, rendering the report pages) runs on a worker
    thread while the status line says what is being done above a moving progress bar; its outcome is shown,
    and a loaded job restored, on the message thread. While one runs, the other actions are refused. Closing
    the screen waits for a file being written, never for a load, which is left to stop on its own.

    The screen sees other screens only through the three function objects its owner installs.
*/
class SessionPanel : public juce::Component, public PanelActivity
{
public:
    SessionPanel();
    ~SessionPanel() override;

    /** The measured part of the job record (reference levels, channels, distortion, acoustics). */
    std::function<Session::Data()> dataProvider;
    /** Called with the record after a successful load. */
    std::function<void (const Session::Data&)> onSessionLoaded;
    /** Titled screen snapshots for the reports and the preview. */
    std::function<ReportImageList()> reportImagesProvider;

    /** The record every action but load works on: the provider's record, with what a loaded session
        file still contributes (see Session::LoadedJob), and the job details. */
    Session::Data collectData();
    void refreshSummary();

    void deactivate() override {}

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    /** Opens the preview window; replaceable so that tests can see what it gets. */
    std::function<void (Session::Data, ReportImageList)> previewLauncher;

    // Controls that tests and the host reach.
    juce::TextEditor& getTitleEditor() noexcept { return titleEditor; }
    juce::TextEditor& getVehicleEditor() noexcept { return vehicleEditor; }
    juce::TextEditor& getEngineerEditor() noexcept { return engineerEditor; }
    juce::TextEditor& getNotesEditor() noexcept { return notesEditor; }
    juce::TextButton& getPreviewButton() noexcept { return previewButton; }
    juce::TextButton& getPdfButton() noexcept { return pdfButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }
    juce::TextButton& getHtmlButton() noexcept { return htmlButton; }
    juce::TextButton& getCsvButton() noexcept { return csvButton; }
    juce::String getSummaryText() const { return summaryLabel.getText(); }
    juce::String getStatusText() const { return statusLabel.getText(); }
    /** True while the file work of an action runs. */
    bool isBusy() const noexcept { return worker.isBusy(); }
    bool isProgressShown() const { return progressBar.isVisible(); }

    /** The program version written into every record. */
    static constexpr const char* appVersion = "0.4.0";

private:
    void showPreview();
    void doPdf();
    void doSave();
    void doLoad();
    void doReport();
    void doCsv();

    void showLoaded (const Session::Data& data, const juce::File& file, const juce::String& notice);
    juce::String cutFieldsLine() const;
    /** What the status line says when the user typed or pasted a longer word than the named field lets in. */
    static juce::String inputCutLine (const char* fieldName);
    juce::String loadedFileLine() const;
    void setStatus (const juce::String& text);
    bool refuseWhileBusy();
    bool beginFileWork (const juce::String& runningText);
    void runFileWork (const juce::String& runningText, FileWorker::Job job);
    /** Says that the work begun got no thread, and takes the progress bar away. */
    void endUnstartedFileWork();
    ReportImageList takeImages() const;
    void askToSave (const juce::String& title, const juce::File& proposed, const juce::String& extension,
                    std::function<void (const juce::File&)> write);

    juce::Label titleLabel, vehicleLabel, engineerLabel, notesLabel;
    juce::TextEditor titleEditor, vehicleEditor, engineerEditor, notesEditor;
    // What the editors show of the job details is bounded; these keep the whole texts.
    BoundedTextField titleField{titleEditor}, vehicleField{vehicleEditor}, engineerField{engineerEditor},
        notesField{notesEditor};
    /** Each field with the name the status line gives it. */
    static const std::array<std::pair<BoundedTextField SessionPanel::*, const char*>, 4> namedFields;
    juce::TextButton previewButton, pdfButton, saveButton, loadButton, htmlButton, csvButton;
    juce::Label summaryLabel, statusLabel;
    double progress = -1.0; // a moving bar: the work does not report how far it is
    juce::ProgressBar progressBar{progress};
    FileWorker worker;
    ReportFileDialogs chooser;
    Session::LoadedJob loadedJob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionPanel)
};
