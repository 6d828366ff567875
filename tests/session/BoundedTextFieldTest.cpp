#include "session/BoundedTextField.h"

#include <gtest/gtest.h>

namespace
{
juce::String word (int length, const char* letter = "a")
{
    return juce::String::repeatedString (juce::String::fromUTF8 (letter), length);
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

TEST (BoundedTextField, TypedAndPastedTextKeepsWithinTheBounds)
{
    juce::TextEditor editor;
    editor.setMultiLine (true);
    BoundedTextField field (editor);

    editor.insertTextAtCaret (word (1 << 20));
    EXPECT_EQ (editor.getText().length(), BoundedTextField::maxWordChars) << "a pasted blob is cut";
    editor.insertTextAtCaret ("b");
    EXPECT_EQ (editor.getText().length(), BoundedTextField::maxWordChars) << "the word grows no longer";
    editor.insertTextAtCaret (" b");
    EXPECT_EQ (editor.getText().length(), BoundedTextField::maxWordChars + 2) << "a new word may start";

    editor.setText ({}, false);
    editor.insertTextAtCaret (juce::String::repeatedString ("word ", 4000));
    EXPECT_EQ (editor.getText().length(), BoundedTextField::maxShownChars);
    EXPECT_EQ (field.getText(), editor.getText());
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
        {"text up to the field's bound", {}, juce::String::repeatedString ("word ", maxShown / 5), false},
        {"a letter typed into a full field", juce::String::repeatedString ("word ", maxShown / 5), "b", true},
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
