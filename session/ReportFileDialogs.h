#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The file dialogs of the save and report actions, with the pieces they share: proposed names in the
    documents folder, the forced extension with a question about the final name, and opening a written
    report with the desktop's default application (without a shell).

    The chooser, the overwrite question and the opener can be replaced process-wide, so that tests drive
    the actions without native dialogs and open nothing.
*/
class ReportFileDialogs
{
public:
    struct Request
    {
        juce::String title;
        juce::File proposed;
        juce::String pattern;
        bool save = true;
        juce::String extension; // required extension of a save, without the dot
    };

    using Done = std::function<void (const juce::File&)>;

    ReportFileDialogs();
    ~ReportFileDialogs();

    /** Asks for a file. A save gets the required extension; when that changes the chosen name and a file
        of the final name exists, the user is asked again about that name. `done` runs with the final file,
        and not at all when the user cancels. A new request replaces (and so closes) the previous one. */
    void ask (const Request& request, Done done);

    /** The user's documents folder, made when it does not exist yet; the home folder when it cannot be
        made; an empty file when neither is known. */
    static juce::File documentsFolder();

    /** A file in the documents folder: the legal file name of "base stamp" plus the extension. */
    static juce::File proposedFile (const juce::String& base, const juce::String& stamp,
                                    const juce::String& extension);

    /** The file with the extension, unless it already has it (compared without case). */
    static juce::File withExtension (const juce::File& file, const juce::String& extension);

    /** Opens a report just written with the default application: only an existing file with the expected
        extension, started with an argument list (no shell sees the name). */
    static void openReport (const juce::File& file, const juce::String& extension);

    using Chooser = std::function<void (const Request&, Done)>;
    using OverwriteQuestion = std::function<void (const juce::File&, std::function<void (bool)>)>;
    using Opener = std::function<void (const juce::File&)>;
    static Chooser& chooserForTests();
    static OverwriteQuestion& overwriteQuestionForTests();
    static Opener& openerForTests();

    /** The native chooser of the request in progress (null when none, or when a test chooser runs). */
    juce::FileChooser* getChooser() const noexcept { return chooser.get(); }

private:
    void finish (const Request& request, const juce::File& chosen, Done done);

    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> alive;
};
