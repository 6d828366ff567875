/*
 * Draws the program's controls and chooses a typeface that can show Hangul. The constructor sets
 * the typeface, then fills the colour table from the palette. Some drawing methods read that table
 * through findColour, so one component can have a colour of its own; others take palette constants
 * directly, and a colour set on the component does not reach them. Corner radius, switch height,
 * face tint and line counts come from static helpers without state. The typeface choice is made
 * once per process and shared by every instance.
 */
#include "app/TZOLookAndFeel.h"

namespace
{
using P = TZOLookAndFeel::Palette;

// Typefaces with Hangul glyphs, most preferred first.
const char* const hangulTypefaces[] = {"NanumGothic", "NanumBarunGothic", "NanumSquare", "UnDotum"};
} // namespace

// Both steps are initialisers of function-local statics, so the font search and the change to the
// default look and feel happen on the first call only; later calls just return the same name. A
// typeface installed while the program runs is therefore not noticed.
juce::String TZOLookAndFeel::installDefaultTypefaces()
{
    static const juce::String chosen = []
    {
        auto names = juce::Font::findAllTypefaceNames();
        // The candidates' order decides, not that of the installed fonts: with UnDotum and
        // NanumSquare present, NanumSquare is chosen.
        for (auto* candidate : hangulTypefaces)
            if (names.contains (candidate))
                return juce::String (candidate);
        return juce::String();
    }();

    // Fonts are resolved through the default look and feel, whichever look and feel draws.
    static const bool installed = []
    {
        if (chosen.isEmpty())
            return false;
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (chosen);
        // Typefaces already resolved under the former default may be cached; clearing the cache
        // makes fonts look their typeface up again.
        juce::Typeface::clearTypefaceCache();
        return true;
    }();
    // The variable exists only so that its initialiser runs once; this keeps the compiler from
    // warning about it.
    juce::ignoreUnused (installed);
    return chosen;
}

float TZOLookAndFeel::buttonCornerRadius (float buttonHeight) noexcept
{
    // Half the height gives fully round ends. The radius jumps at the limit: 46 px gives 23, while
    // 45 px gives 12.
    return buttonHeight >= 46.0f ? buttonHeight * 0.5f : 12.0f;
}

float TZOLookAndFeel::switchHeightFor (float buttonHeight) noexcept
{
    // A 40 px button gets a 30 px switch, a 27 px one keeps 27, and an 18 px one gets 24.
    return juce::jlimit (24.0f, 30.0f, buttonHeight);
}

juce::Colour TZOLookAndFeel::buttonFaceColour (juce::Colour base, bool highlighted, bool down, bool enabled)
{
    // The states add up instead of excluding each other: a button both highlighted and pressed is
    // brightened, then darkened. Disabled comes last, so it dulls whatever the other two made; a
    // near-grey face has little saturation to lose and mainly drops to 55 percent of its
    // brightness.
    auto colour = base;
    if (highlighted)
        colour = colour.brighter (0.12f);
    if (down)
        colour = colour.darker (0.1f);
    if (!enabled)
        colour = colour.withMultipliedSaturation (0.25f).withMultipliedBrightness (0.55f);
    return colour;
}

