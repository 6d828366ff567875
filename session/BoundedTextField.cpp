#include "session/BoundedTextField.h"

#include "engine/ShownText.h"

namespace
{
bool isSpace (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isWhitespace (c);
}

/** How many characters long the unbroken word is that ends where the character at `end` starts. */
int wordLengthBefore (const juce::String& text, int end)
{
    int length = 0, index = 0;
    for (auto c = text.getCharPointer(); !c.isEmpty() && index < end; ++c, ++index)
        length = isSpace (*c) ? 0 : length + 1;
    return length;
}

/** How many characters long the unbroken word is that starts with the character at `start`. */
int wordLengthFrom (const juce::String& text, int start)
{
    auto c = text.getCharPointer();
    for (int index = 0; !c.isEmpty() && index < start; ++index)
        ++c;
    int length = 0;
    for (; !c.isEmpty() && !isSpace (*c); ++c)
        ++length;
    return length;
}
} // namespace

/** Keeps what the user types or pastes into a multi-line editor within the word bound, counting the word it
    goes into on both sides of the caret, and tells the field's owner when it left something out. Tells the
    field when the user replaces all the editor shows, or types into an emptied editor. */
class BoundedTextField::InputBounds : public juce::TextEditor::InputFilter
{
public:
    explicit InputBounds (BoundedTextField& fieldToTell) : field (fieldToTell) {}

    juce::String filterNewText (juce::TextEditor& editor, const juce::String& input) override
    {
        const auto text = editor.getText();
        const auto replaced = editor.getHighlightedRegion();
        if (field.cut)
            field.noteInsertion (text, replaced);
        // Only a word that wraps can hold the editor: a one-line editor takes any input as it is.
        if (!editor.isMultiLine())
            return input;
        const auto kept = withinWordBound (input, wordLengthBefore (text, replaced.getStart()),
                                           wordLengthFrom (text, replaced.getEnd()));
        if (kept.length() < input.length() && field.onInputCut)
            field.onInputCut();
        return kept;
    }

private:
    BoundedTextField& field;
};

BoundedTextField::BoundedTextField (juce::TextEditor& editorToFill)
    : editor (editorToFill), inputBounds (std::make_unique<InputBounds> (*this))
{
    editor.setInputFilter (inputBounds.get(), false);
}

BoundedTextField::~BoundedTextField()
{
    editor.setInputFilter (nullptr, false);
}

int BoundedTextField::fittingLength (const juce::String& text, int limit, int wordBefore)
{
    int length = 0, word = wordBefore;
    juce::juce_wchar last = 0;
    auto c = text.getCharPointer();
    for (; !c.isEmpty() && length < limit; last = *c, ++c, ++length)
    {
        word = isSpace (*c) ? 0 : word + 1;
        if (word > maxWordChars)
            break;
    }
    // The first half of a pair goes with its second.
    if (length > 0 && ShownText::splitsPair (last, *c))
        --length;
    return length;
}

juce::String BoundedTextField::withinWordBound (const juce::String& input, int wordBefore, int wordAfter)
{
    // The input's last unbroken run goes on into the word after the caret: it has that much less room.
    int lastRunStart = 0, index = 0;
    for (auto c = input.getCharPointer(); !c.isEmpty(); ++c, ++index)
        if (isSpace (*c))
            lastRunStart = index + 1;

    juce::String kept;
    kept.preallocateBytes (input.getNumBytesAsUTF8());
    int word = wordBefore;
    index = 0;
    bool wordFull = false; // the rest of the word is left out once one character of it was
    for (auto c = input.getCharPointer(); !c.isEmpty(); ++c, ++index)
    {
        const auto character = *c;
        if (isSpace (character))
        {
            word = 0;
            wordFull = false;
            kept += character;
            continue;
        }
        // A pair goes in whole or not at all: its first half only where its second has room too.
        const int room = maxWordChars - (index >= lastRunStart ? wordAfter : 0) -
                         (ShownText::splitsPair (character, *(c + 1)) ? 1 : 0);
        wordFull = wordFull || word >= room;
        if (wordFull)
            continue;
        ++word;
        kept += character;
    }
    return kept;
}

void BoundedTextField::setText (const juce::String& text)
{
    const int shownChars = fittingLength (text, maxShownChars);
    // Found by walking the shown part only: the rest is neither copied nor counted.
    const auto hiddenStart = text.getCharPointer() + shownChars;
    whole = text;
    hiddenByteOffset = (size_t) (hiddenStart.getAddress() - text.getCharPointer().getAddress());
    cut = !hiddenStart.isEmpty();
    restDropped = false;
    editor.setText (text.substring (0, shownChars), false);
    // What the editor gives back, which is what an unchanged editor gives later.
    shown = editor.getText();
}

void BoundedTextField::noteInsertion (const juce::String& textBefore, juce::Range<int> replaced)
{
    // Back at what was shown (undone), the field is whole again until all of it is replaced.
    if (textBefore == shown)
        restDropped = false;
    if (textBefore.isEmpty() || (replaced.getStart() <= 0 && replaced.getEnd() >= textBefore.length()))
        restDropped = true;
}

juce::CharPointer_UTF8 BoundedTextField::hiddenPart() const noexcept
{
    return juce::CharPointer_UTF8 (whole.toRawUTF8() + hiddenByteOffset);
}

int BoundedTextField::getHiddenLength() const
{
    return isCut() ? (int) hiddenPart().length() : 0;
}

juce::String BoundedTextField::getText() const
{
    auto text = editor.getText();
    if (text == shown)
        return whole;
    // A field the user has emptied is empty: the part it never showed goes with the rest.
    if (text.isEmpty() || !isCut())
        return text;
    text.appendCharPointer (hiddenPart());
    return text;
}
