#include "session/BoundedTextField.h"

#include <gtest/gtest.h>

namespace
{
juce::String word (int length, const char* letter = "a")
{
    return juce::String::repeatedString (juce::String::fromUTF8 (letter), length);
}

/** A link of a thousand characters, as a shared document's address can be: one unbroken word. */
juce::String longLink()
{
    return "https://example.org/share/" + word (1000 - 26, "k");
}

/** The longest unbroken word of a text. */
int longestWord (const juce::String& text)
{
    int longest = 0, current = 0;
    for (auto c = text.getCharPointer(); !c.isEmpty(); ++c)
    {
        current = juce::CharacterFunctions::isWhitespace (*c) ? 0 : current + 1;
        longest = std::max (longest, current);
    }
    return longest;
}
} // namespace

TEST (BoundedTextField, ShowsTheTextUpToTheFirstBoundItReaches)
{
    constexpr int maxWord = BoundedTextField::maxWordChars, maxShown = BoundedTextField::maxShownChars;
    const juce::String lines = juce::String::repeatedString ("one line of notes\n", 1000); // 18,000 chars
    const struct
    {
        const char* what;
        juce::String text;
        int shown;
    } cases[]{
        {"empty", {}, 0},
        {"ordinary notes", "first line\nsecond line", 22},
        {"a word at the bound", word (maxWord), maxWord},
        {"a word one past the bound", word (maxWord + 1), maxWord},
        {"a word of a megabyte after a line", "line\n" + word (1 << 20), 5 + maxWord},
        {"a Korean word of 300 thousand", word (300000, "가"), maxWord},
        {"long ordinary text", lines, maxShown},
        {"two long words, each within the bound", word (200) + " " + word (200), 401},
        {"a link of a thousand characters", "see " + longLink(), 4 + 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (BoundedTextField::fittingLength (c.text, maxShown), c.shown);
    }
    // A word that goes on from the one before the caret counts from its start.
    EXPECT_EQ (BoundedTextField::fittingLength ("abc def", 100, maxWord - 1), 1);
    EXPECT_EQ (BoundedTextField::fittingLength (" def", 100, maxWord), 4);
}

TEST (BoundedTextField, GivesTheWholeTextBackAndKeepsTheRestThroughAnEdit)
{
    juce::TextEditor editor;
    editor.setMultiLine (true);
    BoundedTextField field (editor);
    const auto notes =
        juce::String::fromUTF8 ("첫 줄\r\n") + word (1 << 20) + juce::String::fromUTF8 (" 끝\n");
    field.setText (notes);

    const int shownChars = BoundedTextField::fittingLength (notes, BoundedTextField::maxShownChars);
    EXPECT_LE (editor.getText().length(), BoundedTextField::maxShownChars);
    EXPECT_LE (longestWord (editor.getText()), BoundedTextField::maxWordChars);
    EXPECT_EQ (field.getHiddenLength(), notes.length() - shownChars);
    EXPECT_TRUE (field.getText() == notes) << "unchanged, the text comes back whole (its CR LF too)";

    // Typed at the start: the shown part changes as the editor keeps it, the rest stays behind it.
    const auto shownBefore = editor.getText();
    editor.setCaretPosition (0);
    editor.insertTextAtCaret (juce::String::fromUTF8 ("새 메모 "));
    EXPECT_TRUE (field.getText() ==
                 juce::String::fromUTF8 ("새 메모 ") + shownBefore + notes.substring (shownChars));

    // Emptied by the user, the field is empty: the part never shown goes too.
    editor.selectAll();
    editor.insertTextAtCaret ({});
    EXPECT_TRUE (field.getText().isEmpty());

    // A short text replaces the long one whole.
    field.setText ("short");
    EXPECT_EQ (field.getHiddenLength(), 0);
    EXPECT_EQ (field.getText(), "short");
    editor.setText ("typed over", false);
    EXPECT_EQ (field.getText(), "typed over");
}

// Typing and pasting are bounded only where a text editor hangs: in an unbroken word of a multi-line editor
// that wraps words. Long ordinary text goes in whole, and so does any text in a one-line field.
TEST (BoundedTextField, TypedAndPastedTextGoesInWholeButForALongWordInTheNotes)
{
    const auto ordinary = juce::String::repeatedString ("word ", 4000); // 20,000 characters
    for (const bool multiLine : {true, false})
    {
        SCOPED_TRACE (multiLine ? "notes" : "one line");
        juce::TextEditor editor;
        editor.setMultiLine (multiLine);
        BoundedTextField field (editor);
        editor.insertTextAtCaret (ordinary);
        EXPECT_EQ (field.getText(), ordinary);

        editor.setText ({}, false);
        editor.insertTextAtCaret (word (1 << 20));
        EXPECT_EQ (editor.getText().length(), multiLine ? BoundedTextField::maxWordChars : 1 << 20);
        EXPECT_EQ (field.getText(), editor.getText());
    }

    juce::TextEditor notes;
    notes.setMultiLine (true);
    BoundedTextField field (notes);
    notes.insertTextAtCaret (word (BoundedTextField::maxWordChars));
    notes.insertTextAtCaret ("b");
    EXPECT_EQ (notes.getText().length(), BoundedTextField::maxWordChars) << "the word grows no longer";
    notes.insertTextAtCaret (" b");
    EXPECT_EQ (notes.getText().length(), BoundedTextField::maxWordChars + 2) << "a new word may start";
}

// A word typed or pasted into another counts together with both parts of the word it goes into; of a word
// that would grow too long, the characters that overflow are left out and the rest of the input goes in.
TEST (BoundedTextField, AWordPastedIntoAnotherIsBoundedAsAWhole)
{
    constexpr int maxWord = BoundedTextField::maxWordChars;
    const struct
    {
        const char* what;
        int before, after;
        juce::String input, kept;
    } cases[]{
        {"ordinary text", 0, 0, "two words", "two words"},
        {"a word at the bound", 0, 0, word (maxWord), word (maxWord)},
        {"a word one past the bound", 0, 0, word (maxWord + 1), word (maxWord)},
        {"into the middle of a word of 200", 100, 100, word (maxWord), word (maxWord - 200)},
        {"before a word that fills the bound", 0, maxWord, word (5), {}},
        {"a space into a full word", 100, maxWord - 100, " ", " "},
        {"words that end the one before and start the one after", maxWord - 6, maxWord - 6,
         "bbbbbbbbbb c dddddddddd", "bbbbbb c dddddd"},
        {"a blob between ordinary words", 0, 0, "one " + word (4 * maxWord) + " two",
         "one " + word (maxWord) + " two"},
        {"a Korean word", 0, 0, word (maxWord + 44, "가"), word (maxWord, "가")},
        {"a link of a thousand characters", 0, 0, "see " + longLink(), "see " + longLink()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (BoundedTextField::withinWordBound (c.input, c.before, c.after), c.kept);
    }

    // Through the editor: 150 characters pasted into the middle of a word 56 short of the bound make a word
    // of the bound.
    juce::TextEditor editor;
    editor.setMultiLine (true);
    BoundedTextField field (editor);
    int told = 0;
    field.onInputCut = [&told] { ++told; };
    editor.setText ("start " + word (maxWord - 56) + " end", false);
    editor.setCaretPosition (6 + 100);
    editor.insertTextAtCaret (word (150, "b"));
    EXPECT_EQ (longestWord (editor.getText()), maxWord);
    EXPECT_EQ (told, 1);
}

TEST (BoundedTextField, TellsWhenTypedOrPastedTextWasCut)
{
    constexpr int maxWord = BoundedTextField::maxWordChars, maxShown = BoundedTextField::maxShownChars;
    const struct
    {
        const char* what;
        juce::String before, input;
        bool cut;
    } cases[]{
        {"a short paste", {}, "a few words", false},
        {"a word at the bound", {}, word (maxWord), false},
        {"a pasted blob", {}, word (1 << 20), true},
        {"a letter typed onto a word at the bound", word (maxWord), "b", true},
        {"a space typed after a word at the bound", word (maxWord), " ", false},
        {"text past the bound a file's text is shown to",
         {},
         juce::String::repeatedString ("word ", maxShown),
         false},
        {"a letter typed after that", juce::String::repeatedString ("word ", maxShown), "b", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::TextEditor editor;
        editor.setMultiLine (true);
        BoundedTextField field (editor);
        int told = 0;
        field.onInputCut = [&] { ++told; };
        editor.setText (c.before, false);
        editor.moveCaretToEnd();
        editor.insertTextAtCaret (c.input);
        EXPECT_EQ (told, c.cut ? 1 : 0);
        EXPECT_EQ (editor.getText().length() - c.before.length() < c.input.length(), c.cut);
    }
}

// When the user replaces all a field shows, or empties it and types anew, the part it never showed goes with
// what it showed: the field's text is what was typed.
TEST (BoundedTextField, ReplacingAllThatIsShownDropsThePartNotShown)
{
    const auto type = [] (juce::TextEditor& e, const juce::String& text)
    {
        for (auto c = text.getCharPointer(); !c.isEmpty(); ++c)
            e.keyPressed (juce::KeyPress (0, {}, *c));
    };
    const auto backspace = [] (juce::TextEditor& e)
    { e.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)); };
    const struct
    {
        const char* what;
        std::function<void (juce::TextEditor&)> replace;
    } cases[]{
        {"select all and type",
         [&] (juce::TextEditor& e)
         {
             e.selectAll();
             type (e, "New note");
         }},
        {"select all and paste",
         [] (juce::TextEditor& e)
         {
             e.selectAll();
             e.insertTextAtCaret ("New note");
         }},
        {"select all, delete, type",
         [&] (juce::TextEditor& e)
         {
             e.selectAll();
             backspace (e);
             type (e, "New note");
         }},
        {"delete every character, type",
         [&] (juce::TextEditor& e)
         {
             e.moveCaretToEnd();
             while (e.getTotalNumChars() > 0)
                 backspace (e);
             type (e, "New note");
         }},
    };
    for (const bool multiLine : {true, false})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (multiLine ? " (notes)" : " (one line)"));
            juce::TextEditor editor;
            editor.setMultiLine (multiLine);
            BoundedTextField field (editor);
            field.setText ("first " + word (1 << 20) + " the old note's last words");
            ASSERT_TRUE (field.isCut());
            c.replace (editor);
            EXPECT_EQ (field.getText(), "New note");
            EXPECT_FALSE (field.isCut());
        }

    // Undone back to what was shown, the field has its whole text again, and an edit keeps the rest.
    juce::TextEditor editor;
    editor.setMultiLine (true);
    BoundedTextField field (editor);
    const auto text = "first " + word (1 << 20) + " the old note's last words";
    field.setText (text);
    editor.selectAll();
    editor.insertTextAtCaret ("New note");
    ASSERT_EQ (field.getText(), "New note");
    while (editor.getText() != "first " + word (BoundedTextField::maxWordChars) && editor.undo())
    {
    }
    EXPECT_TRUE (field.getText() == text);
    editor.setCaretPosition (0);
    editor.insertTextAtCaret ("new ");
    EXPECT_TRUE (field.getText() == "new " + text);
}
