#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text of any length in a juce::TextEditor, which lays out text in a time that grows with its length and
    far faster than that with the length of an unbroken word (a word of 100 KB holds the message thread for
    seconds). The editor is given at most the text's first maxShownChars characters, and of an unbroken word
    no more than its first maxWordChars: the text is shown up to the first bound it reaches.

    The field keeps the whole text. getText() gives it back unchanged while the editor holds what it was
    given; once the user has changed the shown part, it gives the editor's text followed by the part that is
    not shown, so an edit never loses the rest, and once the user has emptied the editor, nothing. What the user types or pastes keeps within the same bounds.
*/
class BoundedTextField
{
public:
    static constexpr int maxShownChars = 8000;
    static constexpr int maxWordChars = 256;

    /** Fills the editor, which must outlive the field; installs the editor's input filter. */
    explicit BoundedTextField (juce::TextEditor& editorToFill);
    ~BoundedTextField();

    /** Shows as much of the text as the bounds allow and keeps the whole of it. */
    void setText (const juce::String& text);

    /** The whole text: as given while the editor shows it unchanged, else the editor's text and the rest. */
    juce::String getText() const;

    /** How many characters at the end of the text the editor does not show. */
    int getHiddenLength() const noexcept { return hiddenChars; }

    /** How many of the first characters of `text` fit within `limit` characters, no unbroken word of
        them longer than maxWordChars when the text follows a word of `wordBefore` characters. */
    static int fittingLength (const juce::String& text, int limit, int wordBefore = 0);

private:
    class InputBounds;

    juce::TextEditor& editor;
    juce::String whole, shown, hidden; // shown: the editor's text right after setText()
    int hiddenChars = 0;
    std::unique_ptr<InputBounds> inputBounds;

    JUCE_DECLARE_NON_COPYABLE (BoundedTextField)
};
