/*
 * Asks the user for a file, passes the final name to a callback, and opens written files with the
 * desktop's opener. ask starts a chooser whose result goes to finish, which forces the extension
 * of a save and may put a second question before done runs. These answers can arrive after the
 * object is gone, so the callbacks hold a weak token of alive and do nothing once it has expired.
 * Process-wide function slots, empty by default, replace the native dialogs and the opener when
 * filled.
 */
#include "session/ReportFileDialogs.h"

namespace
{
void askOverwriteNatively (const juce::File& file, std::function<void (bool)> answer)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (juce::String::fromUTF8 ("파일 바꾸기"))
                       .withMessage (file.getFileName() +
                                     juce::String::fromUTF8 (" 파일이 이미 있습니다. 바꾸시겠습니까?"))
                       .withButton (juce::String::fromUTF8 ("바꾸기"))
                       .withButton (juce::String::fromUTF8 ("취소"));
    // The first button gives 1; the cancel button gives another value and so counts as a no.
    juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
}

void openNatively (const juce::File& file)
{
    // Started from an argument list, so no shell interprets the name; finished openers are reaped here.
    static std::vector<std::unique_ptr<juce::ChildProcess>> running;
    running.erase (
        std::remove_if (running.begin(), running.end(), [] (const auto& p) { return !p->isRunning(); }),
        running.end());
    auto process = std::make_unique<juce::ChildProcess>();
    // The flags of 0 ask for no output, so no pipe has to be read. A started process is kept in
    // the list until a later call finds it finished.
    if (process->start (juce::StringArray{"xdg-open", file.getFullPathName()}, 0))
        running.push_back (std::move (process));
}
} // namespace

// The value is not read; only the lifetime of the pointer counts, as it ends with this object.
ReportFileDialogs::ReportFileDialogs() : alive (std::make_shared<bool> (true)) {}

ReportFileDialogs::~ReportFileDialogs()
{
    chooser.reset();
}

ReportFileDialogs::Chooser& ReportFileDialogs::chooserForTests()
{
    static Chooser chooser;
    return chooser;
}

ReportFileDialogs::OverwriteQuestion& ReportFileDialogs::overwriteQuestionForTests()
{
    static OverwriteQuestion question;
    return question;
}

ReportFileDialogs::Opener& ReportFileDialogs::openerForTests()
{
    static Opener opener;
    return opener;
}

juce::File ReportFileDialogs::documentsFolder()
{
    // A fresh account may have no documents folder yet: it is made, so that the proposed name can be saved
    // as it is; where it cannot be made, the home folder is proposed.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The tests stop at the first that holds, so a folder is created only when its path is known
    // and it does not exist.
    if (documents == juce::File() || documents.isDirectory() || documents.createDirectory().wasOk())
        return documents;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return home.isDirectory() ? home : juce::File();
}

juce::File ReportFileDialogs::proposedFile (const juce::String& base, const juce::String& stamp,
                                            const juce::String& extension)
{
    // The extension is added after the clean-up, so shortening or removing characters cannot
    // damage it: "a/b" and "s" with "pdf" give "ab s.pdf".
    const auto name = juce::File::createLegalFileName (base + " " + stamp) + "." + extension;
    const auto folder = documentsFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile (name);
}

juce::File ReportFileDialogs::withExtension (const juce::File& file, const juce::String& extension)
{
    if (file.getFileExtension().equalsIgnoreCase ("." + extension))
        return file;
    // Replaces an existing extension instead of adding a second one: "a.txt" becomes "a.pdf".
    return file.withFileExtension (extension);
}

void ReportFileDialogs::openReport (const juce::File& file, const juce::String& extension)
{
    if (!file.existsAsFile() || !file.getFileExtension().equalsIgnoreCase ("." + extension))
        return;
    if (auto& opener = openerForTests())
        opener (file);
    else
        openNatively (file);
}

void ReportFileDialogs::ask (const Request& request, Done done)
{
    chooser.reset();
    std::weak_ptr<bool> token = alive;
    // Holds copies of request and done, because the choice can arrive after ask has returned.
    auto finishIfAlive = [this, token, request, done] (const juce::File& chosen)
    {
        if (!token.expired())
            finish (request, chosen, done);
    };

    if (auto& testChooser = chooserForTests())
    {
        testChooser (request, finishIfAlive);
        return;
    }

    chooser = std::make_unique<juce::FileChooser> (request.title, request.proposed, request.pattern, true);
    const int flags =
        request.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                           juce::FileBrowserComponent::warnAboutOverwriting
                     : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (flags,
                          [finishIfAlive] (const juce::FileChooser& fc) { finishIfAlive (fc.getResult()); });
}

void ReportFileDialogs::finish (const Request& request, const juce::File& chosen, Done done)
{
    if (chosen == juce::File())
        return; // cancelled
    if (!request.save)
    {
        done (chosen);
        return;
    }

    const auto target = withExtension (chosen, request.extension);
    // A name that did not change was already covered by the chooser's own overwrite warning.
    // Typing "a" for a pdf while "a.pdf" exists is the case that goes on to the question below.
    if (target == chosen || !target.exists())
    {
        done (target);
        return;
    }

    // The dialog asked about the name the user typed; the file that would be replaced is another one.
    std::weak_ptr<bool> token = alive;
    // The token is tested again, since the object may be destroyed while the question is open; a
    // no ends the request without calling done.
    auto answer = [token, target, done] (bool replace)
    {
        if (replace && !token.expired())
            done (target);
    };
    if (auto& question = overwriteQuestionForTests())
        question (target, answer);
    else
        askOverwriteNatively (target, answer);
}
