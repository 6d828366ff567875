#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A text of any length in a juce::TextEditor, which lays out text in a time that grows with its length and,
    in a multi-line editor that wraps words, far faster than that with the length of an unbroken word (a word
    of 100 KB held the message thread for seconds).

    A text given by setText (one read from a file) is shown up to the first of two bounds: its first
    maxShownChars characters, and of an unbroken word no more than its first maxWordChars. The field keeps
    the whole text. getText() gives it back unchanged while the editor holds what it was given; once the user
    has changed the shown part, it gives the editor's text followed by the part that is not shown, so an edit
    never loses the rest. Once the user has emptied the editor, or replaced all it showed, the part that was
    not shown goes with it (an undo back to what was shown brings it back).

    What the user types or pastes goes in whole, but for what the hang needs: in a multi-line editor no
    unbroken word grows past maxWordChars, counted together with the word it is typed into; what does not fit
    is left out, and onInputCut says so.

    Showing a text costs time in proportion to the part shown, however long the text: the part not shown is
    neither copied nor walked through until an edited field's text is asked for.
*/
class BoundedTextField
{
public:
    static constexpr int maxShownChars = 8000;
    /** A word of this length lays out in a few milliseconds (the time grows with the square of the length:
        1,000 characters took 4 ms in a wrapping editor, 2,000 about 20 ms and 8,000 about 250 ms), so that a
        long path or link goes in whole while the field stays within a frame. */
    static constexpr int maxWordChars = 1000;

    /** Fills the editor, which must outlive the field; installs the editor's input filter. */
    explicit BoundedTextField (juce::TextEditor& editorToFill);
    ~BoundedTextField();

    /** Shows as much of the text as the bounds allow and keeps the whole of it. */
    void setText (const juce::String& text);

    /** The whole text: as given while the editor shows it unchanged, else the editor's text and the rest. */
    juce::String getText() const;

    /** True when the editor shows only the first part of the text (and the user has not replaced it all). */
    bool isCut() const noexcept { return cut && !restDropped; }

    /** How many characters at the end of the text the editor does not show (it counts them: a time that
        grows with the length of that part). */
    int getHiddenLength() const;

    /** Called when the user typed or pasted a word longer than the editor lets in, after the rest of the
        word was left out. */
    std::function<void()> onInputCut;

    /** How many of the first characters of `text` fit within `limit` characters, no unbroken word of
        them longer than maxWordChars when the text follows a word of `wordBefore` characters. */
    static int fittingLength (const juce::String& text, int limit, int wordBefore = 0);

    /** What of `input` goes in between a word of `wordBefore` characters and one of `wordAfter`: every
        character but those that would make an unbroken word longer than maxWordChars. */
    static juce::String withinWordBound (const juce::String& input, int wordBefore, int wordAfter);

private:
    class InputBounds;

    /** Where the part of the text that is not shown starts. */
    juce::CharPointer_UTF8 hiddenPart() const noexcept;
    /** Before the user's input goes into the editor of a cut text: when it replaces all the editor shows, or
        goes into an emptied editor, the part not shown goes too; undone back to what was shown, it stays. */
    void noteInsertion (const juce::String& textBefore, juce::Range<int> replaced);

    juce::TextEditor& editor;
    juce::String whole, shown;   // shown: the editor's text right after setText()
    size_t hiddenByteOffset = 0; // where the part not shown starts in whole
    bool cut = false, restDropped = false;
    std::unique_ptr<InputBounds> inputBounds;

    JUCE_DECLARE_NON_COPYABLE (BoundedTextField)
};
