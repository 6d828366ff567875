#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The dark, flat look of the main window: near-black surfaces, grey text, a blue accent and rounded,
    pill-like controls. MainComponent owns one and installs it on itself, so every child draws with it.

    Constructing one also makes sure the framework's default sans-serif typeface can draw Hangul
    (see installDefaultTypefaces).
*/
class TZOLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TZOLookAndFeel();

    /** Points the framework's default sans-serif typeface, for every look and feel, at a typeface that
        has Hangul glyphs (NanumGothic). Safe to call more than once; returns the typeface name in use
        (empty when no Hangul-capable typeface is installed and the framework's default is kept). */
    static juce::String installDefaultTypefaces();

    /** Corner radius of a text button of the given height: a pill from 46 px up, else 12. */
    static float buttonCornerRadius (float buttonHeight) noexcept;

    /** Height of the switch that a toggle button of the given height draws (clamped to 24..30). */
    static float switchHeightFor (float buttonHeight) noexcept;

    /** The face colour a button is filled with, given its base colour and state. */
    static juce::Colour buttonFaceColour (juce::Colour base, bool highlighted, bool down, bool enabled);

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    /** How many lines a label's text may take: two, or as many of its font's as a taller label holds. */
    static int linesOf (const juce::Label& label);
    /** The fewest lines drawLabel needs to draw a text whole in a label labelWidth wide, in that font (at a
        horizontal scale of 1): it balances the lines of a fitted text, so it may need more than the text
        wrapped word by word takes. */
    static int linesNeeded (const juce::String& text, const juce::Font& font, int labelWidth);
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The palette, shared with the charts and the helpers that colour buttons. */
    struct Palette
    {
        static constexpr juce::uint32 background = 0xff000000;
        static constexpr juce::uint32 popupBackground = 0xff1c1c1e;
        static constexpr juce::uint32 controlFace = 0xff26262a;
        static constexpr juce::uint32 listBackground = 0xff2c2c2e;
        static constexpr juce::uint32 track = 0xff323238;
        static constexpr juce::uint32 outline = 0xff38383a;
        static constexpr juce::uint32 neutralOutline = 0xff2e2e34;
        static constexpr juce::uint32 secondaryText = 0xff9a9aa2;
        static constexpr juce::uint32 disabledTick = 0xff6e6e76;
        static constexpr juce::uint32 accent = 0xff0a84ff;
        static constexpr juce::uint32 switchOn = 0xff30d158;
        static constexpr juce::uint32 primaryText = 0xffffffff;
    };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TZOLookAndFeel)
};