TZOLookAndFeel::TZOLookAndFeel()
{
    auto chosen = installDefaultTypefaces();
    // An empty name means that no candidate is installed; this look and feel then keeps the
    // framework's typeface too.
    if (chosen.isNotEmpty())
        setDefaultSansSerifTypefaceName (chosen);

    using juce::Colour;
    // A component gets these from findColour unless it has a colour of its own. Changing an entry
    // affects only code that reads the table: drawComboBox and drawPopupMenuBackground, for
    // example, use the palette directly and must be changed with it.
    setColour (juce::ResizableWindow::backgroundColourId, Colour (P::background));
    setColour (juce::TextButton::buttonColourId, Colour (P::controlFace));
    setColour (juce::TextButton::buttonOnColourId, Colour (P::accent));
    setColour (juce::TextButton::textColourOffId, Colour (P::secondaryText));
    setColour (juce::TextButton::textColourOnId, Colour (P::primaryText));
    setColour (juce::ComboBox::backgroundColourId, Colour (P::controlFace));
    setColour (juce::ComboBox::outlineColourId, Colour (0x00000000u));
    setColour (juce::ComboBox::textColourId, Colour (P::primaryText));
    setColour (juce::ComboBox::arrowColourId, Colour (P::secondaryText));
    setColour (juce::Label::textColourId, Colour (P::secondaryText));
    // Transparent, so that the fillAll in drawLabel leaves the parent visible behind a label that
    // sets no background.
    setColour (juce::Label::backgroundColourId, Colour (0x00000000u));
    setColour (juce::Slider::backgroundColourId, Colour (P::track));
    setColour (juce::Slider::trackColourId, Colour (P::accent));
    setColour (juce::Slider::thumbColourId, Colour (P::accent));
    setColour (juce::ScrollBar::thumbColourId, Colour (0xffffffffu));
    setColour (juce::ScrollBar::backgroundColourId, Colour (0x00000000u));
    setColour (juce::ListBox::backgroundColourId, Colour (P::listBackground));
    setColour (juce::ListBox::outlineColourId, Colour (P::outline));
    setColour (juce::ListBox::textColourId, Colour (P::primaryText));
    setColour (juce::ToggleButton::textColourId, Colour (P::secondaryText));
    setColour (juce::ToggleButton::tickColourId, Colour (P::accent));
    setColour (juce::ToggleButton::tickDisabledColourId, Colour (P::disabledTick));
    setColour (juce::TextEditor::backgroundColourId, Colour (P::controlFace));
    setColour (juce::TextEditor::outlineColourId, Colour (P::outline));
    setColour (juce::TextEditor::focusedOutlineColourId, Colour (P::accent));
    setColour (juce::TextEditor::textColourId, Colour (P::primaryText));
    setColour (juce::CaretComponent::caretColourId, Colour (P::accent));
    setColour (juce::PopupMenu::backgroundColourId, Colour (P::popupBackground));
    setColour (juce::PopupMenu::textColourId, Colour (P::primaryText));
    // The accent's red, green and blue with an alpha of 0x40, 64 of 255 or about a quarter, so the
    // menu's background shows through the highlight.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Colour (0x400a84ffu));
    setColour (juce::PopupMenu::highlightedTextColourId, Colour (P::primaryText));
}

void TZOLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                    bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                    bool isMouseOver, bool)
{
    // The thumb takes the middle 40 percent of the bar's thickness: a vertical bar 10 px wide at x
    // = 0 gets a thumb from 3 to 7. No track is painted behind it.
    juce::Rectangle<float> thumb;
    if (isScrollbarVertical)
        thumb = {(float) x + 0.3f * (float) width, (float) (y + thumbStartPosition), 0.4f * (float) width,
                 (float) thumbSize};
    else
        thumb = {(float) (x + thumbStartPosition), (float) y + 0.3f * (float) height, (float) thumbSize,
                 0.4f * (float) height};

    g.setColour (juce::Colours::white.withAlpha (isMouseOver ? 0.4f : 0.16f));
    // Half the shorter side rounds the ends in both orientations, and also when the thumb is
    // shorter than it is thick.
    g.fillRoundedRectangle (thumb, juce::jmin (thumb.getWidth(), thumb.getHeight()) * 0.5f);
}

void TZOLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Read from the button by its toggle state; the background colour passed in is ignored.
    auto base = button.findColour (button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                           : juce::TextButton::buttonColourId);
    auto w = (float) button.getWidth();
    auto h = (float) button.getHeight();
    auto radius = buttonCornerRadius (h);

    juce::Rectangle<float> r (0.0f, 0.0f, w, h);
    // A pressed button shrinks by 1.5 px on each side, so 100 x 40 becomes 97 x 37. The radius
    // still comes from the full height, and jmax keeps a tiny button from getting a negative size.
    if (shouldDrawButtonAsDown)
        r = {1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f)};

    g.setColour (
        buttonFaceColour (base, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, button.isEnabled()));
    g.fillRoundedRectangle (r, radius);

    // Only the two neutral faces get an outline. The test uses the base colour, before the state
    // tint, so the outline does not come and go with the pointer; it needs an exact match, alpha
    // included.
    if (base.getARGB() == P::listBackground || base.getARGB() == P::controlFace)
    {
        g.setColour (juce::Colour (P::neutralOutline));
        // The half-pixel inset keeps the 1 px stroke inside the face, as a stroke is centred on
        // its path.
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                                juce::jmax (0.0f, r.getHeight() - 1.0f), radius, 1.0f);
    }
}

juce::Font TZOLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The 46 px step is the one in buttonCornerRadius, so pill buttons get the largest text. A 40
    // px button gets 15, a 30 px one 13.
    auto height = buttonHeight >= 46 ? 17.0f : (buttonHeight >= 34 ? 15.0f : 13.0f);
    return juce::Font (height, juce::Font::bold);
}

void TZOLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    // Replaces the colour's alpha with 115 of 255, about 45 percent.
    if (!button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 115);

    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // Narrow buttons ("X+", "0") keep most of their width for the text.
    const int pad = juce::jlimit (1, 8, button.getWidth() / 8);
    // A button 24 px wide gets a pad of 3 and 18 px for its text; from 64 px up the pad stays at
    // 8. The text has one line, so a long one is squeezed or shortened.
    g.drawFittedText (button.getButtonText(), pad, 0, juce::jmax (0, button.getWidth() - 2 * pad),
                      juce::jmax (0, button.getHeight()), juce::Justification::centred, 1);
}

void TZOLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                       bool shouldDrawButtonAsHighlighted, bool)
{
    auto height = (float) button.getHeight();
    auto s = switchHeightFor (height);
    // The width follows the clamped switch height, not the button's: s = 30 gives a track 48.6 px
    // wide.
    auto sw = 1.62f * s;
    juce::Rectangle<float> track (0.0f, (height - s) * 0.5f, sw, s);
    bool on = button.getToggleState();

    g.setColour (juce::Colour (on ? P::switchOn : P::track));
    g.fillRoundedRectangle (track, s * 0.5f);
    if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
        g.fillRoundedRectangle (track, s * 0.5f);
    }

    // The knob keeps 2.5 px of track around it. With s = 30 it is 25 px across, and its left edge
    // goes from 2.5 when off to 48.6 - 2.5 - 25 = 21.1 when on.
    auto k = s - 5.0f;
    auto knobX = on ? sw - 2.5f - k : 2.5f;
    auto knobY = track.getY() + 2.5f;
    // The shadow goes first and 1 px lower, so the white knob covers all but its lower rim.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (knobX, knobY + 1.0f, k, k);
    g.setColour (juce::Colours::white);
    g.fillEllipse (knobX, knobY, k, k);

    if (button.getButtonText().isNotEmpty())
    {
        // The text starts 12 px after the switch: a 48.6 px track is cut to 48, which gives 60.
        auto textX = (int) sw + 12;
        g.setColour (button.findColour (juce::ToggleButton::textColourId));
        g.setFont (juce::Font (15.0f));
        g.drawFittedText (button.getButtonText(), textX, 0, juce::jmax (0, button.getWidth() - textX),
                          button.getHeight(), juce::Justification::centredLeft, 2);
    }
}

void TZOLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                               juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    // The 12 px radius is the one drawTextEditorOutline uses; change both together, or the focus
    // ring leaves the edge of the face.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);
}

void TZOLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                            juce::TextEditor& editor)
{
    // Focus in a child of the editor counts too. Without focus there is no outline at all, only
    // the filled face.
    if (!editor.hasKeyboardFocus (true))
        return;
    g.setColour (juce::Colour (P::accent));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 12.0f, 1.6f);
}

void TZOLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour (P::popupBackground));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);
    g.setColour (juce::Colour (P::outline));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f),
                            juce::jmax (0.0f, (float) height - 1.0f), 12.0f, 1.0f);
}

juce::Font TZOLookAndFeel::getPopupMenuFont()
{
    return juce::Font (16.0f);
}

void TZOLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                   juce::ComboBox&)
{
    g.setColour (juce::Colour (P::controlFace));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);

    // The chevrons are centred 18 px from the right edge and 8 px wide, one pointing up and one
    // down, with a 4 px gap between them. In a box 30 px high, cy is 15: the upper runs from 13 to
    // its tip at 9, the lower from 17 to 21.
    auto cx = (float) width - 18.0f;
    auto cy = (float) height * 0.5f;
    juce::Path chevrons;
    chevrons.startNewSubPath (cx - 4.0f, cy - 2.0f);
    chevrons.lineTo (cx, cy - 6.0f);
    chevrons.lineTo (cx + 4.0f, cy - 2.0f);
    chevrons.startNewSubPath (cx - 4.0f, cy + 2.0f);
    chevrons.lineTo (cx, cy + 6.0f);
    chevrons.lineTo (cx + 4.0f, cy + 2.0f);
    g.setColour (juce::Colour (P::secondaryText));
    g.strokePath (chevrons,
                  juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font TZOLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (15.0f);
}

void TZOLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Keeps the text clear of the chevrons in drawComboBox: in a box 200 px wide it may run from
    // 12 to 172, and the chevrons start at 178.
    label.setBounds (12, 0, box.getWidth() - 40, box.getHeight());
    label.setFont (juce::Font (15.0f));
}

void TZOLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    // While a label is edited, its text editor shows the text; drawing it here as well would show
    // it twice.
    if (label.isBeingEdited())
        return;

    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (getLabelFont (label));
    // linesNeeded repeats this layout's 2 px inset on each side and must change with it, or its
    // count no longer fits what is drawn here.
    g.drawFittedText (label.getText(), 2, 0, juce::jmax (0, label.getWidth() - 4),
                      juce::jmax (0, label.getHeight()), label.getJustificationType(), linesOf (label),
                      label.getMinimumHorizontalScale());
}

int TZOLookAndFeel::linesOf (const juce::Label& label)
{
    // The division is cut to whole lines: 60 px with a 15 px font gives 4, while 20 px gives 1,
    // which is raised to 2.
    return juce::jmax (2, (int) ((float) label.getHeight() / label.getFont().getHeight()));
}

int TZOLookAndFeel::linesNeeded (const juce::String& text, const juce::Font& font, int labelWidth)
{
    // Whitespace is left out on both sides of the comparison, since a layout may drop spaces at a
    // line break without losing any of the words.
    const auto visible = [] (const juce::String& t) { return t.removeCharacters (" \t\r\n"); };
    const auto written = visible (text);
    // Bounds the search: 1 to 63 lines are tried, and 64 is returned untried when none of them
    // held the text. An empty text matches at once and gives 1.
    constexpr int mostLines = 64;
    for (int lines = 1; lines < mostLines; ++lines)
    {
        // Lays the text out as drawLabel would, in a box exactly as high as the lines being tried.
        // The scale of 1 rules out squeezing, so text that does not fit is cut instead.
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, 2.0f, 0.0f, (float) juce::jmax (0, labelWidth - 4),
                              font.getHeight() * (float) lines, juce::Justification::centredLeft, lines,
                              1.0f);
        // The text is rebuilt from the glyphs that were placed. A cut layout lacks characters or
        // has added dots, so it differs from the original and one more line is tried.
        juce::String drawn;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            if (!glyphs.getGlyph (i).isWhitespace())
                drawn += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        if (visible (drawn) == written)
            return lines;
    }
    return mostLines;
}

juce::Font TZOLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

void TZOLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPos, float minSliderPos, float maxSliderPos,
                                       const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the plain horizontal slider has its own drawing; other styles go to the base class.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                                style, slider);
        return;
    }

    auto cy = (float) y + (float) height * 0.5f;
    g.setColour (juce::Colour (P::track));
    g.fillRoundedRectangle ((float) x, cy - 3.0f, (float) width, 6.0f, 3.0f);
    g.setColour (juce::Colour (P::accent));
    // sliderPos is a pixel position, not a proportion: x = 10 and sliderPos = 110 fill 100 px. A
    // position left of x fills nothing.
    g.fillRoundedRectangle ((float) x, cy - 3.0f, juce::jmax (0.0f, sliderPos - (float) x), 6.0f, 3.0f);

    // A shadow 2 px lower goes under the thumb, whose size is fixed at 22 px whatever the slider's
    // height.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.fillEllipse (sliderPos - 11.0f, cy - 11.0f + 2.0f, 22.0f, 22.0f);
    g.setColour (juce::Colours::white);
    g.fillEllipse (sliderPos - 11.0f, cy - 11.0f, 22.0f, 22.0f);
}

void TZOLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPosProportional, float rotaryStartAngle,
                                       float rotaryEndAngle, juce::Slider&)
{
    // 40 percent of the shorter side, so a 100 px square gets a radius of 40 and keeps 10 px
    // around the arc for the stroke and the dot.
    auto r = 0.4f * (float) juce::jmin (width, height);
    auto cx = (float) x + (float) width * 0.5f;
    auto cy = (float) y + (float) height * 0.5f;
    // The proportion maps linearly onto the arc: 0 is the start angle, 0.5 halfway, 1 the end
    // angle.
    auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (P::listBackground));
    g.strokePath (background, stroke);

    juce::Path value;
    value.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (juce::Colour (P::accent));
    g.strokePath (value, stroke);

    g.setColour (juce::Colours::white);
    // Angles run clockwise from the top, as in addCentredArc, hence sine for x and minus cosine
    // for y: angle 0 puts the dot at the top, a quarter turn at the right. The 4 px taken off
    // centre the 8 px dot on the end of the value arc.
    g.fillEllipse (cx + r * std::sin (angle) - 4.0f, cy - r * std::cos (angle) - 4.0f, 8.0f, 8.0f);
}
