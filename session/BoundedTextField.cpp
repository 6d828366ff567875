#include "session/BoundedTextField.h"

namespace
{
/** How many characters long the unbroken word is that ends where the character at `end` starts. */
int wordLengthBefore (const juce::String& text, int end)
{
    int length = 0, index = 0;
    for (auto c = text.getCharPointer(); !c.isEmpty() && index < end; ++c, ++index)
        length = juce::CharacterFunctions::isWhitespace (*c) ? 0 : length + 1;
    return length;
}
} // namespace

/** Cuts what the user types or pastes to what the bounds still allow at the caret, and tells the field's
    owner when it left something out. */
class BoundedTextField::InputBounds : public juce::TextEditor::InputFilter
{
public:
    explicit InputBounds (BoundedTextField& fieldToTell) : field (fieldToTell) {}

    juce::String filterNewText (juce::TextEditor& editor, const juce::String& input) override
    {
        const auto text = editor.getText();
        const auto replaced = editor.getHighlightedRegion();
        const int room = maxShownChars - (text.length() - replaced.getLength());
        const int fitting = fittingLength (input, room, wordLengthBefore (text, replaced.getStart()));
        if (!(input.getCharPointer() + fitting).isEmpty() && field.onInputCut)
            field.onInputCut();
        return input.substring (0, fitting);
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
    for (auto c = text.getCharPointer(); !c.isEmpty() && length < limit; ++c, ++length)
    {
        word = juce::CharacterFunctions::isWhitespace (*c) ? 0 : word + 1;
        if (word > maxWordChars)
            break;
    }
    return juce::jmax (0, length);
}

void BoundedTextField::setText (const juce::String& text)
{
    const int shownChars = fittingLength (text, maxShownChars);
    // Found by walking the shown part only: the rest is neither copied nor counted.
    const auto hiddenStart = text.getCharPointer() + shownChars;
    whole = text;
    hiddenByteOffset = (size_t) (hiddenStart.getAddress() - text.getCharPointer().getAddress());
    cut = !hiddenStart.isEmpty();
    editor.setText (text.substring (0, shownChars), false);
    // What the editor gives back, which is what an unchanged editor gives later.
    shown = editor.getText();
}

juce::CharPointer_UTF8 BoundedTextField::hiddenPart() const noexcept
{
    return juce::CharPointer_UTF8 (whole.toRawUTF8() + hiddenByteOffset);
}

int BoundedTextField::getHiddenLength() const
{
    return cut ? (int) hiddenPart().length() : 0;
}

juce::String BoundedTextField::getText() const
{
    auto text = editor.getText();
    if (text == shown)
        return whole;
    // A field the user has emptied is empty: the part it never showed goes with the rest.
    if (text.isEmpty() || !cut)
        return text;
    text.appendCharPointer (hiddenPart());
    return text;
}
